// The director's schedule and delivery rules, with a transmitter that does
// what the test says and ticks that the test delivers.

#include "commands/IpcConfigCommand.h"
#include "ipc/IpcClientObserver.h"

#include "FakeTransmitter.h"
#include "ManualTickDirector.h"
#include "QtMessageCapture.h"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace {

using testsupport::CommandLog;
using testsupport::FakeTransmitter;
using testsupport::ManualTickDirector;
using testsupport::RecordingCommand;

// Each test gets a fresh log, a fake transmitter that records into it and a director driven only
// by manual ticks; the director owns the transmitter, so the raw pointer stays valid until the
// director is reset.
class DirectorTest : public ::testing::Test
{
protected:
    // Members are built in declaration order (log, transmitter, director), so the log exists
    // before the transmitter that writes to it, and the transmitter exists before the director
    // that takes it.
    DirectorTest()
        : log(std::make_shared<CommandLog>())
        , transmitter(new FakeTransmitter(log))
        , director(std::make_unique<ManualTickDirector>(transmitter))
    { }

    // The command writes its events to the shared log under its label; it belongs to whichever
    // director call it is handed to.
    RecordingCommand* command(const QString& label) { return new RecordingCommand(label, log); }

    RecordingCommand* periodic(const QString& label, unsigned period)
    {
        RecordingCommand* result = command(label);
        // The label doubles as the periodic name, so trigger, change and remove calls made with
        // the same string find this command.
        result->makeCommandPeriodic(label, period);
        return result;
    }

    // Runs `n` ticks; the numbers of the ticks at which `label` was offered.
    QList<int> firings(const QString& label, int n)
    {
        QList<int> result;
        // Attempts are cleared before each tick, so a label counts only for the tick that offered
        // it; period 10 over 25 ticks gives {1, 11, 21}.
        for (int tick = 1; tick <= n; ++tick) {
            transmitter->attempts.clear();
            director->ticks(1);
            if (transmitter->attempts.contains(label)) {
                result.append(tick);
            }
        }
        return result;
    }

    std::shared_ptr<CommandLog> log;
    FakeTransmitter* transmitter; // owned by the director
    std::unique_ptr<ManualTickDirector> director;
};

// Inclusive on both ends: range(1, 5) gives 1, 2, 3, 4, 5. It is empty when first is greater than
// last.
QList<int> range(int first, int last)
{
    QList<int> result;
    for (int i = first; i <= last; ++i) {
        result.append(i);
    }
    return result;
}

} // namespace

TEST(CommandDirectorAgent, TicksOnACoarseSecondTimer)
{
    CommandDirectorAgent director(nullptr);
    const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(&director);
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers.at(0).interval, 1000);
    EXPECT_EQ(timers.at(0).timerType, Qt::CoarseTimer);

    // Any timer event that reaches it is one tick.
    QSignalSpy ticks(&director, &BaseCommandDirector::sigTick);
    // The timer id is deliberately one past the registered one, so this checks that the agent
    // treats any timer event as a tick, not only events from its own timer.
    QTimerEvent event(timers.at(0).timerId + 1);
    QCoreApplication::sendEvent(&director, &event);
    EXPECT_EQ(ticks.count(), 1);

    // The real observer of the link, for the controller.
    EXPECT_NE(director.getIpcMessageObserver(), nullptr);
}

