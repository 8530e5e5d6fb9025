// Message wrappers and the codec between them and the frame payload.

#include "ipc/IpcAboutBoxInfo.h"
#include "ipc/IpcAuthQuery.h"
#include "ipc/IpcCommandQuery.h"
#include "ipc/IpcGpbMessageDispatcher.h"
#include "ipc/IpcNotificationQuery.h"
#include "ipc/IpcRemoteConnectionMessage.h"
#include "ipc/IpcServiceDeskTicketMessage.h"
#include "ipc/IpcSettingsQuery.h"
#include "ipc/IpcSettingsResponse.h"
#include "proto/xanoIpc.pb.h"

#include "ProtobufLogCapture.h"
#include "QtMessageCapture.h"
#include "TestHex.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>

namespace {

using testsupport::fromHex;
using testsupport::toHex;

// The exact debug text the decoder is expected to log once for each input it rejects; the tests
// below count records that carry this text.
const char kBadData[] = "Couldn't parse protocol buffer array (bad data)";

// The most-derived class of a wrapper; through a reference, so that clang does
// not take the dereference inside typeid for a side effect.
const std::type_info& classOf(const MarvikMessage& message)
{
    // Because the argument is a reference to a polymorphic class, typeid gives the dynamic class,
    // so two results compare equal only when both objects are the same wrapper class, whatever
    // base they are seen through.
    return typeid(message);
}

// Sets every ticket field, including a multi-line issue text, so the round trip compares a payload
// with nothing left at its default.
xanoIpc::ServiceDeskTicket completeTicket()
{
    xanoIpc::ServiceDeskTicket ticket;
    ticket.set_subject("Printer");
    ticket.set_department(xanoIpc::ServiceDeskTicket::SUPPORT);
    ticket.set_departmentname("Support");
    ticket.set_prioritylevel(xanoIpc::ServiceDeskTicket::HIGH);
    ticket.set_prioritylevelname("High");
    ticket.set_issuedetails("It jams.\nAgain.");
    ticket.set_includedevicedata(true);
    return ticket;
}

// A settings record with every field set. The round-trip test copies it into both the query and
// the response payload.
xanoIpc::IpcSettingsMessage fullRecord()
{
    xanoIpc::IpcSettingsMessage record;
    record.set_isshowtrayicon(true);
    record.set_isfollowloginswitch(false);
    record.set_isuseproxy(true);
    record.set_proxyhost("proxy.example.test");
    record.set_proxyport(3128);
    record.set_isuseproxyauthorization(true);
    record.set_proxyuser("j.doe");
    record.set_proxypassword("secret");
    record.set_isenableservicedesk(true);
    return record;
}

// The payload of any of the eight wrappers, for comparisons.
std::string payloadBytes(const MarvikMessage& message)
{
    // SerializePartialAsString skips protobuf's check for required fields, so payloads that are
    // incomplete still give bytes to compare instead of failing.
    if (auto* m = dynamic_cast<const IpcAuthQuery*>(&message)) {
        return m->payload().SerializePartialAsString();
    }
    if (auto* m = dynamic_cast<const IpcCommandQuery*>(&message)) {
        return m->payload().SerializePartialAsString();
    }
    if (auto* m = dynamic_cast<const IpcSettingsQuery*>(&message)) {
        return m->payload().SerializePartialAsString();
    }
    if (auto* m = dynamic_cast<const IpcSettingsResponse*>(&message)) {
        return m->payload().SerializePartialAsString();
    }
    if (auto* m = dynamic_cast<const IpcNotificationQuery*>(&message)) {
        return m->payload().SerializePartialAsString();
    }
    if (auto* m = dynamic_cast<const IpcAboutBoxInfo*>(&message)) {
        return m->payload().SerializePartialAsString();
    }
    if (auto* m = dynamic_cast<const IpcServiceDeskTicketMessage*>(&message)) {
        return m->payload().SerializePartialAsString();
    }
    if (auto* m = dynamic_cast<const IpcRemoteConnectionMessage*>(&message)) {
        return m->payload().SerializePartialAsString();
    }
    // Reached only for an object that is none of the eight classes. It records a non-fatal failure
    // and returns an empty string, so the calling comparison still runs and reports too.
    ADD_FAILURE() << "not a wrapper: " << typeid(message).name();
    return std::string();
}

std::unique_ptr<MarvikMessage> decode(const std::string& bytes)
{
    IpcGpbMessageDispatcher codec;
    // The codec takes the length as an int and returns a raw pointer. Wrapping it in unique_ptr
    // frees each decoded message when the test is done with it.
    return std::unique_ptr<MarvikMessage>(codec.messageWithData(bytes.data(), static_cast<int>(bytes.size())));
}

// Reports a kind of its own choosing, but is none of the eight wrappers.
class ForeignMessage final : public MarvikMessage
{
public:
    // Lets a test hand the codec any kind and direction pair without the payload class that
    // normally goes with it.
    ForeignMessage(int type, int isResponse)
        : m_type(type)
        , m_isResponse(isResponse)
    { }
    // Fills the caller's record and returns that same record, in the way the wrapper tests below
    // expect of the real classes.
    marvik_message_t& getMessageType(marvik_message_t& type) const override
    {
        type.messageType = m_type;
        type.isResponse = m_isResponse;
        return type;
    }

private:
    int m_type;
    int m_isResponse;
};

} // namespace

