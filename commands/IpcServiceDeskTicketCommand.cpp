/*
 * Holds the ticket message given at construction, hands it out unchanged at every send, and
 * deletes it with the command; routing comes from IpcCommand.
 */
#include "commands/IpcServiceDeskTicketCommand.h"

#include "ipc/IpcServiceDeskTicketMessage.h"

IpcServiceDeskTicketCommand::IpcServiceDeskTicketCommand(IpcServiceDeskTicketMessage* message)
    : message(message)
{ }

IpcServiceDeskTicketCommand::~IpcServiceDeskTicketCommand()
{
    delete message;
}

const MarvikMessage* IpcServiceDeskTicketCommand::getMessage() const
{
    return message;
}
