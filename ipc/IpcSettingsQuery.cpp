/*
 * Wraps a SettingsQuery payload behind the SettingsMarvikMessage accessors. It shares messageType
 * with IpcSettingsResponse, and isResponse 0 keeps it on the query side.
 */
#include "ipc/IpcSettingsQuery.h"

IpcSettingsQuery::IpcSettingsQuery() = default;

IpcSettingsQuery::IpcSettingsQuery(const xanoIpc::SettingsQuery& payload)
{
    m_payload.CopyFrom(payload);
}

IpcSettingsQuery::~IpcSettingsQuery() = default;

MarvikMessage::marvik_message_t& IpcSettingsQuery::getMessageType(marvik_message_t& type) const
{
    type.messageType = 7;
    type.isResponse = 0;
    return type;
}

bool IpcSettingsQuery::hasSettingsMessage() const
{
    return m_payload.has_settings();
}

const xanoIpc::IpcSettingsMessage& IpcSettingsQuery::getSettingsMessage() const
{
    // When the record is absent, this is the default instance; use hasSettingsMessage to tell
    // empty from missing.
    return m_payload.settings();
}

xanoIpc::IpcSettingsMessage* IpcSettingsQuery::getSettingsMessage()
{
    // Creates the record if absent and marks it present.
    return m_payload.mutable_settings();
}
