/*
 * Wraps a RemoteConnectionMessage payload that travels on the query side in both directions.
 */
#include "ipc/IpcRemoteConnectionMessage.h"

IpcRemoteConnectionMessage::IpcRemoteConnectionMessage() = default;

IpcRemoteConnectionMessage::IpcRemoteConnectionMessage(const xanoIpc::RemoteConnectionMessage& payload)
{
    m_payload.CopyFrom(payload);
}

IpcRemoteConnectionMessage::~IpcRemoteConnectionMessage() = default;

MarvikMessage::marvik_message_t& IpcRemoteConnectionMessage::getMessageType(marvik_message_t& type) const
{
    type.messageType = 12;
    type.isResponse = 0;
    return type;
}

void IpcRemoteConnectionMessage::setUsername(const QString& userName)
{
    // toUtf8 followed by toStdString carries the full byte count over, so no character is cut
    // short.
    m_payload.set_username(userName.toUtf8().toStdString());
}
