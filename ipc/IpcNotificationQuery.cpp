/*
 * Wraps a copied NotificationQuery payload, reported on the query side.
 */
#include "ipc/IpcNotificationQuery.h"

IpcNotificationQuery::IpcNotificationQuery() = default;

IpcNotificationQuery::IpcNotificationQuery(const xanoIpc::NotificationQuery& payload)
{
    m_payload.CopyFrom(payload);
}

IpcNotificationQuery::~IpcNotificationQuery() = default;

MarvikMessage::marvik_message_t& IpcNotificationQuery::getMessageType(marvik_message_t& type) const
{
    type.messageType = 9;
    type.isResponse = 0;
    return type;
}

// A function-local static is built once, on first call, and lives until the program ends, so the
// returned reference never dangles.
const std::string& IpcNotificationQuery::getHeader() const
{
    static const std::string header;
    return header;
}
