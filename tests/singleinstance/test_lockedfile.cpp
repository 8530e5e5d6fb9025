// Whole-file fcntl locks: the rules of lock and unlock, and two processes
// competing for one file (fcntl locks belong to processes, so the competitor
// is a child process, never a thread).

#include "app/singleinstance/InstancesLock.h"
#include "app/singleinstance/QtLockedFile.h"

#include "ChildProcess.h"
#include "QtMessageCapture.h"
#include "QtPrinters.h"
#include "TestTimeouts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sys/stat.h>

using SharedTools::InstancesLock;
using SharedTools::QtLockedFile;
using testsupport::ChildProcess;
using testsupport::QtMessageCapture;
using testsupport::scaledMs;

namespace {

// Each test gets a fresh temporary directory, so lock files of different tests and runs never
// share a path, and every file left behind goes with the directory.
class LockedFileTest : public ::testing::Test
{
protected:
    // Without the directory every path() would point nowhere useful, so the test stops at once.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Tests with one file take the default name; tests whose cases release files pass their own
    // names, because a released file is deleted and a later case must start from a new one.
    QString path(const QString& name = QStringLiteral("file.lock")) const { return m_dir.filePath(name); }

    // A child that holds a lock of `mode` ("r" or "w") on `file` until told "unlock".
    static void startHolder(ChildProcess& child, const QString& file, const QString& mode, const char* expect)
    {
        // The child answers with "locked=1" or "locked=0", and `expect` names the answer wanted,
        // so a test can also require that the child's attempt was refused; the tests that expect
        // "locked=0" go on at once, so a refused child does not wait for the lock.
        ASSERT_TRUE(child.start(QStringLiteral(SINGLEINSTANCE_CHILD), {"lock", file, mode})) << child.errorText();
        ASSERT_EQ(child.waitForLine(QStringLiteral("locked=")), QString::fromLatin1(expect)) << child.describe();
    }

    // Removed with the fixture, after each test's locks and children are gone.
    QTemporaryDir m_dir;
};

// Waits until a thread of this process is blocked waiting for a lock on `file`
// (the kernel lists such waiters with "->" in /proc/locks).
bool waitUntilBlockedOn(const QString& file)
{
    // The inode is what /proc/locks lists, so the file must exist under its name when this is
    // called; otherwise the answer is false at once.
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0) {
        return false;
    }
    // The field in /proc/locks reads major:minor:inode followed by a space, so for inode 5678 the
    // needle is ":5678 ", which cannot match inode 56789; the pid is framed by spaces for the same
    // reason.
    const QByteArray inode = ':' + QByteArray::number(static_cast<qulonglong>(st.st_ino)) + ' ';
    const QByteArray pid = ' ' + QByteArray::number(QCoreApplication::applicationPid()) + ' ';
    QElapsedTimer timer;
    timer.start();
    // Polls for at most 10 s (scaled); only a waiter line, marked "->", of this process on this
    // inode counts, never the holder's granted lock.
    while (timer.elapsed() < scaledMs(10000)) {
        QFile locks(QStringLiteral("/proc/locks"));
        if (locks.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : locks.readAll().split('\n')) {
                if (line.contains("->") && line.contains(inode) && line.contains(pid)) {
                    return true;
                }
            }
        }
        // Lets events run between polls instead of spinning.
        QTest::qWait(10);
    }
    return false;
}

TEST_F(LockedFileTest, RefusesAFileThatIsNotOpen)
{
    QtMessageCapture capture;
    QtLockedFile file(path());
    // Neither call reaches fcntl on a file that is not open; each returns false and warns exactly
    // once, in the order checked below.
    EXPECT_FALSE(file.lock(QtLockedFile::WriteLock, false));
    EXPECT_FALSE(file.unlock());
    EXPECT_FALSE(file.isLocked());
    EXPECT_EQ(capture.texts(QtWarningMsg),
        QStringList({"QtLockedFile::lock(): file is not opened", "QtLockedFile::unlock(): file is not opened"}));
}

TEST_F(LockedFileTest, UnlockWithoutALockKeepsTheFile)
{
    QtLockedFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Unlocking with no lock held succeeds and is not a release: closing and deleting belong only
    // to releasing a held lock.
    EXPECT_TRUE(file.unlock());
    EXPECT_TRUE(file.isOpen());
    EXPECT_TRUE(QFile::exists(path()));
}

