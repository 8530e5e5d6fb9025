// The trusted daemon peer: the owner of the daemon's end of the loopback
// connection, read from the kernel's socket tables, decides whether the agent
// talks to it. Table texts pin the format; real connections the lookup; a
// listener of another user (nobody, when the tests run as root) and the
// stand-in the whole link.
//
// CTest runs this program three times: as is (the test main trusts our own
// user), with AGENT_DAEMON_UID naming nobody (NamedUid.*), and with an invalid
// value (InvalidSetting.*). Run by hand, those two suites skip themselves
// unless the variable is set so.

#include "commands/IpcAboutBoxInfoCommand.h"
#include "commands/IpcConfigCommand.h"
#include "ipc/IpcClientObserver.h"
#include "ipc/IpcTransmitterClient.h"
#include "ipc/SocketTable.h"
#include "ipc/TcpClient.h"
#include "ipc/TrustedPeer.h"

#include "ChildProcess.h"
#include "FrameServer.h"
#include "QtMessageCapture.h"
#include "QtPrinters.h"
#include "StandinProcess.h"
#include "TestTimeouts.h"
#include "TestWait.h"

#include <QBuffer>
#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace {

using SocketTable::Endpoint;
using SocketTable::Owner;
using testsupport::ChildProcess;
using testsupport::scaledMs;
using testsupport::waitUntil;

// Tests SocketTable, which looks up the uid owning the daemon's end of a TCP connection in the
// kernel's text socket tables, and TrustedPeer, whose trustedUid gives the uid accepted besides
// root, read from the kUidVariable environment variable. The SocketTableText tests pass crafted
// tables through lookUp, a QBuffer wrapper around findInTable, and use row to write kernel-format
// lines. SocketTableLive checks find against connections this process makes. TrustedLink drives
// IpcTransmitterClient with IpcConfigCommand as the agent does, and counts refusals as sigError
// reports with code kPeerRefusedError. Tests that need root or a particular setting skip
// themselves otherwise.
const QString kListener = QStringLiteral(LOOPBACK_LISTENER);

std::optional<uint> nobodyUid()
{
    // getpwnam returns null when no such user exists, which gives nullopt.
    const passwd* pw = ::getpwnam("nobody");
    return pw ? std::optional<uint>(pw->pw_uid) : std::nullopt;
}

// The variable as this run was given it.
QByteArray setting()
{
    // Empty when the variable is unset.
    return qgetenv(TrustedPeer::kUidVariable);
}

Owner lookUp(const QByteArray& table, const Endpoint& local, const Endpoint& remote)
{
    // findInTable reads any QIODevice, so a read-only QBuffer lets a test pass table text
    // directly.
    QBuffer buffer;
    buffer.setData(table);
    buffer.open(QIODevice::ReadOnly);
    return SocketTable::findInTable(buffer, local, remote);
}

const char* statusName(Owner::Status status)
{
    // Statuses are compared as names so that a failing EXPECT_EQ prints words; "?" covers a value
    // outside the enum.
    switch (status) {
    case Owner::Status::Found:
        return "found";
    case Owner::Status::NotFound:
        return "not found";
    case Owner::Status::Unreadable:
        return "unreadable";
    case Owner::Status::Malformed:
        return "malformed";
    }
    return "?";
}

// Rows as the kernel writes them on a little-endian machine.
const char kHeader[]
    = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
const char kHeader6[] = "  sl  local_address                         remote_address                        st tx_queue "
                        "rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

QByteArray row(const QByteArray& local, const QByteArray& remote, const char* state, const char* uid)
{
    // The columns after the addresses and state are fixed, with the uid in its own field; only
    // local, remote, state and uid vary between tests.
    return QByteArray("   3: ") + local + ' ' + remote + ' ' + state + " 00000000:00000000 00:00000000 00000000 " + uid
        + "        0 41234 1 0000000000000000 20 4 30 10 -1\n";
}

// The daemon at 127.0.0.1:20777 (0x5129), our end at 127.0.0.1:40000 (0x9C40).
const char kDaemonEnd[] = "0100007F:5129";
const char kOurEnd[] = "0100007F:9C40";
const Endpoint kDaemon {QHostAddress(QStringLiteral("127.0.0.1")), 20777};
const Endpoint kAgent {QHostAddress(QStringLiteral("127.0.0.1")), 40000};

