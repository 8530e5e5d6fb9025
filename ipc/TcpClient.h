#pragma once

#include "ipc/IpcTransportLayer.h"

#include <QAbstractSocket>
#include <QHostAddress>

class QTcpSocket;

// The transport of the daemon link: a client over one QTcpSocket that writes
// and reads frames. It never retries a connection by itself.
class TcpClient : public IpcTransportLayer
{
    Q_OBJECT
public:
    TcpClient();
    // Emits nothing: the socket's connections are removed first.
    ~TcpClient() override;

    // `host` must be a literal address; no name lookup is made. Refused while connected;
    // a pending attempt is abandoned for the new one.
    bool doOpen(const char* host, quint16 port) override;
    bool doClose() override;
    bool isOpen() const override;
    int send(const char* data, int length) override;
    int writeBinary(QTcpSocket* socket, const char* data, int length) override;
    void readBinary(QTcpSocket* socket) override;
    QHostAddress localAddress() const override;
    quint16 localPort() const override;

    // Frames taken out of the socket per notification, so that a flood cannot
    // hold the event loop; the rest follow in a later pass.
    static constexpr int kMaxFramesPerRead = 65534;
    // The error with which a refused peer is reported.
    static constexpr QAbstractSocket::SocketError kPeerRefusedError = QAbstractSocket::SocketAccessError;

signals:
    void receiveMessage();

protected slots:
    void connected();
    void closeConnection();
    void incomingData();
    void socketError(QAbstractSocket::SocketError socketError);

private:
    void connectSignals();
    void refuseConnection();
    void reportError(int code, const QString& text);

    QTcpSocket* socket;
    QHostAddress hostAddress;
    quint16 port = 0;
    qint32 pendingSize = 0;
    // Changes whenever a connection ends (or is closed by us) or a new one
    // starts, so that a read pass notices when a receiver closed or reopened
    // the link under it.
    quint64 connectionSerial = 0;
    bool readPassScheduled = false;
};
