// Local peer messaging: the session name, serving and the lock file, the wire
// format in both directions, the bounds on what a connection may announce or
// withhold, and who may connect. Senders and servers of other processes are
// child processes; raw clients in this process speak the frames byte by byte.

#include "app/singleinstance/QtLocalPeer.h"

#include "ChildProcess.h"
#include "QtMessageCapture.h"
#include "QtPrinters.h"
#include "TestTimeouts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using SharedTools::QtLocalPeer;
using testsupport::ChildProcess;
using testsupport::QtMessageCapture;
using testsupport::scaledMs;

namespace {

const QString kChild = QStringLiteral(SINGLEINSTANCE_CHILD);
const char kReceptionFailed[] = "QtLocalPeer: Message reception failed";

QByteArray frame(qint32 length, const QByteArray& body)
{
    char prefix[4];
    qToBigEndian<qint32>(length, prefix);
    return QByteArray(prefix, 4) + body;
}

QString hex(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}

mode_t fileMode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

class LocalPeerTest : public ::testing::Test
{
protected:
    // Unique per test and per run, so that repeated and parallel runs never meet.
    QString uniqueId() const
    {
        static int counter = 0;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return QStringLiteral("peer-%1-%2-%3")
            .arg(QString::fromLatin1(info->name()))
            .arg(QCoreApplication::applicationPid())
            .arg(++counter);
    }

    static QString socketPath(const QString& id) { return QDir::tempPath() + '/' + QtLocalPeer::appSessionId(id); }
    static QString lockFilePath(const QString& id) { return socketPath(id) + QLatin1String("-lockfile"); }

    // A raw client of the serving peer in this process, with `bytes` already sent.
    static std::unique_ptr<QLocalSocket> rawClient(const QString& id, const QByteArray& bytes)
    {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(QtLocalPeer::appSessionId(id));
        EXPECT_TRUE(socket->waitForConnected(scaledMs(5000))) << socket->errorString();
        if (!bytes.isEmpty()) {
            socket->write(bytes);
            EXPECT_TRUE(socket->waitForBytesWritten(scaledMs(5000)));
        }
        return socket;
    }

    // Sends `message` with a child's QtLocalPeer::sendMessage; returns its "sent=" line.
    static QString sendFromChild(const QString& id, const QString& messageArg, int timeout = 5000)
    {
        ChildProcess sender;
        if (!sender.start(kChild, {"send", id, messageArg, QString::number(timeout)})) {
            return sender.errorText();
        }
        const QString line = sender.waitForLine(QStringLiteral("sent="), 20000);
        return line.isEmpty() ? sender.describe() : line;
    }

