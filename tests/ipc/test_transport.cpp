// The frame transport over a real loopback socket.

#include "ipc/IpcFrame.h"
#include "ipc/TcpClient.h"

#include "FrameServer.h"
#include "QtMessageCapture.h"
#include "RefusingPort.h"
#include "TestHex.h"
#include "TestTimeouts.h"
#include "TestWait.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

using testsupport::scaledMs;
using testsupport::waitUntil;

// Exercises TcpClient, which writes every send as one IpcFrame (a 4-byte big-endian length field
// followed by the payload) and splits the incoming stream back into payloads that it emits one by
// one through sigProcessData. Most tests connect an ObservedTcpClient to a FrameServer on loopback
// and collect every emitted payload in `payloads`. feed sends raw bytes and waits until the reader
// has seen them all, so a check after it sees exactly what that much of the stream yields. Other
// tests cover the connection signals and their log lines, the sigValidateConnection hook, payload
// length bounds, reconnects and the per-pass cap kMaxFramesPerRead.
QByteArray hex(const char* text)
{
    return QByteArray::fromStdString(testsupport::fromHex(text));
}

QByteArray frame(const QByteArray& payload)
{
    // An encoded frame is kLengthFieldSize plus the payload size long, which completeWithin relies
    // on.
    return IpcFrame::encode(payload.constData(), payload.size());
}

// Counts the bytes that have reached the reader, so a test knows when a
// piece of the stream has been seen before it sends the next one.
class ObservedTcpClient final : public TcpClient
{
public:
    // `buffered` holds whatever the base reader leaves unread, so arrived() is the total delivered
    // to the socket whether a partial frame is taken or left. With 10 bytes available and 7 taken,
    // consumed grows by 7 and buffered becomes 3, so arrived rises by 10.
    void readBinary(QTcpSocket* socket) override
    {
        ++reads;
        const qint64 before = socket->bytesAvailable();
        TcpClient::readBinary(socket);
        buffered = socket->bytesAvailable();
        consumed += before - buffered;
    }
    qint64 arrived() const { return consumed + buffered; }

    int reads = 0;
    qint64 consumed = 0;
    qint64 buffered = 0;
};

class TransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registered before any test's own receiver, so this one appends a payload before a
        // receiver connected later reacts to it. The client is the context object, so the
        // connection ends with it.
        QObject::connect(&client, &TcpClient::sigProcessData, &client,
            [this](const char* data, int length) { payloads.append(QByteArray(data, length)); });
    }

    // The count check covers an establishment signalled inside doOpen, before wait starts
    // listening; wait alone would miss that signal and time out.
    void connectClient()
    {
        QSignalSpy established(&client, &TcpClient::sigConnectionEstablished);
        ASSERT_TRUE(client.doOpen("127.0.0.1", server.port()));
        ASSERT_TRUE(established.count() > 0 || established.wait(scaledMs(5000)));
        ASSERT_TRUE(server.waitForConnection(scaledMs(5000)));
        ASSERT_TRUE(client.isOpen());
    }

    // Sends `bytes` and waits until the reader has seen all of them.
    void feed(const QByteArray& bytes)
    {
        // `sent` accumulates over the connection and is compared with arrived(), so tests that
        // open a new connection reset sent, consumed and buffered to zero first.
        sent += bytes.size();
        ASSERT_TRUE(server.sendRaw(bytes));
        ASSERT_TRUE(waitUntil([this] { return client.arrived() == sent; }, scaledMs(5000)))
            << client.arrived() << " of " << sent;
    }

    testsupport::FrameServer server;
    ObservedTcpClient client;
    QList<QByteArray> payloads;
    qint64 sent = 0;
};

// The payloads of the frames that lie wholly within the first `length` bytes.
QList<QByteArray> completeWithin(const QList<QByteArray>& frames, int length)
{
    QList<QByteArray> result;
    int end = 0;
    for (const QByteArray& payload : frames) {
        // With a 4-byte length field, the payloads "" and "0123456789" end at bytes 4 and 18, so a
        // length of 17 yields only "".
        end += IpcFrame::kLengthFieldSize + payload.size();
        if (end > length) {
            break;
        }
        result.append(payload);
    }
    return result;
}

} // namespace

