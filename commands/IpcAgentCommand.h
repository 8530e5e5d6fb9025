#pragma once

#include "commands/IpcCommand.h"

class IpcCommandQuery;

// A command query to the daemon. Subclasses build a fresh query at every
// beforeSend; the command owns the last one it built.
class IpcAgentCommand : public IpcCommand
{
public:
    IpcAgentCommand();
    ~IpcAgentCommand() override;

    bool beforeSend() override = 0;
    const MarvikMessage* getMessage() const override;

protected:
    // Takes `query` and deletes the one held before.
    void replaceMessage(IpcCommandQuery* query);

    IpcCommandQuery* message = nullptr;
};
