// Commands prepared on the global thread pool: one run at a time, the
// failback that lets the next one start, and who deletes what.

#include "FakeTransmitter.h"
#include "ManualTickDirector.h"
#include "TestTimeouts.h"
#include "TestWait.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using testsupport::CommandLog;
using testsupport::FakeTransmitter;
using testsupport::ManualTickDirector;
using testsupport::RecordingCommand;
using testsupport::scaledMs;
using testsupport::waitUntil;

// A preparation that reports its start and then waits to be released (never
// longer than a bounded time, so a failing test cannot hang).
struct Gate
{
    QSemaphore started;
    QSemaphore release;
    std::atomic<QThread*> thread {nullptr};

    void attach(RecordingCommand* command)
    {
        command->onBeforeSend = [this] {
            thread = QThread::currentThread();
            started.release();
            release.tryAcquire(1, scaledMs(20000));
        };
    }
    bool waitStarted()
    {
        return waitUntil([this] { return started.available() > 0; }, scaledMs(5000));
    }
};

// Counts the calls that reach an object through its event queue.
class PostedCalls final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::MetaCall;
        return false;
    }
};

class ConcurrentTest : public ::testing::Test
{
protected:
    ConcurrentTest()
        : log(std::make_shared<CommandLog>())
        , transmitter(new FakeTransmitter(log))
        , director(std::make_unique<ManualTickDirector>(transmitter))
        , finished(director.get(), &BaseCommandDirector::sigQueuedCommandFinished)
    {
        transmitter->ready = true;
    }

    ~ConcurrentTest() override
    {
        // Whatever a failed test left blocked may go now.
        first.release.release(10);
        second.release.release(10);
    }

    RecordingCommand* concurrent(const QString& label, Gate& gate)
    {
        auto* command = new RecordingCommand(label, log);
        command->receiverType = BaseCommand::ReceiverConcurrent;
        gate.attach(command);
        return command;
    }

    bool deleted(const char* label) const { return log->contains(QStringLiteral("deleted:") + QLatin1String(label)); }

    Gate first;
    Gate second;
    std::shared_ptr<CommandLog> log;
    FakeTransmitter* transmitter; // owned by the director
    std::unique_ptr<ManualTickDirector> director;
    QSignalSpy finished;
};

} // namespace

TEST_F(ConcurrentTest, OneRunAtATimeOnThePool)
{
    director->storeCommand(concurrent(QStringLiteral("c1"), first));
    director->storeCommand(concurrent(QStringLiteral("c2"), second));
    EXPECT_EQ(director->concurrentQueue.size(), 2);

    director->ticks(1);
    EXPECT_TRUE(director->failbackTimer.isActive());
    EXPECT_EQ(director->failbackTimer.interval(), 600);
    EXPECT_TRUE(director->failbackTimer.isSingleShot());
    // This test is about the run ending first: on a slow machine 600 ms may
    // pass before it has even started.
    director->failbackTimer.start(scaledMs(60000));
    ASSERT_TRUE(first.waitStarted());
    EXPECT_NE(first.thread.load(), QThread::currentThread());

    // While it runs, further ticks start nothing.
    director->ticks(3);
    EXPECT_EQ(second.started.available(), 0);
    EXPECT_EQ(director->concurrentQueue.size(), 1);

    first.release.release();
    ASSERT_TRUE(finished.wait(scaledMs(5000)));
    EXPECT_TRUE(deleted("c1"));
    EXPECT_FALSE(director->failbackTimer.isActive());

    director->ticks(1);
    ASSERT_TRUE(second.waitStarted());
    second.release.release();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }, scaledMs(5000)));
    EXPECT_TRUE(deleted("c2"));
    EXPECT_TRUE(director->concurrentQueue.isEmpty());

    // Such commands never reach the transmitter.
    EXPECT_TRUE(transmitter->attempts.isEmpty());
    EXPECT_FALSE(log->contains(QStringLiteral("after:c1")));
}

