#pragma once

#include "ipc/SettingsMarvikMessage.h"
#include "proto/xanoIpc.pb.h"

// The settings record, sent by the daemon and sent back by the agent when its copy changes.
class IpcSettingsResponse final : public SettingsMarvikMessage
{
public:
    IpcSettingsResponse();
    explicit IpcSettingsResponse(const xanoIpc::SettingsResponse& payload);
    ~IpcSettingsResponse() override;

    marvik_message_t& getMessageType(marvik_message_t& type) const override;
    bool hasSettingsMessage() const override;
    const xanoIpc::IpcSettingsMessage& getSettingsMessage() const override;
    xanoIpc::IpcSettingsMessage* getSettingsMessage() override;

    const xanoIpc::SettingsResponse& payload() const { return m_payload; }
    xanoIpc::SettingsResponse& payload() { return m_payload; }

private:
    xanoIpc::SettingsResponse m_payload;
};
