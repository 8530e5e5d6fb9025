// The transmitter over a real loopback socket: what it does with each kind of
// command, and when it announces the link.

#include "commands/IpcAboutBoxInfoCommand.h"
#include "commands/IpcConfigCommand.h"
#include "ipc/IpcClientObserver.h"
#include "ipc/IpcCommandQuery.h"
#include "ipc/IpcTransmitterClient.h"

#include "FrameServer.h"
#include "RecordingCommand.h"
#include "RefusingPort.h"
#include "TestHex.h"
#include "TestTimeouts.h"
#include "TestWait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testsupport::RecordingCommand;
using testsupport::scaledMs;
using testsupport::waitUntil;

// Exercises IpcTransmitterClient against a FrameServer on loopback, with a fresh transmitter per
// test whose sigIpcConnected and sigIpcDisconected announcements are counted by QSignalSpy. Config
// commands decide whether a link is opened. Ordinary commands, RecordingCommand objects carrying
// an IpcCommandQuery, reach the server as frames only once isReady is true. Every RecordingCommand
// writes "before:label" and "after:label" into the one shared CommandLog, so a test can check
// which hooks ran and in what order. bringUp is the common precondition, and hexOf turns a
// received frame into spaced hex for comparison.
std::string hexOf(const QByteArray& bytes)
{
    return testsupport::toHex(bytes.toStdString());
}

// A config command without the config side: there is nowhere to connect to.
class SidelessConfigCommand final : public BaseCommand
{
public:
    // Flagged as a config command, yet getMessage returns nullptr and beforeSend always agrees.
    // afterSendCalls counts how often the transmitter completes it, which must happen once even
    // though no link opens.
    SidelessConfigCommand() { setConfigCommand(true); }
    bool beforeSend() override { return true; }
    void afterSend() override { ++afterSendCalls; }
    const MarvikMessage* getMessage() const override { return nullptr; }
    int getReceiverType() const override { return ReceiverTransmitter; }
    int afterSendCalls = 0;
};

class TransmitterTest : public ::testing::Test
{
protected:
    // Members are built in declaration order (server, log, transmitter, the two spies,
    // connectCommand), not in the order written here. The spies need the transmitter, and
    // connectCommand needs both the log and server.port(), so reordering the fields would use them
    // before they are built.
    TransmitterTest()
        : log(std::make_shared<testsupport::CommandLog>())
        , transmitter(std::make_unique<IpcTransmitterClient>(nullptr))
        , connected(transmitter.get(), &IpcTransmitterClient::sigIpcConnected)
        , disconnected(transmitter.get(), &IpcTransmitterClient::sigIpcDisconected)
        , connectCommand(configCommand(server.port()))
    { }

    std::unique_ptr<RecordingCommand> configCommand(quint16 port)
    {
        auto command = std::make_unique<RecordingCommand>(QStringLiteral("connect"), log);
        command->setConfigCommand(true);
        command->host = "127.0.0.1";
        command->port = port;
        return command;
    }

    // The message is IpcCommandQuery(query) and no config flag is set; the label tells its log
    // entries apart, e.g. "before:about".
    std::unique_ptr<RecordingCommand> command(const QString& label, unsigned query)
    {
        auto result = std::make_unique<RecordingCommand>(label, log);
        result->setMessage(new IpcCommandQuery(query));
        return result;
    }

    // Waits for the connected count to exceed its value on entry rather than to reach a fixed
    // number, so the reconnect tests can call it two or three times. The waits run in order: the
    // announcement, then the server's accept, then isReady.
    void bringUp()
    {
        const int before = connected.count();
        ASSERT_TRUE(transmitter->sendCommand(connectCommand.get()));
        ASSERT_TRUE(waitUntil([&] { return connected.count() > before; }, scaledMs(5000)));
        ASSERT_TRUE(server.waitForConnection(scaledMs(5000)));
        ASSERT_TRUE(transmitter->isReady());
    }

    // Declared first, so it is built before connectCommand reads its port and destroyed only after
    // the transmitter.
    testsupport::FrameServer server;
    std::shared_ptr<testsupport::CommandLog> log;
    std::unique_ptr<IpcTransmitterClient> transmitter;
    QSignalSpy connected;
    QSignalSpy disconnected;
    std::unique_ptr<RecordingCommand> connectCommand;
};

} // namespace

