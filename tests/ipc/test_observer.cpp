// The observers' dispatch and ownership rules, and the adapter that joins
// transport, codec and observer, end to end over a loopback socket.

#include "ipc/IpcClientObserver.h"
#include "ipc/IpcGpbMessageDispatcher.h"
#include "ipc/IpcMessageAdapter.h"
#include "ipc/IpcServiceDeskTicketMessage.h"
#include "ipc/IpcSettingsQuery.h"
#include "ipc/MessageObserver.h"
#include "ipc/TcpClient.h"
#include "proto/xanoIpc.pb.h"

#include "FrameServer.h"
#include "QtMessageCapture.h"
#include "QtPrinters.h"
#include "RefusingPort.h"
#include "TestHex.h"
#include "TestTimeouts.h"
#include "TestWait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using testsupport::scaledMs;
using testsupport::waitUntil;

// A message that counts its live instances, so deletion can be checked.
template <int Kind>
class Counted final : public MarvikMessage
{
public:
    // Each construction increments the counter of its own Kind and each destruction decrements it.
    // After a dispatch, alive back at zero shows the observer deleted the message itself.
    Counted() { ++alive; }
    ~Counted() override { --alive; }
    // Fills the caller's struct with Kind as the type and marks it as a query, not a response,
    // then returns the same reference.
    marvik_message_t& getMessageType(marvik_message_t& type) const override
    {
        type.messageType = Kind;
        type.isResponse = 0;
        return type;
    }
    // Each template instantiation has its own static counter, so WithRow and WithoutRow are
    // counted separately.
    static int alive;
};
template <int Kind>
int Counted<Kind>::alive = 0;

using WithRow = Counted<100>;
using WithoutRow = Counted<101>;

} // namespace

// An observer with one row, for the rules of the dispatch itself.
class CountingObserver final : public MessageObserver
{
    Q_OBJECT
public:
    // Only WithRow gets a row, mapping its class key to sigCounted. WithoutRow has none, and the
    // test uses that to reach the no-row path.
    CountingObserver() { signalTable.insert(classKey<WithRow>(), SIGNAL(sigCounted(WithRow*))); }
    // Emits sigConnected so the interface test can see a call made through IMessageObserver arrive
    // as a Qt signal.
    void onConnect() override { emit sigConnected(); }

signals:
    // Whoever receives this pointer owns it and must delete it, as the first test does after the
    // hand-over.
    void sigCounted(WithRow* pMessage);
};

// onMessageReceived returns false and deletes when there is no receiver or no row. It returns true
// and gives up ownership when a connected receiver exists.
TEST(MessageObserver, HandsOverToAReceiverOrDeletes)
{
    CountingObserver observer;
    // A null message is rejected with false, and nothing is deleted.
    EXPECT_FALSE(observer.onMessageReceived(nullptr));

    // Nobody connected: deleted at once.
    EXPECT_FALSE(observer.onMessageReceived(new WithRow()));
    // alive at zero proves the rejected message was deleted inside onMessageReceived, not left to
    // the caller.
    EXPECT_EQ(WithRow::alive, 0);

    // A receiver takes it and decides when it goes.
    WithRow* received = nullptr;
    // The connection handle is kept so it can be broken later, which returns the observer to the
    // no-receiver case.
    QMetaObject::Connection connection
        = QObject::connect(&observer, &CountingObserver::sigCounted, [&](WithRow* m) { received = m; });
    auto* message = new WithRow();
    EXPECT_TRUE(observer.onMessageReceived(message));
    EXPECT_EQ(received, message);
    // One instance is still alive: after a hand-over the observer no longer deletes, so the test
    // deletes it next.
    EXPECT_EQ(WithRow::alive, 1);
    delete received;

    // A class without a row is deleted even with receivers around.
    EXPECT_FALSE(observer.onMessageReceived(new WithoutRow()));
    // Even with a sigCounted receiver connected, WithoutRow finds no row and is deleted, so its
    // count stays at zero.
    EXPECT_EQ(WithoutRow::alive, 0);

    QObject::disconnect(connection);
    // After the disconnect the same class is deleted again, so the decision depends on live
    // receivers and not on the row alone.
    EXPECT_FALSE(observer.onMessageReceived(new WithRow()));
    EXPECT_EQ(WithRow::alive, 0);
}