// A missing delay stores through storeCommand, which fires at the first tick. Periods 0 and 1, and
// unsigned periods that read as negative, fire at every tick. With delay d, the first firing comes
// at tick d and later ones every 10 ticks, so delay 3 gives {3, 13}. Delays of 0 or below behave
// like 1.
TEST_F(DirectorTest, PeriodicSchedule)
{
    const struct
    {
        const char* what;
        unsigned period;
        std::optional<int> delay; // none: through storeCommand
        int ticks;
        QList<int> expected;
    } cases[] = {
        {"period 10", 10, std::nullopt, 25, {1, 11, 21}},
        {"period 0", 0, std::nullopt, 5, range(1, 5)},
        {"period 1", 1, std::nullopt, 5, range(1, 5)},
        {"period 2", 2, std::nullopt, 6, {1, 3, 5}},
        {"period 2^31 reads negative", 0x80000000u, std::nullopt, 5, range(1, 5)},
        {"period 2^32-1 reads -1", 0xFFFFFFFFu, std::nullopt, 5, range(1, 5)},
        {"delay 3", 10, 3, 15, {3, 13}},
        {"delay 2", 10, 2, 15, {2, 12}},
        {"delay 1", 10, 1, 15, {1, 11}},
        {"delay 0", 10, 0, 15, {1, 11}},
        {"negative delay", 10, -4, 15, {1, 11}},
        {"most negative delay", 10, INT_MIN, 15, {1, 11}},
    };
    // Every case reuses the name "p" and removes it at the end, so the director holds one periodic
    // command at a time. The log is cleared so that the next case's deleted:p check sees only its
    // own deletion.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        transmitter->attempts.clear();
        RecordingCommand* p = periodic(QStringLiteral("p"), c.period);
        if (c.delay) {
            director->storePeriodicCommand(p, *c.delay);
        } else {
            director->storeCommand(p);
        }
        // The transmitter is never made ready here, so every firing is a failed attempt.
        EXPECT_TRUE(transmitter->attempts.isEmpty()) << "nothing goes out before a tick";
        EXPECT_EQ(firings(QStringLiteral("p"), c.ticks), c.expected);
        // Firing while the link is down neither drops nor moves it.
        EXPECT_EQ(director->periodicCommands.size(), 1);
        EXPECT_TRUE(director->undeliverableQueue.isEmpty());
        EXPECT_FALSE(log->contains(QStringLiteral("deleted:p")));
        // Removal deletes the command at once, which the next line checks through the log.
        director->removePeriodicCommand(QStringLiteral("p"));
        EXPECT_TRUE(log->contains(QStringLiteral("deleted:p")));
        log->clear();
    }
}

TEST_F(DirectorTest, TriggerAndChangePeriod)
{
    director->storeCommand(periodic(QStringLiteral("t"), 10));
    director->storeCommand(periodic(QStringLiteral("c"), 10));
    // Both commands first fire at tick 1, so over four ticks "t" fires only once.
    EXPECT_EQ(firings(QStringLiteral("t"), 4), QList<int>({1}));

    // Triggering makes "t" fire at the next tick and then count a full period again (1, 11).
    // Changing the period of "c" also makes it fire at the next tick, then every 5 ticks (1, 6,
    // 11, 16), rather than keeping its old countdown.
    director->triggerPeriodicCommand(QStringLiteral("t"));
    director->changePeriodicInterval(QStringLiteral("c"), 5);
    QList<int> t;
    QList<int> c;
    for (int tick = 1; tick <= 16; ++tick) {
        transmitter->attempts.clear();
        director->ticks(1);
        if (transmitter->attempts.contains(QStringLiteral("t"))) {
            t.append(tick);
        }
        if (transmitter->attempts.contains(QStringLiteral("c"))) {
            c.append(tick);
        }
    }
    EXPECT_EQ(t, QList<int>({1, 11}));
    EXPECT_EQ(c, QList<int>({1, 6, 11, 16}));
    // Index 1 is "c" because the list keeps the order in which commands were stored.
    EXPECT_EQ(director->periodicCommands.at(1).first->getPeriodicInterval(), 5u);

    // Unknown names change nothing.
    director->triggerPeriodicCommand(QStringLiteral("unknown"));
    director->changePeriodicInterval(QStringLiteral("unknown"), 1);
    director->removePeriodicCommand(QStringLiteral("unknown"));
    EXPECT_EQ(director->periodicCommands.size(), 2);
}