TEST_F(ConcurrentTest, FailbackLetsTheNextRunStartAndBothAreDeleted)
{
    director->storeCommand(concurrent(QStringLiteral("c1"), first));
    director->storeCommand(concurrent(QStringLiteral("c2"), second));
    QSignalSpy failback(&director->failbackTimer, SIGNAL(timeout()));
    QElapsedTimer elapsed;
    elapsed.start();
    director->ticks(1);
    ASSERT_TRUE(first.waitStarted());

    // The one real wait of these tests: the failback period itself.
    ASSERT_TRUE(failback.wait(scaledMs(5000)));
    EXPECT_GE(elapsed.elapsed(), 500);
    director->ticks(1);
    ASSERT_TRUE(second.waitStarted()) << "the next run starts while the first still runs";
    EXPECT_FALSE(deleted("c1"));

    // Each command goes when its own run ends, in whatever order.
    second.release.release();
    ASSERT_TRUE(finished.wait(scaledMs(5000)));
    EXPECT_TRUE(deleted("c2"));
    EXPECT_FALSE(deleted("c1"));
    first.release.release();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }, scaledMs(5000)));
    EXPECT_TRUE(deleted("c1"));

    // The runner is back to normal.
    Gate third;
    director->storeCommand(concurrent(QStringLiteral("c3"), third));
    director->ticks(1);
    ASSERT_TRUE(third.waitStarted());
    third.release.release();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 3; }, scaledMs(5000)));
}

TEST_F(ConcurrentTest, DestructionWaitsForRunningPreparations)
{
    director->storeCommand(concurrent(QStringLiteral("c1"), first));
    director->storeCommand(concurrent(QStringLiteral("c2"), second));
    director->ticks(1);
    ASSERT_TRUE(first.waitStarted());
    // The failback expiring, without waiting for it.
    ASSERT_TRUE(QMetaObject::invokeMethod(director.get(), "slFailbackReconnect"));
    director->ticks(1);
    ASSERT_TRUE(second.waitStarted());
    director->storeCommand(concurrent(QStringLiteral("queued"), second));

    // Both runs are still going when the service stops; they are released
    // then, and their commands deleted only once they are over.
    QObject::connect(director.get(), &BaseCommandDirector::sigStopService, [this] {
        log->add(QStringLiteral("stop"));
        first.release.release();
        second.release.release();
    });
    director.reset();
    const QStringList events = log->events();
    const int stop = events.indexOf(QStringLiteral("stop"));
    ASSERT_GE(stop, 0);
    EXPECT_LT(events.indexOf(QStringLiteral("deleted:queued")), stop);
    EXPECT_GT(events.indexOf(QStringLiteral("deleted:c1")), stop);
    EXPECT_GT(events.indexOf(QStringLiteral("deleted:c2")), stop);
    EXPECT_EQ(finished.count(), 0);
}

TEST_F(ConcurrentTest, TicksPostNoCallWhileNothingWaitsForThePool)
{
    PostedCalls calls;
    director->installEventFilter(&calls);
    // The agent's idle ticks: a call through the event queue would wake the
    // loop a second time at every tick, for nothing.
    director->ticks(3);
    EXPECT_EQ(calls.count, 0);

    director->storeCommand(concurrent(QStringLiteral("c1"), first));
    director->ticks(1);
    ASSERT_TRUE(first.waitStarted());
    EXPECT_EQ(calls.count, 1);
    director->ticks(2);
    EXPECT_EQ(calls.count, 1) << "a run holds the runner";

    first.release.release();
    ASSERT_TRUE(finished.wait(scaledMs(5000)));
    director->ticks(2);
    EXPECT_EQ(calls.count, 1) << "nothing is left to prepare";

    // Stored once the queue had run empty: the next tick reaches the runner again.
    director->storeCommand(concurrent(QStringLiteral("c2"), second));
    director->ticks(1);
    ASSERT_TRUE(second.waitStarted());
    EXPECT_EQ(calls.count, 2);
    second.release.release();
    ASSERT_TRUE(finished.wait(scaledMs(5000)));
    EXPECT_TRUE(deleted("c1"));
    EXPECT_TRUE(deleted("c2"));
}
