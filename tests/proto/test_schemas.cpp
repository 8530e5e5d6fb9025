// Wire format of the messages exchanged with the daemon: exact bytes, the
// parses that must fail and what the library reports about them.

#include "./proto/hovrMessage.pb.h"
#include "./proto/xanoIpc.pb.h"

#include "ProtobufLogCapture.h"
#include "TestHex.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <functional>

using testsupport::fromHex;
using testsupport::toHex;
using namespace xanoIpc;

namespace {

// Sets only the two required envelope fields. Output follows field-number order, so the order of
// these setter calls does not change the bytes.
IpcMessage envelope(IpcMessageType type, MessageDirection direction)
{
    IpcMessage message;
    message.set_direction(direction);
    message.set_type(type);
    return message;
}

IpcMessage command(CommandQuery::Command value)
{
    IpcMessage message = envelope(COMMAND, QUERY);
    message.mutable_query()->mutable_command()->set_command(value);
    return message;
}

// The empty strings are set explicitly, so they count as present and are written as zero-length
// fields in the expected vectors.
IpcMessage remoteAnswer(RemoteConnectionMessage::Action action, RemoteConnectionMessage::Reason reason)
{
    IpcMessage message = envelope(REMOTE_CONNECTION, QUERY);
    RemoteConnectionMessage* payload = message.mutable_query()->mutable_remoteconnection();
    payload->set_username("");
    payload->set_action(action);
    payload->set_jid("");
    payload->set_token("");
    payload->set_reason(reason);
    return message;
}

// One wire vector: a name for SCOPED_TRACE, a builder that serialises a message, and the expected
// bytes in hex.
struct Vector
{
    const char* name;
    std::function<std::string()> build;
    const char* hex;
};

} // namespace

// The generated pool already knows both schema files when the test starts, because registration
// happens during static initialisation.
TEST(SchemaRegistration, BothSchemasAreKnownBeforeMain)
{
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    ASSERT_NE(pool->FindFileByName("xanoIpc.proto"), nullptr);
    ASSERT_NE(pool->FindFileByName("hovrMessage.proto"), nullptr);
    ASSERT_NE(pool->FindMessageTypeByName("xanoIpc.IpcMessage"), nullptr);
    ASSERT_NE(pool->FindMessageTypeByName("hovrMessage.Message"), nullptr);

    const auto* file = pool->FindFileByName("hovrMessage.proto");
    EXPECT_EQ(file->package(), "hovrMessage");
    EXPECT_EQ(file->options().java_package(), "com.vornmark.mdm");
    EXPECT_EQ(file->options().java_outer_classname(), "HovrMessage");
    EXPECT_FALSE(file->options().has_optimize_for());
    // Neither file sets optimize_for, so both use the library's default generated code.
    EXPECT_FALSE(pool->FindFileByName("xanoIpc.proto")->options().has_optimize_for());
}

// Which numbers received data may carry, and what an absent field reads as.
TEST(SchemaRegistration, EnumerationMembersAndNoDeclaredDefaults)
{
    const auto* file = google::protobuf::DescriptorPool::generated_pool()->FindFileByName("xanoIpc.proto");
    ASSERT_NE(file, nullptr);
    // The range reaches one past each end (-1 and 14), so values just outside every enum are
    // checked too.
    for (int v = -1; v <= 14; ++v) {
        // IpcMessageType members here are 1, 2, 7 and 9 to 12. So 8, 13 and 3 to 6 are rejected,
        // as the failing-parse cases below also expect.
        const bool member = v == 1 || v == 2 || v == 7 || (v >= 9 && v <= 12);
        EXPECT_EQ(IpcMessageType_IsValid(v), member) << v;
        EXPECT_EQ(MessageDirection_IsValid(v), v == 1 || v == 2) << v;
        EXPECT_EQ(CommandQuery_Command_IsValid(v), v >= 9 && v <= 11) << v;
    }
    // No field of either schema declares a default.
    for (int i = 0; i < file->message_type_count(); ++i) {
        const auto* message = file->message_type(i);
        for (int f = 0; f < message->field_count(); ++f) {
            // has_default_value is true only for a declared [default = ...]. Without one, an
            // absent field reads as zero, empty or the first enum member.
            EXPECT_FALSE(message->field(f)->has_default_value()) << message->field(f)->full_name();
        }
    }
}

