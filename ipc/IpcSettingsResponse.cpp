/*
 * Wraps a SettingsResponse payload. isResponse 1 makes serializeMessage set the RESPONSE direction
 * and place the payload under the response's settings field. The codec also builds one for a
 * response envelope without settings, so an empty answer shows only through hasSettingsMessage.
 */
#include "ipc/IpcSettingsResponse.h"

IpcSettingsResponse::IpcSettingsResponse() = default;

IpcSettingsResponse::IpcSettingsResponse(const xanoIpc::SettingsResponse& payload)
{
    m_payload.CopyFrom(payload);
}

IpcSettingsResponse::~IpcSettingsResponse() = default;

MarvikMessage::marvik_message_t& IpcSettingsResponse::getMessageType(marvik_message_t& type) const
{
    type.messageType = 7;
    type.isResponse = 1;
    return type;
}

bool IpcSettingsResponse::hasSettingsMessage() const
{
    return m_payload.has_settings();
}

const xanoIpc::IpcSettingsMessage& IpcSettingsResponse::getSettingsMessage() const
{
    return m_payload.settings();
}

xanoIpc::IpcSettingsMessage* IpcSettingsResponse::getSettingsMessage()
{
    // Creates the record if absent, after which hasSettingsMessage returns true.
    return m_payload.mutable_settings();
}
