// Single-instance applications in real processes: who serves, how later starts
// find and reach it, the shared list of process ids after ordinary ends, kills,
// crowds and a full list. The list is read here under its own lock.

#include "app/singleinstance/InstancesLock.h"
#include "app/singleinstance/QtLocalPeer.h"
#include "app/singleinstance/QtSingleApplication.h"

#include "ChildProcess.h"
#include "QtPrinters.h"
#include "TestTimeouts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSharedMemory>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using SharedTools::InstancesLock;
using SharedTools::instancesLockFilename;
using SharedTools::QtLocalPeer;
using SharedTools::QtSingleApplication;
using testsupport::ChildProcess;

namespace {

// The helper executable whose modes ("app", "core", "fileopen") stand for applications in their
// own processes.
const QString kChild = QStringLiteral(SINGLEINSTANCE_CHILD);
// Far above any process id the kernel hands out.
constexpr qint64 kFakePidBase = 900000000;

// Message texts travel as hex on the child's command line, and the children print received texts
// in hex, so lines compare exactly.
QString hex(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}

// The child's "started" line parsed; all zero and false when no such line came. `peer` is the pid
// of the instance found, or -1 for none.
struct Started
{
    qint64 pid = 0;
    bool running = false;
    qint64 peer = 0;
};

class SingleApplicationTest : public ::testing::Test
{
protected:
    // Unique per test and per run: the list, its lock and the sockets follow from it.
    QString m_appId = [] {
        static int counter = 0;
        return QStringLiteral("com.vornmark.test.%1-%2-%3")
            .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()))
            .arg(QCoreApplication::applicationPid())
            .arg(++counter);
    }();

    // The key of the shared list segment, and the name its lock file is derived from.
    QString session() const { return QtLocalPeer::appSessionId(m_appId); }

    // Each application serves a peer of its own under the application id plus "-" plus its pid;
    // for pid 4242 that id ends in "-4242".
    QString peerSocket(qint64 pid) const
    {
        return QDir::tempPath() + '/' + QtLocalPeer::appSessionId(m_appId + '-' + QString::number(pid));
    }

    void TearDown() override
    {
        // Segments are attached and detached only under the list's lock, as the
        // applications do it.
        const InstancesLock lock(instancesLockFilename(session()));
        m_view.reset();
        m_memory.reset();
    }

    // The process ids in the list; empty while there is no segment. Once found,
    // the segment is kept attached: the last detach removes it, and a killed
    // child leaves us as the last one.
    std::vector<qint64> list()
    {
        // Held for the whole read, so that no starting or ending child changes the slots
        // meanwhile.
        const InstancesLock lock(instancesLockFilename(session()));
        if (!m_view) {
            m_view = std::make_unique<QSharedMemory>(session());
            // Attached read-only: the test never changes a list it did not make.
            if (!m_view->attach(QSharedMemory::ReadOnly)) {
                m_view.reset();
                return {};
            }
        }
        const auto* pids = static_cast<const qint64*>(m_view->constData());
        std::vector<qint64> ids;
        // The list ends at the first zero or after kListSlots entries; slots [a, b, 0, …] read as
        // {a, b}.
        for (int i = 0; i < QtSingleApplication::kListSlots && pids[i] != 0; ++i) {
            ids.push_back(pids[i]);
        }
        return ids;
    }

    std::unique_ptr<QSharedMemory> m_view;
    // A segment made here: a prepared list, or a foreign one.
    std::unique_ptr<QSharedMemory> m_memory;

    // Reports failures with ADD_FAILURE, since gtest's ASSERT macros work only in functions
    // returning void; a failed start returns the all-zero Started.
    static Started startApp(ChildProcess& child, const QStringList& arguments)
    {
        Started started;
        if (!child.start(kChild, arguments)) {
            ADD_FAILURE() << child.errorText();
            return started;
        }
        return readStarted(child);
    }

    static Started readStarted(ChildProcess& child)
    {
        Started started;
        const QString line = child.waitForLine(QStringLiteral("started "), 20000);
        // `peer` may be -1, hence the optional sign.
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral("^started pid=(\\d+) running=([01]) peer=(-?\\d+)$")).match(line);
        if (!m.hasMatch()) {
            ADD_FAILURE() << "no start line: " << child.describe();
            return started;
        }
        started.pid = m.captured(1).toLongLong();
        started.running = m.captured(2) == QLatin1String("1");
        started.peer = m.captured(3).toLongLong();
        return started;
    }

    // Ends the child normally through stdin and expects exit code 0 and its "ended" line, unlike
    // kill(), which leaves the list entry, socket and lock file behind.
    static void quit(ChildProcess& child)
    {
        ASSERT_TRUE(child.write("quit\n"));
        ASSERT_TRUE(child.waitForExit(20000)) << child.describe();
        EXPECT_EQ(child.exitCode(), 0) << child.describe();
        EXPECT_TRUE(child.outputLines().contains(QStringLiteral("ended"))) << child.describe();
    }
};

