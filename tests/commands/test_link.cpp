// The agent's director with its real transmitter against a loopback server:
// the connect command, the link's announcements, and the bytes that go out.

#include "commands/IpcAboutBoxInfoCommand.h"
#include "commands/IpcCheckCommandsCommand.h"
#include "commands/IpcConfigCommand.h"
#include "commands/IpcSettingsQueryCommand.h"
#include "commands/IpcUnenrollCommand.h"
#include "ipc/IpcClientObserver.h"
#include "ipc/IpcCommandQuery.h"
#include "ipc/IpcTransmitterClient.h"
#include "proto/xanoIpc.pb.h"

#include "FrameServer.h"
#include "ManualTickDirector.h"
#include "RecordingCommand.h"
#include "RefusingPort.h"
#include "SyncConnectTransport.h"
#include "TestHex.h"
#include "TestTimeouts.h"
#include "TestWait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using testsupport::CommandLog;
using testsupport::ManualTickDirector;
using testsupport::RecordingCommand;
using testsupport::scaledMs;
using testsupport::waitUntil;

// Expected hex text of the single payload the server receives for each command, compared as
// strings with receivedHex.
const char kAbout[] = "08 02 10 01 1A 04 12 02 08 0A";
const char kCheckCommands[] = "08 02 10 01 1A 04 12 02 08 09";
const char kSettingsQuery[] = "08 07 10 01 1A 02 3A 00";
const char kUnenroll[] = "08 02 10 01 1A 04 12 02 08 0B";

// The server is declared first, so it is built before the director and destroyed after it; the
// spies are destroyed before the director.
class LinkTest : public ::testing::Test
{
protected:
    LinkTest()
        : director(std::make_unique<ManualTickDirector>())
        , connected(director.get(), &CommandDirectorAgent::sigIpcConnected)
        , disconnected(director.get(), &CommandDirectorAgent::sigIpcDisconected)
    { }

    // As the controller builds it.
    void storeConnectCommand(quint16 port)
    {
        auto* command = new IpcConfigCommand();
        command->init();
        command->setConnectHost("127.0.0.1");
        command->setListenPort(port);
        // Period 10 under IpcConfigCommand::name(), so connectNow can trigger it by that name.
        command->makeCommandPeriodic(IpcConfigCommand::name(), 10);
        director->storeCommand(command);
    }

    void connectNow()
    {
        // The count is taken first so that connectNow also works for a second connection. The
        // helper waits for both the announcement and the server accepting.
        const int before = connected.count();
        director->triggerPeriodicCommand(IpcConfigCommand::name());
        director->ticks(1);
        ASSERT_TRUE(waitUntil([&] { return connected.count() > before; }, scaledMs(5000)));
        ASSERT_TRUE(server.waitForConnection(scaledMs(5000)));
    }

    QStringList receivedHex() const
    {
        // Payloads appear in arrival order, one hex string each.
        QStringList result;
        for (const QByteArray& payload : server.received()) {
            result.append(QString::fromStdString(testsupport::toHex(payload.toStdString())));
        }
        return result;
    }

    testsupport::FrameServer server;
    std::unique_ptr<ManualTickDirector> director;
    QSignalSpy connected;
    QSignalSpy disconnected;
};

} // namespace

TEST_F(LinkTest, ConnectCommandOpensTheLink)
{
    storeConnectCommand(server.port());
    director->ticks(1);
    ASSERT_TRUE(connected.wait(scaledMs(5000)));
    ASSERT_TRUE(server.waitForConnection(scaledMs(5000)));
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(disconnected.count(), 0);

    // Further firings leave an open link alone.
    director->triggerPeriodicCommand(IpcConfigCommand::name());
    director->ticks(1);
    director->storeCommand(new IpcAboutBoxInfoCommand());
    director->ticks(1);
    // Waiting for the about frame gives the re-fired connect command time to act; a single server
    // connection shows it did not reconnect.
    ASSERT_TRUE(server.waitForFrames(1, scaledMs(5000)));
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(connected.count(), 1);
}

