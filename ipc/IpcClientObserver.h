#pragma once

#include "ipc/IpcAboutBoxInfo.h"
#include "ipc/IpcAuthQuery.h"
#include "ipc/IpcCommandQuery.h"
#include "ipc/IpcNotificationQuery.h"
#include "ipc/IpcRemoteConnectionMessage.h"
#include "ipc/IpcSettingsResponse.h"
#include "ipc/MessageObserver.h"

// The agent's observer: one signal per kind of incoming wrapper. A slot that
// receives a wrapper owns it and must delete it on every path.
class IpcClientObserver : public MessageObserver
{
    Q_OBJECT
public:
    IpcClientObserver();
    ~IpcClientObserver() override;

    void onConnect() override;

signals:
    void sigAuth(IpcAuthQuery* pMessage);
    // Nothing in the agent takes these; they are deleted on arrival.
    void sigCommand(IpcCommandQuery* pMessage);
    void sigAboutBox(IpcAboutBoxInfo*);
    void sigSettings(IpcSettingsResponse* pMessage);
    // Every notification; split below into its two useful codes.
    void sigNotification(IpcNotificationQuery* pMessage);
    void sigRemoteConnection(IpcRemoteConnectionMessage* pMessage);
    void sigNotificationOk(IpcNotificationQuery* pMessage);
    void sigNotificationNetworkError(IpcNotificationQuery* pMessage);

private slots:
    void onNotificationQuery(IpcNotificationQuery* pMessage);
};
