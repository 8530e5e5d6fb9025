#pragma once

#include "commands/BaseCommand.h"

// Sends any wrapper as it is (the answers about remote sessions).
class IpcMessageCommand final : public BaseCommand
{
public:
    // Takes `message`.
    explicit IpcMessageCommand(MarvikMessage* message);
    ~IpcMessageCommand() override;

    const MarvikMessage* getMessage() const override;
    int getReceiverType() const override;

private:
    MarvikMessage* message;
};
