#pragma once

#include "commands/IpcAgentCommand.h"

// Asks the daemon for the data of the About box.
class IpcAboutBoxInfoCommand final : public IpcAgentCommand
{
public:
    IpcAboutBoxInfoCommand();
    ~IpcAboutBoxInfoCommand() override;

    bool beforeSend() override;
};
