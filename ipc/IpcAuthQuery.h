/*
 * Default-constructible, so the codec can create it empty and swap in the parsed payload. When the
 * envelope lacks the auth field, the empty payload stays.
 */
#pragma once

#include "ipc/MarvikMessage.h"
#include "proto/xanoIpc.pb.h"

// The daemon's request for credentials.
class IpcAuthQuery final : public MarvikMessage
{
public:
    IpcAuthQuery();
    explicit IpcAuthQuery(const xanoIpc::AuthQuery& payload);
    ~IpcAuthQuery() override;

    marvik_message_t& getMessageType(marvik_message_t& type) const override;

    const xanoIpc::AuthQuery& payload() const { return m_payload; }
    xanoIpc::AuthQuery& payload() { return m_payload; }

private:
    xanoIpc::AuthQuery m_payload;
};
