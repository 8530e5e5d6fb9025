/*
 * Holds its payload by value. The codec builds one empty and swaps a parsed payload in through the
 * non-const payload(). Serialization copies out through the const one.
 */
#pragma once

#include "ipc/MarvikMessage.h"
#include "proto/xanoIpc.pb.h"

// The data of the About box, sent by the daemon.
class IpcAboutBoxInfo final : public MarvikMessage
{
public:
    IpcAboutBoxInfo();
    explicit IpcAboutBoxInfo(const xanoIpc::AboutBoxInfo& payload);
    ~IpcAboutBoxInfo() override;

    marvik_message_t& getMessageType(marvik_message_t& type) const override;

    const xanoIpc::AboutBoxInfo& payload() const { return m_payload; }
    xanoIpc::AboutBoxInfo& payload() { return m_payload; }

private:
    xanoIpc::AboutBoxInfo m_payload;
};