TEST_F(TransportTest, WritesOneFramePerSend)
{
    QTcpServer raw;
    ASSERT_TRUE(raw.listen(QHostAddress::LocalHost, 0));
    // With no socket yet, send returns -1 and writes nothing.
    ASSERT_EQ(client.send("0123456789", 10), -1) << "nothing is open yet";
    ASSERT_TRUE(client.doOpen("127.0.0.1", raw.serverPort()));
    ASSERT_TRUE(raw.waitForNewConnection(scaledMs(5000)));
    std::unique_ptr<QTcpSocket> peer(raw.nextPendingConnection());
    // doOpen may return before the connection completes, so isOpen is polled.
    ASSERT_TRUE(waitUntil([this] { return client.isOpen(); }, scaledMs(5000)));

    // The return values count bytes written including the frame's field: 4 + 10 = 14, and 4 for an
    // empty payload.
    EXPECT_EQ(client.send("0123456789", 10), 14);
    EXPECT_EQ(client.send("", 0), 4);
    QByteArray wire;
    // Reads until both frames, 14 + 4 = 18 bytes, have arrived, however TCP splits them.
    ASSERT_TRUE(waitUntil(
        [&] {
            wire += peer->readAll();
            return wire.size() >= 18;
        },
        scaledMs(5000)));
    EXPECT_EQ(testsupport::toHex(wire.toStdString()), "00 00 00 0A 30 31 32 33 34 35 36 37 38 39 00 00 00 00");
}

TEST_F(TransportTest, ConnectionEventsAndTheirLogLines)
{
    testsupport::QtMessageCapture log;
    QSignalSpy lost(&client, &TcpClient::sigConnectionLost);
    QSignalSpy errors(&client, &TcpClient::sigError);
    // Closing with no connection returns false and emits nothing.
    EXPECT_FALSE(client.doClose()) << "not connected yet";
    connectClient();
    EXPECT_EQ(log.count(QtDebugMsg, "IPC connection established."), 1);

    EXPECT_TRUE(client.doClose());
    ASSERT_TRUE(lost.count() > 0 || lost.wait(scaledMs(5000)));
    // A requested close gives exactly one loss and no error, and a second doClose returns false
    // again.
    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(client.isOpen());
    EXPECT_FALSE(client.doClose());
    EXPECT_EQ(log.count(QtDebugMsg, "IPC connection closed."), 1);
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(TransportTest, PeerClosingGivesErrorAndLoss)
{
    QSignalSpy lost(&client, &TcpClient::sigConnectionLost);
    QSignalSpy errors(&client, &TcpClient::sigError);
    connectClient();
    server.disconnectClient();
    ASSERT_TRUE(lost.wait(scaledMs(5000)));
    // Checked after the loss arrived, so the single error came no later than the loss.
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), int(QAbstractSocket::RemoteHostClosedError));
    EXPECT_FALSE(client.isOpen());
}

TEST_F(TransportTest, RefusedConnectionIsOneError)
{
    testsupport::QtMessageCapture log;
    QSignalSpy established(&client, &TcpClient::sigConnectionEstablished);
    QSignalSpy lost(&client, &TcpClient::sigConnectionLost);
    QSignalSpy errors(&client, &TcpClient::sigError);
    const testsupport::RefusingPort refusing;
    ASSERT_TRUE(client.doOpen("127.0.0.1", refusing.port()));
    ASSERT_TRUE(errors.wait(scaledMs(5000)));
    EXPECT_EQ(errors.count(), 1);
    // 0 is QAbstractSocket::ConnectionRefusedError; the log line repeats the error text and code.
    EXPECT_EQ(errors.at(0).at(0).toInt(), 0);
    const QString text = errors.at(0).at(1).toString();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(log.count(QtDebugMsg, QStringLiteral("Socket error: %1 (0)").arg(text)), 1);
    EXPECT_EQ(established.count(), 0);
    EXPECT_EQ(lost.count(), 0);
}

