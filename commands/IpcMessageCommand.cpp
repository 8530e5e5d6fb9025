/*
 * Wraps a prebuilt message, owns it until the command is deleted, and routes it to the transmitter
 * itself, since it derives straight from BaseCommand.
 */
#include "commands/IpcMessageCommand.h"

#include "ipc/MarvikMessage.h"

IpcMessageCommand::IpcMessageCommand(MarvikMessage* message)
    : message(message)
{ }

IpcMessageCommand::~IpcMessageCommand()
{
    delete message;
}

const MarvikMessage* IpcMessageCommand::getMessage() const
{
    return message;
}

int IpcMessageCommand::getReceiverType() const
{
    return ReceiverTransmitter;
}
