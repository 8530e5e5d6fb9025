// The command classes: their defaults, setters and the wrappers they build and own.

#include "commands/IpcAboutBoxInfoCommand.h"
#include "commands/IpcCheckCommandsCommand.h"
#include "commands/IpcConfigCommand.h"
#include "commands/IpcMessageCommand.h"
#include "commands/IpcServiceDeskTicketCommand.h"
#include "commands/IpcSettingsQueryCommand.h"
#include "commands/IpcUnenrollCommand.h"
#include "ipc/IpcCommandQuery.h"
#include "ipc/IpcGpbMessageDispatcher.h"
#include "ipc/IpcRemoteConnectionMessage.h"
#include "ipc/IpcServiceDeskTicketMessage.h"
#include "ipc/IpcSettingsQuery.h"
#include "ipc/IpcSettingsResponse.h"

#include "TestHex.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

namespace {

// Serializes the command's current message through the dispatcher and returns hex, so tests can
// pin the exact wire bytes.
std::string wireOf(const BaseCommand& command)
{
    IpcGpbMessageDispatcher codec;
    return testsupport::toHex(codec.serializeMessage(command.getMessage()));
}

// A settings wrapper that counts its live instances, so deletion shows.
class CountedSettings final : public SettingsMarvikMessage
{
public:
    // alive goes up here and down in the destructor, so a command deleting its wrapper shows as a
    // drop in the count.
    CountedSettings() { ++alive; }
    ~CountedSettings() override { --alive; }
    // Fills in a fixed message type and response flag, and returns the same object it was given.
    marvik_message_t& getMessageType(marvik_message_t& type) const override
    {
        type.messageType = 7;
        type.isResponse = 1;
        return type;
    }
    bool hasSettingsMessage() const override { return false; }
    const xanoIpc::IpcSettingsMessage& getSettingsMessage() const override
    {
        return xanoIpc::IpcSettingsMessage::default_instance();
    }
    // The mutable overload hands out the wrapper's own record. The const one returns the protobuf
    // default instance.
    xanoIpc::IpcSettingsMessage* getSettingsMessage() override { return &record; }

    xanoIpc::IpcSettingsMessage record;
    static int alive;
};
// Shared by all instances. It is back to 0 once every instance has been deleted.
int CountedSettings::alive = 0;

} // namespace