// Calls through the interface pointer must reach the Qt signals, and qobject_cast and qt_metacast
// must resolve the interface to the same pointer.
TEST(MessageObserver, ConnectionEventsAndInterfaceCast)
{
    CountingObserver observer;
    QSignalSpy connected(&observer, &MessageObserver::sigConnected);
    QSignalSpy errors(&observer, &MessageObserver::sigError);
    IMessageObserver* side = &observer;
    side->onConnect();
    side->onError(7, QStringLiteral("text"));
    EXPECT_EQ(connected.count(), 1);
    ASSERT_EQ(errors.count(), 1);
    // sigError carries the code first and the text second.
    EXPECT_EQ(errors.at(0).at(0).toInt(), 7);
    EXPECT_EQ(errors.at(0).at(1).toString(), "text");

    // The slots reach the same operations when invoked through Qt.
    ASSERT_TRUE(QMetaObject::invokeMethod(&observer, "onError", Q_ARG(int, 8), Q_ARG(QString, "more")));
    // The count reaches 2 only if onError is invokable by name with an (int, QString) signature.
    EXPECT_EQ(errors.count(), 2);

    QObject* object = &observer;
    EXPECT_EQ(qobject_cast<IMessageObserver*>(object), side);
    // The comparison is against side, not &observer, because under multiple inheritance the
    // interface subobject's address can differ from the object's address.
    EXPECT_EQ(object->qt_metacast("IMessageObserver"), static_cast<void*>(side));
}

namespace {

// Serializes an IpcMessage with the given type and direction, letting an optional callback fill
// the payload. The partial serializer skips the required-field check, so a bare envelope with no
// payload still serializes.
std::string envelope(xanoIpc::IpcMessageType type, xanoIpc::MessageDirection direction,
    const std::function<void(xanoIpc::IpcMessage&)>& fill = nullptr)
{
    xanoIpc::IpcMessage message;
    message.set_type(type);
    message.set_direction(direction);
    // A std::function built from the nullptr default is empty, so the payload is then left unset.
    if (fill) {
        fill(message);
    }
    return message.SerializePartialAsString();
}

// The notification code is the only payload field set inside the NOTIFICATION query envelope.
std::string notification(xanoIpc::NotificationQuery::Notification code)
{
    return envelope(xanoIpc::NOTIFICATION, xanoIpc::QUERY,
        [code](xanoIpc::IpcMessage& m) { m.mutable_query()->mutable_notification()->set_notification(code); });
}

// Records which of the observer's signals fired, taking (and deleting) every wrapper.
struct SignalLog
{
    // All seven wrapper signals are connected with the member QObject as context, so these lambdas
    // are disconnected when the log is destroyed.
    explicit SignalLog(IpcClientObserver& observer)
    {
        QObject::connect(&observer, &IpcClientObserver::sigAuth, &context, take("sigAuth"));
        QObject::connect(&observer, &IpcClientObserver::sigCommand, &context, take("sigCommand"));
        QObject::connect(&observer, &IpcClientObserver::sigAboutBox, &context, take("sigAboutBox"));
        QObject::connect(&observer, &IpcClientObserver::sigSettings, &context, take("sigSettings"));
        QObject::connect(&observer, &IpcClientObserver::sigRemoteConnection, &context, take("sigRemoteConnection"));
        QObject::connect(&observer, &IpcClientObserver::sigNotificationOk, &context, take("sigNotificationOk"));
        QObject::connect(
            &observer, &IpcClientObserver::sigNotificationNetworkError, &context, take("sigNotificationNetworkError"));
    }

    // Returns a slot that records the signal's name and deletes the wrapper, acting as the owning
    // receiver. MarvikMessage* accepts each signal's derived wrapper pointer.
    std::function<void(MarvikMessage*)> take(const char* name)
    {
        return [this, name](MarvikMessage* message) {
            // Only the pointer is captured, so name must outlive the log; the string literals
            // passed in do.
            names.append(QString::fromLatin1(name));
            delete message;
        };
    }

    QObject context;
    QStringList names;
};

} // namespace