    static void startServingChild(ChildProcess& child, const QString& id)
    {
        ASSERT_TRUE(child.start(kChild, {"peer", id})) << child.errorText();
        ASSERT_EQ(child.waitForLine(QStringLiteral("serving")), QStringLiteral("serving")) << child.describe();
    }
};

TEST_F(LocalPeerTest, SessionNameIsTheChecksumOfTheIdAndTheUserId)
{
    struct Case
    {
        const char* id;
        uint uid;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", 501, "qtsingleapplication-9e25-1f5"},
        {"123456789", 0, "qtsingleapplication-906e-0"}, // the check value of the CRC
        {"", 0x1f5, "qtsingleapplication-0-1f5"},
        {"com.vornmark.osxclient-4711", 0xfffe, nullptr},
    };
    for (const Case& c : cases) {
        const QString name = QtLocalPeer::appSessionId(QString::fromUtf8(c.id), c.uid);
        if (c.expected) {
            EXPECT_EQ(name, QString::fromLatin1(c.expected)) << c.id;
        } else {
            EXPECT_TRUE(name.contains(QRegularExpression(QStringLiteral("^qtsingleapplication-[0-9a-f]{1,4}-fffe$"))))
                << name;
        }
    }
    EXPECT_EQ(QtLocalPeer::appSessionId(QStringLiteral("abc")),
        QStringLiteral("qtsingleapplication-9e25-") + QString::number(::getuid(), 16));
}

TEST_F(LocalPeerTest, ServingTakesTheLockAndListensForTheUserOnly)
{
    const QString id = uniqueId();
    {
        QtLocalPeer peer(nullptr, id);
        EXPECT_TRUE(QFile::exists(lockFilePath(id))) << "the lock file is created with the peer";
        EXPECT_FALSE(QFile::exists(socketPath(id)));

        EXPECT_FALSE(peer.isClient());
        EXPECT_FALSE(peer.isClient()) << "a serving peer stays serving";
        ASSERT_TRUE(S_ISSOCK(fileMode(socketPath(id))));
        EXPECT_EQ(fileMode(socketPath(id)) & 0777, 0700u) << "no other user may send control words";
    }
    EXPECT_FALSE(QFile::exists(lockFilePath(id)));
    EXPECT_FALSE(QFile::exists(socketPath(id)));
}

TEST_F(LocalPeerTest, AnEmptyIdStandsForTheProgramPath)
{
    QtLocalPeer peer(nullptr, QString());
    EXPECT_EQ(peer.applicationId(), QCoreApplication::applicationFilePath());
    EXPECT_TRUE(QFile::exists(lockFilePath(QCoreApplication::applicationFilePath())));
    // Never locked, so it would stay.
    QFile::remove(lockFilePath(QCoreApplication::applicationFilePath()));
}

TEST_F(LocalPeerTest, MessagesArriveWholeAndAreAcknowledged)
{
    const QString id = uniqueId();
    QtLocalPeer peer(nullptr, id);
    ASSERT_FALSE(peer.isClient());
    QSignalSpy spy(&peer, &QtLocalPeer::messageReceived);
    // Looked at during the signal: once the sender has closed, the connection goes.
    int connections = 0;
    QObject::connect(&peer, &QtLocalPeer::messageReceived, [&](const QString&, QObject* socket) {
        connections += qobject_cast<QLocalSocket*>(socket) != nullptr ? 1 : 0;
    });

    const QString cases[] = {
        QStringLiteral("settings"),
        QString(),
        QString::fromUtf8("a\0b", 3),
        QString::fromUtf8("userownermessage \xc3\xa9t\xc3\xa9 %s %n"),
    };
    for (const QString& message : cases) {
        SCOPED_TRACE(hex(message).toStdString());
        spy.clear();
        connections = 0;
        EXPECT_EQ(sendFromChild(id, hex(message)), QStringLiteral("sent=1"));
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toString(), message);
        EXPECT_EQ(spy.at(0).at(0).toString().size(), message.size());
        EXPECT_EQ(connections, 1);
    }
}

TEST_F(LocalPeerTest, AMessageAtTheLengthLimitArrives)
{
    const QString id = uniqueId();
    QtLocalPeer peer(nullptr, id);
    ASSERT_FALSE(peer.isClient());
    QSignalSpy spy(&peer, &QtLocalPeer::messageReceived);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("message")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(QtLocalPeer::kMaxMessageBytes, 'x'));
    file.close();

    EXPECT_EQ(sendFromChild(id, '@' + file.fileName()), QStringLiteral("sent=1"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString().size(), QtLocalPeer::kMaxMessageBytes);
}