TEST(SchemaWire, KnownByteVectors)
{
    const Vector vectors[] = {
        {"check commands", [] { return command(CommandQuery::COMMAND_CHECK_COMMANDS).SerializePartialAsString(); },
            "08 02 10 01 1A 04 12 02 08 09"},
        {"about request", [] { return command(CommandQuery::COMMAND_ABOUT_BOX_INFO).SerializePartialAsString(); },
            "08 02 10 01 1A 04 12 02 08 0A"},
        {"unenroll", [] { return command(CommandQuery::COMMAND_UNENROLL).SerializePartialAsString(); },
            "08 02 10 01 1A 04 12 02 08 0B"},
        {"settings request",
            [] {
                IpcMessage m = envelope(SETTINGS, QUERY);
                m.mutable_query()->mutable_settings();
                return m.SerializePartialAsString();
            },
            "08 07 10 01 1A 02 3A 00"},
        {"empty settings response",
            [] {
                IpcMessage m = envelope(SETTINGS, RESPONSE);
                m.mutable_response()->mutable_settings();
                return m.SerializePartialAsString();
            },
            "08 07 10 02 22 02 2A 00"},
        {"network error notification",
            [] {
                IpcMessage m = envelope(NOTIFICATION, QUERY);
                m.mutable_query()->mutable_notification()->set_notification(
                    NotificationQuery::NOTIFICATION_NETWORK_ERROR);
                return m.SerializePartialAsString();
            },
            "08 09 10 01 1A 04 42 02 08 02"},
        {"session ended by the user",
            [] {
                IpcMessage m = envelope(REMOTE_CONNECTION, QUERY);
                RemoteConnectionMessage* p = m.mutable_query()->mutable_remoteconnection();
                p->set_username("");
                p->set_action(RemoteConnectionMessage::STOP);
                return m.SerializePartialAsString();
            },
            "08 0C 10 01 1A 06 5A 04 0A 00 10 02"},
        {"allowed by the user",
            [] {
                return remoteAnswer(RemoteConnectionMessage::ALLOW, RemoteConnectionMessage::USER_CHOICE)
                    .SerializePartialAsString();
            },
            "08 0C 10 01 1A 0C 5A 0A 0A 00 10 04 3A 00 42 00 58 02"},
        {"denied on time-out",
            [] {
                return remoteAnswer(RemoteConnectionMessage::DENY, RemoteConnectionMessage::TIMEOUT)
                    .SerializePartialAsString();
            },
            "08 0C 10 01 1A 0C 5A 0A 0A 00 10 05 3A 00 42 00 58 03"},
        {"empty ticket",
            [] {
                IpcMessage m = envelope(SERVICE_DESK_TICKET, QUERY);
                ServiceDeskTicket* t = m.mutable_query()->mutable_ticket();
                t->set_subject("");
                t->set_department(ServiceDeskTicket::MAINTENANCE);
                t->set_departmentname("");
                t->set_prioritylevel(ServiceDeskTicket::LOW);
                t->set_prioritylevelname("");
                t->set_issuedetails("");
                t->set_includedevicedata(false);
                return m.SerializePartialAsString();
            },
            "08 0B 10 01 1A 10 52 0E 0A 00 10 01 1A 00 20 01 2A 00 32 00 38 00"},
        {"fresh envelope", [] { return IpcMessage().SerializePartialAsString(); }, ""},
        {"fresh command query", [] { return CommandQuery().SerializePartialAsString(); }, ""},
        {"negative time-out is a ten-byte varint",
            [] {
                RemoteConnectionMessage p;
                p.set_action(RemoteConnectionMessage::APPROVE);
                p.set_timeout(-1);
                return p.SerializePartialAsString();
            },
            "10 03 28 FF FF FF FF FF FF FF FF FF 01"},
        {"device-management envelope with version 0",
            [] {
                hovrMessage::Message m;
                m.set_version(0);
                return m.SerializePartialAsString();
            },
            "08 00"},
        {"device-management envelope without version still writes data",
            [] {
                hovrMessage::Message m;
                m.set_data(std::string("\x00\xFF", 2));
                return m.SerializePartialAsString();
            },
            "12 02 00 FF"},
    };

    // Both sides go through toHex, so the spacing and letter case of the table's hex string do not
    // matter, and a mismatch prints both byte strings in the same form.
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        const std::string bytes = v.build();
        EXPECT_EQ(toHex(bytes), toHex(fromHex(v.hex)));
    }
}