// A table without end: one header, then rows for ever.
class EndlessTable final : public QIODevice
{
public:
    EndlessTable() { open(QIODevice::ReadOnly); }
    // Sequential, so size() gives the reader no total to stop at.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 written = 0;
        // Always fills the whole request and never returns 0, so the stream never ends: first the
        // header, then the same row again and again.
        while (written < maxSize) {
            if (m_pending.isEmpty()) {
                m_pending = m_header ? QByteArray(kHeader) : row("0100007F:0016", "0100007F:D431", "01", "0");
                m_header = false;
            }
            // A row that does not fit stays in m_pending and continues at the start of the next
            // read, so rows cross read boundaries.
            const qint64 n = qMin<qint64>(maxSize - written, m_pending.size());
            std::memcpy(data + written, m_pending.constData(), static_cast<size_t>(n));
            m_pending.remove(0, static_cast<int>(n));
            written += n;
        }
        return written;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool m_header = true;
    QByteArray m_pending;
};

} // namespace

TEST(SocketTableText, RowsOfEveryKind)
{
    if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
        GTEST_SKIP() << "the rows below are written as a little-endian kernel writes them";
    }
    const QByteArray mapped = "0000000000000000FFFF00000100007F";
    const QByteArray loopback6 = "00000000000000000000000001000000";
    const Endpoint daemon6 {QHostAddress(QStringLiteral("::1")), 20777};
    const Endpoint agent6 {QHostAddress(QStringLiteral("::1")), 40000};
    struct Case
    {
        const char* what;
        QByteArray table;
        Endpoint local;
        Endpoint remote;
        Owner::Status status;
        uint uid;
    };
    // The cases pin several rules. Only a row whose local end is the daemon's and whose remote end
    // is ours counts, so the listener and our own end are passed over. A TIME_WAIT row does not
    // count, but a request not yet accepted does. An empty table is NotFound, while rows without
    // the header are Malformed. A malformed row anywhere makes the whole result Malformed, even
    // with a good match after it.
    const Case cases[] = {
        {"the daemon's row among the listener and our own end",
            kHeader + row("00000000:5129", "00000000:0000", "0A", "0") + row(kOurEnd, kDaemonEnd, "01", "0")
                + row(kDaemonEnd, kOurEnd, "01", "1000"),
            kDaemon, kAgent, Owner::Status::Found, 1000},
        {"our own end alone", kHeader + row(kOurEnd, kDaemonEnd, "01", "0"), kDaemon, kAgent, Owner::Status::NotFound,
            0},
        {"a row in TIME_WAIT lists uid 0 for an owner that is gone", kHeader + row(kDaemonEnd, kOurEnd, "06", "0"),
            kDaemon, kAgent, Owner::Status::NotFound, 0},
        {"the same ports on other addresses",
            kHeader + row("0200007F:5129", kOurEnd, "01", "7") + row(kDaemonEnd, "0100A8C0:9C40", "01", "7"), kDaemon,
            kAgent, Owner::Status::NotFound, 0},
        {"a dual-stack daemon lists IPv4 as mapped IPv6",
            kHeader6 + row(mapped + ":5129", mapped + ":9C40", "01", "1001"), kDaemon, kAgent, Owner::Status::Found,
            1001},
        {"IPv6 loopback", kHeader6 + row(loopback6 + ":5129", loopback6 + ":9C40", "01", "1002"), daemon6, agent6,
            Owner::Status::Found, 1002},
        {"a request not yet accepted belongs to the listener's owner", kHeader + row(kDaemonEnd, kOurEnd, "03", "0"),
            kDaemon, kAgent, Owner::Status::Found, 0},
        {"an empty table", "", kDaemon, kAgent, Owner::Status::NotFound, 0},
        {"rows without the header", row(kDaemonEnd, kOurEnd, "01", "0"), kDaemon, kAgent, Owner::Status::Malformed, 0},
        {"a row cut short", kHeader + row(kDaemonEnd, kOurEnd, "01", "0").left(60) + '\n', kDaemon, kAgent,
            Owner::Status::Malformed, 0},
        {"an address that is not hexadecimal", kHeader + row("0100007G:5129", kOurEnd, "01", "0"), kDaemon, kAgent,
            Owner::Status::Malformed, 0},
        {"an address of another length", kHeader + row("100007F:5129", kOurEnd, "01", "0"), kDaemon, kAgent,
            Owner::Status::Malformed, 0},
        {"a uid that is no number", kHeader + row(kDaemonEnd, kOurEnd, "01", "-1"), kDaemon, kAgent,
            Owner::Status::Malformed, 0},
        {"a uid beyond 32 bits", kHeader + row(kDaemonEnd, kOurEnd, "01", "4294967296"), kDaemon, kAgent,
            Owner::Status::Malformed, 0},
        {"a bad row before the one that matches",
            kHeader + row(kOurEnd, kDaemonEnd, "1", "0") + row(kDaemonEnd, kOurEnd, "01", "0"), kDaemon, kAgent,
            Owner::Status::Malformed, 0},
        {"a line beyond the bound",
            kHeader + QByteArray(SocketTable::kMaxLineBytes, ' ') + row(kDaemonEnd, kOurEnd, "01", "0"), kDaemon,
            kAgent, Owner::Status::Malformed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Owner owner = lookUp(c.table, c.local, c.remote);
        EXPECT_EQ(statusName(owner.status), statusName(c.status)) << owner.detail;
        if (c.status == Owner::Status::Found) {
            EXPECT_EQ(owner.uid, c.uid);
        } else {
            // Every status other than Found must carry an explanation in detail.
            EXPECT_FALSE(owner.detail.isEmpty());
        }
    }
}

