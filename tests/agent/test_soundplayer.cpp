/*
 * Checks when SoundPlayer arranges the single-shot timer that ends a siren, by comparing the event
 * dispatcher's pending single shots before and after each call. A start while already playing adds
 * none, and a replay adds none. A stop leaves an arranged shot pending, so that old shot can end a
 * later siren early. Shots outlive the player that arranged them and still fire without harm after
 * it is destroyed.
 */
#include "agent/SoundPlayer.h"

#include "TestTimeouts.h"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The toolkit keeps each pending single shot as a child object of the thread's
// event dispatcher until it fires; these tests watch them there.
QSet<QObject*> pendingSingleShots()
{
    QSet<QObject*> shots;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (QObject* child : dispatcher->children()) {
        // Shots are matched by class name, as their type is internal to the toolkit.
        if (qstrcmp(child->metaObject()->className(), "QSingleShotTimer") == 0) {
            shots.insert(child);
        }
    }
    return shots;
}

// The pending single shots that were not there before.
QList<QObject*> newSingleShots(const QSet<QObject*>& before)
{
    // Shots that were already pending drop out of the difference, and a shot that has fired is no
    // longer among the dispatcher's children.
    return (pendingSingleShots() - before).values();
}

int intervalOf(QObject* shot)
{
    const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(shot);
    // -1 marks a shot with no registered timer or with more than one, so a wrong count also fails
    // the interval check.
    return timers.size() == 1 ? timers.first().interval : -1;
}

} // namespace

TEST(SoundPlayer, SecondStartWithinTheMinuteArrangesNoSecondShot)
{
    const QSet<QObject*> before = pendingSingleShots();
    SoundPlayer player;
    EXPECT_FALSE(player.isPlaying());

    player.playSiren();
    EXPECT_TRUE(player.isPlaying());
    const QList<QObject*> shots = newSingleShots(before);
    ASSERT_EQ(shots.size(), 1);
    // 60000 ms is the siren's minute when no test duration has been set.
    EXPECT_EQ(intervalOf(shots.first()), 60000);

    player.playSiren();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(newSingleShots(before).size(), 1);
}

TEST(SoundPlayer, SingleShotEndsTheSiren)
{
    SoundPlayer player;
    // A 20 ms siren lets its shot fire well within the wait.
    player.setSirenDurationForTesting(20);
    player.playSiren();
    ASSERT_TRUE(player.isPlaying());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }, testsupport::scaledMs(5000)));

    // Once the shot has fired, a new start arranges a new one.
    const QSet<QObject*> before = pendingSingleShots();
    player.playSiren();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(newSingleShots(before).size(), 1);
}

TEST(SoundPlayer, StopLeavesThePendingShotToEndTheNextSiren)
{
    const QSet<QObject*> before = pendingSingleShots();
    SoundPlayer player;
    player.setSirenDurationForTesting(20);
    player.playSiren();
    player.stopSiren();
    EXPECT_FALSE(player.isPlaying());

    // The restart's own shot lies a minute ahead; only the first can end it now.
    player.setSirenDurationForTesting(60000);
    player.playSiren();
    EXPECT_TRUE(player.isPlaying());
    // Two are pending: the stopped siren's 20 ms shot and the restart's minute-long one.
    ASSERT_EQ(newSingleShots(before).size(), 2);

    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }, testsupport::scaledMs(5000)));
    const QList<QObject*> left = newSingleShots(before);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(intervalOf(left.first()), 60000);
}

TEST(SoundPlayer, ReplayChangesNothing)
{
    for (const bool playing : {false, true}) {
        SoundPlayer player;
        if (playing) {
            player.playSiren();
        }
        const QSet<QObject*> before = pendingSingleShots();
        player.replaySiren();
        EXPECT_EQ(player.isPlaying(), playing);
        EXPECT_TRUE(newSingleShots(before).isEmpty()) << "playing: " << playing;
    }
}

TEST(SoundPlayer, ShotPendingWhenThePlayerDiesIsHarmless)
{
    const QSet<QObject*> before = pendingSingleShots();
    auto player = std::make_unique<SoundPlayer>();
    player->setSirenDurationForTesting(20);
    player->playSiren();
    const QList<QObject*> shots = newSingleShots(before);
    ASSERT_EQ(shots.size(), 1);
    // The QPointer becomes null once the shot deletes itself after firing, which must happen even
    // though its player is already gone.
    QPointer<QObject> shot = shots.first();
    player.reset();

    EXPECT_TRUE(QTest::qWaitFor([&] { return shot.isNull(); }, testsupport::scaledMs(5000)));
}