// Each wrapper reports a fixed kind and response flag. The settings query and response share kind
// 7 and differ only in the flag.
TEST(MessageWrappers, ReportTheirKindIntoTheGivenRecord)
{
    struct Case
    {
        std::function<MarvikMessage*()> make;
        int type;
        int isResponse;
    };
    const Case cases[] = {
        {[] { return new IpcAuthQuery(); }, 1, 0},
        {[] { return new IpcCommandQuery(9); }, 2, 0},
        {[] { return new IpcSettingsQuery(); }, 7, 0},
        {[] { return new IpcSettingsResponse(); }, 7, 1},
        {[] { return new IpcNotificationQuery(); }, 9, 0},
        {[] { return new IpcAboutBoxInfo(); }, 10, 0},
        {[] { return new IpcServiceDeskTicketMessage(); }, 11, 1},
        {[] { return new IpcRemoteConnectionMessage(); }, 12, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<MarvikMessage> message(c.make());
        // Both fields start at -1, so a wrapper that left either field unwritten would fail the
        // comparison.
        MarvikMessage::marvik_message_t kind {-1, -1};
        MarvikMessage::marvik_message_t& result = message->getMessageType(kind);
        // The record is filled in place and returned by reference, not copied.
        EXPECT_EQ(&result, &kind);
        EXPECT_EQ(kind.messageType, c.type) << classOf(*message).name();
        EXPECT_EQ(kind.isResponse, c.isResponse) << classOf(*message).name();
    }
}

TEST(MessageWrappers, ConstructionCopiesOrSetsThePayload)
{
    xanoIpc::AboutBoxInfo about;
    about.set_qozserver("server.example.test");
    // The wrapper keeps its own copy: changing the source afterwards does not reach it.
    IpcAboutBoxInfo wrapper(about);
    about.set_qozserver("changed");
    EXPECT_EQ(wrapper.payload().qozserver(), "server.example.test");

    EXPECT_FALSE(IpcAboutBoxInfo().payload().has_qozserver());
    // An unset enum reads as its default, NOTIFICATION_OK, in a fresh notification wrapper.
    EXPECT_EQ(IpcNotificationQuery().payload().notification(), xanoIpc::NotificationQuery::NOTIFICATION_OK);

    IpcCommandQuery command(xanoIpc::CommandQuery::COMMAND_UNENROLL);
    EXPECT_TRUE(command.payload().has_command());
    EXPECT_EQ(command.payload().command(), xanoIpc::CommandQuery::COMMAND_UNENROLL);

    // setUsername stores the UTF-8 bytes of the QString, so the u with umlaut becomes the two
    // bytes C3 BC seen in the expected hex.
    IpcRemoteConnectionMessage remote;
    remote.setUsername(QString::fromUtf8("J\xC3\xBCrgen"));
    EXPECT_TRUE(remote.payload().has_username());
    EXPECT_EQ(toHex(remote.payload().username()), "4A C3 BC 72 67 65 6E");

    const IpcNotificationQuery a;
    const IpcNotificationQuery b;
    EXPECT_TRUE(a.getHeader().empty());
    // Two separate instances return the same header object, so getHeader hands out one shared,
    // empty header and not a member of each instance.
    EXPECT_EQ(&a.getHeader(), &b.getHeader());
}

TEST(MessageWrappers, SettingsRecordAccess)
{
    IpcSettingsQuery query;
    IpcSettingsResponse response;
    // Both classes are driven through their common settings base, so the same checks cover query
    // and response alike.
    for (SettingsMarvikMessage* message :
        {static_cast<SettingsMarvikMessage*>(&query), static_cast<SettingsMarvikMessage*>(&response)}) {
        const SettingsMarvikMessage& constView = *message;
        EXPECT_FALSE(message->hasSettingsMessage());
        // Through the const view, a wrapper with no record gives protobuf's default instance and
        // creates nothing; hasSettingsMessage stays false.
        EXPECT_EQ(&constView.getSettingsMessage(), &xanoIpc::IpcSettingsMessage::default_instance());

        // The non-const getter creates the record on first use. Later calls, and the const view,
        // then give that same object.
        xanoIpc::IpcSettingsMessage* record = message->getSettingsMessage();
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(message->hasSettingsMessage());
        EXPECT_EQ(record, message->getSettingsMessage());
        EXPECT_EQ(&constView.getSettingsMessage(), record);
    }

    // The setters create the record and store the bytes as given.
    IpcSettingsResponse fresh;
    // The length constructor keeps the embedded NUL and the 0xFF byte, all six bytes, so the check
    // shows the setter stores raw bytes, not C text.
    const std::string withNul("pa\0ss\xFF", 6);
    fresh.setProxyPassword(withNul);
    EXPECT_TRUE(fresh.hasSettingsMessage());
    fresh.setProxyHost("proxy");
    // Even an empty value marks the field as present (checked below), while fields that were never
    // set, such as the port, stay absent.
    fresh.setProxyUser("");
    const xanoIpc::IpcSettingsMessage& record = fresh.payload().settings();
    EXPECT_EQ(record.proxypassword(), withNul);
    EXPECT_EQ(record.proxyhost(), "proxy");
    EXPECT_TRUE(record.has_proxyuser());
    EXPECT_FALSE(record.has_proxyport());
}

// Pins the full encoded bytes for each wrapper, so any change in field numbers, direction or
// payload placement shows up as a hex mismatch.
TEST(Codec, EncodesEachKindInItsPlace)
{
    IpcSettingsResponse withHost;
    withHost.setProxyHost("h");
    IpcNotificationQuery notification;
    notification.payload().set_notification(xanoIpc::NotificationQuery::NOTIFICATION_NETWORK_ERROR);

    struct Case
    {
        const MarvikMessage* message;
        const char* hex;
    };
    const IpcCommandQuery about(10);
    const IpcCommandQuery check(9);
    const IpcSettingsQuery settingsRequest;
    const IpcSettingsResponse emptySettings;
    const IpcServiceDeskTicketMessage ticket;
    const IpcAuthQuery auth;
    const IpcAboutBoxInfo aboutInfo;
    const IpcRemoteConnectionMessage remote;
    // Each case pairs a wrapper with its exact encoding. The commands 10 and 9 differ only in
    // their last byte.
    const Case cases[] = {
        {&about, "08 02 10 01 1A 04 12 02 08 0A"},
        {&check, "08 02 10 01 1A 04 12 02 08 09"},
        {&settingsRequest, "08 07 10 01 1A 02 3A 00"},
        {&emptySettings, "08 07 10 02 22 02 2A 00"},
        {&withHost, "08 07 10 02 22 07 2A 05 0A 03 22 01 68"},
        // The ticket reports itself as a response yet travels as a query.
        {&ticket, "08 0B 10 01 1A 02 52 00"},
        {&auth, "08 01 10 01 1A 02 0A 00"},
        {&notification, "08 09 10 01 1A 04 42 02 08 02"},
        {&aboutInfo, "08 0A 10 01 1A 02 4A 00"},
        {&remote, "08 0C 10 01 1A 02 5A 00"},
    };
    // One codec instance encodes every case in turn.
    IpcGpbMessageDispatcher codec;
    for (const Case& c : cases) {
        EXPECT_EQ(toHex(codec.serializeMessage(c.message)), c.hex) << classOf(*c.message).name();
    }
}

TEST(Codec, NothingToEncodeGivesAnEmptyResult)
{
    IpcGpbMessageDispatcher codec;
    // Kinds 3 and 13 are not among the kinds the wrappers report (1, 2, 7, 9, 10, 11, 12).
    const ForeignMessage unknownKind(3, 0);
    const ForeignMessage tooHigh(13, 0);
    // A kind with an encoding, claimed by a class that carries no such payload.
    const ForeignMessage impostor(2, 0);
    EXPECT_EQ(codec.serializeMessage(&unknownKind), "");
    EXPECT_EQ(codec.serializeMessage(&tooHigh), "");
    // An empty result is expected even for kind 2, so the encoder goes by the object's class and
    // not by the reported kind alone.
    EXPECT_EQ(codec.serializeMessage(&impostor), "");
    // A null message gives an empty string rather than a crash.
    EXPECT_EQ(codec.serializeMessage(nullptr), "");
    // The test expects the plural messagesWithData to return null for these four bytes.
    EXPECT_EQ(codec.messagesWithData("\x08\x01\x10\x01", 4), nullptr);
}

TEST(Codec, RoundTripsCompletePayloads)
{
    xanoIpc::AuthQuery auth;
    auth.set_authtype(xanoIpc::AuthQuery::AUTH_PROXY);
    auth.set_realm("proxy.example.test:3128");
    auth.set_message("Proxy needs credentials");
    xanoIpc::NotificationQuery notification;
    notification.set_notification(xanoIpc::NotificationQuery::NOTIFICATION_AGENT_NEW_VERSION_AVAILABLE);
    notification.set_text("6.20");
    notification.set_number(-7);
    xanoIpc::AboutBoxInfo about;
    about.set_qozserver("server.example.test");
    about.set_lastcommunicationtime("2026-01-01 10:00");
    xanoIpc::RemoteConnectionMessage remote;
    remote.set_action(xanoIpc::RemoteConnectionMessage::ALLOW);
    remote.set_reason(xanoIpc::RemoteConnectionMessage::USER_CHOICE);
    remote.set_username("jdoe");
    remote.set_jid("jid@example.test");
    remote.set_token("t0k3n");
    remote.set_starttime(1700000000123LL);
    // Assigning through mutable_settings copies the whole record into the payload.
    xanoIpc::SettingsQuery settingsQuery;
    *settingsQuery.mutable_settings() = fullRecord();
    xanoIpc::SettingsResponse settingsResponse;
    *settingsResponse.mutable_settings() = fullRecord();

    std::vector<std::unique_ptr<MarvikMessage>> messages;
    messages.emplace_back(new IpcAuthQuery(auth));
    messages.emplace_back(new IpcCommandQuery(11));
    // The settings wrappers without a record are included too, so an absent record must also
    // survive encoding and decoding.
    messages.emplace_back(new IpcSettingsQuery());
    messages.emplace_back(new IpcSettingsQuery(settingsQuery));
    messages.emplace_back(new IpcSettingsResponse());
    messages.emplace_back(new IpcSettingsResponse(settingsResponse));
    messages.emplace_back(new IpcNotificationQuery(notification));
    messages.emplace_back(new IpcAboutBoxInfo(about));
    messages.emplace_back(new IpcAboutBoxInfo());
    messages.emplace_back(new IpcServiceDeskTicketMessage(completeTicket()));
    messages.emplace_back(new IpcRemoteConnectionMessage(remote));

    IpcGpbMessageDispatcher codec;
    // For each message: encoding must give bytes, decoding them must give the same dynamic class,
    // and the payload bytes must match those of the original.
    for (const auto& message : messages) {
        const std::string bytes = codec.serializeMessage(message.get());
        ASSERT_FALSE(bytes.empty()) << classOf(*message).name();
        std::unique_ptr<MarvikMessage> decoded = decode(bytes);
        ASSERT_NE(decoded, nullptr) << classOf(*message).name();
        EXPECT_EQ(classOf(*decoded), classOf(*message));
        EXPECT_EQ(payloadBytes(*decoded), payloadBytes(*message)) << classOf(*message).name();
    }
}

TEST(Codec, IncompletePayloadEncodesButDoesNotDecode)
{
    testsupport::ProtobufLogCapture protobufLog;
    testsupport::QtMessageCapture log;
    // No action is set, only a username. The encoder accepts this, but the decoder below rejects
    // it.
    IpcRemoteConnectionMessage withoutAction;
    withoutAction.setUsername(QStringLiteral("jdoe"));
    IpcGpbMessageDispatcher codec;
    const std::string bytes = codec.serializeMessage(&withoutAction);
    EXPECT_EQ(toHex(bytes), "08 0C 10 01 1A 08 5A 06 0A 04 6A 64 6F 65");
    // The encoder lets this payload through, but the decoder returns null, so an incomplete
    // message can be sent yet never read.
    EXPECT_EQ(decode(bytes), nullptr);
    // The rejection produces exactly one debug record with the parse-error text.
    EXPECT_EQ(log.count(QtDebugMsg, kBadData), 1);
}

TEST(Codec, DecodesByTypeAndForSettingsByDirection)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const std::type_info& wrapper;
        std::function<void(const MarvikMessage&)> check;
    };
    // One message carries a settings record on both the query side and the response side, each
    // with a different proxy host.
    xanoIpc::IpcMessage settingsBothSides;
    settingsBothSides.set_type(xanoIpc::SETTINGS);
    settingsBothSides.set_direction(xanoIpc::QUERY);
    settingsBothSides.mutable_query()->mutable_settings()->mutable_settings()->set_proxyhost("query");
    settingsBothSides.mutable_response()->mutable_settings()->mutable_settings()->set_proxyhost("response");
    // The message is serialized twice, changing only the direction in between. The first string is
    // already taken, so the change does not affect it.
    const std::string bothAsQuery = settingsBothSides.SerializePartialAsString();
    settingsBothSides.set_direction(xanoIpc::RESPONSE);
    const std::string bothAsResponse = settingsBothSides.SerializePartialAsString();

    // Each case names its input in its text. For example, "last type wins" gives the type field
    // twice, and protobuf parsing keeps the later value, which yields a command wrapper.
    const Case cases[] = {
        {"auth without a query", fromHex("08 01 10 01"), typeid(IpcAuthQuery),
            [](const MarvikMessage& m) {
                const auto& p = static_cast<const IpcAuthQuery&>(m).payload();
                // A missing query side decodes to an empty auth payload with the default type. A
                // present payload that lacks its realm is rejected in the next test instead.
                EXPECT_EQ(p.ByteSizeLong(), 0u);
                EXPECT_EQ(p.authtype(), xanoIpc::AuthQuery::AUTH_GENERIC);
            }},
        {"command sent as a response", fromHex("08 02 10 02 1A 04 12 02 08 0A"), typeid(IpcCommandQuery),
            [](const MarvikMessage& m) {
                EXPECT_EQ(static_cast<const IpcCommandQuery&>(m).payload().command(),
                    xanoIpc::CommandQuery::COMMAND_ABOUT_BOX_INFO);
            }},
        {"last type wins", fromHex("08 01 08 02 10 01"), typeid(IpcCommandQuery), nullptr},
        {"settings response with the record on the query side", fromHex("08 07 10 02 1A 07 3A 05 0A 03 22 01 68"),
            typeid(IpcSettingsResponse),
            [](const MarvikMessage& m) {
                // For a settings response, only the response side is read, so a record sent on the
                // query side is dropped and the wrapper holds none.
                const auto& s = static_cast<const IpcSettingsResponse&>(m);
                EXPECT_FALSE(s.hasSettingsMessage());
                EXPECT_EQ(&s.getSettingsMessage(), &xanoIpc::IpcSettingsMessage::default_instance());
            }},
        {"settings on both sides, direction query", bothAsQuery, typeid(IpcSettingsQuery),
            [](const MarvikMessage& m) {
                // The decoder picks the side named by the direction: a query reads the query
                // record and a response reads the response record.
                EXPECT_EQ(static_cast<const IpcSettingsQuery&>(m).getSettingsMessage().proxyhost(), "query");
            }},
        {"settings on both sides, direction response", bothAsResponse, typeid(IpcSettingsResponse),
            [](const MarvikMessage& m) {
                EXPECT_EQ(static_cast<const IpcSettingsResponse&>(m).getSettingsMessage().proxyhost(), "response");
            }},
        {"notification without a query", fromHex("08 09 10 01"), typeid(IpcNotificationQuery),
            [](const MarvikMessage& m) {
                const auto& p = static_cast<const IpcNotificationQuery&>(m).payload();
                // has_notification tells an unset field from one set to OK, even though the
                // accessor returns OK in both cases.
                EXPECT_FALSE(p.has_notification());
                EXPECT_EQ(p.notification(), xanoIpc::NotificationQuery::NOTIFICATION_OK);
            }},
        {"notification sent as a response", fromHex("08 09 10 02 1A 04 42 02 08 02"), typeid(IpcNotificationQuery),
            [](const MarvikMessage& m) {
                EXPECT_EQ(static_cast<const IpcNotificationQuery&>(m).payload().notification(),
                    xanoIpc::NotificationQuery::NOTIFICATION_NETWORK_ERROR);
            }},
        {"about with the other payloads ignored", fromHex("08 0A 10 01 1A 09 12 02 08 09 4A 03 0A 01 73"),
            typeid(IpcAboutBoxInfo),
            [](const MarvikMessage& m) {
                EXPECT_EQ(static_cast<const IpcAboutBoxInfo&>(m).payload().qozserver(), "s");
            }},
        {"ticket", fromHex("08 0B 10 01"), typeid(IpcServiceDeskTicketMessage), nullptr},
        {"remote connection", fromHex("08 0C 10 01 1A 04 5A 02 10 03"), typeid(IpcRemoteConnectionMessage),
            [](const MarvikMessage& m) {
                EXPECT_EQ(static_cast<const IpcRemoteConnectionMessage&>(m).payload().action(),
                    xanoIpc::RemoteConnectionMessage::APPROVE);
            }},
    };
    // Every case must decode and give the expected dynamic class. Cases without a check lambda
    // stop there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<MarvikMessage> message = decode(c.bytes);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(classOf(*message), c.wrapper);
        if (c.check) {
            c.check(*message);
        }
    }
}