// Releasing a held lock, by unlock() or by lock(NoLock), both closes the file and deletes it from
// its directory; the cases cover both modes and both ways.
TEST_F(LockedFileTest, ReleaseDeletesAndClosesTheFile)
{
    struct Case
    {
        QtLockedFile::LockMode mode;
        bool releaseWithNoLockMode;
    };
    const Case cases[] = {
        {QtLockedFile::ReadLock, false},
        {QtLockedFile::WriteLock, false},
        {QtLockedFile::WriteLock, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", via lock(NoLock) " << c.releaseWithNoLockMode);
        QtLockedFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.lock(c.mode, false));
        EXPECT_TRUE(file.isLocked());
        EXPECT_EQ(file.lockMode(), c.mode);
        // Asking again for the mode already held succeeds and changes nothing.
        EXPECT_TRUE(file.lock(c.mode, false)) << "the mode held already";

        EXPECT_TRUE(c.releaseWithNoLockMode ? file.lock(QtLockedFile::NoLock, false) : file.unlock());
        EXPECT_FALSE(file.isLocked());
        EXPECT_EQ(file.lockMode(), QtLockedFile::NoLock);
        EXPECT_FALSE(file.isOpen());
        EXPECT_FALSE(QFile::exists(path()));
    }
}

// The destructor deletes the file only when a lock was held at that time; a file merely opened
// stays.
TEST_F(LockedFileTest, DestructionReleasesOnlyAHeldLock)
{
    {
        QtLockedFile file(path(QStringLiteral("locked")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.lock(QtLockedFile::WriteLock, false));
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("locked"))));
    {
        QtLockedFile file(path(QStringLiteral("never-locked")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    }
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("never-locked"))));
}

// The table is the fcntl rule: read locks share, a write lock excludes every other lock, whichever
// side holds it.
TEST_F(LockedFileTest, AnotherProcessIsExcludedAsTheModesSay)
{
    struct Case
    {
        const char* held;
        QtLockedFile::LockMode wanted;
        bool granted;
    };
    const Case cases[] = {
        {"w", QtLockedFile::ReadLock, false},
        {"w", QtLockedFile::WriteLock, false},
        {"r", QtLockedFile::ReadLock, true},
        {"r", QtLockedFile::WriteLock, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "child holds " << c.held << ", we want " << c.wanted);
        // A file per case, since each granted case ends with our lock released and the file
        // deleted.
        const QString file = path(QStringLiteral("shared-%1-%2").arg(QLatin1String(c.held)).arg(c.wanted));
        ChildProcess child;
        startHolder(child, file, QString::fromLatin1(c.held), "locked=1");

        QtMessageCapture capture;
        QtLockedFile mine(file);
        ASSERT_TRUE(mine.open(QIODevice::ReadWrite));
        EXPECT_EQ(mine.lock(c.wanted, false), c.granted);
        // A refusal by another process is an expected outcome, so it must stay silent.
        EXPECT_TRUE(capture.texts(QtWarningMsg).isEmpty()) << "a refused lock is not worth a warning";
        if (!c.granted) {
            // The child's release lets us in, on the file we opened.
            ASSERT_TRUE(child.write("unlock\n"));
            ASSERT_FALSE(child.waitForLine(QStringLiteral("unlocked=1")).isEmpty()) << child.describe();
            EXPECT_TRUE(mine.lock(c.wanted, false));
        }
    }
}

TEST_F(LockedFileTest, ChangeOfModeConvertsTheHeldLock)
{
    QtLockedFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.lock(QtLockedFile::ReadLock, false));
    // Locking again in another mode on the same descriptor converts the lock in place; no release
    // happens in between.
    ASSERT_TRUE(file.lock(QtLockedFile::WriteLock, false));
    EXPECT_EQ(file.lockMode(), QtLockedFile::WriteLock);
    EXPECT_TRUE(file.isOpen());
    ASSERT_TRUE(QFile::exists(path())) << "a conversion must not release (and so delete) the file";
    {
        // The scoped child is ended before the downgrade below; while we write-lock, its read lock
        // must be refused.
        ChildProcess reader;
        startHolder(reader, path(), QStringLiteral("r"), "locked=0");
    }
    // After going back to a read lock, a reader in another process is admitted.
    ASSERT_TRUE(file.lock(QtLockedFile::ReadLock, false));
    ChildProcess reader;
    startHolder(reader, path(), QStringLiteral("r"), "locked=1");
}

