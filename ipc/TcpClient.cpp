#include "ipc/TcpClient.h"

#include "ipc/IpcFrame.h"

#include <QDataStream>
#include <QPointer>
#include <QSignalBlocker>
#include <QTcpSocket>
#include <QTimer>

TcpClient::TcpClient()
    : IpcTransportLayer(nullptr)
    , socket(new QTcpSocket(this))
{
    // Room for the largest frame: a peer that writes faster than we read is
    // held back by the kernel instead of growing our buffer without end.
    socket->setReadBufferSize(IpcFrame::kLengthFieldSize + IpcFrame::kMaxPayloadLength);
    connectSignals();
}

TcpClient::~TcpClient()
{
    socket->disconnect(this);
    delete socket;
}

void TcpClient::connectSignals()
{
    connect(socket, &QTcpSocket::connected, this, &TcpClient::connected);
    connect(socket, &QTcpSocket::disconnected, this, &TcpClient::closeConnection);
    connect(socket, &QTcpSocket::readyRead, this, &TcpClient::incomingData);
    connect(socket, &QAbstractSocket::errorOccurred, this, &TcpClient::socketError);
}

bool TcpClient::doOpen(const char* host, quint16 port)
{
    hostAddress = QHostAddress(QString::fromUtf8(host));
    this->port = port;
    if (isOpen()) {
        return false;
    }
    pendingSize = 0;
    ++connectionSerial;
    if (socket->state() == QAbstractSocket::ConnectingState) {
        socket->abort();
    }
    socket->connectToHost(hostAddress, this->port, QIODevice::ReadWrite);
    return true;
}

bool TcpClient::doClose()
{
    if (!isOpen()) {
        return false;
    }
    // The connection ends for the reader now, not when queued output has
    // drained and the socket reports it: a pass under way stops after the
    // frame being delivered.
    pendingSize = 0;
    ++connectionSerial;
    socket->disconnectFromHost();
    return true;
}

bool TcpClient::isOpen() const
{
    return socket->state() == QAbstractSocket::ConnectedState && socket->isValid();
}

int TcpClient::send(const char* data, int length)
{
    return writeBinary(socket, data, length);
}

int TcpClient::writeBinary(QTcpSocket* socket, const char* data, int length)
{
    const QByteArray frame = IpcFrame::encode(data, length);
    if (!socket || frame.isEmpty()) {
        return -1;
    }
    return static_cast<int>(socket->write(frame));
}

void TcpClient::readBinary(QTcpSocket* socket)
{
    // A closing socket may still announce bytes; they belong to a connection
    // that is over.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    QDataStream stream(socket);
    stream.setVersion(IpcFrame::kDataStreamVersion);
    const quint64 serial = connectionSerial;
    // One buffer per pass, reused from frame to frame and freed at the end.
    QByteArray payload;
    for (int frames = 0; frames < kMaxFramesPerRead; ++frames) {
        const IpcFrame::ReadResult result = IpcFrame::readNext(stream, pendingSize, payload);
        if (result == IpcFrame::ReadResult::NeedMore) {
            return;
        }
        if (result == IpcFrame::ReadResult::BadLength) {
            qWarning("IPC frame length %d is out of bounds; dropping the connection.", pendingSize);
            pendingSize = 0;
            socket->abort();
            return;
        }
        emit sigProcessData(payload.constData(), payload.size());
        // A receiver closed or reopened the link: what is left belongs to no
        // connection we read.
        if (serial != connectionSerial) {
            return;
        }
    }
    // The bound was reached. Qt announces only new bytes, so complete frames
    // still buffered would wait for the peer's next write: read on shortly.
    if (socket->bytesAvailable() > 0 && !readPassScheduled) {
        readPassScheduled = true;
        QTimer::singleShot(0, this, [this, next = QPointer<QTcpSocket>(socket), serial] {
            readPassScheduled = false;
            if (next && serial == connectionSerial) {
                readBinary(next);
            }
        });
    }
}

QHostAddress TcpClient::localAddress() const
{
    return isOpen() ? socket->localAddress() : QHostAddress();
}

quint16 TcpClient::localPort() const
{
    return isOpen() ? socket->localPort() : 0;
}

void TcpClient::connected()
{
    bool accepted = true;
    emit sigValidateConnection(socket->peerAddress(), socket->peerPort(), accepted);
    if (!accepted) {
        refuseConnection();
        return;
    }
    qDebug("IPC connection established.");
    emit sigConnectionEstablished();
}

void TcpClient::refuseConnection()
{
    const QString text
        = QStringLiteral("The peer %1:%2 was refused").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    pendingSize = 0;
    ++connectionSerial;
    {
        // Never announced as established, so its end is no loss either: the
        // refusal reaches the receivers as a failed attempt.
        const QSignalBlocker quiet(socket);
        socket->abort();
    }
    reportError(kPeerRefusedError, text);
}

void TcpClient::closeConnection()
{
    pendingSize = 0;
    ++connectionSerial;
    qDebug("IPC connection closed.");
    emit sigConnectionLost();
}

void TcpClient::incomingData()
{
    readBinary(socket);
}

void TcpClient::socketError(QAbstractSocket::SocketError socketError)
{
    reportError(static_cast<int>(socketError), socket->errorString());
}

void TcpClient::reportError(int code, const QString& text)
{
    qDebug("Socket error: %s (%d)", text.toUtf8().constData(), code);
    emit sigError(code, text);
}
