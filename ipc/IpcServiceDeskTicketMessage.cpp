/*
 * Wraps a copied ServiceDeskTicket payload. serializeMessage reads isResponse only for settings
 * kinds, so this value does not move it to the response field.
 */
#include "ipc/IpcServiceDeskTicketMessage.h"

IpcServiceDeskTicketMessage::IpcServiceDeskTicketMessage() = default;

IpcServiceDeskTicketMessage::IpcServiceDeskTicketMessage(const xanoIpc::ServiceDeskTicket& payload)
{
    m_payload.CopyFrom(payload);
}

IpcServiceDeskTicketMessage::~IpcServiceDeskTicketMessage() = default;

MarvikMessage::marvik_message_t& IpcServiceDeskTicketMessage::getMessageType(marvik_message_t& type) const
{
    type.messageType = 11;
    type.isResponse = 1;
    return type;
}
