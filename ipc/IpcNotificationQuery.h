/*
 * IpcClientObserver reads payload().notification() to choose sigNotificationOk or
 * sigNotificationNetworkError. Any other code, or a code with no listener, gets the wrapper
 * deleted instead.
 */
#pragma once

#include "ipc/MarvikMessage.h"
#include "proto/xanoIpc.pb.h"

#include <string>

// A notification from the daemon.
class IpcNotificationQuery final : public MarvikMessage
{
public:
    IpcNotificationQuery();
    explicit IpcNotificationQuery(const xanoIpc::NotificationQuery& payload);
    ~IpcNotificationQuery() override;

    marvik_message_t& getMessageType(marvik_message_t& type) const override;

    const xanoIpc::NotificationQuery& payload() const { return m_payload; }
    xanoIpc::NotificationQuery& payload() { return m_payload; }

    // Always empty; shared by all calls.
    const std::string& getHeader() const;

private:
    xanoIpc::NotificationQuery m_payload;
};
