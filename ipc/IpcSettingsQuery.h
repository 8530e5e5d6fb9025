/*
 * The codec returns this class for a settings envelope in the query direction, leaving the record
 * empty when the envelope carries none. Serializing it puts the payload under the query's settings
 * field, with the direction set to QUERY.
 */
#pragma once

#include "ipc/SettingsMarvikMessage.h"
#include "proto/xanoIpc.pb.h"

// A settings query; an empty one asks the daemon for its settings.
class IpcSettingsQuery final : public SettingsMarvikMessage
{
public:
    IpcSettingsQuery();
    explicit IpcSettingsQuery(const xanoIpc::SettingsQuery& payload);
    ~IpcSettingsQuery() override;

    marvik_message_t& getMessageType(marvik_message_t& type) const override;
    bool hasSettingsMessage() const override;
    const xanoIpc::IpcSettingsMessage& getSettingsMessage() const override;
    xanoIpc::IpcSettingsMessage* getSettingsMessage() override;

    const xanoIpc::SettingsQuery& payload() const { return m_payload; }
    xanoIpc::SettingsQuery& payload() { return m_payload; }

private:
    xanoIpc::SettingsQuery m_payload;
};
