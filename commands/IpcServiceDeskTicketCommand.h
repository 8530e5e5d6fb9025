#pragma once

#include "commands/IpcCommand.h"

class IpcServiceDeskTicketMessage;

// A service-desk ticket submitted by the user.
class IpcServiceDeskTicketCommand final : public IpcCommand
{
public:
    // Takes `message`.
    explicit IpcServiceDeskTicketCommand(IpcServiceDeskTicketMessage* message);
    ~IpcServiceDeskTicketCommand() override;

    const MarvikMessage* getMessage() const override;

private:
    IpcServiceDeskTicketMessage* message;
};
