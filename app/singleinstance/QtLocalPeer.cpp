#include "app/singleinstance/QtLocalPeer.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtDebug>
#include <QtEndian>

#include <ctime>
#include <unistd.h>

namespace SharedTools {

const char ack[] = "ack";

namespace {

constexpr int kAckBytes = 3;

void pause250ms()
{
    struct timespec ts = {0, 250 * 1000 * 1000};
    ::nanosleep(&ts, nullptr);
}

void dropFailedConnection(QLocalSocket* socket, const QString& reason)
{
    qWarning() << "QtLocalPeer: Message reception failed" << reason;
    delete socket;
}

void dropFailedConnection(QLocalSocket* socket)
{
    dropFailedConnection(socket, socket->errorString());
}

// A wait of up to `ms`, cut short by the reception's deadline.
int waitWithin(int ms, const QDeadlineTimer& deadline)
{
    return static_cast<int>(qBound<qint64>(0, deadline.remainingTime(), ms));
}

} // namespace

QtLocalPeer::QtLocalPeer(QObject* parent, const QString& appId)
    : QObject(parent)
    , m_id(appId)
{
    if (m_id.isEmpty()) {
        m_id = QCoreApplication::applicationFilePath();
    }
    m_socketName = appSessionId(m_id);
    m_server = new QLocalServer(this);
    // Only our own user may talk to the peer: the messages steer the agent.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_lockFile.setFileName(QDir::tempPath() + QLatin1Char('/') + m_socketName + QLatin1String("-lockfile"));
    m_lockFile.open(QIODevice::ReadWrite);
}

QtLocalPeer::~QtLocalPeer() = default;

QString QtLocalPeer::appSessionId(const QString& appId)
{
    return appSessionId(appId, ::getuid());
}

QString QtLocalPeer::appSessionId(const QString& appId, uint uid)
{
    const QByteArray idBytes = appId.toUtf8();
    const quint16 crc = qChecksum(idBytes.constData(), static_cast<uint>(idBytes.size()));
    return QLatin1String("qtsingleapplication-") + QString::number(crc, 16) + QLatin1Char('-')
        + QString::number(uid, 16);
}

bool QtLocalPeer::isClient()
{
    if (m_lockFile.isLocked()) {
        return false;
    }
    if (!m_lockFile.lock(QtLockedFile::WriteLock, false)) {
        return true;
    }
    if (!QLocalServer::removeServer(m_socketName)) {
        qWarning("QtSingleCoreApplication: could not cleanup socket");
    }
    if (!m_server->listen(m_socketName)) {
        qWarning("QtSingleCoreApplication: listen on local socket failed, %s",
            m_server->errorString().toLocal8Bit().constData());
    }
    connect(m_server, SIGNAL(newConnection()), SLOT(receiveConnection()));
    return false;
}

bool QtLocalPeer::sendMessage(const QString& message, int timeout, bool block)
{
    if (!isClient()) {
        return false;
    }

    QLocalSocket socket;
    socket.connectToServer(m_socketName, QIODevice::ReadWrite);
    bool connected = socket.waitForConnected(timeout / 2);
    if (!connected) {
        // The serving process may be between taking its lock and listening.
        pause250ms();
        socket.connectToServer(m_socketName, QIODevice::ReadWrite);
        connected = socket.waitForConnected(timeout / 2);
    }
    if (!connected) {
        return false;
    }

    const QByteArray text = message.toUtf8();
    QDataStream ds(&socket);
    ds.writeBytes(text.constData(), static_cast<uint>(text.size()));
    const bool written = socket.waitForBytesWritten(timeout);
    const bool answered = socket.waitForReadyRead(timeout);
    const bool result = written && answered && socket.read(kAckBytes) == QByteArray(ack, kAckBytes);
    // A connection that is gone already (refused, or closed with the answer)
    // has nothing left to wait for.
    if (block && socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(-1);
    }
    return result;
}

void QtLocalPeer::receiveConnection()
{
    QLocalSocket* socket = m_server->nextPendingConnection();
    if (!socket) {
        return;
    }
    // Receivers may keep using the connection while it is open; once the
    // sender has closed it, nothing can use it any more.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);

    // One deadline for the whole reception: waits that restart with every
    // chunk would let a sender dripping bytes hold the main thread for hours.
    const QDeadlineTimer deadline(kMaxReceptionMs);
    int waits = 0;
    while (socket->bytesAvailable() < 4) {
        // isValid() alone stays true after the peer has closed.
        if (!socket->isValid() || socket->state() != QLocalSocket::ConnectedState) {
            socket->deleteLater();
            return;
        }
        // Bounded, so that a silent client cannot hold the main thread for long.
        if (waits == kMaxLengthWaits || deadline.hasExpired()) {
            dropFailedConnection(socket);
            return;
        }
        socket->waitForReadyRead(waitWithin(1000, deadline));
        ++waits;
    }

    char lengthBytes[4];
    if (socket->read(lengthBytes, 4) != 4) {
        dropFailedConnection(socket);
        return;
    }
    const qint32 length = qFromBigEndian<qint32>(lengthBytes);
    // The buffer is sized by the announced length: refuse what no control text needs.
    if (length < 0 || length > kMaxMessageBytes) {
        dropFailedConnection(socket);
        return;
    }

    QByteArray buffer(length, Qt::Uninitialized);
    qint32 received = 0;
    while (received < length) {
        const qint64 n = socket->read(buffer.data() + received, length - received);
        if (n < 0) {
            dropFailedConnection(socket);
            return;
        }
        received += static_cast<qint32>(n);
        if (received == length) {
            break;
        }
        if (deadline.hasExpired()) {
            dropFailedConnection(
                socket, QStringLiteral("%1 of %2 bytes in %3 ms").arg(received).arg(length).arg(kMaxReceptionMs));
            return;
        }
        // A sender that stopped, for 2000 ms or by closing its end, has sent
        // what it will send.
        if (!socket->waitForReadyRead(waitWithin(2000, deadline)) && !deadline.hasExpired()) {
            break;
        }
    }
    // Bytes that did not arrive do not count; zero bytes inside do.
    const QString message = QString::fromUtf8(buffer.constData(), received);

    // A sender that has closed its end gets no answer, and no warning about it.
    if (socket->state() == QLocalSocket::ConnectedState) {
        socket->write(ack, kAckBytes);
        socket->waitForBytesWritten(1000);
    }
    Q_EMIT messageReceived(message, socket);
}

} // namespace SharedTools