TEST(Codec, UnusableBytesGiveNullAndOneDebugRecord)
{
    testsupport::ProtobufLogCapture protobufLog;
    // Covers input that is empty, unparsable or cut short; types that match no wrapper (3, 8 and
    // 13); a missing direction; and an auth payload without its realm.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", std::string()},
        {"not a message", fromHex("FF FF FF")},
        {"cut short", fromHex("08 02 10 01 1A 04 12 02")},
        {"type outside the set", fromHex("08 03 10 01")},
        {"type 8", fromHex("08 08 10 01")},
        {"type 13", fromHex("08 0D 10 01")},
        {"no direction", fromHex("08 02")},
        {"auth payload without realm", fromHex("08 01 10 01 1A 04 0A 02 08 02")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case, so every failure is counted on its own.
        testsupport::QtMessageCapture log;
        EXPECT_EQ(decode(c.bytes), nullptr);
        // Exactly one record per rejected input, and the checks below require it to be a debug
        // message with the parse-error text.
        ASSERT_EQ(log.records().size(), 1);
        EXPECT_EQ(log.records().front().type, QtDebugMsg);
        EXPECT_EQ(log.records().front().text, kBadData);
    }

    testsupport::QtMessageCapture log;
    IpcGpbMessageDispatcher codec;
    // A negative length and a null data pointer are rejected too, each logging the same single
    // record, hence the count of 2.
    EXPECT_EQ(codec.messageWithData("\x08\x01\x10\x01", -1), nullptr);
    EXPECT_EQ(codec.messageWithData(nullptr, 4), nullptr);
    EXPECT_EQ(log.count(QtDebugMsg, kBadData), 2);
}

