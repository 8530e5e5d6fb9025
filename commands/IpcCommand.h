#pragma once

#include "commands/BaseCommand.h"

// A command that goes to the daemon through the transmitter.
class IpcCommand : public BaseCommand
{
public:
    IpcCommand();
    ~IpcCommand() override;

    int getReceiverType() const override;
};
