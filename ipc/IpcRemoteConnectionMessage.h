#pragma once

#include "ipc/MarvikMessage.h"
#include "proto/xanoIpc.pb.h"

#include <QString>

// Start, end and approval of a remote-control session, both ways.
class IpcRemoteConnectionMessage final : public MarvikMessage
{
public:
    IpcRemoteConnectionMessage();
    explicit IpcRemoteConnectionMessage(const xanoIpc::RemoteConnectionMessage& payload);
    ~IpcRemoteConnectionMessage() override;

    marvik_message_t& getMessageType(marvik_message_t& type) const override;

    const xanoIpc::RemoteConnectionMessage& payload() const { return m_payload; }
    xanoIpc::RemoteConnectionMessage& payload() { return m_payload; }

    // Stores the UTF-8 bytes of `userName` and marks the field present.
    void setUsername(const QString& userName);

private:
    xanoIpc::RemoteConnectionMessage m_payload;
};