TEST(SocketTableText, AnEndlessTableIsReadOnlyToItsBound)
{
    EndlessTable table;
    // Without a bound this would never return; the lookup gives up as Malformed and names
    // kMaxTableBytes in its detail.
    const Owner owner = SocketTable::findInTable(table, kDaemon, kAgent);
    EXPECT_EQ(statusName(owner.status), statusName(Owner::Status::Malformed));
    EXPECT_TRUE(owner.detail.contains(QString::number(SocketTable::kMaxTableBytes))) << owner.detail;
}

TEST(SocketTableText, TablesThatCannotBeRead)
{
    const QString missing = QDir::tempPath() + QStringLiteral("/no-such-table");
    // find takes the table paths to read; a path that cannot be opened yields Unreadable, naming
    // the path.
    Owner owner = SocketTable::find(kDaemon, kAgent, {missing});
    EXPECT_EQ(statusName(owner.status), statusName(Owner::Status::Unreadable));
    EXPECT_TRUE(owner.detail.contains(missing)) << owner.detail;

    // A missing IPv6 table does not spoil the IPv4 one.
    owner = SocketTable::find(kDaemon, kAgent, {missing, QStringLiteral("/proc/net/tcp")});
    // With a readable table after the missing one, the result is the readable table's own NotFound
    // rather than Unreadable.
    EXPECT_EQ(statusName(owner.status), statusName(Owner::Status::NotFound)) << owner.detail;
}

// The kernel's own tables, for connections made here.
class SocketTableLive : public ::testing::Test
{
protected:
    // Connects to `server` at `address`; the server's end and ours.
    std::pair<Endpoint, Endpoint> connectTo(QTcpServer& server, const QHostAddress& address)
    {
        // The pair is returned as (server end, client end), the order find takes them in: the
        // daemon's end as local, ours as remote.
        client.connectToHost(address, server.serverPort());
        EXPECT_TRUE(server.waitForNewConnection(scaledMs(5000)));
        accepted.reset(server.nextPendingConnection());
        if (accepted) {
            // Ours now, not the server's, which may go first.
            accepted->setParent(nullptr);
        }
        EXPECT_TRUE(client.waitForConnected(scaledMs(5000)));
        return {{client.peerAddress(), client.peerPort()}, {client.localAddress(), client.localPort()}};
    }

    QTcpSocket client;
    std::unique_ptr<QTcpSocket> accepted;
};

