#pragma once

#include "FrameServer.h"
#include "ManualTickDirector.h"
#include "proto/xanoIpc.pb.h"

#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ControllerAgent;
class ITransmitter;

namespace View {
class MainMenu;
}

namespace testsupport {

// Messages from the daemon.
xanoIpc::IpcMessage settingsResponse(const std::function<void(xanoIpc::IpcSettingsMessage&)>& fill);
xanoIpc::IpcMessage remote(xanoIpc::RemoteConnectionMessage::Action action,
    const std::function<void(xanoIpc::RemoteConnectionMessage&)>& fill = nullptr);

// What the agent sent, in the protobuf text form: short, and exact.
std::vector<std::string> texts(const std::vector<xanoIpc::IpcMessage>& messages);

extern const std::string kSettingsQuery;

// The controller as the agent runs it: the real director and transmitter
// against a loopback FrameServer, director ticks delivered by the test, and
// the GUI plug-in that the loader finds in `pluginDir`. While the harness
// lives, that folder is the toolkit's library path and the daemon's port is
// the server's.
class ControllerHarness
{
public:
    explicit ControllerHarness(const QString& pluginDir);
    ~ControllerHarness();

    ControllerHarness(const ControllerHarness&) = delete;
    ControllerHarness& operator=(const ControllerHarness&) = delete;

    // A director over `transmitter` (null: the real one) with a controller on it.
    void build(ITransmitter* transmitter);

    // The next tick fires the connect command.
    void connectLink();
    void dropLink();

    // Sends `message` to the agent and waits until the controller has handled it.
    void deliver(const xanoIpc::IpcMessage& message);

    // Connects, takes the settings query and answers it: the agent runs.
    void startRunning(const std::function<void(xanoIpc::IpcSettingsMessage&)>& fill = [](auto&) {});

    // Everything the agent sends at the next tick. A marker command stored
    // last goes out last on the same connection, so once it has arrived
    // nothing sent before it is still on its way.
    std::vector<xanoIpc::IpcMessage> exchange();

    FrameServer server;
    std::unique_ptr<ManualTickDirector> director;
    std::unique_ptr<QSignalSpy> connected;
    std::unique_ptr<QSignalSpy> disconnected;
    // Owned by the director.
    ControllerAgent* controller = nullptr;
    View::MainMenu* menu = nullptr;
    // Messages the controller has handled.
    int delivered = 0;

private:
    QStringList m_libraryPaths;
};

} // namespace testsupport
