// The local peer's reception, QtLocalPeer::receiveConnection, as a later start
// of the agent reaches it: the input is what one connection to the serving
// peer carries. Whatever it is, the reception ends without a crash; a message
// within the bounds arrives as the text that came (all of it, or what came
// before the sender stopped short), a whole one is acknowledged, and a
// refused one is logged once.

#include "FuzzSupport.h"

#include "app/singleinstance/QtLocalPeer.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QObject>
#include <QtEndian>

#include <QList>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

SharedTools::QtLocalPeer* g_peer = nullptr;
QString g_socketPath;
bool g_handled = false;
QList<QString> g_messages;

int connectToPeer()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = g_socketPath.toLocal8Bit();
    if (fd < 0 || path.size() >= static_cast<int>(sizeof(address.sun_path))) {
        fuzz::fail("no socket for the peer's path");
    }
    std::copy(path.begin(), path.end(), address.sun_path);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        fuzz::fail("cannot connect to the serving peer");
    }
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::quietLogs();
    new QCoreApplication(*argc, *argv);
    // The socket and lock file go to this run's TMPDIR.
    g_peer = new SharedTools::QtLocalPeer(nullptr, QStringLiteral("fuzz-localpeer-%1").arg(::getpid()));
    if (g_peer->isClient()) {
        fuzz::fail("another process serves the fuzzer's id");
    }
    auto* server = g_peer->findChild<QLocalServer*>();
    if (!server || !server->isListening()) {
        fuzz::fail("the peer does not listen");
    }
    g_socketPath = server->fullServerName();
    // Connected after the peer's own slot, so it runs once the reception is over.
    QObject::connect(server, &QLocalServer::newConnection, [] { g_handled = true; });
    QObject::connect(g_peer, &SharedTools::QtLocalPeer::messageReceived,
        [](const QString& message, QObject*) { g_messages.append(message); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const qint32 length = size >= 4 ? qFromBigEndian<qint32>(bytes) : -1;
    const bool refused = size >= 4 && (length < 0 || length > SharedTools::QtLocalPeer::kMaxMessageBytes);
    const bool whole = size >= 4 && !refused && static_cast<qint64>(size) - 4 >= length;

    const int fd = connectToPeer();
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t n = ::write(fd, bytes + sent, size - sent);
        if (n <= 0) {
            fuzz::fail("cannot write to the peer");
        }
        sent += static_cast<std::size_t>(n);
    }
    // A sender that stops short closes its side, so that the reception ends
    // at once instead of after its waits.
    if (!whole) {
        ::shutdown(fd, SHUT_WR);
    }

    g_handled = false;
    g_messages.clear();
    fuzz::resetRecordCounts();
    while (!g_handled) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    const int warnings = fuzz::recordCount(QtWarningMsg);
    if (warnings != (refused ? 1 : 0)) {
        fuzz::fail("a refused message must be logged once, and nothing else");
    }
    if (size < 4 || refused) {
        if (!g_messages.isEmpty()) {
            fuzz::fail("a message came from a connection without one");
        }
    } else {
        // What arrived of the announced text counts; bytes after it do not.
        const int arrived = static_cast<int>(std::min<qint64>(length, static_cast<qint64>(size) - 4));
        if (g_messages != QList<QString> {QString::fromUtf8(bytes + 4, arrived)}) {
            fuzz::fail("the message is not the text that was sent");
        }
    }
    if (whole) {
        char answer[3] = {};
        if (::read(fd, answer, sizeof(answer)) != 3 || QByteArray(answer, 3) != SharedTools::ack) {
            fuzz::fail("a whole message was not acknowledged");
        }
    }
    ::close(fd);
    // Lets the peer see the closed connection and free it.
    QCoreApplication::processEvents();
    return 0;
}
