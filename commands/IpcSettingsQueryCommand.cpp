/*
 * Holds at most one settings wrapper. setMessage swaps it in, beforeSend fills an empty slot with
 * a fresh IpcSettingsQuery, and the destructor deletes whatever is held.
 */
#include "commands/IpcSettingsQueryCommand.h"

#include "ipc/IpcSettingsQuery.h"
#include "ipc/SettingsMarvikMessage.h"

IpcSettingsQueryCommand::IpcSettingsQueryCommand() = default;

IpcSettingsQueryCommand::~IpcSettingsQueryCommand()
{
    delete message;
}

void IpcSettingsQueryCommand::setMessage(SettingsMarvikMessage* settings)
{
    // Setting the wrapper already held does nothing, so it is not deleted while still in use.
    if (settings != message) {
        SettingsMarvikMessage* previous = message;
        message = settings;
        delete previous;
    }
}

bool IpcSettingsQueryCommand::beforeSend()
{
    // An empty query, with no record, is the request for the settings.
    if (!message) {
        // Created once and then kept, so later sends reuse this query; a later setMessage deletes
        // it.
        message = new IpcSettingsQuery();
    }
    return true;
}

const MarvikMessage* IpcSettingsQueryCommand::getMessage() const
{
    return message;
}
