#pragma once

#include "ipc/MarvikMessage.h"
#include "proto/xanoIpc.pb.h"

#include <string>

// Base of the two wrappers whose payload holds a settings record.
class SettingsMarvikMessage : public MarvikMessage
{
public:
    virtual bool hasSettingsMessage() const = 0;
    // The held record, or the empty default record when there is none.
    virtual const xanoIpc::IpcSettingsMessage& getSettingsMessage() const = 0;
    // The held record, created and marked present when missing. Never null.
    virtual xanoIpc::IpcSettingsMessage* getSettingsMessage() = 0;

    // Bytes are stored unchanged; the record is created when missing.
    void setProxyHost(const std::string& host);
    void setProxyUser(const std::string& user);
    void setProxyPassword(const std::string& password);
};