TEST_F(SocketTableLive, TheServersEndOfALoopbackConnectionIsOurs)
{
    struct Case
    {
        const char* what;
        QHostAddress listen;
        QHostAddress connect;
    };
    const Case cases[] = {
        {"IPv4", QHostAddress::LocalHost, QHostAddress::LocalHost},
        {"IPv4 to a dual-stack server", QHostAddress::Any, QHostAddress::LocalHost},
        {"IPv6", QHostAddress::LocalHostIPv6, QHostAddress::LocalHostIPv6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTcpServer server;
        // A loopback family this host cannot listen on is reported and skipped rather than failed.
        if (!server.listen(c.listen, 0)) {
            std::cout << c.what << " skipped: cannot listen: " << server.errorString().toStdString() << "\n";
            continue;
        }
        const auto [daemon, agent] = connectTo(server, c.connect);
        // find reads the kernel's own tables; this process owns the server end, so the owner must
        // be our uid.
        const Owner owner = SocketTable::find(daemon, agent);
        EXPECT_EQ(statusName(owner.status), statusName(Owner::Status::Found)) << owner.detail;
        EXPECT_EQ(owner.uid, ::getuid());
        client.abort();
        accepted.reset();
    }
}

TEST_F(SocketTableLive, AServerThatClosedFirstOwnsNothing)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const std::pair<Endpoint, Endpoint> ends = connectTo(server, QHostAddress::LocalHost);
    // The server's end closes first and waits in TIME_WAIT once we close ours.
    accepted->disconnectFromHost();
    ASSERT_TRUE(client.state() == QAbstractSocket::UnconnectedState || client.waitForDisconnected(scaledMs(5000)));
    client.close();
    Owner owner;
    // Polled because the server's row changes state some time after the close. The loop stops at
    // the first answer other than Found, which must then be NotFound, not Unreadable or Malformed.
    EXPECT_TRUE(waitUntil(
        [&] {
            owner = SocketTable::find(ends.first, ends.second);
            return owner.status != Owner::Status::Found;
        },
        scaledMs(5000)))
        << "uid " << owner.uid;
    EXPECT_EQ(statusName(owner.status), statusName(Owner::Status::NotFound)) << owner.detail;
}

