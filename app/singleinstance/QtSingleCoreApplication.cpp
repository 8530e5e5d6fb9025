#include "app/singleinstance/QtSingleCoreApplication.h"

#include "app/singleinstance/QtLocalPeer.h"

#include <QLocalSocket>

namespace SharedTools {

QtSingleCoreApplication::QtSingleCoreApplication(int& argc, char** argv)
    : QtSingleCoreApplication(QString(), argc, argv)
{ }

QtSingleCoreApplication::QtSingleCoreApplication(const QString& id, int& argc, char** argv)
    : QCoreApplication(argc, argv)
    , m_peer(new QtLocalPeer(this, id))
{
    relayMessages();
}

void QtSingleCoreApplication::relayMessages()
{
    // Senders here always wait for the connection to close, and our receivers
    // never see the connection: it is closed once the message is passed on.
    connect(m_peer, &QtLocalPeer::messageReceived, this, [this](const QString& message, QObject* socket) {
        Q_EMIT messageReceived(message);
        if (auto* connection = qobject_cast<QLocalSocket*>(socket)) {
            connection->disconnectFromServer();
            connection->deleteLater();
        }
    });
}

bool QtSingleCoreApplication::isRunning()
{
    return m_peer->isClient();
}

bool QtSingleCoreApplication::sendMessage(const QString& message, int timeout)
{
    return m_peer->sendMessage(message, timeout, true);
}

QString QtSingleCoreApplication::id() const
{
    return m_peer->applicationId();
}

} // namespace SharedTools
