/*
 * Wraps a copied AuthQuery payload. getMessageType fills the caller's struct in place and returns
 * that same reference.
 */
#include "ipc/IpcAuthQuery.h"

IpcAuthQuery::IpcAuthQuery() = default;

IpcAuthQuery::IpcAuthQuery(const xanoIpc::AuthQuery& payload)
{
    m_payload.CopyFrom(payload);
}

IpcAuthQuery::~IpcAuthQuery() = default;

MarvikMessage::marvik_message_t& IpcAuthQuery::getMessageType(marvik_message_t& type) const
{
    type.messageType = 1;
    type.isResponse = 0;
    return type;
}