TEST_F(TransmitterTest, ConnectCommandOpensTheLinkOnlyWhenClosed)
{
    EXPECT_FALSE(transmitter->isReady());
    ASSERT_TRUE(transmitter->sendCommand(connectCommand.get()));
    EXPECT_EQ(log->events(), QStringList({"before:connect", "after:connect"}));
    ASSERT_TRUE(connected.wait(scaledMs(5000)));
    EXPECT_EQ(connected.count(), 1);
    EXPECT_TRUE(transmitter->isReady());
    ASSERT_TRUE(server.waitForConnection(scaledMs(5000)));

    // Open: nothing is opened, yet the command is done with.
    log->clear();
    // On an open link the same config command still runs both hooks and is accepted, but the
    // checks below show no second connection and no extra announcement.
    EXPECT_TRUE(transmitter->sendCommand(connectCommand.get()));
    EXPECT_EQ(log->events(), QStringList({"before:connect", "after:connect"}));
    auto about = command(QStringLiteral("about"), 10);
    ASSERT_TRUE(transmitter->sendCommand(about.get()));
    ASSERT_TRUE(server.waitForFrames(1, scaledMs(5000)));
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(disconnected.count(), 0);
}

TEST_F(TransmitterTest, ConfigCommandsThatOpenNothing)
{
    // Declined by its own preparation: nothing opened, no afterSend, yet taken.
    connectCommand->beforeSendResult = false;
    // A beforeSend returning false still makes sendCommand return true; only "before:connect" is
    // logged, so afterSend never ran.
    EXPECT_TRUE(transmitter->sendCommand(connectCommand.get()));
    EXPECT_EQ(log->events(), QStringList({"before:connect"}));

    // Without a config side there is nowhere to go.
    SidelessConfigCommand sideless;
    EXPECT_TRUE(transmitter->sendCommand(&sideless));
    EXPECT_EQ(sideless.afterSendCalls, 1);

    // Only the real attempt below reaches the server.
    connectCommand->beforeSendResult = true;
    // A connectionCount of 1 after bringUp shows that neither earlier send reached the server.
    bringUp();
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(connected.count(), 1);
}

TEST_F(TransmitterTest, OrdinaryCommandsNeedAReadyLink)
{
    auto about = command(QStringLiteral("about"), 10);
    // Before the first connection: refused without preparing it.
    EXPECT_FALSE(transmitter->sendCommand(about.get()));
    // Addressed elsewhere: refused, even a config command, with no effect.
    auto elsewhere = configCommand(server.port());
    // Setting receiverType to ReceiverConcurrent makes the transmitter turn away even a config
    // command aimed at a live server. The empty log checked below covers both refusals, so neither
    // ran beforeSend.
    elsewhere->receiverType = BaseCommand::ReceiverConcurrent;
    EXPECT_FALSE(transmitter->sendCommand(elsewhere.get()));
    EXPECT_TRUE(log->events().isEmpty()) << log->events().join(' ').toStdString();

    bringUp();
    log->clear();

    // Declined on a ready link: taken, nothing written, no afterSend.
    auto declined = command(QStringLiteral("declined"), 9);
    declined->beforeSendResult = false;
    EXPECT_TRUE(transmitter->sendCommand(declined.get()));
    EXPECT_EQ(log->events(), QStringList({"before:declined"}));

    EXPECT_TRUE(transmitter->sendCommand(about.get()));
    EXPECT_EQ(log->events(), QStringList({"before:declined", "before:about", "after:about"}));
    ASSERT_TRUE(server.waitForFrames(1, scaledMs(5000)));
    // Round trip: a second frame proves the declined one never went out.
    auto about2 = command(QStringLiteral("about2"), 10);
    // about2 carries the same query 10 as about, so the two frames must be identical. Had the
    // declined query 9 gone out, it would be the first frame received, and the hex below would not
    // match.
    EXPECT_TRUE(transmitter->sendCommand(about2.get()));
    ASSERT_TRUE(server.waitForFrames(2, scaledMs(5000)));
    ASSERT_EQ(server.received().size(), 2);
    EXPECT_EQ(hexOf(server.received().at(0)), "08 02 10 01 1A 04 12 02 08 0A");
    EXPECT_EQ(server.received().at(1), server.received().at(0));
}