TEST_F(DirectorTest, PauseResumeAndRemoveAll)
{
    // The link is up here, so the regular command stored during the pause really goes out.
    transmitter->ready = true;
    director->storeCommand(periodic(QStringLiteral("p"), 2));
    EXPECT_EQ(firings(QStringLiteral("p"), 1), QList<int>({1}));

    director->pauseAllPeriodicCommands();
    director->storeCommand(command(QStringLiteral("regular")));
    EXPECT_TRUE(firings(QStringLiteral("p"), 4).isEmpty());
    EXPECT_TRUE(log->contains(QStringLiteral("sent:regular"))) << "regular commands still go out";
    // "p" last fired at tick 1 with period 2; its countdown stays at 2 through four paused ticks,
    // and after resuming it fires again at ticks 2 and 4.
    EXPECT_EQ(director->periodicCommands.at(0).second, 2) << "the countdown stands still";

    director->resumeAllPeriodicCommands();
    EXPECT_EQ(firings(QStringLiteral("p"), 4), QList<int>({2, 4}));

    // Removing all during a pause leaves the director paused.
    director->storeCommand(periodic(QStringLiteral("q"), 1));
    director->pauseAllPeriodicCommands();
    director->removeAllPeriodicCommands();
    EXPECT_TRUE(director->periodicCommands.isEmpty());
    // "regular" was deleted after it was sent during the paused ticks; removeAll then deletes "p"
    // and "q" in list order.
    EXPECT_EQ(log->labels(QStringLiteral("deleted:")), QStringList({"regular", "p", "q"}));
    EXPECT_FALSE(director->periodicEnabled);
    director->storeCommand(periodic(QStringLiteral("r"), 1));
    // "r" stored after removeAll stays silent because the pause flag survived. Resuming and then
    // removing all shows that removeAll leaves the flag as it found it.
    EXPECT_TRUE(firings(QStringLiteral("r"), 2).isEmpty());
    director->resumeAllPeriodicCommands();
    director->removeAllPeriodicCommands();
    EXPECT_TRUE(director->periodicEnabled);
}

TEST_F(DirectorTest, ReplacementAndExactNames)
{
    testsupport::QtMessageCapture capture;
    director->storeCommand(periodic(QStringLiteral("IpcConfigCommand"), 10));
    // Storing through storeCommand logs an initial delay of 0.
    EXPECT_EQ(capture.count(QtDebugMsg, "Added periodic IpcConfigCommand with initial delay 0 sec"), 1);

    // Names are compared exactly.
    for (const char* other : {"ipcconfigcommand", "IPCCONFIGCOMMAND", "IpcConfigCommand ", "IpcConfig", ""}) {
        director->removePeriodicCommand(QString::fromLatin1(other));
        director->triggerPeriodicCommand(QString::fromLatin1(other));
    }
    EXPECT_EQ(director->periodicCommands.size(), 1);
    // Triggering only schedules a firing for the next tick, so with no tick nothing is logged at
    // all.
    EXPECT_TRUE(log->events().isEmpty());

    // The same name replaces the listed command, which goes at once; the new
    // one keeps its own delay.
    RecordingCommand* replacement = command(QStringLiteral("second"));
    replacement->makeCommandPeriodic(QStringLiteral("IpcConfigCommand"), 10);
    // The old command with the same name is deleted during this call, and the replacement fires at
    // tick 3 from its own delay.
    director->storePeriodicCommand(replacement, 3);
    EXPECT_EQ(capture.count(QtDebugMsg, "Added periodic IpcConfigCommand with initial delay 3 sec"), 1);
    EXPECT_EQ(log->labels(QStringLiteral("deleted:")), QStringList({"IpcConfigCommand"}));
    ASSERT_EQ(director->periodicCommands.size(), 1);
    EXPECT_EQ(director->periodicCommands.at(0).first, replacement);
    EXPECT_EQ(firings(QStringLiteral("second"), 3), QList<int>({3}));
}

TEST_F(DirectorTest, RegularCommandsGoOutAtTheNextTick)
{
    transmitter->ready = true;
    director->storeCommand(command(QStringLiteral("a")));
    director->storeCommand(command(QStringLiteral("b")));
    EXPECT_TRUE(transmitter->attempts.isEmpty());
    director->ticks(1);
    // Commands go out in the order they were stored, and each is deleted right after its send.
    EXPECT_EQ(log->events(), QStringList({"sent:a", "deleted:a", "sent:b", "deleted:b"}));
    EXPECT_TRUE(director->regularQueue.isEmpty());
    director->ticks(1);
    // Attempts were not cleared, so this shows the second tick sent nothing new.
    EXPECT_EQ(transmitter->attempts, QStringList({"a", "b"}));
}

