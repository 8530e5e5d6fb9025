// Behaviour every generated class shares and the agent relies on: unknown
// enumeration values, UTF-8 checks, asserting setters.

#include "./proto/xanoIpc.pb.h"

#include "ProtobufLogCapture.h"
#include "TestHex.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::fromHex;
using testsupport::toHex;
using namespace xanoIpc;

// An enum getter on a fresh message returns the first value listed in its enum even though has_ is
// false. CommandQuery is not initialised because its required field is unset, and a partial
// serialisation of an empty message is an empty string.
TEST(GeneratedRules, FreshMessagesReadFirstListedEnumValue)
{
    CommandQuery command;
    EXPECT_EQ(command.command(), CommandQuery::COMMAND_CHECK_COMMANDS);
    EXPECT_FALSE(command.has_command());
    EXPECT_FALSE(command.IsInitialized());
    EXPECT_TRUE(command.SerializePartialAsString().empty());

    IpcMessage envelope;
    EXPECT_EQ(envelope.type(), AUTH);
    EXPECT_EQ(envelope.direction(), QUERY);
    EXPECT_FALSE(envelope.has_type());
    EXPECT_FALSE(envelope.has_direction());
    // An unset sub-message reads as the shared default instance, shown here by comparing
    // addresses.
    EXPECT_EQ(&envelope.query(), &Query::default_instance());

    EXPECT_EQ(RemoteConnectionMessage().policy(), RemoteConnectionMessage::ALWAYS_ALLOW);
    EXPECT_EQ(RemoteConnectionMessage().reason(), RemoteConnectionMessage::NOTIFY);
    EXPECT_EQ(ServiceDeskTicket().department(), ServiceDeskTicket::MAINTENANCE);
    EXPECT_EQ(ServiceDeskTicket().prioritylevel(), ServiceDeskTicket::LOW);
    EXPECT_EQ(NotificationQuery().notification(), NotificationQuery::NOTIFICATION_OK);
}

// The parse succeeds even though the value is not a member. The field stays unset, and its getter
// returns the first listed member.
TEST(GeneratedRules, OptionalEnumOutsideItsSetGoesToUnknownFields)
{
    // action APPROVE, policy 5 (not a member), timeout 30
    const std::string bytes = fromHex("10 03 20 05 28 1E");
    RemoteConnectionMessage m;
    ASSERT_TRUE(m.ParseFromString(bytes));
    EXPECT_FALSE(m.has_policy());
    EXPECT_EQ(m.policy(), RemoteConnectionMessage::ALWAYS_ALLOW);
    // Exactly one unknown field, holding the rejected value.
    EXPECT_EQ(m.unknown_fields().field_count(), 1);
    // Written back under its own number, after the declared fields.
    EXPECT_EQ(toHex(m.SerializePartialAsString()), "10 03 28 1E 20 05");

    // Same for a reason outside its set.
    ASSERT_TRUE(m.ParseFromString(fromHex("10 02 58 09")));
    EXPECT_FALSE(m.has_reason());
    EXPECT_EQ(toHex(m.SerializePartialAsString()), "10 02 58 09");
}

// Invalid UTF-8 in a string field is not rejected. The bytes are kept, and one ERROR line names
// the field, "invalid UTF-8" and the direction, here "parsing".
TEST(GeneratedRules, BadUtf8IsLoggedAndKept)
{
    testsupport::ProtobufLogCapture log;
    // AuthQuery: AUTH_PROXY, realm = C3 28 (not UTF-8)
    const std::string bytes = fromHex("08 02 12 02 C3 28");
    AuthQuery m;
    ASSERT_TRUE(m.ParseFromString(bytes));
    EXPECT_EQ(m.realm(), std::string("\xC3\x28", 2));
    ASSERT_EQ(log.records().size(), 1u);
    const std::string& parsing = log.records()[0].text;
    EXPECT_EQ(log.records()[0].level, google::protobuf::LOGLEVEL_ERROR);
    EXPECT_NE(parsing.find("realm"), std::string::npos) << parsing;
    EXPECT_NE(parsing.find("invalid UTF-8"), std::string::npos) << parsing;
    EXPECT_NE(parsing.find("parsing"), std::string::npos) << parsing;

    // Clearing the capture between steps makes each size check count only that step's lines.
    log.clear();
    // Serialising gives back the same bytes and logs once more, this time naming "serializing".
    EXPECT_EQ(m.SerializePartialAsString(), bytes);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_NE(log.records()[0].text.find("serializing"), std::string::npos) << log.records()[0].text;

    log.clear();
    IpcSettingsMessage settings;
    // Across the set and the serialisation exactly one line is logged, and it names the field
    // proxyPassword.
    settings.set_proxypassword(std::string("\xFF", 1));
    settings.SerializePartialAsString();
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_NE(log.records()[0].text.find("proxyPassword"), std::string::npos) << log.records()[0].text;
}