TEST_F(TransmitterTest, RealCommandsOfTheAgentGoOutAsTheirFrames)
{
    bringUp();
    // The agent's own about command is expected to produce exactly the bytes of the query-10 test
    // command.
    IpcAboutBoxInfoCommand about;
    EXPECT_TRUE(transmitter->sendCommand(&about));
    ASSERT_TRUE(server.waitForFrames(1, scaledMs(5000)));
    EXPECT_EQ(hexOf(server.received().at(0)), "08 02 10 01 1A 04 12 02 08 0A");

    // The real connect command, on an open link, leaves it alone.
    IpcConfigCommand config;
    // Configured as the agent configures it: init, then host and listen port. On a ready link,
    // sending it returns true and the link stays ready.
    config.init();
    config.setConnectHost("127.0.0.1");
    config.setListenPort(server.port());
    EXPECT_TRUE(transmitter->sendCommand(&config));
    EXPECT_TRUE(transmitter->isReady());
}

TEST_F(TransmitterTest, DaemonClosingAReadyLinkIsAnnouncedOnce)
{
    // Each round brings the link up, drops the client from the server side, and waits for the
    // disconnected count to equal the round number, so every close is announced exactly once.
    for (int round = 1; round <= 2; ++round) {
        bringUp();
        QSignalSpy lost(&server, &testsupport::FrameServer::clientDisconnected);
        server.disconnectClient();
        ASSERT_TRUE(waitUntil([&] { return disconnected.count() == round; }, scaledMs(5000))) << round;
        EXPECT_FALSE(transmitter->isReady());
        // Reconnecting flushes whatever the old connection still had to say.
        ASSERT_TRUE(lost.count() > 0 || lost.wait(scaledMs(5000)));
    }
    bringUp();
    EXPECT_EQ(disconnected.count(), 2);
    EXPECT_EQ(connected.count(), 3);
}

TEST_F(TransmitterTest, ErrorsOnAReadyLinkCloseItAndAreAnnouncedOnce)
{
    bringUp();
    QSignalSpy lost(&server, &testsupport::FrameServer::clientDisconnected);
    // getMessageObserver must hand back an IpcClientObserver; the test calls onError on it
    // directly to imitate error reports.
    IMessageObserver* observer = transmitter->getMessageObserver();
    ASSERT_NE(observer, nullptr);
    EXPECT_NE(dynamic_cast<IpcClientObserver*>(observer), nullptr);

    // A socket error while still connected: the transmitter closes the link.
    observer->onError(7, QStringLiteral("a socket error"));
    // Checked at once without waiting, so closing the link and announcing it both happen inside
    // onError.
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_FALSE(transmitter->isReady());
    ASSERT_TRUE(lost.count() > 0 || lost.wait(scaledMs(5000)));

    // Further reports, in any order, announce nothing more.
    observer->onError(10001, QStringLiteral("ERROR_CONNECTION_LOST"));
    // Neither another error code nor a later remote-close text adds an announcement once the link
    // is already down.
    observer->onError(1, QStringLiteral("The remote host closed the connection"));
    EXPECT_EQ(disconnected.count(), 1);

    bringUp();
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(TransmitterTest, RefusedAttemptIsNeverAnnounced)
{
    const testsupport::RefusingPort refusing;
    auto* observer = dynamic_cast<IpcClientObserver*>(transmitter->getMessageObserver());
    ASSERT_NE(observer, nullptr);
    QSignalSpy errors(observer, &MessageObserver::sigError);
    auto refused = configCommand(refusing.port());
    // Two attempts, each accepted by sendCommand and each waited on until its own error arrives,
    // show that a repeated refusal stays silent too.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_TRUE(transmitter->sendCommand(refused.get()));
        ASSERT_TRUE(waitUntil([&] { return errors.count() >= attempt; }, scaledMs(5000))) << attempt;
    }
    // 0 is QAbstractSocket::ConnectionRefusedError.
    EXPECT_EQ(errors.at(0).at(0).toInt(), 0) << "connection refused";
    EXPECT_EQ(connected.count(), 0);
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_FALSE(transmitter->isReady());

    // The next attempt to a listening daemon still works.
    bringUp();
}

TEST_F(TransmitterTest, DestroyingAConnectedTransmitterAnnouncesNothing)
{
    bringUp();
    // Destroying the transmitter closes its socket, as the server's disconnect shows, yet no
    // sigIpcDisconected is emitted. The spy keeps its count after its sender is gone.
    transmitter.reset();
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_TRUE(server.waitForDisconnected(scaledMs(5000)));
}