TEST_F(SingleApplicationTest, ASecondStartFindsTheFirstAndItsMessageArrives)
{
    ChildProcess first;
    const Started a = startApp(first, {"app", m_appId});
    EXPECT_FALSE(a.running);
    EXPECT_EQ(a.peer, -1);
    // The list is read only after the first is serving, by which point it has entered its pid.
    ASSERT_EQ(first.waitForLine(QStringLiteral("serving")), QStringLiteral("serving")) << first.describe();
    EXPECT_EQ(list(), std::vector<qint64>({a.pid}));

    ChildProcess second;
    const Started b = startApp(second, {"app", m_appId, hex(QStringLiteral("settings"))});
    EXPECT_TRUE(b.running);
    EXPECT_EQ(b.peer, a.pid);
    // The second start hands its message to the first instance and then exits on its own.
    EXPECT_EQ(second.waitForLine(QStringLiteral("sent=")), QStringLiteral("sent=1")) << second.describe();
    EXPECT_EQ(first.waitForLine(QStringLiteral("received:")), "received:" + hex(QStringLiteral("settings")));
    ASSERT_TRUE(second.waitForExit(20000)) << second.describe();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(list(), std::vector<qint64>({a.pid})) << "the second start leaves the list again";
    EXPECT_FALSE(QFile::exists(peerSocket(b.pid)));

    // An ordinary last end leaves nothing: the list reads empty and the peer's socket, the peer's
    // lock file and the list's lock file are all gone.
    quit(first);
    EXPECT_TRUE(list().empty());
    EXPECT_FALSE(QFile::exists(peerSocket(a.pid)));
    EXPECT_FALSE(QFile::exists(peerSocket(a.pid) + QLatin1String("-lockfile")));
    EXPECT_FALSE(QFile::exists(instancesLockFilename(session())));
}

TEST_F(SingleApplicationTest, TestingItsOwnIdLeavesAProcessServing)
{
    ChildProcess app;
    const Started started = startApp(app, {"app", m_appId});
    ASSERT_EQ(app.waitForLine(QStringLiteral("serving")), QStringLiteral("serving")) << app.describe();
    // Locks belong to the process: a second peer of its own id would win the
    // lock and take its socket away.
    ASSERT_TRUE(app.write("self\n"));
    EXPECT_EQ(app.waitForLine(QStringLiteral("self ")), QStringLiteral("self running=1 sent=0")) << app.describe();
    // Its socket still exists afterwards, and the next start can still reach it.
    EXPECT_TRUE(QFile::exists(peerSocket(started.pid)));

    ChildProcess later;
    const Started next = startApp(later, {"app", m_appId, hex(QStringLiteral("new_instance"))});
    EXPECT_TRUE(next.running);
    EXPECT_EQ(later.waitForLine(QStringLiteral("sent=")), QStringLiteral("sent=1")) << later.describe();
    quit(app);
}

