// The transport's frame reader, TcpClient::readBinary, as the agent runs it on
// every readyRead: fed the input as a byte stream, cut into pieces at places
// the input's first byte picks, through a real socket. The frames it delivers
// must be those of the stream whatever the cuts, a length field out of bounds
// must drop the connection with one warning, and nothing may be delivered
// after it.

#include "FuzzSupport.h"

#include "ipc/IpcFrame.h"
#include "ipc/TcpClient.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QTcpSocket>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What the stream holds, cut at once: the complete payloads in order, and
// whether a length field out of bounds comes before the stream runs out.
struct Expected
{
    QList<QByteArray> payloads;
    bool badLength = false;
};

Expected cutAtOnce(const QByteArray& stream)
{
    Expected expected;
    int at = 0;
    while (stream.size() - at >= IpcFrame::kLengthFieldSize) {
        const auto* b = reinterpret_cast<const unsigned char*>(stream.constData() + at);
        const qint32 length
            = static_cast<qint32>((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3]);
        if (length < 0 || length > IpcFrame::kMaxPayloadLength) {
            expected.badLength = true;
            break;
        }
        if (stream.size() - at - IpcFrame::kLengthFieldSize < length) {
            break;
        }
        expected.payloads.append(stream.mid(at + IpcFrame::kLengthFieldSize, length));
        at += IpcFrame::kLengthFieldSize + length;
    }
    return expected;
}

bool writeAll(int fd, const char* data, int size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<int>(n);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::quietLogs();
    // Sockets need an event dispatcher on this thread.
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArray stream(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
    const Expected expected = cutAtOnce(stream);

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        fuzz::fail("no socket pair");
    }
    QTcpSocket socket;
    if (!socket.setSocketDescriptor(fds[0])) {
        fuzz::fail("the socket does not take the descriptor");
    }
    TcpClient client;
    QList<QByteArray> delivered;
    bool deliveredAfterDrop = false;
    QObject::connect(&client, &TcpClient::sigProcessData, [&](const char* payload, int length) {
        deliveredAfterDrop = deliveredAfterDrop || socket.state() != QAbstractSocket::ConnectedState;
        delivered.append(QByteArray(payload, length));
    });
    fuzz::resetRecordCounts();

    std::minstd_rand cuts(data[0]);
    int sent = 0;
    while (sent < stream.size() && socket.state() == QAbstractSocket::ConnectedState) {
        const int piece
            = std::min(stream.size() - sent, 1 + static_cast<int>(cuts() % (data[0] % 2 ? 7 : stream.size())));
        if (!writeAll(fds[1], stream.constData() + sent, piece)) {
            fuzz::fail("cannot write to the socket pair");
        }
        sent += piece;
        // Until the socket has buffered the piece, as a readyRead would tell.
        const qint64 before = socket.bytesAvailable();
        while (socket.bytesAvailable() < before + piece && socket.waitForReadyRead(1000)) { }
        if (socket.bytesAvailable() < before + piece) {
            fuzz::fail("the socket did not take the piece");
        }
        client.readBinary(&socket);
    }
    ::close(fds[1]);

    if (delivered != expected.payloads) {
        fuzz::fail("the frames delivered are not those of the stream");
    }
    if (deliveredAfterDrop) {
        fuzz::fail("a frame was delivered after the connection was dropped");
    }
    const bool dropped = socket.state() != QAbstractSocket::ConnectedState;
    if (dropped != expected.badLength) {
        fuzz::fail(dropped ? "the connection was dropped without cause" : "a bad length did not drop the connection");
    }
    if (fuzz::recordCount(QtWarningMsg) != (expected.badLength ? 1 : 0)) {
        fuzz::fail("a dropped connection must be logged once, and nothing else");
    }
    return 0;
}
