/*
 * Wraps a CommandQuery payload, built from a bare command code or copied whole. Having no default
 * constructor, the codec creates it from the payload's default instance.
 */
#include "ipc/IpcCommandQuery.h"

IpcCommandQuery::IpcCommandQuery(unsigned command)
{
    m_payload.set_command(static_cast<xanoIpc::CommandQuery::Command>(command));
}

IpcCommandQuery::IpcCommandQuery(const xanoIpc::CommandQuery& payload)
{
    m_payload.CopyFrom(payload);
}

IpcCommandQuery::~IpcCommandQuery() = default;

MarvikMessage::marvik_message_t& IpcCommandQuery::getMessageType(marvik_message_t& type) const
{
    type.messageType = 2;
    type.isResponse = 0;
    return type;
}
