#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace xanoIpc {
class IpcMessage;
}

namespace testsupport {

// A loopback peer that speaks the daemon link's frames, for tests.
//
// Listens on 127.0.0.1 with an ephemeral port (port()). The latest accepted
// connection is the current one: the send operations write to it, and the
// payloads that arrive on it are appended to received() and announced one by
// one through frameReceived(), so tests can wait with QSignalSpy. A length
// field out of bounds is announced through badLength() and the connection is
// aborted. All waits take milliseconds as given: pass scaledMs() values.
class FrameServer final : public QObject
{
    Q_OBJECT
public:
    explicit FrameServer(QObject* parent = nullptr);
    ~FrameServer() override;

    quint16 port() const;
    bool isConnected() const;
    // The current connection, or null.
    QTcpSocket* connection() const;
    // Connections accepted so far.
    int connectionCount() const;

    bool waitForConnection(int ms);
    // Until `count` payloads have been received in all.
    bool waitForFrames(int count, int ms);
    bool waitForDisconnected(int ms);

    // False when no connection is up.
    bool sendRaw(const QByteArray& bytes);
    bool sendFrame(const QByteArray& payload);
    // Serialised without a completeness test, like the agent does.
    bool sendMessage(const xanoIpc::IpcMessage& message);

    QList<QByteArray> received() const;
    void clearReceived();

    // Ends the current connection after its pending output, or at once.
    void disconnectClient();
    void abortClient();
    // Stops listening; later connection attempts are refused.
    void stopListening();

signals:
    void clientConnected();
    void clientDisconnected();
    void frameReceived(const QByteArray& payload);
    void badLength(qint32 length);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);

    QTcpServer m_server;
    QPointer<QTcpSocket> m_current;
    QHash<QTcpSocket*, qint32> m_pendingSizes;
    QList<QByteArray> m_received;
    int m_connectionCount = 0;
};

} // namespace testsupport