// Each envelope is decoded by the real codec, then the test checks which single signal fires, if
// any, and what onMessageReceived returns.
TEST(IpcClientObserver, EachWrapperReachesItsSignal)
{
    const struct
    {
        const char* what;
        std::string bytes;
        const char* signal; // null: none
        // This is the expected return of onMessageReceived. For the settings query and the ticket,
        // false means the observer deleted the wrapper itself.
        bool handedOver;
    } cases[] = {
        {"auth", envelope(xanoIpc::AUTH, xanoIpc::QUERY), "sigAuth", true},
        {"command", envelope(xanoIpc::COMMAND, xanoIpc::QUERY), "sigCommand", true},
        {"about", envelope(xanoIpc::ABOUT_INFO, xanoIpc::QUERY), "sigAboutBox", true},
        {"settings", envelope(xanoIpc::SETTINGS, xanoIpc::RESPONSE), "sigSettings", true},
        {"remote connection", testsupport::fromHex("08 0C 10 01 1A 04 5A 02 10 01"), "sigRemoteConnection", true},
        {"notification ok", notification(xanoIpc::NotificationQuery::NOTIFICATION_OK), "sigNotificationOk", true},
        {"network error", notification(xanoIpc::NotificationQuery::NOTIFICATION_NETWORK_ERROR),
            "sigNotificationNetworkError", true},
        // Handed to the observer's own slot, which deletes it.
        {"new version", notification(xanoIpc::NotificationQuery::NOTIFICATION_AGENT_NEW_VERSION_AVAILABLE), nullptr,
            true},
        {"settings query", envelope(xanoIpc::SETTINGS, xanoIpc::QUERY), nullptr, false},
        {"ticket", envelope(xanoIpc::SERVICE_DESK_TICKET, xanoIpc::QUERY), nullptr, false},
    };
    IpcClientObserver observer;
    SignalLog log(observer);
    IpcGpbMessageDispatcher codec;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case so each comparison sees only the signals raised by that one message.
        log.names.clear();
        // The codec returns a new wrapper that the observer then takes over, so the test never
        // deletes it.
        MarvikMessage* message = codec.messageWithData(c.bytes.data(), static_cast<int>(c.bytes.size()));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(observer.onMessageReceived(message), c.handedOver);
        // Exactly one name or none is expected; a second emission for the same message would fail
        // the comparison.
        EXPECT_EQ(log.names, c.signal ? QStringList {c.signal} : QStringList());
    }
}

TEST(IpcClientObserver, WithoutReceiversWrappersAreDeleted)
{
    // Deletion itself shows under the address sanitizer's leak check.
    IpcClientObserver observer;
    IpcGpbMessageDispatcher codec;
    // No log is attached here, so each of these five kinds finds no receiver and onMessageReceived
    // must return false.
    const std::string kinds[] = {
        envelope(xanoIpc::AUTH, xanoIpc::QUERY),
        envelope(xanoIpc::COMMAND, xanoIpc::QUERY),
        envelope(xanoIpc::ABOUT_INFO, xanoIpc::QUERY),
        envelope(xanoIpc::SETTINGS, xanoIpc::RESPONSE),
        envelope(xanoIpc::REMOTE_CONNECTION, xanoIpc::QUERY,
            [](xanoIpc::IpcMessage& m) {
                // STOP is set so the remote-connection case is built through the envelope helper
                // rather than from bytes.
                m.mutable_query()->mutable_remoteconnection()->set_action(xanoIpc::RemoteConnectionMessage::STOP);
            }),
    };
    for (const std::string& bytes : kinds) {
        EXPECT_FALSE(observer.onMessageReceived(codec.messageWithData(bytes.data(), static_cast<int>(bytes.size()))));
    }
    // Notifications always have the observer's own receiver; with nobody
    // behind it they are deleted there.
    for (auto code :
        {xanoIpc::NotificationQuery::NOTIFICATION_OK, xanoIpc::NotificationQuery::NOTIFICATION_NETWORK_ERROR,
            xanoIpc::NotificationQuery::NOTIFICATION_AGENT_NEW_VERSION_AVAILABLE}) {
        const std::string bytes = notification(code);
        EXPECT_TRUE(observer.onMessageReceived(codec.messageWithData(bytes.data(), static_cast<int>(bytes.size()))));
    }
}

namespace {

// The client side of the link as the transmitter assembles it.
class AdapterTest : public ::testing::Test
{
protected:
    // Members are initialised in declaration order, so the server, observer, transport and codec
    // exist before the adapter takes their addresses. The adapter sits in a unique_ptr so a test
    // can destroy it while the transport and observer live on.
    AdapterTest()
        : adapter(std::make_unique<IpcMessageAdapter>(&transport, &codec, &observer))
        , log(observer)
    {
        // Error reports are collected in arrival order, and log.context ties this lambda's
        // lifetime to the log.
        QObject::connect(&observer, &MessageObserver::sigError, &log.context,
            [this](int code, const QString& text) { errors.append(qMakePair(code, text)); });
    }