// A served connection stays open for the receivers until the sender closes
// it; then it is freed, so that a long-running server does not collect them.
TEST_F(LocalPeerTest, ConnectionsAreFreedOnceTheSenderHasClosedThem)
{
    const QString id = uniqueId();
    QtLocalPeer peer(nullptr, id);
    ASSERT_FALSE(peer.isClient());
    QSignalSpy spy(&peer, &QtLocalPeer::messageReceived);

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sendFromChild(id, hex(QStringLiteral("new_instance"))), QStringLiteral("sent=1"));
    }
    ASSERT_EQ(spy.count(), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.findChildren<QLocalSocket*>().isEmpty(); }, scaledMs(10000)))
        << peer.findChildren<QLocalSocket*>().size() << " connections left";

    // One that the sender keeps open stays usable after the signal.
    auto client = rawClient(id, frame(4, "open"));
    ASSERT_TRUE(spy.wait(scaledMs(10000)));
    ASSERT_TRUE(client->bytesAvailable() >= 3 || client->waitForReadyRead(scaledMs(5000)));
    EXPECT_EQ(client->read(3), QByteArray("ack"));
    auto* connection = qobject_cast<QLocalSocket*>(spy.last().at(1).value<QObject*>());
    ASSERT_NE(connection, nullptr);
    QTest::qWait(0);
    EXPECT_EQ(peer.findChildren<QLocalSocket*>(), QList<QLocalSocket*>({connection}));
    EXPECT_EQ(connection->state(), QLocalSocket::ConnectedState);
}

// A send with `block` whose connection the server has already closed returns
// without waiting and without the toolkit's complaint about waiting on it.
TEST_F(LocalPeerTest, ABlockingSendToARefusingServerEndsQuietly)
{
    const QString id = uniqueId();
    ChildProcess server;
    startServingChild(server, id);

    QtLocalPeer peer(nullptr, id);
    QtMessageCapture capture;
    // Longer than the server accepts: it closes the connection unanswered.
    const QString tooLong(QtLocalPeer::kMaxMessageBytes + 1, QLatin1Char('x'));
    EXPECT_FALSE(peer.sendMessage(tooLong, scaledMs(5000), true));
    EXPECT_TRUE(capture.texts(QtWarningMsg).isEmpty()) << capture.texts(QtWarningMsg).join('\n');

    // Ended, not killed, so that it takes its socket and lock file along.
    server.closeStdin();
    ASSERT_TRUE(server.waitForExit()) << server.describe();
    EXPECT_FALSE(QFile::exists(socketPath(id)));
    EXPECT_FALSE(QFile::exists(lockFilePath(id)));
}

TEST_F(LocalPeerTest, RefusedReceptionsEndWithAWarningAndTheServerGoesOn)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        bool warning;
    };
    const Case cases[] = {
        {"negative length", frame(-1, "abc"), true},
        {"length beyond the limit", frame(QtLocalPeer::kMaxMessageBytes + 1, "abc"), true},
        {"gone before the length arrived", QByteArray("\0\0", 2), false},
    };
    const QString id = uniqueId();
    QtLocalPeer peer(nullptr, id);
    ASSERT_FALSE(peer.isClient());
    QSignalSpy spy(&peer, &QtLocalPeer::messageReceived);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spy.clear();
        QtMessageCapture capture;
        auto bad = rawClient(id, c.bytes);
        if (!c.warning) {
            bad->disconnectFromServer();
        }
        // Connections are served in order: when the next message is in, the
        // bad one has been dealt with.
        auto good = rawClient(id, frame(4, "next"));
        ASSERT_TRUE(spy.wait(scaledMs(10000)));
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("next"));

        const QStringList warnings = capture.texts(QtWarningMsg);
        if (c.warning) {
            ASSERT_EQ(warnings.size(), 1) << warnings.join('\n');
            EXPECT_TRUE(warnings[0].startsWith(QLatin1String(kReceptionFailed))) << warnings[0];
            EXPECT_TRUE(bad->state() == QLocalSocket::UnconnectedState || bad->waitForDisconnected(scaledMs(5000)))
                << "a refused connection is closed";
            EXPECT_TRUE(bad->readAll().isEmpty()) << "and not acknowledged";
        } else {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n');
        }
    }
}