TEST_F(LinkTest, WaitingCommandsGoOutInOrderBeforeTheLinkIsAnnounced)
{
    director->storeCommand(new IpcAboutBoxInfoCommand());
    director->storeCommand(new IpcCheckCommandsCommand());
    director->storeCommand(new IpcSettingsQueryCommand());
    director->ticks(1);
    // No link yet, so all three guaranteed commands wait in the queue.
    EXPECT_EQ(director->undeliverableQueue.size(), 3);

    // Whatever is sent on the announcement goes out after the waiting ones.
    QObject::connect(director.get(), &CommandDirectorAgent::sigIpcConnected, director.get(), [this] {
        // The queue is already empty when the announcement arrives. The command stored and ticked
        // here must therefore come out last, after the three flushed ones.
        EXPECT_TRUE(director->undeliverableQueue.isEmpty());
        director->storeCommand(new IpcUnenrollCommand());
        director->tick();
    });
    storeConnectCommand(server.port());
    director->ticks(1);
    ASSERT_TRUE(server.waitForFrames(4, scaledMs(5000)));
    EXPECT_EQ(receivedHex(), QStringList({kAbout, kCheckCommands, kSettingsQuery, kUnenroll}));
    EXPECT_EQ(connected.count(), 1);
}

TEST_F(LinkTest, ServerClosingAReadyLinkIsAnnouncedOnce)
{
    storeConnectCommand(server.port());
    connectNow();
    server.disconnectClient();
    ASSERT_TRUE(disconnected.wait(scaledMs(5000)));

    // A guaranteed command stored after the loss waits for the next connection,
    // which also flushes whatever the old one still had to report.
    director->storeCommand(new IpcCheckCommandsCommand());
    director->ticks(1);
    // The command fails on the lost link and waits in the queue.
    EXPECT_EQ(director->undeliverableQueue.size(), 1);
    connectNow();
    ASSERT_TRUE(server.waitForFrames(1, scaledMs(5000)));
    // Only the one flushed command arrives at the server.
    EXPECT_EQ(receivedHex(), QStringList({kCheckCommands}));
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_EQ(connected.count(), 2);
}

TEST_F(LinkTest, RefusedAttemptsAreNotAnnounced)
{
    // A port that refuses connections, so every connect attempt ends in an observer error and
    // never in an announcement.
    const testsupport::RefusingPort refusing;
    IpcClientObserver* observer = director->getIpcMessageObserver();
    ASSERT_NE(observer, nullptr);
    QSignalSpy errors(observer, &MessageObserver::sigError);

    storeConnectCommand(refusing.port());
    director->ticks(1);
    ASSERT_TRUE(errors.wait(scaledMs(5000)));
    // The next firing, ten ticks later, tries again.
    director->ticks(9);
    EXPECT_EQ(errors.count(), 1);
    director->ticks(1);
    ASSERT_TRUE(waitUntil([&] { return errors.count() == 2; }, scaledMs(5000)));
    EXPECT_EQ(connected.count(), 0);
    EXPECT_EQ(disconnected.count(), 0);
}

TEST_F(LinkTest, DeclinedCommandIsDeletedUnsent)
{
    storeConnectCommand(server.port());
    connectNow();
    auto log = std::make_shared<CommandLog>();
    auto* declined = new RecordingCommand(QStringLiteral("declined"), log);
    declined->setMessage(new IpcCommandQuery(9));
    // The command's before hook declines. It is deleted without being sent, and the command stored
    // after it still goes out.
    declined->beforeSendResult = false;
    director->storeCommand(declined);
    director->storeCommand(new IpcAboutBoxInfoCommand());
    director->ticks(1);
    EXPECT_EQ(log->events(), QStringList({"before:declined", "deleted:declined"}));
    ASSERT_TRUE(server.waitForFrames(1, scaledMs(5000)));
    EXPECT_EQ(receivedHex(), QStringList({kAbout}));
}

