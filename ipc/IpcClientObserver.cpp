/*
 * Sets up the agent's observer. The constructor records, for each wrapper class the agent accepts,
 * the signal to emit for it, and routes every notification to onNotificationQuery. That slot
 * forwards a notification to the signal for its code when something listens to that signal.
 * Otherwise it deletes the notification, so each wrapper ends up either owned by a listener or
 * freed.
 */
#include "ipc/IpcClientObserver.h"

#include <QMetaMethod>

IpcClientObserver::IpcClientObserver()
{
    signalTable.insert(classKey<IpcAuthQuery>(), SIGNAL(sigAuth(IpcAuthQuery*)));
    signalTable.insert(classKey<IpcCommandQuery>(), SIGNAL(sigCommand(IpcCommandQuery*)));
    signalTable.insert(classKey<IpcAboutBoxInfo>(), SIGNAL(sigAboutBox(IpcAboutBoxInfo*)));
    signalTable.insert(classKey<IpcSettingsResponse>(), SIGNAL(sigSettings(IpcSettingsResponse*)));
    signalTable.insert(classKey<IpcNotificationQuery>(), SIGNAL(sigNotification(IpcNotificationQuery*)));
    signalTable.insert(
        classKey<IpcRemoteConnectionMessage>(), SIGNAL(sigRemoteConnection(IpcRemoteConnectionMessage*)));
    connect(this, &IpcClientObserver::sigNotification, this, &IpcClientObserver::onNotificationQuery);
}

IpcClientObserver::~IpcClientObserver() = default;

void IpcClientObserver::onConnect()
{
    emit sigConnected();
}

void IpcClientObserver::onNotificationQuery(IpcNotificationQuery* pMessage)
{
    switch (pMessage->payload().notification()) {
    case xanoIpc::NotificationQuery::NOTIFICATION_NETWORK_ERROR:
        // Ownership passes to the listener, hence the early return. With no listener, the case
        // breaks out to the delete below.
        if (isSignalConnected(QMetaMethod::fromSignal(&IpcClientObserver::sigNotificationNetworkError))) {
            emit sigNotificationNetworkError(pMessage);
            return;
        }
        break;
    case xanoIpc::NotificationQuery::NOTIFICATION_OK:
        if (isSignalConnected(QMetaMethod::fromSignal(&IpcClientObserver::sigNotificationOk))) {
            emit sigNotificationOk(pMessage);
            return;
        }
        break;
    default:
        break;
    }
    // A new-version notice, or a code nobody listens to.
    delete pMessage;
}