// The password is replaced by as many asterisks as it has characters: "abc" gives "***", and the
// seven characters of "hunter2" give seven asterisks.
TEST(Codec, DebugStringMasksTheProxyPassword)
{
    IpcGpbMessageDispatcher codec;

    xanoIpc::IpcMessage response;
    response.set_type(xanoIpc::SETTINGS);
    response.set_direction(xanoIpc::RESPONSE);
    response.mutable_response()->mutable_settings()->mutable_settings()->set_proxypassword("abc");
    // The bytes taken before the call must equal those taken after, so masking works on the text
    // and leaves the message itself unchanged.
    const std::string before = response.SerializePartialAsString();
    const std::string text = codec.getDebugString(&response);
    EXPECT_NE(text.find("proxyPassword: \"***\""), std::string::npos) << text;
    EXPECT_EQ(text.find("abc"), std::string::npos) << text;
    EXPECT_EQ(response.SerializePartialAsString(), before);

    // Every line break is followed by a tab.
    std::string expected = response.DebugString();
    // Builds the expected text from the message's own DebugString. After each newline it inserts a
    // tab and moves past both characters, so "a\nb\n" becomes "a\n\tb\n\t", including the trailing
    // one.
    std::string::size_type at = 0;
    while ((at = expected.find('\n', at)) != std::string::npos) {
        expected.insert(at + 1, "\t");
        at += 2;
    }
    const std::string masked = std::string("\"abc\"");
    // Only the first quoted "abc" is replaced; it is the only password in this message.
    expected.replace(expected.find(masked), masked.size(), "\"***\"");
    EXPECT_EQ(text, expected);

    // On the query side too.
    xanoIpc::IpcMessage query;
    query.set_type(xanoIpc::SETTINGS);
    query.set_direction(xanoIpc::QUERY);
    query.mutable_query()->mutable_settings()->mutable_settings()->set_proxypassword("hunter2");
    EXPECT_EQ(codec.getDebugString(&query).find("hunter2"), std::string::npos);
    EXPECT_NE(codec.getDebugString(&query).find("\"*******\""), std::string::npos);

    // Without a password, and for other kinds, the text is the message's own.
    xanoIpc::IpcMessage plain;
    // A record with a user but no password keeps its fields unmasked.
    plain.set_type(xanoIpc::SETTINGS);
    plain.set_direction(xanoIpc::RESPONSE);
    plain.mutable_response()->mutable_settings()->mutable_settings()->set_proxyuser("jdoe");
    EXPECT_NE(codec.getDebugString(&plain).find("proxyUser: \"jdoe\""), std::string::npos);
    xanoIpc::IpcMessage command;
    command.set_type(xanoIpc::COMMAND);
    command.set_direction(xanoIpc::QUERY);
    command.mutable_query()->mutable_command()->set_command(xanoIpc::CommandQuery::COMMAND_UNENROLL);
    // DebugString's own two-space indentation stays in place, with a tab after every newline,
    // including the final one.
    EXPECT_EQ(codec.getDebugString(&command),
        "type: COMMAND\n\tdirection: QUERY\n\tquery {\n\t  command {\n\t    "
        "command: COMMAND_UNENROLL\n\t  }\n\t}\n\t");
}