    // Opens a session to the frame server and waits, in order, for the observer's sigConnected,
    // the server's accepted socket, and then isOpen.
    void connectLink()
    {
        QSignalSpy connected(&observer, &MessageObserver::sigConnected);
        ASSERT_TRUE(adapter->startSessionWithHost("127.0.0.1", server.port()));
        ASSERT_TRUE(connected.wait(scaledMs(5000)));
        ASSERT_TRUE(server.waitForConnection(scaledMs(5000)));
        ASSERT_TRUE(adapter->isOpen());
    }

    bool waitForSignals(int count)
    {
        // Uses at-least rather than equality so extra signals cannot stall the wait; callers
        // compare the exact list afterwards. Returns false on timeout.
        return waitUntil([&] { return log.names.size() >= count; }, scaledMs(5000));
    }

    testsupport::FrameServer server;
    IpcClientObserver observer;
    TcpClient transport;
    IpcGpbMessageDispatcher codec;
    std::unique_ptr<IpcMessageAdapter> adapter;
    SignalLog log;
    QList<QPair<int, QString>> errors;
};

} // namespace

namespace {

QByteArray bytesOf(const std::string& s)
{
    // The size-aware conversion keeps embedded zero bytes of the serialized message.
    return QByteArray::fromStdString(s);
}

QByteArray aboutFrom(const char* server)
{
    // Sets the server field so each received about box can be told apart by its content.
    return bytesOf(envelope(xanoIpc::ABOUT_INFO, xanoIpc::QUERY,
        [server](xanoIpc::IpcMessage& m) { m.mutable_query()->mutable_about()->set_qozserver(server); }));
}

} // namespace

