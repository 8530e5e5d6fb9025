/*
 * Builds daemon messages and runs a ControllerAgent with a ManualTickDirector against a loopback
 * FrameServer. The constructor swaps in the plug-in path and the port variable, and the destructor
 * undoes both after destroying the director. Tests call build(), then connectLink() or
 * startRunning(), then deliver() and exchange(). Each step waits, bounded, and fails through gtest
 * assertions on timeout. exchange() depends on its marker going out after everything else.
 */
#include "ControllerHarness.h"

#include "TestTimeouts.h"
#include "TestWait.h"
#include "agent/ControllerAgent.h"
#include "agent/MainMenu.h"
#include "commands/IpcMessageCommand.h"
#include "ipc/IpcClientObserver.h"
#include "ipc/IpcRemoteConnectionMessage.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace testsupport {

namespace {
// The jid of the message that closes an exchange (see exchange()).
const char kMarkerJid[] = "end-of-exchange";
} // namespace

// The only message expected at the first tick after connecting, in the form texts() produces.
const std::string kSettingsQuery = "type: SETTINGS direction: QUERY query { settings { } }";

xanoIpc::IpcMessage settingsResponse(const std::function<void(xanoIpc::IpcSettingsMessage&)>& fill)
{
    xanoIpc::IpcMessage message;
    message.set_type(xanoIpc::SETTINGS);
    message.set_direction(xanoIpc::RESPONSE);
    fill(*message.mutable_response()->mutable_settings()->mutable_settings());
    return message;
}

xanoIpc::IpcMessage remote(
    xanoIpc::RemoteConnectionMessage::Action action, const std::function<void(xanoIpc::RemoteConnectionMessage&)>& fill)
{
    xanoIpc::IpcMessage message;
    message.set_type(xanoIpc::REMOTE_CONNECTION);
    message.set_direction(xanoIpc::QUERY);
    xanoIpc::RemoteConnectionMessage* payload = message.mutable_query()->mutable_remoteconnection();
    payload->set_action(action);
    // `fill` may be null, which leaves only the action set.
    if (fill) {
        fill(*payload);
    }
    return message;
}

std::vector<std::string> texts(const std::vector<xanoIpc::IpcMessage>& messages)
{
    std::vector<std::string> result;
    for (const xanoIpc::IpcMessage& message : messages) {
        // ShortDebugString gives the one-line text form, so messages compare as exact strings.
        result.push_back(message.ShortDebugString());
    }
    return result;
}

ControllerHarness::ControllerHarness(const QString& pluginDir)
    : m_libraryPaths(QCoreApplication::libraryPaths())
{
    QCoreApplication::setLibraryPaths({pluginDir});
    // Set before any director exists, so a controller built later uses the server's port.
    qputenv(ControllerAgent::kPortVariable, QByteArray::number(server.port()));
}

ControllerHarness::~ControllerHarness()
{
    // The director, which owns the controller, goes first, while the port variable and plug-in
    // path are still in place.
    director.reset();
    qunsetenv(ControllerAgent::kPortVariable);
    QCoreApplication::setLibraryPaths(m_libraryPaths);
}

void ControllerHarness::build(ITransmitter* transmitter)
{
    // Rebuilding first drops the old director, and the controller it owns, before the new one is
    // made.
    director.reset();
    director = std::make_unique<ManualTickDirector>(transmitter);
    // The spies exist before the controller is built, so no connect or disconnect signal is
    // missed.
    connected = std::make_unique<QSignalSpy>(director.get(), &CommandDirectorAgent::sigIpcConnected);
    disconnected = std::make_unique<QSignalSpy>(director.get(), &CommandDirectorAgent::sigIpcDisconected);
    controller = new ControllerAgent(*director);
    menu = controller->findChild<View::MainMenu*>();
    // ASSERT_NE returns from build() on failure, leaving the observer counters unconnected.
    ASSERT_NE(menu, nullptr);
    // Connected after the controller, so each count follows its slot.
    IpcClientObserver* observer = director->getIpcMessageObserver();
    ASSERT_NE(observer, nullptr);
    auto count = [this] { ++delivered; };
    QObject::connect(observer, &IpcClientObserver::sigSettings, director.get(), count);
    QObject::connect(observer, &IpcClientObserver::sigAuth, director.get(), count);
    QObject::connect(observer, &IpcClientObserver::sigNotification, director.get(), count);
    QObject::connect(observer, &IpcClientObserver::sigAboutBox, director.get(), count);
    QObject::connect(observer, &IpcClientObserver::sigRemoteConnection, director.get(), count);
}

void ControllerHarness::connectLink()
{
    const int before = connected->count();
    // One tick fires the connect command. Both the agent's signal and the server's accept are
    // awaited.
    director->ticks(1);
    ASSERT_TRUE(waitUntil([&] { return connected->count() > before; }, scaledMs(5000)));
    ASSERT_TRUE(server.waitForConnection(scaledMs(5000)));
}

void ControllerHarness::dropLink()
{
    const int before = disconnected->count();
    // The server drops the link; the wait lasts until the agent reports the disconnect.
    server.abortClient();
    ASSERT_TRUE(waitUntil([&] { return disconnected->count() > before; }, scaledMs(5000)));
}

void ControllerHarness::deliver(const xanoIpc::IpcMessage& message)
{
    const int before = delivered;
    ASSERT_TRUE(server.sendMessage(message));
    // Waits on `delivered`, which rises after the controller's slot has run.
    ASSERT_TRUE(waitUntil([&] { return delivered > before; }, scaledMs(5000)));
}

void ControllerHarness::startRunning(const std::function<void(xanoIpc::IpcSettingsMessage&)>& fill)
{
    connectLink();
    EXPECT_EQ(texts(exchange()), std::vector<std::string>({kSettingsQuery}));
    deliver(settingsResponse(fill));
    ASSERT_TRUE(controller->isSettingValid());
    // Once the settings are answered, the agent sends nothing more at the next tick.
    EXPECT_TRUE(exchange().empty());
}

std::vector<xanoIpc::IpcMessage> ControllerHarness::exchange()
{
    auto* marker = new IpcRemoteConnectionMessage();
    marker->payload().set_action(xanoIpc::RemoteConnectionMessage::ALLOW);
    marker->payload().set_jid(kMarkerJid);
    director->storeCommand(new IpcMessageCommand(marker));
    director->ticks(1);
    std::vector<xanoIpc::IpcMessage> result;
    const bool arrived = waitUntil(
        [&] {
            // The result is rebuilt from every received frame on each check, so rechecks do not
            // duplicate entries.
            result.clear();
            for (const QByteArray& payload : server.received()) {
                xanoIpc::IpcMessage message;
                EXPECT_TRUE(message.ParseFromArray(payload.constData(), payload.size()));
                // The marker itself is left out of the result, and frames after it are ignored.
                if (message.query().remoteconnection().jid() == kMarkerJid) {
                    return true;
                }
                result.push_back(message);
            }
            return false;
        },
        scaledMs(5000));
    EXPECT_TRUE(arrived) << "the marker did not arrive";
    // Cleared so the next exchange starts empty; this also discards anything that followed the
    // marker.
    server.clearReceived();
    return result;
}

} // namespace testsupport