// Each setter given a value outside its enum must abort, with a message naming
// xanoIpc::<Name>_IsValid(value).
TEST(GeneratedRulesDeathTest, EnumSettersAssertOnNonMembers)
{
    struct Case
    {
        const char* check;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"IpcMessageType_IsValid", [] { IpcMessage().set_type(static_cast<IpcMessageType>(3)); }},
        {"MessageDirection_IsValid", [] { IpcMessage().set_direction(static_cast<MessageDirection>(0)); }},
        {"AuthQuery_AuthType_IsValid", [] { AuthQuery().set_authtype(static_cast<AuthQuery::AuthType>(3)); }},
        {"CommandQuery_Command_IsValid", [] { CommandQuery().set_command(static_cast<CommandQuery::Command>(8)); }},
        {"NotificationQuery_Notification_IsValid",
            [] { NotificationQuery().set_notification(static_cast<NotificationQuery::Notification>(4)); }},
        {"RemoteConnectionMessage_Action_IsValid",
            [] { RemoteConnectionMessage().set_action(static_cast<RemoteConnectionMessage::Action>(6)); }},
        {"RemoteConnectionMessage_Policy_IsValid",
            [] { RemoteConnectionMessage().set_policy(static_cast<RemoteConnectionMessage::Policy>(5)); }},
        {"RemoteConnectionMessage_Reason_IsValid",
            [] { RemoteConnectionMessage().set_reason(static_cast<RemoteConnectionMessage::Reason>(0)); }},
        {"ServiceDeskTicket_Department_IsValid",
            [] { ServiceDeskTicket().set_department(static_cast<ServiceDeskTicket::Department>(3)); }},
        {"ServiceDeskTicket_Priority_IsValid",
            [] { ServiceDeskTicket().set_prioritylevel(static_cast<ServiceDeskTicket::Priority>(5)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.check);
        // EXPECT_DEATH takes a regular expression, hence the escaped parentheses around "value".
        EXPECT_DEATH(c.call(), std::string("xanoIpc::") + c.check + "\\(value\\)");
    }
}

TEST(GeneratedRules, SettingsRecordWire)
{
    IpcSettingsMessage m;
    // proxyPort 80 + 65536 keeps its 32 bits here; the mirror cuts it.
    ASSERT_TRUE(m.ParseFromString(fromHex("28 D0 80 04")));
    // 80 + 65536 = 65616, which fits in the 32 bits this field holds here.
    EXPECT_EQ(m.proxyport(), 65616u);

    // Any non-zero varint reads as true.
    ASSERT_TRUE(m.ParseFromString(fromHex("08 02")));
    EXPECT_TRUE(m.isshowtrayicon());

    // isAutoUpdate and undeclared numbers parse; the latter are written back last.
    ASSERT_TRUE(m.ParseFromString(fromHex("48 01 10 01 08 01")));
    // isAutoUpdate parses as a declared field, and the undeclared number is the single unknown
    // field. On output the known fields follow field-number order and the unknown one comes last,
    // whatever order they arrived in.
    EXPECT_TRUE(m.isautoupdate());
    EXPECT_EQ(m.unknown_fields().field_count(), 1);
    EXPECT_EQ(toHex(m.SerializePartialAsString()), "08 01 10 01 48 01");

    // A proxy host holding a NUL travels whole.
    m.Clear();
    // The (pointer, length) constructor keeps the embedded NUL, which a C-string constructor would
    // cut off at "a".
    m.set_proxyhost(std::string("a\0b", 3));
    IpcSettingsMessage back;
    ASSERT_TRUE(back.ParseFromString(m.SerializePartialAsString()));
    EXPECT_EQ(back.proxyhost(), std::string("a\0b", 3));

    // A holder without a record reads the shared default record.
    SettingsResponse response;
    EXPECT_FALSE(response.has_settings());
    EXPECT_EQ(&response.settings(), &IpcSettingsMessage::default_instance());
    // With no settings record set, the holder serialises to nothing.
    EXPECT_TRUE(response.SerializePartialAsString().empty());
}
