// The signal pipe in the test process: what recordSignal() writes comes back
// in order from the event loop, errno survives, a full pipe never blocks the
// handler, and no pipe, a second pipe or a destroyed one write nowhere.

#include "platform/SignalPipe.h"

#include "QtMessageCapture.h"
#include "TestTimeouts.h"
#include "TestWait.h"

#include <QTemporaryFile>
#include <QVector>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testsupport::scaledMs;
using testsupport::waitUntil;

namespace {

// A pipe and everything it emitted.
class Recorded
{
public:
    Recorded()
        : pipe(std::make_unique<platform::SignalPipe>())
    {
        QObject::connect(
            pipe.get(), &platform::SignalPipe::signalRecorded, [this](int signo) { received.append(signo); });
    }

    bool waitFor(int count)
    {
        return waitUntil([&] { return received.size() >= count; }, scaledMs(10000));
    }

    std::unique_ptr<platform::SignalPipe> pipe;
    QVector<int> received;
};

TEST(SignalPipe, DeliversEverySignalInOrder)
{
    Recorded recorded;
    ASSERT_TRUE(recorded.pipe->isValid());
    // More than one read and more than one wake-up's share.
    QVector<int> sent = {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGHUP, 64};
    for (int i = 0; sent.size() < 40000; ++i) {
        sent.append(1 + i % 64);
    }
    for (const int signo : qAsConst(sent)) {
        platform::recordSignal(signo);
    }
    ASSERT_TRUE(recorded.waitFor(sent.size())) << recorded.received.size();
    EXPECT_EQ(recorded.received, sent);
}

TEST(SignalPipe, KeepsErrnoWithAndWithoutAPipe)
{
    for (const bool withPipe : {false, true}) {
        SCOPED_TRACE(withPipe);
        std::unique_ptr<platform::SignalPipe> pipe;
        if (withPipe) {
            pipe = std::make_unique<platform::SignalPipe>();
        }
        errno = EDOM;
        platform::recordSignal(SIGHUP);
        EXPECT_EQ(errno, EDOM);
    }
}

// A handler arriving after the pipe is gone must not write into whatever
// file now has the pipe's old descriptor number; a new pipe works again.
TEST(SignalPipe, WritesNowhereOnceDestroyed)
{
    {
        Recorded gone;
        ASSERT_TRUE(gone.pipe->isValid());
    }
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // The lowest free numbers: those the pipe held, if nothing took them.
    const int first = ::open(qPrintable(file.fileName()), O_WRONLY | O_CLOEXEC);
    const int second = ::open(qPrintable(file.fileName()), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    platform::recordSignal(SIGHUP);
    struct stat info = {};
    ASSERT_EQ(::fstat(first, &info), 0);
    EXPECT_EQ(info.st_size, 0);
    ::close(first);
    ::close(second);

    Recorded again;
    ASSERT_TRUE(again.pipe->isValid());
    platform::recordSignal(SIGUSR1);
    ASSERT_TRUE(again.waitFor(1));
    EXPECT_EQ(again.received, QVector<int>({SIGUSR1}));
}

TEST(SignalPipe, SecondPipeStaysInvalidAndTheFirstKeepsWorking)
{
    Recorded first;
    ASSERT_TRUE(first.pipe->isValid());
    testsupport::QtMessageCapture messages;
    {
        Recorded second;
        EXPECT_FALSE(second.pipe->isValid());
        EXPECT_TRUE(messages.contains(QtWarningMsg, QStringLiteral("A signal pipe exists already")));
        platform::recordSignal(SIGUSR2);
        ASSERT_TRUE(first.waitFor(1));
        EXPECT_TRUE(second.received.isEmpty());
    }
    platform::recordSignal(SIGHUP);
    ASSERT_TRUE(first.waitFor(2));
    EXPECT_EQ(first.received, QVector<int>({SIGUSR2, SIGHUP}));
}

// Far more received than the pipe holds, with nobody reading: the handler
// must return every time (the surplus is lost), and the pipe works after.
TEST(SignalPipe, FullPipeDoesNotBlockTheHandler)
{
    Recorded recorded;
    ASSERT_TRUE(recorded.pipe->isValid());
    constexpr int kStorm = 200000;
    auto storm = std::async(std::launch::async, [] {
        for (int i = 0; i < kStorm; ++i) {
            platform::recordSignal(SIGHUP);
        }
    });
    if (storm.wait_for(std::chrono::milliseconds(scaledMs(20000))) != std::future_status::ready) {
        // Neither the future nor the pipe may wait for the blocked writer.
        new std::future<void>(std::move(storm));
        recorded.pipe->disconnect();
        recorded.pipe.release();
        FAIL() << "recordSignal() blocked on a full pipe";
    }
    // Once the loop has read the backlog, a new signal finds room again.
    const bool through = waitUntil(
        [&] {
            platform::recordSignal(SIGTERM);
            return recorded.received.contains(SIGTERM);
        },
        scaledMs(20000));
    EXPECT_TRUE(through);
    EXPECT_GT(recorded.received.count(SIGHUP), 0);
    EXPECT_LT(recorded.received.count(SIGHUP), kStorm);
}

} // namespace
