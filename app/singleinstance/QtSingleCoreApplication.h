#pragma once

#include <QCoreApplication>
#include <QString>

namespace SharedTools {

class QtLocalPeer;

// A core application with one peer for the whole id: the first process that
// asks isRunning() serves the id, every later one is a client of it.
class QtSingleCoreApplication : public QCoreApplication
{
    Q_OBJECT

public:
    QtSingleCoreApplication(int& argc, char** argv);
    QtSingleCoreApplication(const QString& id, int& argc, char** argv);

    bool isRunning();
    QString id() const;

public Q_SLOTS:
    // Waits until the serving side closes the connection.
    bool sendMessage(const QString& message, int timeout = 5000);

Q_SIGNALS:
    void messageReceived(const QString& message);

private:
    void relayMessages();

    QtLocalPeer* m_peer = nullptr;
};

} // namespace SharedTools