// The hook is asked once per connection, before a byte goes either way; a
// refused peer ends up as a failed attempt, never as a connection.
TEST_F(TransportTest, ARefusedPeerIsAbortedAndReportedAsASocketError)
{
    QSignalSpy established(&client, &TcpClient::sigConnectionEstablished);
    QSignalSpy lost(&client, &TcpClient::sigConnectionLost);
    QSignalSpy errors(&client, &TcpClient::sigError);
    QSignalSpy gone(&server, &testsupport::FrameServer::clientDisconnected);
    QList<QPair<QHostAddress, ushort>> asked;
    bool accept = false;
    // DirectConnection makes the slot run inside the emission, so writing through the isValid
    // reference reaches the client. The hook records every question and answers with the current
    // `accept`.
    QObject::connect(
        &client, &TcpClient::sigValidateConnection, &client,
        [&](const QHostAddress& address, ushort port, bool& isValid) {
            asked.append(qMakePair(address, port));
            EXPECT_TRUE(isValid) << "accepted unless a receiver says otherwise";
            isValid = accept;
        },
        Qt::DirectConnection);
    // The peer talks first: none of it may be read.
    const QMetaObject::Connection talk = QObject::connect(
        &server, &testsupport::FrameServer::clientConnected, &server, [this] { server.sendFrame("from an impostor"); });

    ASSERT_TRUE(client.doOpen("127.0.0.1", server.port()));
    ASSERT_TRUE(errors.wait(scaledMs(5000)));
    ASSERT_TRUE(gone.count() > 0 || gone.wait(scaledMs(5000)));
    // The hook is asked exactly once, with the peer's address and port.
    EXPECT_EQ(asked, (QList<QPair<QHostAddress, ushort>> {{QHostAddress::LocalHost, server.port()}}));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), int(TcpClient::kPeerRefusedError));
    EXPECT_TRUE(errors.at(0).at(1).toString().contains(QStringLiteral("127.0.0.1:%1").arg(server.port())));
    EXPECT_EQ(established.count(), 0);
    EXPECT_EQ(lost.count(), 0);
    EXPECT_FALSE(client.isOpen());
    EXPECT_TRUE(payloads.isEmpty());
    EXPECT_TRUE(server.received().isEmpty());

    // The next attempt is asked again, and this one is taken.
    QObject::disconnect(talk);
    accept = true;
    // talk is disconnected first so the accepted connection is not fed the server's early frame;
    // the hook is asked a second time and says yes.
    connectClient();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(established.count(), 1);
    feed(frame("welcome"));
    EXPECT_EQ(payloads, QList<QByteArray> {"welcome"});
}

// A receiver that closes the link ends the delivery there, even while output
// still queued keeps the socket closing rather than closed: no frame read
// before the close reaches a receiver after it.
TEST_F(TransportTest, NoFrameReachesAReceiverAfterItClosedTheLink)
{
    connectClient();
    QSignalSpy lost(&client, &TcpClient::sigConnectionLost);
    // Connected after SetUp's receiver, so "close" is appended to payloads before this receiver
    // sends and closes. The frames after it in the same write must then go undelivered.
    QObject::connect(&client, &TcpClient::sigProcessData, &client, [this](const char* data, int length) {
        if (QByteArray(data, length) == "close") {
            // 7 is the 4-byte field plus the three bytes of "bye".
            ASSERT_EQ(client.send("bye", 3), 7);
            ASSERT_TRUE(client.doClose());
        }
    });
    ASSERT_TRUE(server.sendRaw(frame("first") + frame("close") + frame("after") + frame("and more")));
    ASSERT_TRUE(lost.wait(scaledMs(5000)));
    EXPECT_EQ(payloads, (QList<QByteArray> {"first", "close"}));
    // What the receiver sent before closing still went out.
    ASSERT_TRUE(server.waitForFrames(1, scaledMs(5000)));
    EXPECT_EQ(server.received(), QList<QByteArray> {"bye"});
}

TEST_F(TransportTest, ReaderHandlesEverySplitOfTheStream)
{
    // Empty payloads and a 70000-byte one are included, so zero-length frames and a frame far
    // larger than the rest get split too.
    const QList<QByteArray> frames = {QByteArray(), QByteArray("0123456789"), QByteArray("x"), QByteArray(300, '\x5A'),
        QByteArray(), QByteArray(70000, '\x01')};
    QByteArray stream;
    for (const QByteArray& payload : frames) {
        stream += frame(payload);
    }
    connectClient();

    // Every position of one cut, around and inside the small frames.
    for (int cut = 1; cut < 330; ++cut) {
        // The first frames end at bytes 4, 18, 23 and 327, and the next empty one ends at 331.
        // Cuts 1 to 329 therefore fall in every length field and payload up to the end of the
        // 300-byte frame, and into the following field.
        SCOPED_TRACE(cut);
        payloads.clear();
        feed(stream.left(cut));
        // After the first piece, only the frames wholly inside it are delivered; after the rest,
        // all six are.
        ASSERT_EQ(payloads, completeWithin(frames, cut));
        feed(stream.mid(cut));
        ASSERT_EQ(payloads, frames);
    }

    // Random cuts into several pieces, with a fixed seed.
    std::mt19937 random(20777);
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        payloads.clear();
        // One to six cut points, each anywhere from 0 to the stream's size; duplicates and cuts at
        // 0 give pieces with no bytes. After sorting, the end of the stream closes the last piece.
        std::vector<int> cuts(std::uniform_int_distribution<int>(1, 6)(random));
        for (int& c : cuts) {
            c = std::uniform_int_distribution<int>(0, stream.size())(random);
        }
        cuts.push_back(stream.size());
        std::sort(cuts.begin(), cuts.end());
        int from = 0;
        for (int to : cuts) {
            feed(stream.mid(from, to - from));
            from = to;
            // Checked after every piece, not only at the end.
            ASSERT_EQ(payloads, completeWithin(frames, to));
        }
    }
}

