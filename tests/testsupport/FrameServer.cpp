/*
 * Runs a loopback TCP server that accepts connections, reads length-framed payloads from each
 * socket with IpcFrame::readNext, and writes frames back to the latest one. onNewConnection
 * registers every socket in m_pendingSizes with a pending length of zero. onReadyRead keeps a
 * partly read frame's length there between calls. The socket's disconnected handler removes the
 * entry and deletes the socket later. The waits poll the received list or the current socket's
 * state through waitUntil.
 */
#include "FrameServer.h"

#include "TestWait.h"
#include "ipc/IpcFrame.h"
#include "proto/xanoIpc.pb.h"

#include <QDataStream>
#include <QHostAddress>

#include <cassert>

namespace testsupport {

FrameServer::FrameServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FrameServer::onNewConnection);
    // Port 0 lets the system pick a free port, which port() reads back.
    const bool listening = m_server.listen(QHostAddress::LocalHost, 0);
    assert(listening);
    (void)listening;
}

FrameServer::~FrameServer()
{
    // Sockets are children of the server; silence them before they go.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>()) {
        // Their disconnected handlers touch m_pendingSizes and emit signals, so they must not
        // reach this object while its members are being destroyed.
        socket->disconnect(this);
    }
}

quint16 FrameServer::port() const
{
    return m_server.serverPort();
}

bool FrameServer::isConnected() const
{
    // m_current is a QPointer and turns null once deleteLater has removed the socket. A socket
    // that is still closing counts as not connected.
    return m_current && m_current->state() == QAbstractSocket::ConnectedState;
}

QTcpSocket* FrameServer::connection() const
{
    return m_current;
}

int FrameServer::connectionCount() const
{
    return m_connectionCount;
}

bool FrameServer::waitForConnection(int ms)
{
    return waitUntil([this] { return isConnected(); }, ms);
}

bool FrameServer::waitForFrames(int count, int ms)
{
    return waitUntil([this, count] { return m_received.size() >= count; }, ms);
}

bool FrameServer::waitForDisconnected(int ms)
{
    return waitUntil([this] { return !isConnected(); }, ms);
}

bool FrameServer::sendRaw(const QByteArray& bytes)
{
    if (!isConnected()) {
        return false;
    }
    // A short write counts as failure, as does -1 on error.
    return m_current->write(bytes) == bytes.size();
}

bool FrameServer::sendFrame(const QByteArray& payload)
{
    // encode prepends the length field that readNext on the other side expects.
    return sendRaw(IpcFrame::encode(payload.constData(), payload.size()));
}

bool FrameServer::sendMessage(const xanoIpc::IpcMessage& message)
{
    return sendFrame(QByteArray::fromStdString(message.SerializePartialAsString()));
}

QList<QByteArray> FrameServer::received() const
{
    return m_received;
}

void FrameServer::clearReceived()
{
    m_received.clear();
}

void FrameServer::disconnectClient()
{
    if (m_current) {
        m_current->disconnectFromHost();
    }
}

void FrameServer::abortClient()
{
    if (m_current) {
        m_current->abort();
    }
}

void FrameServer::stopListening()
{
    m_server.close();
}

void FrameServer::onNewConnection()
{
    // Several connections may be pending at one signal. Each one replaces m_current, but older
    // sockets stay registered and their payloads still reach m_received.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connectionCount;
        m_current = socket;
        // A pending size of 0 means no frame length has been read yet.
        m_pendingSizes.insert(socket, 0);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pendingSizes.remove(socket);
            socket->deleteLater();
            emit clientDisconnected();
        });
        emit clientConnected();
    }
}

void FrameServer::onReadyRead(QTcpSocket* socket)
{
    QDataStream stream(socket);
    stream.setVersion(IpcFrame::kDataStreamVersion);
    QByteArray payload;
    // A receiver of our signals may end the connection: the state is kept in
    // the table, not behind a reference into it.
    while (m_pendingSizes.contains(socket)) {
        // Copied out and passed by reference, then written back, so a half-read frame resumes on
        // the next readyRead. BadLength resets it to 0.
        qint32 pendingSize = m_pendingSizes.value(socket);
        const IpcFrame::ReadResult result = IpcFrame::readNext(stream, pendingSize, payload);
        m_pendingSizes.insert(socket, result == IpcFrame::ReadResult::BadLength ? 0 : pendingSize);
        switch (result) {
        case IpcFrame::ReadResult::NeedMore:
            return;
        case IpcFrame::ReadResult::BadLength:
            emit badLength(pendingSize);
            socket->abort();
            return;
        case IpcFrame::ReadResult::Payload:
            m_received.append(payload);
            // A slot may end the connection here, so the loop re-checks the table before reading
            // again.
            emit frameReceived(payload);
            break;
        }
    }
}

} // namespace testsupport
