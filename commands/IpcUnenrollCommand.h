#pragma once

#include "commands/IpcAgentCommand.h"

// Asks the daemon to unenroll the device.
class IpcUnenrollCommand final : public IpcAgentCommand
{
public:
    IpcUnenrollCommand();
    ~IpcUnenrollCommand() override;

    bool beforeSend() override;
};
