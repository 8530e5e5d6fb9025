#pragma once

#include "ipc/MarvikMessage.h"
#include "proto/xanoIpc.pb.h"

// A service-desk ticket. Reports itself as a response, yet the codec sends it on the query side.
class IpcServiceDeskTicketMessage final : public MarvikMessage
{
public:
    IpcServiceDeskTicketMessage();
    explicit IpcServiceDeskTicketMessage(const xanoIpc::ServiceDeskTicket& payload);
    ~IpcServiceDeskTicketMessage() override;

    marvik_message_t& getMessageType(marvik_message_t& type) const override;

    const xanoIpc::ServiceDeskTicket& payload() const { return m_payload; }
    xanoIpc::ServiceDeskTicket& payload() { return m_payload; }

private:
    xanoIpc::ServiceDeskTicket m_payload;
};
