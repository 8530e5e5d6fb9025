#pragma once

#include "commands/IpcCommand.h"

class SettingsMarvikMessage;

// Without a wrapper of its own, asks the daemon for its settings; with one
// set through setMessage (an IpcSettingsResponse), sends the agent's settings.
class IpcSettingsQueryCommand final : public IpcCommand
{
public:
    IpcSettingsQueryCommand();
    ~IpcSettingsQueryCommand() override;

    // Takes `settings`; a wrapper held before is deleted.
    void setMessage(SettingsMarvikMessage* settings);

    bool beforeSend() override;
    const MarvikMessage* getMessage() const override;

private:
    SettingsMarvikMessage* message = nullptr;
};