// In the tables and in the setting alike.
TEST(SocketTableText, UserIdsAreDecimalDigitsOnly)
{
    const struct
    {
        const char* value;
        std::optional<uint> uid;
    } cases[] = {
        {"0", 0u},
        {"1000", 1000u},
        {"4294967294", 4294967294u},
        {"4294967295", std::nullopt}, // (uid_t)-1 stands for no user
        {"12345678901", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"0x10", std::nullopt},
        {"root", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Only plain decimal digits are accepted, and 4294967294 is the largest value allowed.
        EXPECT_EQ(SocketTable::parseUid(c.value), c.uid);
    }
}

// The client side of the link as the agent builds it, with the observer's
// reports and the transmitter's announcements recorded.
class TrustedLink : public ::testing::Test
{
protected:
    // transmitter is declared before the spies, so it exists when they attach; errors attaches to
    // the observer, which the transmitter must already hand out.
    TrustedLink()
        : connected(&transmitter, &IpcTransmitterClient::sigIpcConnected)
        , disconnected(&transmitter, &IpcTransmitterClient::sigIpcDisconected)
        , errors(observer(), &MessageObserver::sigError)
    { }

    IpcClientObserver* observer() { return dynamic_cast<IpcClientObserver*>(transmitter.getMessageObserver()); }

    // What the periodic connect command does at each firing.
    void connectTo(quint16 port)
    {
        // A fresh IpcConfigCommand for each call, set up with init, host and listen port;
        // sendCommand must accept it whatever the connection attempt then does.
        IpcConfigCommand command;
        command.init();
        command.setConnectHost("127.0.0.1");
        command.setListenPort(port);
        ASSERT_TRUE(transmitter.sendCommand(&command));
    }

    // Waits for the `count`th report of a refused peer.
    bool waitForRefusal(int count)
    {
        // Counts only the kPeerRefusedError reports among all errors so far, so the number to wait
        // for is cumulative over attempts, e.g. 2 on the second.
        return waitUntil(
            [&] {
                int refusals = 0;
                for (const auto& error : errors) {
                    refusals += error.at(0).toInt() == int(TcpClient::kPeerRefusedError) ? 1 : 0;
                }
                return refusals >= count;
            },
            scaledMs(5000));
    }

    void sendAboutRequest()
    {
        IpcAboutBoxInfoCommand about;
        ASSERT_TRUE(transmitter.sendCommand(&about));
    }

    IpcTransmitterClient transmitter {nullptr};
    QSignalSpy connected;
    QSignalSpy disconnected;
    QSignalSpy errors;
};

TEST_F(TrustedLink, TheSettingNamesTheUserOfThisRun)
{
    // Skipped unless the variable holds exactly our uid in decimal.
    if (setting() != QByteArray::number(::getuid())) {
        GTEST_SKIP() << "run with " << TrustedPeer::kUidVariable << "=" << setting().toStdString();
    }
    EXPECT_EQ(TrustedPeer::trustedUid(), ::getuid());
}

TEST_F(TrustedLink, TheGenuineStandinIsAcceptedAndServed)
{
    testsupport::StandinProcess standin;
    QString error;
    // Started with no extra arguments within the scaled timeout; its port comes from
    // StandinProcess.
    ASSERT_TRUE(standin.start({}, scaledMs(10000), &error)) << error;
    connectTo(standin.port());
    ASSERT_TRUE(connected.wait(scaledMs(5000)));
    sendAboutRequest();
    // The about request must show up as ABOUT_INFO on its "out" stream, with no error reported on
    // our side.
    EXPECT_FALSE(standin.waitForMessage("out", QStringLiteral("ABOUT_INFO"), scaledMs(5000)).isEmpty())
        << "the stand-in answers the request";
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(TrustedLink, AListenerOfAnotherUserGetsNoByteAndIsTriedAgainLater)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to start a listener as another user (nobody); the run with "
                     << TrustedPeer::kUidVariable << " naming nobody refuses one of ours instead";
    }
    ChildProcess impostor;
    // The child listener is started with --as-nobody. It prints a "listening" line carrying its
    // port and uid, and a "closed bytes=N" line when a connection ends.
    ASSERT_TRUE(impostor.start(kListener, {QStringLiteral("--as-nobody")})) << impostor.errorText();
    const QString listening = impostor.waitForLine(QStringLiteral("listening"));
    ASSERT_FALSE(listening.isEmpty()) << impostor.describe();
    // The port is the text after "port=" up to the next space; the uid is everything after "uid=".
    const quint16 port
        = static_cast<quint16>(listening.section(QStringLiteral("port="), 1).section(' ', 0, 0).toUInt());
    const QString uid = listening.section(QStringLiteral("uid="), 1);
    // The uid must be nobody's; with no such user it must read 0.
    ASSERT_EQ(uid.toUInt(), nobodyUid().value_or(0)) << impostor.describe();

    testsupport::QtMessageCapture log;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        connectTo(port);
        // Each attempt must be refused, and the listener must report that it received zero bytes.
        ASSERT_TRUE(waitForRefusal(attempt));
        EXPECT_EQ(impostor.waitForLine(QStringLiteral("closed")), QStringLiteral("closed bytes=0"))
            << impostor.describe();
        // Nothing may be queued for it either: the link never became ready.
        EXPECT_FALSE(transmitter.isReady());
        IpcAboutBoxInfoCommand about;
        EXPECT_FALSE(transmitter.sendCommand(&about));
    }
    EXPECT_EQ(connected.count(), 0);
    EXPECT_EQ(disconnected.count(), 0);
    const QString refusal = QStringLiteral("IPC peer 127.0.0.1:%1 is owned by uid %2, neither root nor %3=0; "
                                           "connection refused.")
                                .arg(port)
                                .arg(uid, QString::fromLatin1(TrustedPeer::kUidVariable));
    // One warning per attempt, worded with the port, the listener's uid and the variable name.
    EXPECT_EQ(log.count(QtWarningMsg, refusal), 2) << log.texts(QtWarningMsg).join('\n');

    // The daemon, once it listens, is taken at the next attempt.
    testsupport::FrameServer daemon;
    // The FrameServer runs in this process, as root here, and root is accepted, so this attempt
    // connects and the about request arrives.
    connectTo(daemon.port());
    ASSERT_TRUE(connected.wait(scaledMs(5000)));
    sendAboutRequest();
    EXPECT_TRUE(daemon.waitForFrames(1, scaledMs(5000)));
}