// Six frames are sent and four logged signals are expected, in send order. The command has no
// receiver left, and the new-version notification reaches only the observer's own slot.
TEST_F(AdapterTest, ReceivedFramesBecomeSignals)
{
    connectLink();
    // The adapter returns the same observer it was built with, seen through the interface pointer.
    EXPECT_EQ(adapter->getMessageObserver(), static_cast<IMessageObserver*>(&observer));
    // As in the agent: nobody takes commands from the daemon.
    QObject::disconnect(&observer, &IpcClientObserver::sigCommand, &log.context, nullptr);
    // The generic about-box logger is replaced by one that also records the server field, so the
    // order of the two about frames can be checked.
    QObject::disconnect(&observer, &IpcClientObserver::sigAboutBox, &log.context, nullptr);
    QStringList servers;
    QObject::connect(&observer, &IpcClientObserver::sigAboutBox, &log.context, [&](IpcAboutBoxInfo* message) {
        log.names.append("sigAboutBox");
        // The payload is read before the wrapper is deleted on the next line.
        servers.append(QString::fromStdString(message->payload().qozserver()));
        delete message;
    });

    ASSERT_TRUE(server.sendFrame(aboutFrom("first.example.test")));
    ASSERT_TRUE(server.sendFrame(bytesOf(envelope(xanoIpc::COMMAND, xanoIpc::QUERY, [](xanoIpc::IpcMessage& m) {
        m.mutable_query()->mutable_command()->set_command(xanoIpc::CommandQuery::COMMAND_CHECK_COMMANDS);
    }))));
    ASSERT_TRUE(server.sendFrame(bytesOf(notification(xanoIpc::NotificationQuery::NOTIFICATION_OK))));
    ASSERT_TRUE(server.sendFrame(bytesOf(notification(xanoIpc::NotificationQuery::NOTIFICATION_NETWORK_ERROR))));
    ASSERT_TRUE(
        server.sendFrame(bytesOf(notification(xanoIpc::NotificationQuery::NOTIFICATION_AGENT_NEW_VERSION_AVAILABLE))));
    ASSERT_TRUE(server.sendFrame(aboutFrom("last.example.test")));
    // Frames travel over one socket in order, so once four names exist the whole list can be
    // compared exactly.
    ASSERT_TRUE(waitForSignals(4));
    EXPECT_EQ(
        log.names, (QStringList {"sigAboutBox", "sigNotificationOk", "sigNotificationNetworkError", "sigAboutBox"}));
    EXPECT_EQ(servers, (QStringList {"first.example.test", "last.example.test"}));
    // No error is raised although the command found no receiver and was dropped.
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(AdapterTest, UnusablePayloadIsDroppedAndTheLinkStays)
{
    connectLink();
    testsupport::QtMessageCapture qtLog;
    // Neither these two bytes nor the empty frame that follows parse as an IpcMessage. The good
    // frame after them shows the connection survived.
    ASSERT_TRUE(server.sendFrame(QByteArray("\xFF\xFF", 2)));
    ASSERT_TRUE(server.sendFrame(QByteArray()));
    ASSERT_TRUE(server.sendFrame(aboutFrom("after.example.test")));
    ASSERT_TRUE(waitForSignals(1));
    EXPECT_EQ(log.names, QStringList {"sigAboutBox"});
    QStringList debug;
    for (const auto& record : qtLog.records()) {
        if (record.type == QtDebugMsg) {
            debug.append(record.text);
        }
    }
    const QString bad = QStringLiteral("Couldn't parse protocol buffer array (bad data)");
    const QString null = QStringLiteral("Message is NULL");
    // Each unusable frame logs two debug lines, the codec's parse failure and then the null
    // message reaching the adapter. Two bad frames therefore give four lines.
    EXPECT_EQ(debug, (QStringList {bad, null, bad, null}));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(adapter->isOpen());
}

// A bare message with no length prefix is misread as a length, which drops the link; a new session
// afterwards reads normally.
TEST_F(AdapterTest, UnframedBytesDropTheLink)
{
    connectLink();
    testsupport::QtMessageCapture qtLog;
    // A peer writing bare messages: the first four bytes read as a length of 134877185.
    ASSERT_TRUE(server.sendRaw(aboutFrom("unframed.example.test")));
    ASSERT_TRUE(waitUntil([this] { return !errors.isEmpty(); }, scaledMs(5000)));
    // Exactly one error is expected, with no socket error before it, unlike the remote close in
    // ConnectionEventsEndToEnd.
    EXPECT_EQ(errors, (QList<QPair<int, QString>> {{10001, "ERROR_CONNECTION_LOST"}}));
    EXPECT_TRUE(qtLog.contains(QtWarningMsg, "134877185"));
    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_FALSE(adapter->isOpen());

    // The next connection reads normally.
    connectLink();
    // This frame must produce a signal, so bytes of the bare message left from the old socket do
    // not disturb the new connection.
    ASSERT_TRUE(server.sendFrame(aboutFrom("framed.example.test")));
    ASSERT_TRUE(waitForSignals(1));
}

TEST_F(AdapterTest, SendMessageWritesOneFrame)
{
    const IpcCommandQuery about(xanoIpc::CommandQuery::COMMAND_ABOUT_BOX_INFO);
    // The send fails because no session is open yet.
    EXPECT_FALSE(adapter->sendMessage(&about)) << "not open";
    connectLink();
    EXPECT_TRUE(adapter->sendMessage(&about));
    IpcSettingsQuery settingsRequest;
    EXPECT_TRUE(adapter->sendMessage(&settingsRequest));
    ASSERT_TRUE(server.waitForFrames(2, scaledMs(5000)));
    // The payloads are compared as spaced hex text, so a mismatch shows byte by byte.
    EXPECT_EQ(testsupport::toHex(server.received().at(0).toStdString()), "08 02 10 01 1A 04 12 02 08 0A");
    EXPECT_EQ(testsupport::toHex(server.received().at(1).toStdString()), "08 07 10 01 1A 02 3A 00");
    // Null is rejected, and the final count of two frames confirms nothing was written for it.
    EXPECT_FALSE(adapter->sendMessage(nullptr));

    QSignalSpy lost(&transport, &TcpClient::sigConnectionLost);
    server.disconnectClient();
    // Waiting for sigConnectionLost means the transport has registered the close before the next
    // send is tried.
    ASSERT_TRUE(lost.wait(scaledMs(5000)));
    EXPECT_FALSE(adapter->sendMessage(&about));
    // Still two frames: neither the null message nor the send after the loss wrote anything.
    EXPECT_EQ(server.received().size(), 2);
}

TEST_F(AdapterTest, ConnectionEventsEndToEnd)
{
    QSignalSpy connected(&observer, &MessageObserver::sigConnected);
    connectLink();
    EXPECT_EQ(connected.count(), 1);
    server.disconnectClient();
    // The wait targets the 10001 entry because the socket's own error arrives first, and waiting
    // for any error would stop too early.
    ASSERT_TRUE(waitUntil([this] { return !errors.isEmpty() && errors.last().first == 10001; }, scaledMs(5000)));
    // The socket's own report of the closing comes first.
    EXPECT_EQ(errors,
        (QList<QPair<int, QString>> {
            {int(QAbstractSocket::RemoteHostClosedError), errors.at(0).second}, {10001, "ERROR_CONNECTION_LOST"}}));

    errors.clear();
    const testsupport::RefusingPort refusing;
    // The call succeeds although the port refuses; the refusal arrives later as an error signal.
    ASSERT_TRUE(adapter->startSessionWithHost("127.0.0.1", refusing.port()));
    ASSERT_TRUE(waitUntil([this] { return !errors.isEmpty(); }, scaledMs(5000)));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).first, 0);
    EXPECT_FALSE(errors.at(0).second.isEmpty());
    // Still one, since the refused attempt never emitted sigConnected.
    EXPECT_EQ(connected.count(), 1);
}

