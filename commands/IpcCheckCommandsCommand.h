#pragma once

#include "commands/IpcAgentCommand.h"

// An immediate check for pending commands.
class IpcCheckCommandsCommand final : public IpcAgentCommand
{
public:
    IpcCheckCommandsCommand();
    ~IpcCheckCommandsCommand() override;

    bool beforeSend() override;
};