// Run with AGENT_DAEMON_UID naming nobody.
class NamedUid : public TrustedLink
{
protected:
    void SetUp() override
    {
        // Skips in SetUp, so no test body runs, unless nobody exists and the variable holds its
        // uid.
        if (!nobodyUid() || setting() != QByteArray::number(*nobodyUid())) {
            GTEST_SKIP() << "run with " << TrustedPeer::kUidVariable << " naming nobody";
        }
    }
};

TEST_F(NamedUid, TheSettingIsReadOnce)
{
    // trustedUid keeps the value it first read, so changing the variable afterwards has no effect.
    // The old value is put back so the rest of the run sees the same setting.
    EXPECT_EQ(TrustedPeer::trustedUid(), *nobodyUid());
    qputenv(TrustedPeer::kUidVariable, "0");
    EXPECT_EQ(TrustedPeer::trustedUid(), *nobodyUid());
    qputenv(TrustedPeer::kUidVariable, QByteArray::number(*nobodyUid()));
}

TEST_F(NamedUid, TheNamedUserIsTrusted)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to start a listener as nobody";
    }
    ChildProcess daemon;
    ASSERT_TRUE(daemon.start(kListener, {QStringLiteral("--as-nobody")})) << daemon.errorText();
    const QString listening = daemon.waitForLine(QStringLiteral("listening"));
    ASSERT_FALSE(listening.isEmpty()) << daemon.describe();
    connectTo(static_cast<quint16>(listening.section(QStringLiteral("port="), 1).section(' ', 0, 0).toUInt()));
    ASSERT_TRUE(connected.wait(scaledMs(5000)));
    sendAboutRequest();
    // Reporting ERROR_CONNECTION_LOST makes the transmitter close the link, so the listener
    // reports its byte count: 14, the 10-byte about payload behind its 4-byte length field.
    transmitter.getMessageObserver()->onError(10001, QStringLiteral("ERROR_CONNECTION_LOST"));
    EXPECT_EQ(daemon.waitForLine(QStringLiteral("closed")), QStringLiteral("closed bytes=14")) << daemon.describe();
}

TEST_F(NamedUid, AListenerOfOurOwnIsRefusedUnlessWeAreRoot)
{
    // Root and nobody itself would be accepted here, so the test needs some other user.
    if (::getuid() == 0 || ::getuid() == *nobodyUid()) {
        GTEST_SKIP() << "our own listener is trusted here: root always is";
    }
    testsupport::QtMessageCapture log;
    testsupport::FrameServer impostor;
    QSignalSpy gone(&impostor, &testsupport::FrameServer::clientDisconnected);
    connectTo(impostor.port());
    ASSERT_TRUE(waitForRefusal(1));
    // The listener, owned by this process, is dropped without receiving a byte, and no connection
    // is announced.
    ASSERT_TRUE(gone.count() > 0 || gone.wait(scaledMs(5000)));
    EXPECT_TRUE(impostor.received().isEmpty());
    EXPECT_EQ(connected.count(), 0);
    // Only part of the warning is pinned: the uid it names is ours.
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("is owned by uid %1,").arg(::getuid())))
        << log.texts(QtWarningMsg).join('\n');
}

// Run with an AGENT_DAEMON_UID that names no user.
TEST(InvalidSetting, IsIgnoredWithAWarningAndOnlyRootIsTrusted)
{
    const QByteArray value = setting();
    // Runs only where the variable is set but parseUid rejects it.
    if (value.isEmpty() || SocketTable::parseUid(value)) {
        GTEST_SKIP() << "run with an invalid " << TrustedPeer::kUidVariable;
    }
    testsupport::QtMessageCapture log;
    // The fallback is 0, so only root is accepted; the single warning must be caught while log is
    // capturing.
    EXPECT_EQ(TrustedPeer::trustedUid(), 0u);
    const QStringList warnings = log.texts(QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n');
    // The value as it was given (CTest gives one with nothing to escape).
    EXPECT_EQ(warnings[0],
        QStringLiteral("%1=\"%2\" is not a user id; only root is trusted as the daemon.")
            .arg(QLatin1String(TrustedPeer::kUidVariable), QString::fromUtf8(value)));
    // A second call returns the same value and adds no warning.
    EXPECT_EQ(TrustedPeer::trustedUid(), 0u);
    EXPECT_EQ(log.texts(QtWarningMsg).size(), 1) << "read once, warned once";
}