TEST_F(AdapterTest, AfterTheAdapterIsGoneNothingReachesTheObserver)
{
    connectLink();
    adapter.reset();
    int frames = 0;
    // Counting frames at the transport lets the test wait until the frame was really read. Without
    // it, an empty log could only mean the frame had not arrived yet.
    QObject::connect(&transport, &TcpClient::sigProcessData, &log.context, [&] { ++frames; });
    ASSERT_TRUE(server.sendFrame(aboutFrom("orphan.example.test")));
    ASSERT_TRUE(waitUntil([&] { return frames == 1; }, scaledMs(5000)));
    QSignalSpy lost(&transport, &TcpClient::sigConnectionLost);
    server.disconnectClient();
    ASSERT_TRUE(lost.wait(scaledMs(5000)));
    // Both stay empty even though the transport delivered the frame and the loss.
    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(AdapterTest, DirectCallsAndPeerValidation)
{
    testsupport::QtMessageCapture qtLog;
    // Direct calls follow the network rules: null is logged and rejected, a wrapper with a
    // receiver is handed over, and a ticket is deleted with false.
    EXPECT_FALSE(adapter->recieveMessage(nullptr));
    EXPECT_EQ(qtLog.count(QtDebugMsg, "Message is NULL"), 1);
    EXPECT_TRUE(adapter->recieveMessage(new IpcAboutBoxInfo()));
    EXPECT_EQ(log.names, QStringList {"sigAboutBox"});
    EXPECT_FALSE(adapter->recieveMessage(new IpcServiceDeskTicketMessage()));
    EXPECT_FALSE(adapter->isOpen());

    // With no connection behind it, even a peer on this machine has no owner
    // to trust; one elsewhere is not looked up at all.
    const struct
    {
        const char* address;
        const char* warning;
    } peers[] = {
        {"127.0.0.1", "Cannot tell who owns IPC peer 127.0.0.1:20777 ("},
        {"::1", "Cannot tell who owns IPC peer ::1:20777 ("},
        {"192.0.2.7", "IPC peer 192.0.2.7:20777 is not on this machine; connection refused."},
        {"", "IPC peer :20777 is not on this machine; connection refused."},
    };
    for (const auto& peer : peers) {
        SCOPED_TRACE(peer.address);
        qtLog.clear();
        bool result = true;
        // The bool is passed by reference, so the adapter's slot writes its verdict before emit
        // returns. It starts at true, so false proves the slot ran and refused.
        emit transport.sigValidateConnection(QHostAddress(QString::fromLatin1(peer.address)), 20777, result);
        EXPECT_FALSE(result);
        const QStringList warnings = qtLog.texts(QtWarningMsg);
        ASSERT_EQ(warnings.size(), 1) << warnings.join('\n');
        // A prefix match is used because the loopback warnings end with a reason in parentheses
        // that the test does not fix.
        EXPECT_TRUE(warnings[0].startsWith(QLatin1String(peer.warning))) << warnings[0];
    }

    // The server of a live connection runs as a user the tests trust.
    connectLink();
    bool result = false;
    // result starts at false, so true shows the slot accepted the peer behind the live connection.
    emit transport.sigValidateConnection(QHostAddress::LocalHost, server.port(), result);
    EXPECT_TRUE(result);
}

#include "test_observer.moc"