TEST_F(LocalPeerTest, ASenderThatStopsEarlyGetsWhatArrivedAcknowledged)
{
    const QString id = uniqueId();
    QtLocalPeer peer(nullptr, id);
    ASSERT_FALSE(peer.isClient());
    QSignalSpy spy(&peer, &QtLocalPeer::messageReceived);

    // Announces 10 bytes, sends 3 and stays connected: the server waits 2000 ms.
    auto client = rawClient(id, frame(10, "exi"));
    ASSERT_TRUE(spy.wait(scaledMs(10000)));
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("exi"));
    ASSERT_TRUE(client->bytesAvailable() >= 3 || client->waitForReadyRead(scaledMs(5000)));
    EXPECT_EQ(client->read(3), QByteArray("ack"));
}

TEST_F(LocalPeerTest, ASenderThatStopsEarlyAndClosesGetsWhatArrivedWithoutAWarning)
{
    const QString id = uniqueId();
    QtLocalPeer peer(nullptr, id);
    ASSERT_FALSE(peer.isClient());
    QSignalSpy spy(&peer, &QtLocalPeer::messageReceived);
    QtMessageCapture capture;

    // Closed right after: nothing is waited for, and nobody is left to answer.
    auto client = rawClient(id, frame(10, "exi"));
    client->disconnectFromServer();
    ASSERT_TRUE(spy.wait(scaledMs(10000)));
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("exi"));
    EXPECT_TRUE(capture.texts(QtWarningMsg).isEmpty()) << capture.texts(QtWarningMsg).join('\n');
}

// A sender that drips its text, a byte now and then, never lets one wait run
// out; only a bound on the whole reception ends it.
TEST_F(LocalPeerTest, ASenderDrippingItsTextIsDroppedOnceTheReceptionTakesTooLong)
{
    const QString id = uniqueId();
    QtLocalPeer peer(nullptr, id);
    ASSERT_FALSE(peer.isClient());
    QSignalSpy spy(&peer, &QtLocalPeer::messageReceived);
    QtMessageCapture capture;

    // 100 bytes, one every 250 ms: 25 s for the whole text.
    const int length = 100;
    ChildProcess dripper;
    ASSERT_TRUE(dripper.start(kChild, {"drip", socketPath(id), hex(QString(length, 'x')), "250"}))
        << dripper.errorText();
    // The reception runs in this thread, within this wait.
    const QString closed = dripper.waitForLine(QStringLiteral("closed after="), QtLocalPeer::kMaxReceptionMs + 10000);
    ASSERT_FALSE(closed.isEmpty()) << dripper.describe();
    EXPECT_LT(closed.section('=', 1).toInt(), length) << "the peer gave up before the text was complete";
    EXPECT_EQ(spy.count(), 0);
    const QStringList warnings = capture.texts(QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n');
    EXPECT_TRUE(warnings[0].startsWith(QLatin1String(kReceptionFailed))) << warnings[0];
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("of %1 bytes").arg(length))) << warnings[0];
}

TEST_F(LocalPeerTest, ASilentConnectionIsDroppedAfterBoundedWaits)
{
    const QString id = uniqueId();
    QtLocalPeer peer(nullptr, id);
    ASSERT_FALSE(peer.isClient());
    QSignalSpy spy(&peer, &QtLocalPeer::messageReceived);
    QtMessageCapture capture;

    // Half a length, then silence: at most kMaxLengthWaits waits of 1000 ms.
    auto client = rawClient(id, QByteArray("\0\0", 2));
    QSignalSpy closed(client.get(), &QLocalSocket::disconnected);
    ASSERT_TRUE(closed.wait(scaledMs(QtLocalPeer::kMaxLengthWaits * 1000 + 5000)));
    EXPECT_EQ(spy.count(), 0);
    const QStringList warnings = capture.texts(QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QLatin1String(kReceptionFailed))) << warnings[0];
}

TEST_F(LocalPeerTest, SendingWhileNobodyServesServesInstead)
{
    const QString id = uniqueId();
    QtLocalPeer peer(nullptr, id);
    EXPECT_FALSE(peer.sendMessage(QStringLiteral("exit"), 5000, false));

    ChildProcess other;
    ASSERT_TRUE(other.start(kChild, {"peer", id})) << other.errorText();
    EXPECT_EQ(other.waitForLine(QStringLiteral("client")), QStringLiteral("client")) << other.describe();
}