TEST_F(LinkTest, IncomingMessagesReachTheObserver)
{
    storeConnectCommand(server.port());
    connectNow();
    QString server_;
    QObject::connect(director->getIpcMessageObserver(), &IpcClientObserver::sigAboutBox, director.get(),
        [&](IpcAboutBoxInfo* message) {
            server_ = QString::fromStdString(message->payload().qozserver());
            delete message;
        });
    xanoIpc::IpcMessage about;
    about.set_type(xanoIpc::ABOUT_INFO);
    about.set_direction(xanoIpc::QUERY);
    about.mutable_query()->mutable_about()->set_qozserver("mdm.example");
    ASSERT_TRUE(server.sendMessage(about));
    ASSERT_TRUE(waitUntil([&] { return !server_.isEmpty(); }, scaledMs(5000)));
    EXPECT_EQ(server_, "mdm.example");
}

TEST_F(LinkTest, DestroyingAConnectedDirectorStopsSilently)
{
    storeConnectCommand(server.port());
    connectNow();
    director->storeCommand(new IpcAboutBoxInfoCommand());
    QSignalSpy stopped(director.get(), &BaseCommandDirector::sigStopService);
    director.reset();
    // Destroying the director emits the stop signal once and no disconnection announcement; the
    // server sees the socket close.
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_TRUE(server.waitForDisconnected(scaledMs(5000)));
}

// When the link comes up inside the connect attempt, a receiver of the
// announcement takes the connect command out of the list while the
// transmitter is still inside it: the command must outlive the send.
TEST(LinkConnectingAtOnce, ConnectCommandTakenOutDuringItsOwnSendIsDeletedAfterIt)
{
    // Three ways for a receiver of the announcement to take the connect command out of the list:
    // by name, all at once, or by storing another command under the same name.
    enum class Removal { ByName, All, ReplacedByName };
    for (const Removal removal : {Removal::ByName, Removal::All, Removal::ReplacedByName}) {
        SCOPED_TRACE(static_cast<int>(removal));
        testsupport::FrameServer server;
        ManualTickDirector director(new IpcTransmitterClient(nullptr, new testsupport::SyncConnectTransport()));
        auto log = std::make_shared<CommandLog>();
        QObject::connect(&director, &CommandDirectorAgent::sigIpcConnected, &director, [&] {
            log->add(QStringLiteral("connected"));
            switch (removal) {
            case Removal::ByName:
                director.removePeriodicCommand(IpcConfigCommand::name());
                break;
            case Removal::All:
                director.removeAllPeriodicCommands();
                break;
            case Removal::ReplacedByName: {
                auto* next = new RecordingCommand(QStringLiteral("next"), log);
                next->makeCommandPeriodic(IpcConfigCommand::name(), 10);
                director.storePeriodicCommand(next, 5);
                break;
            }
            }
        });

        auto* command = new RecordingCommand(QStringLiteral("connect"), log);
        command->setConfigCommand(true);
        command->host = "127.0.0.1";
        command->port = server.port();
        command->makeCommandPeriodic(IpcConfigCommand::name(), 10);
        director.storeCommand(command);
        director.ticks(1);

        // The announcement falls between the before and after hooks of the connect command, and
        // the command is deleted only after its after hook.
        EXPECT_EQ(log->events(), QStringList({"before:connect", "connected", "after:connect", "deleted:connect"}));
        if (removal == Removal::ReplacedByName) {
            ASSERT_EQ(director.periodicCommands.size(), 1);
            // The replacement keeps its own initial delay of 5 as its countdown.
            EXPECT_EQ(director.periodicCommands.first().second, 5);
        } else {
            EXPECT_TRUE(director.periodicCommands.isEmpty());
        }
    }
}