// The holder deletes the name before releasing, so a blocked waiter wakes to find no file at the
// path; the check runs in the waiting thread right after the lock returns.
TEST_F(LockedFileTest, AWaitingLockIsGrantedOnlyAfterTheNameIsGone)
{
    ChildProcess holder;
    startHolder(holder, path(), QStringLiteral("w"), "locked=1");

    QtLockedFile mine(path());
    ASSERT_TRUE(mine.open(QIODevice::ReadWrite));
    auto waiter = std::async(std::launch::async, [&] {
        const bool locked = mine.lock(QtLockedFile::WriteLock, true);
        // Whoever gets the lock next must not find the released file under its name.
        return std::make_pair(locked, QFile::exists(path()));
    });
    // The holder still has its write lock, so the blocking lock cannot have returned yet.
    EXPECT_EQ(waiter.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    ASSERT_TRUE(holder.write("unlock\n"));
    if (waiter.wait_for(std::chrono::milliseconds(scaledMs(10000))) != std::future_status::ready) {
        // A killed process loses its fcntl locks, which lets the blocked lock() return; the
        // std::async future's destructor waits for the thread, so without this the test would
        // hang.
        holder.kill(); // ends the wait, so that the thread can be joined
        FAIL() << "the waiting lock was not granted";
    }
    const auto [locked, nameStillThere] = waiter.get();
    EXPECT_TRUE(locked);
    EXPECT_FALSE(nameStillThere);
}

// The list lock opens the file, blocks, and then wins a lock on the inode the holder deleted; it
// must notice that the path no longer names that file and lock the new one instead.
TEST_F(LockedFileTest, ListLockRetriesWhenItsFileWasReleasedMeanwhile)
{
    ChildProcess holder;
    startHolder(holder, path(), QStringLiteral("w"), "locked=1");

    // Opened before the release, so the first lock it wins is on the deleted file.
    auto waiter = std::async(std::launch::async, [&] { return std::make_unique<InstancesLock>(path()); });
    // Confirms the constructor was waiting before the release; otherwise the retry path might
    // never be taken.
    const bool blocked = waitUntilBlockedOn(path());
    ASSERT_TRUE(holder.write("unlock\n"));
    if (waiter.wait_for(std::chrono::milliseconds(scaledMs(10000))) != std::future_status::ready) {
        holder.kill();
        FAIL() << "the list's lock was not granted";
    }
    const std::unique_ptr<InstancesLock> lock = waiter.get();
    // Checked only after get(), so that a failure never returns with the waiting thread still
    // running.
    ASSERT_TRUE(blocked) << "the list's lock never waited on the held file";
    EXPECT_TRUE(lock->isLocked());
    // The path names a file again, and the third child's refused write lock shows it is the one
    // now held.
    EXPECT_TRUE(QFile::exists(path()));
    ChildProcess third;
    startHolder(third, path(), QStringLiteral("w"), "locked=0");
}

// Four children each add one to a counter file 250 times under the list lock; a lost
// read-modify-write would leave the total below 4 × 250 = 1000.
TEST_F(LockedFileTest, ListLockKeepsProcessesExclusive)
{
    const QString counter = path(QStringLiteral("counter"));
    const QString lockFile = path(QStringLiteral("list-instances"));
    constexpr int kProcesses = 4;
    constexpr int kRounds = 250;
    ChildProcess children[kProcesses];
    for (ChildProcess& child : children) {
        ASSERT_TRUE(
            child.start(QStringLiteral(SINGLEINSTANCE_CHILD), {"counter", lockFile, counter, QString::number(kRounds)}))
            << child.errorText();
    }
    for (ChildProcess& child : children) {
        ASSERT_TRUE(child.waitForExit(60000)) << child.describe();
        ASSERT_EQ(child.exitCode(), 0) << child.describe();
    }
    QFile result(counter);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll().trimmed().toInt(), kProcesses * kRounds) << "an increment was lost";
    // The last release deletes the list's lock file.
    EXPECT_FALSE(QFile::exists(lockFile));
}

} // namespace
