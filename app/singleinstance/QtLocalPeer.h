#pragma once

#include "app/singleinstance/QtLockedFile.h"

#include <QObject>
#include <QString>

class QLocalServer;

namespace SharedTools {

// One end of the message channel between processes of one user that share an
// id. The process that holds the id's lock file serves: it listens on a local
// socket named after the id and turns each message into a signal. Every other
// peer of the id is a client that sends one message per connection.
class QtLocalPeer : public QObject
{
    Q_OBJECT

public:
    // Announced lengths above this are refused; control texts are short.
    static constexpr qint32 kMaxMessageBytes = 1024 * 1024;
    // How often a silent connection is waited on (1000 ms each) for its length.
    static constexpr int kMaxLengthWaits = 5;
    // The whole reception, length and text, ends within this many
    // milliseconds (before the answer), however the sender spreads its bytes.
    static constexpr int kMaxReceptionMs = kMaxLengthWaits * 1000;

    explicit QtLocalPeer(QObject* parent = nullptr, const QString& appId = QString());
    ~QtLocalPeer() override;

    // True when another process serves this id. Otherwise this peer serves from
    // now on: it takes the lock and listens.
    bool isClient();
    bool sendMessage(const QString& message, int timeout, bool block);
    QString applicationId() const { return m_id; }

    // "qtsingleapplication-" + CRC-16 of the id + "-" + the real user id.
    static QString appSessionId(const QString& appId);
    static QString appSessionId(const QString& appId, uint uid);

Q_SIGNALS:
    // `socket` is the accepted connection, still open.
    void messageReceived(const QString& message, QObject* socket);

public Q_SLOTS:
    void receiveConnection();

private:
    QString m_id;
    QString m_socketName;
    QLocalServer* m_server = nullptr;
    QtLockedFile m_lockFile;
};

// The three bytes that acknowledge a message, sent without the terminator.
extern const char ack[];

} // namespace SharedTools