TEST_F(SingleApplicationTest, AKilledStartIsTestedPassedOverAndCleanedUpAfter)
{
    ChildProcess crashed;
    const Started a = startApp(crashed, {"app", m_appId});
    ASSERT_EQ(crashed.waitForLine(QStringLiteral("serving")), QStringLiteral("serving")) << crashed.describe();
    // Killed, so it removes nothing: its pid, socket and lock file all stay.
    crashed.kill();
    EXPECT_EQ(list(), std::vector<qint64>({a.pid}));
    EXPECT_TRUE(QFile::exists(peerSocket(a.pid)));
    EXPECT_TRUE(QFile::exists(peerSocket(a.pid) + QLatin1String("-lockfile")));

    ChildProcess next;
    const Started b = startApp(next, {"app", m_appId});
    // A listed id counts as running only if its peer answers; here the socket exists but nobody
    // listens.
    EXPECT_FALSE(b.running) << "an id whose peer is not served does not count";
    EXPECT_EQ(b.peer, -1);
    ASSERT_EQ(next.waitForLine(QStringLiteral("serving")), QStringLiteral("serving")) << next.describe();
    EXPECT_FALSE(QFile::exists(peerSocket(a.pid))) << "the test removed the stale socket";
    EXPECT_FALSE(QFile::exists(peerSocket(a.pid) + QLatin1String("-lockfile")));
    // Both pids are listed although only the new one is alive.
    EXPECT_EQ(list(), std::vector<qint64>({a.pid, b.pid})) << "the id stays until a process ends normally";

    quit(next);
    EXPECT_TRUE(list().empty());
}

// Ten starts race for the list and the lock; exactly one may report running=0 and serve, and the
// other nine send to it.
TEST_F(SingleApplicationTest, TenStartsAtOnceLeaveOneServer)
{
    constexpr int kStarts = 10;
    ChildProcess children[kStarts];
    for (int i = 0; i < kStarts; ++i) {
        ASSERT_TRUE(children[i].start(kChild, {"app", m_appId, hex(QStringLiteral("hello-%1").arg(i))}))
            << children[i].errorText();
    }
    int server = -1;
    Started started[kStarts];
    for (int i = 0; i < kStarts; ++i) {
        started[i] = readStarted(children[i]);
        if (!started[i].running) {
            // A second start that found nobody running means two servers.
            ASSERT_EQ(server, -1) << "two servers: " << children[server].describe() << children[i].describe();
            server = i;
        }
    }
    ASSERT_NE(server, -1);

    QSet<QString> expected;
    for (int i = 0; i < kStarts; ++i) {
        if (i == server) {
            continue;
        }
        EXPECT_EQ(started[i].peer, started[server].pid);
        EXPECT_EQ(children[i].waitForLine(QStringLiteral("sent="), 20000), QStringLiteral("sent=1"))
            << children[i].describe();
        ASSERT_TRUE(children[i].waitForExit(20000)) << children[i].describe();
        expected << "received:" + hex(QStringLiteral("hello-%1").arg(i));
    }
    QSet<QString> received;
    // The server gets nine messages; they are compared as a set since their order depends on
    // scheduling.
    for (int i = 0; i < kStarts - 1; ++i) {
        received << children[server].waitForLine(QStringLiteral("received:"));
    }
    EXPECT_EQ(received, expected) << children[server].describe();
    EXPECT_EQ(list(), std::vector<qint64>({started[server].pid}));

    quit(children[server]);
    EXPECT_TRUE(list().empty());
}

// Prepares the list segment before any child starts, filled with fake ids.
class FullListTest : public SingleApplicationTest
{
protected:
    void fill(int count)
    {
        const InstancesLock lock(instancesLockFilename(session()));
        m_memory = std::make_unique<QSharedMemory>(session());
        // Full size, kListSlots entries of qint64, so the children accept it as the list.
        ASSERT_TRUE(m_memory->create(QtSingleApplication::kListSlots * int(sizeof(qint64)))) << m_memory->errorString();
        auto* pids = static_cast<qint64*>(m_memory->data());
        for (int i = 0; i < count; ++i) {
            pids[i] = kFakePidBase + i;
        }
        // The zero ends the list, as list() reads it.
        pids[count] = 0;
    }

    std::vector<qint64> fakes(int count) const
    {
        std::vector<qint64> ids;
        for (int i = 0; i < count; ++i) {
            ids.push_back(kFakePidBase + i);
        }
        return ids;
    }
};

TEST_F(FullListTest, EndedIdsMakeRoom)
{
    // None of the fake ids is served, so the start treats them as ended, makes room and ends up
    // alone in the list.
    fill(QtSingleApplication::kListSlots - 1);
    ChildProcess child;
    const Started started = startApp(child, {"app", m_appId});
    EXPECT_FALSE(started.running);
    ASSERT_EQ(child.waitForLine(QStringLiteral("serving")), QStringLiteral("serving")) << child.describe();
    EXPECT_EQ(list(), std::vector<qint64>({started.pid}));
    quit(child);
    EXPECT_TRUE(list().empty());
}