// Parsing each vector and serialising it again must give the identical bytes, so nothing is
// dropped, reordered or added on the way.
TEST(SchemaWire, EnvelopeVectorsParseBackEqual)
{
    const char* vectors[] = {
        "08 02 10 01 1A 04 12 02 08 09",
        "08 02 10 01 1A 04 12 02 08 0A",
        "08 07 10 01 1A 02 3A 00",
        "08 07 10 02 22 02 2A 00",
        "08 09 10 01 1A 04 42 02 08 02",
        "08 09 10 01 1A 04 42 02 08 03",
        "08 0C 10 01 1A 06 5A 04 0A 00 10 02",
        "08 0C 10 01 1A 0C 5A 0A 0A 00 10 04 3A 00 42 00 58 02",
        "08 0B 10 01 1A 10 52 0E 0A 00 10 01 1A 00 20 01 2A 00 32 00 38 00",
        "08 01 10 01",
    };
    for (const char* hex : vectors) {
        SCOPED_TRACE(hex);
        const std::string bytes = fromHex(hex);
        IpcMessage parsed;
        // ParseFromArray takes an int length, hence the cast.
        ASSERT_TRUE(parsed.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
        EXPECT_EQ(toHex(parsed.SerializePartialAsString()), toHex(bytes));
    }
}

TEST(SchemaWire, ParsedContents)
{
    IpcMessage m;
    std::string bytes = fromHex("08 09 10 01 1A 04 42 02 08 02");
    // Every ParseFromString below clears `m` first, so each block starts from an empty message.
    ASSERT_TRUE(m.ParseFromString(bytes));
    EXPECT_EQ(m.type(), NOTIFICATION);
    EXPECT_EQ(m.query().notification().notification(), NotificationQuery::NOTIFICATION_NETWORK_ERROR);

    // Kind AUTH without a query: complete, and the payload reads as an empty AuthQuery.
    bytes = fromHex("08 01 10 01");
    ASSERT_TRUE(m.ParseFromString(bytes));
    EXPECT_FALSE(m.has_query());
    EXPECT_EQ(m.query().auth().authtype(), AuthQuery::AUTH_GENERIC);
    EXPECT_TRUE(m.query().auth().realm().empty());

    // A field that occurs twice: the last value wins.
    bytes = fromHex("08 01 08 02 10 01");
    ASSERT_TRUE(m.ParseFromString(bytes));
    // The second value of the repeated scalar replaces the first.
    EXPECT_EQ(m.type(), COMMAND);

    // A sub-message that occurs twice is merged.
    bytes = fromHex("08 0C 10 01 1A 04 5A 02 10 03 1A 04 5A 02 28 07");
    ASSERT_TRUE(m.ParseFromString(bytes));
    // The two occurrences are merged: the action comes from the first and the timeout from the
    // second, so both survive.
    EXPECT_EQ(m.query().remoteconnection().action(), RemoteConnectionMessage::APPROVE);
    EXPECT_EQ(m.query().remoteconnection().timeout(), 7);

    // Both settings holders present: the envelope keeps both.
    bytes = fromHex("08 07 10 02 1A 06 3A 04 0A 02 08 01 22 06 2A 04 0A 02 08 00");
    // The query and the response parts are independent, so each keeps its own settings record.
    ASSERT_TRUE(m.ParseFromString(bytes));
    EXPECT_TRUE(m.query().settings().settings().isshowtrayicon());
    EXPECT_TRUE(m.response().settings().settings().has_isshowtrayicon());
    // The response's flag is present but false, unlike an absent flag, which has_ would report as
    // false.
    EXPECT_FALSE(m.response().settings().settings().isshowtrayicon());

    // An empty realm is present and satisfies the required-field check.
    bytes = fromHex("08 01 10 01 1A 06 0A 04 08 02 12 00");
    ASSERT_TRUE(m.ParseFromString(bytes));
    EXPECT_EQ(m.query().auth().authtype(), AuthQuery::AUTH_PROXY);
    EXPECT_TRUE(m.query().auth().has_realm());

    // A remote-connection envelope without its payload reads as START.
    bytes = fromHex("08 0C 10 01");
    ASSERT_TRUE(m.ParseFromString(bytes));
    // The absent payload reads as the default instance, whose action is the first member of its
    // enum.
    EXPECT_EQ(m.query().remoteconnection().action(), RemoteConnectionMessage::START);
    EXPECT_FALSE(m.query().remoteconnection().showremoteconnection());
}

// Every case must fail to parse. Missing or non-member required values produce one ERROR line
// listing the missing field paths, while damaged wire data fails without any log line.
TEST(SchemaWire, IncompleteOrMalformedParsesFail)
{
    struct Case
    {
        const char* name;
        const char* hex;
        const char* missing; // what the library's line names; null when no line is expected
    };
    const Case cases[] = {
        {"empty input", "", "type, direction"},
        {"kind 3", "08 03 10 01", "type"},
        {"kind 8", "08 08 10 01", "type"},
        {"kind 13", "08 0D 10 01", "type"},
        {"direction 3", "08 02 10 03", "direction"},
        {"auth without realm", "08 01 10 01 1A 04 0A 02 08 02", "query.auth.realm"},
        {"command 5", "08 02 10 01 1A 04 12 02 08 05", "query.command.command"},
        {"notification 4", "08 09 10 01 1A 04 42 02 08 04", "query.notification.notification"},
        {"notification 0", "08 09 10 01 1A 04 42 02 08 00", "query.notification.notification"},
        {"remote action 6", "08 0C 10 01 1A 04 5A 02 10 06", "query.remoteConnection.action"},
        {"remote action 0", "08 0C 10 01 1A 04 5A 02 10 00", "query.remoteConnection.action"},
        {"ticket without details", "08 0B 10 01 1A 0E 52 0C 0A 00 10 01 1A 00 20 01 2A 00 38 00",
            "query.ticket.issueDetails"},
        {"cut inside a field", "08 02 10 01 1A 04 12 02 08", nullptr},
        {"length past the data", "08 02 10 01 1A 09 12 02 08 09", nullptr},
        {"zero key", "08 02 10 01 00", nullptr},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so the record counts never include lines from earlier
        // cases.
        testsupport::ProtobufLogCapture log;
        const std::string bytes = fromHex(c.hex);
        IpcMessage m;
        EXPECT_FALSE(m.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
        if (c.missing) {
            ASSERT_EQ(log.records().size(), 1u);
            const std::string& text = log.records()[0].text;
            EXPECT_EQ(log.records()[0].level, google::protobuf::LOGLEVEL_ERROR);
            EXPECT_NE(text.find("xanoIpc.IpcMessage"), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("missing required fields: ") + c.missing), std::string::npos) << text;
        } else {
            EXPECT_TRUE(log.records().empty());
        }
    }
}

TEST(SchemaWire, DeviceManagementEnvelope)
{
    hovrMessage::Message m;
    m.set_data("x");
    // `data` alone is not enough: `version` is required, so the message is not initialised.
    EXPECT_FALSE(m.IsInitialized());

    // Raw bytes in `data` are not UTF-8 checked and survive unchanged.
    const std::string data("\x00\xC3\x28\xFF\x00", 5);
    hovrMessage::Message full;
    full.set_version(3);
    full.set_data(data);
    full.set_requestid(9);
    full.set_rescueurl("https://rescue.example.test/");
    // The capture starts after the setters, so it sees only the serialisation and the parse. Both
    // must log nothing, because `data` is not UTF-8 checked.
    testsupport::ProtobufLogCapture log;
    const std::string bytes = full.SerializePartialAsString();
    hovrMessage::Message back;
    ASSERT_TRUE(back.ParseFromString(bytes));
    EXPECT_EQ(back.data(), data);
    EXPECT_EQ(back.requestid(), 9u);
    EXPECT_EQ(back.rescueurl(), "https://rescue.example.test/");
    EXPECT_TRUE(log.records().empty());

    // Without `version` the parse fails and the line names it.
    ASSERT_FALSE(back.ParseFromString(fromHex("12 01 78")));
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_NE(log.records()[0].text.find("hovrMessage.Message"), std::string::npos);
    EXPECT_NE(log.records()[0].text.find("missing required fields: version"), std::string::npos);
}