// Commands default to guaranteed delivery. With the link down, one tick tries all three. The
// best-effort command is deleted and the two guaranteed ones move to the undeliverable queue.
TEST_F(DirectorTest, GuaranteedCommandsWaitForTheLinkAndGoFirst)
{
    QSignalSpy connected(director.get(), &CommandDirectorAgent::sigIpcConnected);
    QStringList atAnnouncement;
    QObject::connect(director.get(), &CommandDirectorAgent::sigIpcConnected, director.get(),
        [&] { atAnnouncement = log->events(); });

    RecordingCommand* dropped = command(QStringLiteral("dropped"));
    dropped->setDeliveryPriority(BaseCommand::DeliveryBestEffort);
    director->storeCommand(command(QStringLiteral("g1")));
    director->storeCommand(dropped);
    director->storeCommand(command(QStringLiteral("g2")));
    director->ticks(1);
    EXPECT_EQ(transmitter->attempts, QStringList({"g1", "dropped", "g2"}));
    EXPECT_EQ(log->events(), QStringList({"deleted:dropped"}));
    EXPECT_TRUE(director->regularQueue.isEmpty());
    EXPECT_EQ(director->undeliverableQueue.size(), 2);

    // Ticks do not retry them; the link coming up does.
    director->ticks(3);
    // Still three attempts after three more ticks: ticks never retry queued commands.
    EXPECT_EQ(transmitter->attempts.size(), 3);
    director->storeCommand(command(QStringLiteral("g3")));
    director->ticks(1);
    EXPECT_EQ(director->undeliverableQueue.size(), 3);

    // The second fails again and keeps its place.
    transmitter->refused = {QStringLiteral("g2")};
    transmitter->comeUp();
    EXPECT_EQ(connected.count(), 1);
    // The slot captures the log during sigIpcConnected, so this shows that the queue is flushed in
    // order before the announcement. The refused g2 stays queued.
    EXPECT_EQ(atAnnouncement, QStringList({"deleted:dropped", "sent:g1", "deleted:g1", "sent:g3", "deleted:g3"}));
    ASSERT_EQ(director->undeliverableQueue.size(), 1);

    transmitter->refused.clear();
    transmitter->comeUp();
    EXPECT_EQ(connected.count(), 2);
    // mid(5) skips the five events already seen at the first announcement.
    EXPECT_EQ(atAnnouncement.mid(5), QStringList({"sent:g2", "deleted:g2"}));
    EXPECT_TRUE(director->undeliverableQueue.isEmpty());
}

TEST_F(DirectorTest, LossOfTheLinkIsForwarded)
{
    QSignalSpy disconnected(director.get(), &CommandDirectorAgent::sigIpcDisconected);
    transmitter->comeUp();
    transmitter->goDown();
    EXPECT_EQ(disconnected.count(), 1);
    // No observer behind this transmitter.
    EXPECT_EQ(director->getIpcMessageObserver(), nullptr);
}

TEST_F(DirectorTest, DestructionDeletesEverythingItHolds)
{
    // With the link down, this command moves to the undeliverable queue at the next tick.
    director->storeCommand(command(QStringLiteral("waiting")));
    director->ticks(1);
    director->storeCommand(command(QStringLiteral("regular")));
    director->storeCommand(periodic(QStringLiteral("periodic1"), 10));
    director->storePeriodicCommand(periodic(QStringLiteral("periodic2"), 10), 5);
    RecordingCommand* concurrent = command(QStringLiteral("concurrent"));
    concurrent->receiverType = BaseCommand::ReceiverConcurrent;
    director->storeCommand(concurrent);

    QSignalSpy stopped(director.get(), &BaseCommandDirector::sigStopService);
    QStringList atStop;
    QObject::connect(director.get(), &BaseCommandDirector::sigStopService, [&] { atStop = log->events(); });
    QPointer<FakeTransmitter> child(transmitter);
    director.reset();

    EXPECT_EQ(stopped.count(), 1);
    // The slot runs when the stop signal is emitted, so this shows that every held command is
    // deleted before it: regular, then undeliverable, then concurrent, then periodic in list
    // order.
    EXPECT_EQ(atStop,
        QStringList(
            {"deleted:regular", "deleted:waiting", "deleted:concurrent", "deleted:periodic1", "deleted:periodic2"}));
    // The QPointer becomes null because the transmitter is destroyed together with the director as
    // its QObject child.
    EXPECT_TRUE(child.isNull()) << "the transmitter is the director's child";
}