// Each command kind starts non-periodic, with interval 0, not a config command, delivery priority
// false, and addressed to the transmitter. Commands built from a message keep that exact pointer,
// and the others start with none.
TEST(Commands, FreshCommandsHaveTheDefaults)
{
    auto* ticket = new IpcServiceDeskTicketMessage();
    auto* remote = new IpcRemoteConnectionMessage();
    const struct
    {
        const char* what;
        std::function<BaseCommand*()> make;
        const MarvikMessage* message; // what the constructor took
    } cases[] = {
        {"check commands", [] { return new IpcCheckCommandsCommand(); }, nullptr},
        {"about", [] { return new IpcAboutBoxInfoCommand(); }, nullptr},
        {"unenroll", [] { return new IpcUnenrollCommand(); }, nullptr},
        {"settings query", [] { return new IpcSettingsQueryCommand(); }, nullptr},
        {"ticket", [ticket] { return new IpcServiceDeskTicketCommand(ticket); }, ticket},
        {"message", [remote] { return new IpcMessageCommand(remote); }, remote},
        {"config", [] { return new IpcConfigCommand(); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // unique_ptr deletes each command at the end of its pass, together with any message it was
        // given.
        std::unique_ptr<BaseCommand> command(c.make());
        EXPECT_TRUE(command->getPeriodicCommandName().isEmpty());
        EXPECT_EQ(command->getPeriodicInterval(), 0u);
        EXPECT_FALSE(command->isPeriodicCommand());
        EXPECT_FALSE(command->isConfigCommand());
        EXPECT_FALSE(command->getDeliveryPriority());
        EXPECT_EQ(command->getReceiverType(), BaseCommand::ReceiverTransmitter);
        EXPECT_EQ(command->getMessage(), c.message);
    }
}

// makeCommandPeriodic sets both the name and the interval, and changePeriodicInterval changes only
// the interval. getDeliveryPriority is true for every value tested other than DeliveryGuaranteed,
// including casts outside the enum.
TEST(Commands, PeriodAndDeliverySetters)
{
    IpcCheckCommandsCommand command;
    command.makeCommandPeriodic(IpcConfigCommand::name(), 10);
    EXPECT_TRUE(command.isPeriodicCommand());
    EXPECT_EQ(command.getPeriodicCommandName(), "IpcConfigCommand");
    EXPECT_EQ(command.getPeriodicInterval(), 10u);
    command.changePeriodicInterval(3);
    EXPECT_EQ(command.getPeriodicInterval(), 3u);
    EXPECT_EQ(command.getPeriodicCommandName(), "IpcConfigCommand");
    EXPECT_TRUE(command.isPeriodicCommand());

    for (const qint32 value : {1, 2, -1, INT_MAX, INT_MIN}) {
        command.setDeliveryPriority(static_cast<BaseCommand::TDelivery>(value));
        EXPECT_TRUE(command.getDeliveryPriority()) << value;
    }
    command.setDeliveryPriority(BaseCommand::DeliveryGuaranteed);
    EXPECT_FALSE(command.getDeliveryPriority());
}

// IpcConfigCommand is both a command and an IIpcTransmitterConfig. init() sets the port to 0 and
// leaves no message. The listen and connect setters share one port and one host, so whichever is
// called last wins, through either interface.
TEST(Commands, ConfigCommandCarriesWhereToConnect)
{
    EXPECT_EQ(IpcConfigCommand::name(), "IpcConfigCommand");

    IpcConfigCommand command;
    command.setListenPort(5);
    command.init();
    EXPECT_TRUE(command.isConfigCommand());
    EXPECT_EQ(command.getPort(), 0) << "init() clears the port";
    EXPECT_EQ(command.getMessage(), nullptr);

    command.setListenPort(20777);
    EXPECT_EQ(command.getPort(), 20777);
    command.setConnectPort(1);
    command.setConnectPort(20777);
    EXPECT_EQ(command.getPort(), 20777);

    command.setConnectHost("127.0.0.1");
    const IIpcTransmitterConfig& config = command;
    EXPECT_EQ(config.getHost(), command.getHost());
    EXPECT_EQ(config.getHost(), "127.0.0.1");
    EXPECT_EQ(config.getPort(), 20777);
    command.setListenHost("::1");
    EXPECT_EQ(config.getHost(), "::1");

    // Deleted through either base.
    IIpcTransmitterConfig* side = new IpcConfigCommand();
    delete side;
    BaseCommand* base = new IpcConfigCommand();
    delete base;
}

// Every beforeSend builds a new IpcCommandQuery holding the command's enum value. The wire bytes
// are pinned per command. A second call gives a different object with the same value.
TEST(Commands, AgentCommandsBuildAFreshQueryAtEverySend)
{
    const struct
    {
        const char* what;
        std::function<BaseCommand*()> make;
        xanoIpc::CommandQuery::Command value;
        const char* wire;
    } cases[] = {
        {"check commands", [] { return new IpcCheckCommandsCommand(); }, xanoIpc::CommandQuery::COMMAND_CHECK_COMMANDS,
            "08 02 10 01 1A 04 12 02 08 09"},
        {"about", [] { return new IpcAboutBoxInfoCommand(); }, xanoIpc::CommandQuery::COMMAND_ABOUT_BOX_INFO,
            "08 02 10 01 1A 04 12 02 08 0A"},
        {"unenroll", [] { return new IpcUnenrollCommand(); }, xanoIpc::CommandQuery::COMMAND_UNENROLL,
            "08 02 10 01 1A 04 12 02 08 0B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<BaseCommand> command(c.make());
        // These commands hold no message until beforeSend, as the defaults test showed.
        ASSERT_TRUE(command->beforeSend());
        const auto* first = dynamic_cast<const IpcCommandQuery*>(command->getMessage());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->payload().command(), c.value);
        EXPECT_EQ(wireOf(*command), c.wire);

        // The first query is replaced (and freed: the sanitizer build checks).
        ASSERT_TRUE(command->beforeSend());
        const auto* second = dynamic_cast<const IpcCommandQuery*>(command->getMessage());
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, first);
        EXPECT_EQ(second->payload().command(), c.value);
    }
}

// Without setMessage, the first beforeSend makes an empty IpcSettingsQuery, and later calls keep
// that same object. With setMessage, the given response is the message at every send.
TEST(Commands, SettingsQueryCommandAsksOrSendsTheSettings)
{
    // Without a wrapper: an empty query, kept from then on.
    IpcSettingsQueryCommand ask;
    ASSERT_TRUE(ask.beforeSend());
    const auto* query = dynamic_cast<const IpcSettingsQuery*>(ask.getMessage());
    ASSERT_NE(query, nullptr);
    EXPECT_FALSE(query->hasSettingsMessage());
    EXPECT_EQ(wireOf(ask), "08 07 10 01 1A 02 3A 00");
    ASSERT_TRUE(ask.beforeSend());
    EXPECT_EQ(ask.getMessage(), query);

    // With the agent's settings: the same wrapper goes out at every send.
    IpcSettingsQueryCommand send;
    auto* response = new IpcSettingsResponse();
    send.setMessage(response);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(send.beforeSend());
        EXPECT_EQ(send.getMessage(), response);
    }
    EXPECT_EQ(wireOf(send), "08 07 10 02 22 02 2A 00");
}

// setMessage deletes a replaced wrapper at once. beforeSend with a wrapper already set neither
// creates nor deletes one, and leaving the scope deletes the last wrapper. IpcMessageCommand
// deletes its wrapper even if it was never sent.
TEST(Commands, CommandsDeleteTheirWrappers)
{
    {
        IpcSettingsQueryCommand command;
        command.setMessage(new CountedSettings());
        EXPECT_EQ(CountedSettings::alive, 1);
        // A replaced wrapper goes at once.
        command.setMessage(new CountedSettings());
        EXPECT_EQ(CountedSettings::alive, 1);
        ASSERT_TRUE(command.beforeSend());
        EXPECT_EQ(CountedSettings::alive, 1);
    }
    EXPECT_EQ(CountedSettings::alive, 0);

    // Never sent: deleted all the same.
    delete new IpcMessageCommand(new CountedSettings());
    EXPECT_EQ(CountedSettings::alive, 0);
    // The others are checked for leaks by the sanitizer build.
    delete new IpcServiceDeskTicketCommand(new IpcServiceDeskTicketMessage());
    // beforeSend creates a query here, which the command deletes together with itself.
    auto* about = new IpcAboutBoxInfoCommand();
    about->beforeSend();
    delete about;
}
