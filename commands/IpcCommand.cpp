/*
 * Every command of this family reports ReceiverTransmitter, so it goes out through the
 * transmitter.
 */
#include "commands/IpcCommand.h"

IpcCommand::IpcCommand() = default;

IpcCommand::~IpcCommand() = default;

int IpcCommand::getReceiverType() const
{
    return ReceiverTransmitter;
}