TEST_F(FullListTest, AListOfLiveIdsIsJoinedWithoutAnEntry)
{
    // kListSlots - 1 entries, all served by peers in this process, so the child finds every id
    // live; the child's message below shows that this list counts as full.
    constexpr int kIds = QtSingleApplication::kListSlots - 1;
    fill(kIds);
    // Every id serves: this process plays all of them.
    std::vector<std::unique_ptr<QtLocalPeer>> peers;
    for (const qint64 pid : fakes(kIds)) {
        peers.push_back(std::make_unique<QtLocalPeer>(nullptr, m_appId + '-' + QString::number(pid)));
        ASSERT_FALSE(peers.back()->isClient());
    }

    ChildProcess child;
    const Started started = startApp(child, {"app", m_appId});
    EXPECT_TRUE(started.running);
    // The instance reported is the first id in the list.
    EXPECT_EQ(started.peer, kFakePidBase);
    ASSERT_TRUE(child.waitForExit(20000)) << child.describe();
    EXPECT_EQ(child.exitCode(), 0) << child.describe();
    EXPECT_TRUE(child.errorOutput().contains(QLatin1String("the instance list is full"))) << child.describe();
    // The full list is left as it was: the child did not enter its pid.
    EXPECT_EQ(list(), fakes(kIds));
}

TEST_F(SingleApplicationTest, AForeignSegmentLeavesTheStartOnItsOwn)
{
    // A segment under our key that is too small to be the list.
    {
        const InstancesLock lock(instancesLockFilename(session()));
        m_memory = std::make_unique<QSharedMemory>(session());
        // 16 bytes cannot hold kListSlots qint64 entries, so the child cannot use the segment as
        // its list.
        ASSERT_TRUE(m_memory->create(16)) << m_memory->errorString();
    }

    ChildProcess child;
    const Started started = startApp(child, {"app", m_appId});
    EXPECT_FALSE(started.running);
    EXPECT_EQ(started.peer, -1);
    ASSERT_EQ(child.waitForLine(QStringLiteral("serving")), QStringLiteral("serving")) << child.describe();
    EXPECT_TRUE(child.errorOutput().contains(QLatin1String("Failed to initialize instances shared memory: ")))
        << child.describe();
    // Without a list the child serves only the shared session peer and creates none under its pid.
    EXPECT_FALSE(QFile::exists(peerSocket(started.pid))) << "no list, no own peer";
    quit(child);
}

TEST_F(SingleApplicationTest, AFileOpenEventBecomesASignal)
{
    ChildProcess child;
    // The path contains a space, to show it arrives as one argument in the signal.
    ASSERT_TRUE(child.start(kChild, {"fileopen", m_appId, "/tmp/some file.txt"})) << child.errorText();
    ASSERT_TRUE(child.waitForExit()) << child.describe();
    EXPECT_EQ(child.outputLines(), QStringList({"fileOpenRequest:/tmp/some file.txt", "handled=1"}));
}

TEST_F(SingleApplicationTest, CoreApplicationsShareOnePeerPerId)
{
    ChildProcess server;
    ASSERT_TRUE(server.start(kChild, {"core", m_appId})) << server.errorText();
    ASSERT_EQ(server.waitForLine(QStringLiteral("serving")), QStringLiteral("serving")) << server.describe();

    // The sender waits until the connection closes: the relay must close it.
    ChildProcess sender;
    // A second "core" start of the same id sends its message to the first one.
    ASSERT_TRUE(sender.start(kChild, {"core", m_appId, hex(QStringLiteral("exit"))})) << sender.errorText();
    EXPECT_EQ(sender.waitForLine(QStringLiteral("sent="), 20000), QStringLiteral("sent=1")) << sender.describe();
    EXPECT_EQ(server.waitForLine(QStringLiteral("received:")), "received:" + hex(QStringLiteral("exit")));
    ASSERT_TRUE(server.write("quit\n"));
    ASSERT_TRUE(server.waitForExit()) << server.describe();
}

} // namespace