TEST_F(TransportTest, ManyFramesInOneWriteArriveInOrder)
{
    connectClient();
    QByteArray stream;
    QList<QByteArray> frames;
    for (int i = 0; i < 1000; ++i) {
        frames.append(QByteArray::number(i));
        stream += frame(frames.last());
    }
    stream += hex("00 00 00 05 41 42"); // and the start of one more
    feed(stream);
    // All 1000 frames from one write arrive in order, while the 5-byte frame, with only "AB" of
    // its payload so far, stays undelivered until "CDE" completes it.
    EXPECT_EQ(payloads, frames);
    feed("CDE");
    frames.append("ABCDE");
    EXPECT_EQ(payloads, frames);
}

TEST_F(TransportTest, OutOfBoundsLengthDropsTheConnection)
{
    // Each length field is logged as the signed 32-bit value it reads as. Negative lengths and
    // positive ones out of bounds alike drop the connection.
    const struct
    {
        const char* lengthField;
        const char* logged;
    } cases[] = {
        {"FF FF FF FF", "-1"},
        {"80 00 00 00", "-2147483648"},
        {"01 00 00 01", "16777217"},
        {"7F FF FF FF", "2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lengthField);
        testsupport::QtMessageCapture log;
        connectClient();
        QSignalSpy lost(&client, &TcpClient::sigConnectionLost);
        payloads.clear();
        // The good frame in front is still delivered; the 64 bytes after the bad field never are.
        ASSERT_TRUE(server.sendRaw(frame("before") + hex(c.lengthField) + QByteArray(64, 'x')));
        ASSERT_TRUE(lost.wait(scaledMs(5000)));
        EXPECT_EQ(payloads, QList<QByteArray> {"before"});
        EXPECT_FALSE(client.isOpen());
        EXPECT_TRUE(log.contains(QtWarningMsg, QString::fromLatin1(c.logged))) << "the length is logged";
        ASSERT_TRUE(server.waitForDisconnected(scaledMs(5000)));
        // Waits for the server side to see the drop, then resets the counts, because the next case
        // opens a new connection.
        sent = client.consumed = client.buffered = 0;
    }
}

TEST_F(TransportTest, LargestAllowedFrameIsDelivered)
{
    connectClient();
    // Exactly kMaxPayloadLength bytes is still within bounds and keeps the link open; the longer
    // wait allows for its size.
    const QByteArray payload(IpcFrame::kMaxPayloadLength, '\x42');
    ASSERT_TRUE(server.sendFrame(payload));
    ASSERT_TRUE(waitUntil([this] { return !payloads.isEmpty(); }, scaledMs(10000)));
    EXPECT_EQ(payloads.size(), 1);
    EXPECT_EQ(payloads.front().size(), payload.size());
    // EXPECT_TRUE on == reports a mismatch without printing both payloads.
    EXPECT_TRUE(payloads.front() == payload);
    EXPECT_TRUE(client.isOpen());
}

TEST_F(TransportTest, NextConnectionStartsAtItsOwnLengthField)
{
    connectClient();
    QSignalSpy lost(&client, &TcpClient::sigConnectionLost);
    // A length of 10 with only three payload bytes, then an abort: the new connection must not
    // finish this frame with its own bytes.
    feed(hex("00 00 00 0A 30 31 32"));
    server.abortClient();
    ASSERT_TRUE(lost.wait(scaledMs(5000)));

    sent = client.consumed = client.buffered = 0;
    connectClient();
    EXPECT_EQ(server.connectionCount(), 2);
    feed(frame("fresh") + frame(""));
    EXPECT_EQ(payloads, (QList<QByteArray> {"fresh", ""}));
}

TEST_F(TransportTest, OpenWhileConnectedKeepsTheConnectionAndItsReader)
{
    connectClient();
    feed(hex("00 00 00 05 68 65"));
    // doOpen while connected returns false and leaves the half-read "hello" frame in progress, as
    // completing it below shows.
    EXPECT_FALSE(client.doOpen("127.0.0.1", server.port()));
    EXPECT_TRUE(client.isOpen());
    feed("llo");
    EXPECT_EQ(payloads, QList<QByteArray> {"hello"});
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(TransportTest, OpenWhileConnectingRestartsTheAttempt)
{
    QSignalSpy established(&client, &TcpClient::sigConnectionEstablished);
    QSignalSpy lost(&client, &TcpClient::sigConnectionLost);
    QSignalSpy errors(&client, &TcpClient::sigError);
    ASSERT_TRUE(client.doOpen("127.0.0.1", server.port()));
    // A connection that completes inside doOpen leaves no attempt to restart.
    if (client.isOpen()) {
        GTEST_SKIP() << "the connection completed inside doOpen";
    }
    EXPECT_TRUE(client.doOpen("127.0.0.1", server.port()));
    ASSERT_TRUE(established.wait(scaledMs(5000)));
    // The server may have seen the abandoned attempt as well: talk the other way.
    EXPECT_EQ(client.send("on the new one", 14), 18);
    ASSERT_TRUE(server.waitForFrames(1, scaledMs(5000)));
    EXPECT_EQ(server.received(), QList<QByteArray> {"on the new one"});
    // The abandoned attempt was reset at once and is never announced.
    EXPECT_EQ(established.count(), 1);
    EXPECT_EQ(lost.count(), 0);
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(TransportTest, DestroyingAConnectedTransportEmitsNothing)
{
    auto owned = std::make_unique<TcpClient>();
    int emitted = 0;
    QObject watcher;
    // watcher outlives owned, so these counters keep listening while the client is destroyed.
    QObject::connect(owned.get(), &TcpClient::sigConnectionLost, &watcher, [&] { ++emitted; });
    QObject::connect(owned.get(), &TcpClient::sigError, &watcher, [&] { ++emitted; });
    QSignalSpy established(owned.get(), &TcpClient::sigConnectionEstablished);
    ASSERT_TRUE(owned->doOpen("127.0.0.1", server.port()));
    ASSERT_TRUE(established.wait(scaledMs(5000)));
    ASSERT_TRUE(server.waitForConnection(scaledMs(5000)));
    owned.reset();
    ASSERT_TRUE(server.waitForDisconnected(scaledMs(5000)));
    EXPECT_EQ(emitted, 0);
}

// The reader takes a bounded number of frames per pass and comes back for the
// rest by itself, without waiting for more bytes from the peer.
TEST(TransportReader, FramesBeyondOnePassAreReadWithoutNewBytes)
{
    QTcpServer raw;
    ASSERT_TRUE(raw.listen(QHostAddress::LocalHost, 0));
    QTcpSocket reader;
    reader.connectToHost(QHostAddress::LocalHost, raw.serverPort());
    ASSERT_TRUE(raw.waitForNewConnection(scaledMs(5000)));
    std::unique_ptr<QTcpSocket> writer(raw.nextPendingConnection());
    ASSERT_TRUE(reader.waitForConnected(scaledMs(5000)));

    // 66 frames beyond the cap, all empty, so each is just a length field.
    const int total = TcpClient::kMaxFramesPerRead + 66;
    QByteArray stream;
    for (int i = 0; i < total; ++i) {
        stream += frame("");
    }
    writer->write(stream);
    // Flushes the writer and pumps the reader until every byte sits in the reader's buffer, so the
    // readBinary call below gets no new data.
    ASSERT_TRUE(waitUntil(
        [&] {
            writer->flush();
            reader.waitForReadyRead(10);
            return reader.bytesAvailable() == stream.size();
        },
        scaledMs(10000)));

    TcpClient client;
    int delivered = 0;
    QObject::connect(&client, &TcpClient::sigProcessData, &client, [&](const char*, int length) {
        EXPECT_EQ(length, 0);
        ++delivered;
    });
    // One direct call delivers exactly kMaxFramesPerRead frames. The remaining 66 then arrive from
    // the client itself, with nothing more written, and leave no bytes behind.
    client.readBinary(&reader);
    EXPECT_EQ(delivered, TcpClient::kMaxFramesPerRead);
    EXPECT_TRUE(waitUntil([&] { return delivered == total; }, scaledMs(5000)));
    EXPECT_EQ(delivered, total);
    EXPECT_EQ(reader.bytesAvailable(), 0);
}