TEST_F(LocalPeerTest, AServingProcessAnswersAndItsEndLetsUsTakeOver)
{
    const QString id = uniqueId();
    ChildProcess server;
    startServingChild(server, id);

    QtLocalPeer peer(nullptr, id);
    EXPECT_TRUE(peer.isClient());
    EXPECT_TRUE(peer.sendMessage(QStringLiteral("settings"), scaledMs(5000), false));
    EXPECT_EQ(server.waitForLine(QStringLiteral("received:")), "received:" + hex(QStringLiteral("settings")));

    // With block set the send returns once the serving side closes the connection.
    EXPECT_TRUE(peer.sendMessage(QStringLiteral("close"), scaledMs(5000), true));
    EXPECT_EQ(server.waitForLine(QStringLiteral("received:")), "received:" + hex(QStringLiteral("close")));

    // A killed server leaves its socket behind; the next peer to ask removes it and serves.
    server.kill();
    ASSERT_TRUE(QFile::exists(socketPath(id)));
    EXPECT_FALSE(peer.isClient());
    QSignalSpy spy(&peer, &QtLocalPeer::messageReceived);
    EXPECT_EQ(sendFromChild(id, hex(QStringLiteral("new_instance"))), QStringLiteral("sent=1"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("new_instance"));
}

TEST_F(LocalPeerTest, ALockHolderThatDoesNotListenCannotBeReached)
{
    const QString id = uniqueId();
    QtLocalPeer peer(nullptr, id);
    ChildProcess holder;
    ASSERT_TRUE(holder.start(kChild, {"lock", lockFilePath(id), "w"})) << holder.errorText();
    ASSERT_EQ(holder.waitForLine(QStringLiteral("locked=")), QStringLiteral("locked=1")) << holder.describe();

    EXPECT_TRUE(peer.isClient());
    EXPECT_FALSE(peer.sendMessage(QStringLiteral("exit"), 200, false)) << "two failed connection attempts";
    ASSERT_TRUE(holder.write("unlock\n"));
    EXPECT_EQ(holder.waitForLine(QStringLiteral("unlocked=")), QStringLiteral("unlocked=1")) << holder.describe();
}

TEST_F(LocalPeerTest, AnotherUserCannotConnect)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to start a child as another user (nobody)";
    }
    const QString id = uniqueId();
    QtLocalPeer peer(nullptr, id);
    // Without a mask of our own a socket would be open to all: the peer must
    // restrict it itself.
    const mode_t previousMask = ::umask(0);
    const bool client = peer.isClient();
    ::umask(previousMask);
    ASSERT_FALSE(client);
    QSignalSpy spy(&peer, &QtLocalPeer::messageReceived);

    // A socket open to everybody beside the peer's shows that nobody can reach the folder.
    QLocalServer control;
    control.setSocketOptions(QLocalServer::WorldAccessOption);
    ASSERT_TRUE(control.listen(QDir::tempPath() + QStringLiteral("/control-") + id));
    ChildProcess reach;
    ASSERT_TRUE(reach.start(kChild, {"connect", control.fullServerName(), hex("x"), "--as-nobody"}));
    const QString reached = reach.waitForLine(QStringLiteral("connected="));
    if (reached != QStringLiteral("connected=1")) {
        GTEST_SKIP() << "the test folder is out of reach for nobody: " << reach.describe();
    }

    ChildProcess intruder;
    ASSERT_TRUE(intruder.start(kChild, {"connect", socketPath(id), hex("exit"), "--as-nobody"}));
    EXPECT_EQ(intruder.waitForLine(QStringLiteral("connected=")),
        QStringLiteral("connected=0 error=%1").arg(QLocalSocket::SocketAccessError))
        << intruder.describe();
    ASSERT_TRUE(intruder.waitForExit());
    EXPECT_EQ(spy.count(), 0);
}

} // namespace
