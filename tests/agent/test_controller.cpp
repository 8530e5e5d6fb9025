// The controller as the agent runs it: the real director and transmitter
// against a loopback peer that speaks our frames, the scriptable GUI
// plug-in, director ticks delivered by the test, and a fake answer to the
// administrator prompt. Assertions are on what reaches the peer and on what
// the plug-in and the tray menu were told.

#include "agent/ControllerAgent.h"
#include "agent/GuiInterface.h"
#include "agent/MainMenu.h"
#include "commands/IpcConfigCommand.h"
#include "ipc/IpcNotificationQuery.h"
#include "ipc/IpcTransmitterClient.h"
#include "proto/xanoIpc.pb.h"
#include "tests/gui/fixtures/ScriptableGui.h"

#include "ControllerHarness.h"
#include "FakeAuthorization.h"
#include "QtMessageCapture.h"
#include "QtPrinters.h"
#include "SyncConnectTransport.h"
#include "TestTimeouts.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPluginLoader>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::kSettingsQuery;
using testsupport::remote;
using testsupport::scaledMs;
using testsupport::settingsResponse;
using testsupport::texts;
using xanoIpc::IpcMessage;
using Remote = xanoIpc::RemoteConnectionMessage;

// Directory of the scriptable GUI plug-in, fixed at build time by a macro; the harness is built
// from it and pluginGui() loads the library from it.
const QString kScriptableDir = QStringLiteral(GUI_FIXTURE_SCRIPTABLE_DIR);
// Set as the application version in SetUp, before the controller is built; the About test expects
// the dialog to receive exactly this text.
const char kVersion[] = "6.19.12726.18060";
// Tray icon resources; showsIcon compares their pixels with the tray's current icon rather than
// comparing paths.
const char kNormalIcon[] = ":/images/icons_16x16/normal_16.png";
const char kOfflineIcon[] = ":/images/icons_16x16/offline_16.png";

// Slot signatures in the form Qt's SLOT macro produces, with the leading code digit. The
// scriptable GUI records the slot text each connect call received, so spacing must match what the
// controller passes character for character.
const char kAboutSlot[] = "1onDialogAboutFinished(IAboutDialog*,IAboutDialog::TEvent)";
const char kOptionsSlot[] = "1onDialogOptionsFinished(IOptionDialog*,IOptionDialog::TEvent)";
const char kProxySlot[]
    = "1onDialogProxyCredentialsFinished(IProxyCredentialsDialog*, IProxyCredentialsDialog::TEvent)";
const char kTicketSlot[]
    = "1onDialogServiceDeskTicketFinished(IServiceDeskTicketDialog*, IServiceDeskTicketDialog::TEvent)";
const char kSessionSlot[]
    = "1onDialogRemoteConnectionFinished(IRemoteConnectionDialog*, IRemoteConnectionDialog::TEvent)";
const char kApproveSlot[] = "1onCommandCloseApproveRemoteConnectionPopup(IApproveRemoteConnectionDialog*, "
                            "IApproveRemoteConnectionDialog::TEvent)";

// The scriptable plug-in's own side, to type into its dialogs as a user would.
GuiInterface* pluginGui()
{
    // Function-local static, so the library is loaded once per test process and every test reaches
    // the same plug-in instance.
    static auto* loader = new QPluginLoader(kScriptableDir + QStringLiteral("/Gui.dylib"));
    // qobject_cast yields null if the plug-in's root object does not implement GuiInterface.
    return qobject_cast<GuiInterface*>(loader->instance());
}

// Builds the record the scriptable GUI keeps for a connect call, so expected call lists can be
// written without repeating the receiver.
QString connectCall(const char* operation, const char* slot)
{
    // For example, ("connectAboutDialog", kAboutSlot) gives "connectAboutDialog(ControllerAgent,
    // 1onDialogAboutFinished(...))" with the full signature inside.
    return QStringLiteral("%1(ControllerAgent, %2)").arg(QLatin1String(operation), QLatin1String(slot));
}

// QIcon has no content equality, so icons are rendered to images and compared pixel by pixel.
QImage imageOf(const QIcon& icon)
{
    // 16x16 matches the resources' size, and converting both sides to ARGB32 makes the comparison
    // one of pixels in a single format.
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Messages from the daemon.

IpcMessage authQuery(xanoIpc::AuthQuery::AuthType type, const std::string& realm)
{
    // An AUTH query as the daemon sends it; the tests pass "host:port" text in the realm, which
    // the controller splits to prefill the proxy dialog.
    IpcMessage message;
    message.set_type(xanoIpc::AUTH);
    message.set_direction(xanoIpc::QUERY);
    message.mutable_query()->mutable_auth()->set_authtype(type);
    message.mutable_query()->mutable_auth()->set_realm(realm);
    return message;
}

// A bare NOTIFICATION query carrying only the code, which is enough to switch the tray's icon and
// tooltip.
IpcMessage notification(xanoIpc::NotificationQuery::Notification code)
{
    IpcMessage message;
    message.set_type(xanoIpc::NOTIFICATION);
    message.set_direction(xanoIpc::QUERY);
    message.mutable_query()->mutable_notification()->set_notification(code);
    return message;
}

// The daemon's ABOUT_INFO query; the controller caches both strings and shows them in the About
// dialog whenever it is open or next opened.
IpcMessage aboutInfo(const std::string& server, const std::string& time)
{
    IpcMessage message;
    message.set_type(xanoIpc::ABOUT_INFO);
    message.set_direction(xanoIpc::QUERY);
    message.mutable_query()->mutable_about()->set_qozserver(server);
    message.mutable_query()->mutable_about()->set_lastcommunicationtime(time);
    return message;
}

// What the controller sends at each opening of the About dialog, in the text form that texts()
// produces for the peer's received messages.
const std::string kAboutQuery = "type: COMMAND direction: QUERY query { command { command: COMMAND_ABOUT_BOX_INFO } }";

// ControllerHarness supplies the controller, director, menu, loopback server and the link and
// message helpers; this fixture adds the plug-in's call record and tray and menu lookups.
class ControllerTest : public ::testing::Test, protected testsupport::ControllerHarness
{
protected:
    // The harness is given the plug-in directory so the controller under test loads the scriptable
    // GUI.
    ControllerTest()
        : ControllerHarness(kScriptableDir)
    { }

    void SetUp() override
    {
        // The plug-in persists across tests because its loader is static, so reset() discards
        // whatever the previous test scripted or made unavailable.
        gui = testsupport::scriptableGui();
        ASSERT_NE(gui, nullptr);
        gui->reset();
        // Must precede build(), so the controller has the version when it fills the About dialog.
        QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
        // Built with no transmitter passed in, as most tests need; one test rebuilds with its own.
        build(nullptr);
    }

    // Each starts the record of the plug-in's calls afresh.
    void build(ITransmitter* transmitter)
    {
        // Clearing after construction keeps the setup calls out of each test's expected lists;
        // what construction did is checked through other state, such as lastScaleFactor.
        ControllerHarness::build(transmitter);
        gui->clearCalls();
    }
    // fill shapes the settings response used to start; the default leaves it as settingsResponse
    // builds it. Tests that follow it treat the next settings response as a later one, which gets
    // echoed when it changes something.
    void startRunning(const std::function<void(xanoIpc::IpcSettingsMessage&)>& fill = [](auto&) {})
    {
        ControllerHarness::startRunning(fill);
        gui->clearCalls();
    }

    // The one settings record the agent sent back.
    xanoIpc::IpcSettingsMessage sentSettings()
    {
        // Exactly one message is expected; any other count fails and returns an empty settings
        // message, so the caller's checks fail without indexing past the end.
        const std::vector<IpcMessage> sent = exchange();
        EXPECT_EQ(sent.size(), 1u) << ::testing::PrintToString(texts(sent));
        if (sent.size() != 1) {
            return {};
        }
        EXPECT_EQ(sent[0].type(), xanoIpc::SETTINGS);
        EXPECT_EQ(sent[0].direction(), xanoIpc::RESPONSE);
        return sent[0].response().settings().settings();
    }

    // The tray icon is found among the menu's children instead of being handed out by the menu.
    QSystemTrayIcon* tray() const { return menu->findChild<QSystemTrayIcon*>(); }
    // Matches on the exact entry text including its mnemonic ampersand, as in "&Options...".
    QAction* action(const char* text) const
    {
        for (QAction* a : menu->findChildren<QAction*>()) {
            if (a->text() == QLatin1String(text)) {
                return a;
            }
        }
        // Names the missing text in the failure, so a renamed entry is easy to spot.
        ADD_FAILURE() << "no action " << text;
        return nullptr;
    }
    bool showsIcon(const char* path) const { return imageOf(tray()->icon()) == imageOf(QIcon(QLatin1String(path))); }
    // Options is disabled while connected but before the first settings response, and enabled
    // otherwise.
    bool optionsEnabled() const { return action("&Options...")->isEnabled(); }
    bool ticketEntryVisible() const { return action("Submit ticket...")->isVisible(); }
    bool sessionEntryVisible() const { return action("Show session info")->isVisible(); }
    // Offscreen trays cannot be clicked, so the activation signal is emitted directly, as Qt would
    // on a double-click.
    void doubleClickIcon() const { emit tray()->activated(QSystemTrayIcon::DoubleClick); }

    // Set in SetUp; tests script dialog endings through finish() and read the recorded calls.
    IScriptableGui* gui = nullptr;
};

// Construction and the link

TEST_F(ControllerTest, StartsDisconnectedWithThePeriodicConnectCommand)
{
    // The director owns the controller, so resetting the director destroys the controller; the
    // destruction test relies on this.
    EXPECT_EQ(controller->parent(), director.get());
    // Before any settings response the property is not set at all, rather than set to false.
    EXPECT_FALSE(controller->property(ControllerAgent::kSettingsValidProperty).isValid());
    // Construction handed the plug-in a positive scale factor before the call record was cleared.
    EXPECT_GT(gui->lastScaleFactor(), 0.0f);
    // While disconnected the director holds one periodic entry: the connect command, which repeats
    // until the link is up.
    ASSERT_EQ(director->periodicCommands.size(), 1);
    BaseCommand* command = director->periodicCommands.first().first;
    EXPECT_EQ(command->getPeriodicCommandName(), "IpcConfigCommand");
    EXPECT_EQ(command->getPeriodicInterval(), 10u);
    EXPECT_EQ(director->periodicCommands.first().second, 0);
    // The connect command also carries the transmitter's target: the loopback host and the port
    // the test's peer listens on.
    const auto* config = dynamic_cast<IIpcTransmitterConfig*>(command);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->getHost(), "127.0.0.1");
    EXPECT_EQ(config->getPort(), server.port());
    // Before a connection the tray shows the offline icon and the connecting tooltip, and Options
    // stays available.
    EXPECT_TRUE(showsIcon(kOfflineIcon));
    EXPECT_EQ(tray()->toolTip(), "Connecting to server...");
    EXPECT_TRUE(optionsEnabled());
}

TEST_F(ControllerTest, DaemonPortIsFixedUnlessTheVariableHoldsAPortNumber)
{
    // Anything that is not a whole number from 1 to 65535 falls back to 20777: unset, empty, zero,
    // negative, text, and 65536, which is just past the quint16 range.
    const struct
    {
        const char* value;
        quint16 port;
    } cases[] = {
        {nullptr, 20777},
        {"", 20777},
        {"0", 20777},
        {"65536", 20777},
        {"-1", 20777},
        {"port", 20777},
        {"20778", 20778},
        {"1", 1},
        {"65535", 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) {
            // The variable is read when the controller is built, so each case sets it and then
            // rebuilds.
            qputenv(ControllerAgent::kPortVariable, c.value);
        } else {
            qunsetenv(ControllerAgent::kPortVariable);
        }
        build(nullptr);
        ASSERT_EQ(director->periodicCommands.size(), 1);
        const auto* config = dynamic_cast<IIpcTransmitterConfig*>(director->periodicCommands.first().first);
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->getHost(), "127.0.0.1");
        EXPECT_EQ(config->getPort(), c.port);
    }
}

TEST_F(ControllerTest, SettingsAreAskedOncePerConnectionUntilTheFirstResponse)
{
    // Once connected, the connect command is removed, the icon turns normal, Options is disabled
    // until settings arrive, and the settings query is the only message sent.
    connectLink();
    EXPECT_TRUE(director->periodicCommands.isEmpty());
    EXPECT_TRUE(showsIcon(kNormalIcon));
    EXPECT_FALSE(optionsEnabled());
    EXPECT_EQ(texts(exchange()), std::vector<std::string>({kSettingsQuery}));

    // Lost before any answer: the connect command is back, and the next
    // connection asks again.
    dropLink();
    // Losing the link restores the connect command and offline state and closes the approval
    // dialog and then the session dialog, in that order.
    EXPECT_EQ(director->periodicCommands.size(), 1);
    EXPECT_TRUE(showsIcon(kOfflineIcon));
    EXPECT_EQ(tray()->toolTip(), "Connecting to server...");
    EXPECT_EQ(gui->calls(), QStringList({"closeApproveRemoteConnectionDialog()", "closeRemoteConnectionDialog()"}));
    connectLink();
    EXPECT_EQ(texts(exchange()), std::vector<std::string>({kSettingsQuery}));

    // The first response marks the settings valid and re-enables Options.
    deliver(settingsResponse([](auto&) {}));
    EXPECT_TRUE(controller->property(ControllerAgent::kSettingsValidProperty).toBool());
    EXPECT_TRUE(optionsEnabled());

    // After the first answer a reconnection asks for nothing.
    dropLink();
    // Validity survives the loss of the link, which is why the next connection sends no settings
    // query.
    EXPECT_TRUE(controller->isSettingValid());
    connectLink();
    EXPECT_TRUE(exchange().empty());
    EXPECT_TRUE(director->periodicCommands.isEmpty());
    EXPECT_TRUE(optionsEnabled());
}

TEST_F(ControllerTest, ConnectionCompletingInsideTheConnectAttemptIsHandled)
{
    // The synchronous transport completes the connection inside the connect attempt itself, so the
    // controller must handle a connected signal arriving before the connect call returns.
    build(new IpcTransmitterClient(nullptr, new testsupport::SyncConnectTransport()));
    // One tick runs the periodic connect command once.
    director->ticks(1);
    // Exactly one connected signal, and the connect command already removed, show the early
    // completion was handled once.
    EXPECT_EQ(connected->count(), 1);
    EXPECT_TRUE(director->periodicCommands.isEmpty());
    // Waits on the peer's side so the settings query has arrived before exchange() reads it;
    // scaledMs stretches the limit on slower machines.
    ASSERT_TRUE(server.waitForConnection(scaledMs(5000)));
    EXPECT_EQ(texts(exchange()), std::vector<std::string>({kSettingsQuery}));
}

// Settings

TEST_F(ControllerTest, FirstSettingsResponseIsAppliedWithoutAnEcho)
{
    // Drains the settings query so that only an echo could appear later.
    connectLink();
    exchange();
    EXPECT_FALSE(ticketEntryVisible());
    // The first response differs from the built-in mirror, but it is applied without being sent
    // back.
    deliver(settingsResponse([](auto& s) {
        s.set_isshowtrayicon(false);
        s.set_isenableservicedesk(true);
        s.set_proxyhost("proxy.example");
    }));
    EXPECT_FALSE(tray()->isVisible());
    EXPECT_TRUE(ticketEntryVisible());
    EXPECT_TRUE(exchange().empty());
}

TEST_F(ControllerTest, LaterSettingsResponsesAreEchoedOnceWhenTheyChangeSomething)
{
    // After this the mirror holds proxy.example and port 3128.
    startRunning([](auto& s) {
        s.set_proxyhost("proxy.example");
        s.set_proxyport(3128);
    });

    // Equal to the mirror: nothing goes back.
    deliver(settingsResponse([](auto& s) { s.set_proxyhost("proxy.example"); }));
    EXPECT_TRUE(exchange().empty());

    // A change: the whole settings set goes back once.
    deliver(settingsResponse([](auto& s) {
        s.set_proxyhost("other.example");
        s.set_isshowtrayicon(false);
        s.set_isenableservicedesk(true);
    }));
    const xanoIpc::IpcSettingsMessage sent = sentSettings();
    // The debug string lists every field, including false and empty ones, so the echo carries the
    // complete set rather than only the changed fields.
    EXPECT_EQ(sent.ShortDebugString(),
        "isShowTrayIcon: false isUseProxy: false proxyHost: \"other.example\" proxyPort: 3128 "
        "isUseProxyAuthorization: false proxyUser: \"\" proxyPassword: \"\" isEnableServiceDesk: true "
        "isFollowLoginSwitch: true");
    EXPECT_FALSE(tray()->isVisible());
    EXPECT_TRUE(ticketEntryVisible());
}

// Proxy credentials

TEST_F(ControllerTest, ProxyRealmIsSplitIntoHostAndPort)
{
    // The host is the text before the first colon; the port is the text after it, up to any next
    // colon, and becomes 0 when it is missing, not a number, or above 65535. For example, ":3128"
    // gives an empty host and port 3128.
    const struct
    {
        const char* realm;
        const char* host;
        const char* port;
    } cases[] = {
        {"proxy.example:8080", "proxy.example", "8080"},
        {"proxy.example", "proxy.example", "0"},
        {":3128", "", "3128"},
        {"proxy.example:http", "proxy.example", "0"},
        {"proxy.example:65536", "proxy.example", "0"},
        {"proxy.example:3128:extra", "proxy.example", "3128"},
        {"", "", "0"},
    };
    // User and password for the dialog come from the mirror, while host and port come from the
    // request's realm.
    startRunning([](auto& s) {
        s.set_proxyuser("alice");
        s.set_proxypassword("secret");
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.realm);
        gui->clearCalls();
        deliver(authQuery(xanoIpc::AuthQuery::AUTH_PROXY, c.realm));
        // Order the controller keeps: fetch the dialog, connect its finished slot, fill the four
        // fields, then show it.
        EXPECT_EQ(gui->calls(),
            QStringList({
                "proxyCredentialsDialog()",
                connectCall("connectProxyCredentialsDialog", kProxySlot),
                QStringLiteral("ProxyCredentials.setHost(%1)").arg(QLatin1String(c.host)),
                QStringLiteral("ProxyCredentials.setPort(%1)").arg(QLatin1String(c.port)),
                "ProxyCredentials.setUser(alice)",
                "ProxyCredentials.setPassword(secret)",
                "ProxyCredentials.show()",
            }));
    }
}

TEST_F(ControllerTest, ProxyCredentialsAcceptedOrCancelledGoToTheDaemon)
{
    startRunning([](auto& s) {
        s.set_proxyhost("old.example");
        s.set_proxyport(3128);
        s.set_proxyuser("alice");
        s.set_proxypassword("secret");
        s.set_isuseproxyauthorization(true);
    });

    // Accepted: the dialog's values, authorization on.
    deliver(authQuery(xanoIpc::AuthQuery::AUTH_PROXY, "proxy.example:8080"));
    // Typed through the plug-in's own side, so the controller learns the value only when it reads
    // the dialog back on finishing.
    pluginGui()->proxyCredentialsDialog()->setUser(QStringLiteral("carol"));
    gui->clearCalls();
    // Event 1 accepts; the controller reads host, port, user and password, then closes the dialog.
    gui->finish(IScriptableGui::ProxyCredentials, 1);
    EXPECT_EQ(gui->calls(),
        QStringList({"ProxyCredentials.host()", "ProxyCredentials.port()", "ProxyCredentials.user()",
            "ProxyCredentials.password()", "closeProxyCredentialsDialog()"}));
    // Accepting turns the proxy and authorization on with the dialog's values; the password is the
    // mirror's one prefilled into the dialog.
    xanoIpc::IpcSettingsMessage sent = sentSettings();
    EXPECT_TRUE(sent.isuseproxy());
    EXPECT_EQ(sent.proxyhost(), "proxy.example");
    EXPECT_EQ(sent.proxyport(), 8080u);
    EXPECT_TRUE(sent.isuseproxyauthorization());
    EXPECT_EQ(sent.proxyuser(), "carol");
    EXPECT_EQ(sent.proxypassword(), "secret");

    // Cancelled: the proxy stays on with the mirror's host and port, without
    // authorization; sent even though user and password did not change.
    deliver(authQuery(xanoIpc::AuthQuery::AUTH_PROXY, "ignored.example:1"));
    gui->clearCalls();
    // Event 0 cancels: the dialog is closed without being read, and the mirror's host and port,
    // now proxy.example:8080 from the accepted step, are sent with authorization off.
    gui->finish(IScriptableGui::ProxyCredentials, 0);
    EXPECT_EQ(gui->calls(), QStringList({"closeProxyCredentialsDialog()"}));
    sent = sentSettings();
    EXPECT_TRUE(sent.isuseproxy());
    EXPECT_EQ(sent.proxyhost(), "proxy.example");
    EXPECT_EQ(sent.proxyport(), 8080u);
    EXPECT_FALSE(sent.isuseproxyauthorization());
    EXPECT_EQ(sent.proxyuser(), "carol");
    EXPECT_EQ(sent.proxypassword(), "secret");

    // Cancelled again with nothing to change: still sent.
    deliver(authQuery(xanoIpc::AuthQuery::AUTH_PROXY, "proxy.example:8080"));
    // A cancel sends even when nothing differs from the mirror, unlike the settings echo and the
    // Options dialog.
    gui->finish(IScriptableGui::ProxyCredentials, 0);
    sent = sentSettings();
    EXPECT_FALSE(sent.isuseproxyauthorization());
}

TEST_F(ControllerTest, ProxyRequestWithoutADialogCountsAsCancelled)
{
    startRunning([](auto& s) {
        s.set_proxyhost("proxy.example");
        s.set_proxyport(8080);
        s.set_isuseproxyauthorization(true);
    });
    // The plug-in now hands out no proxy dialog.
    gui->setProxyCredentialsDialogAvailable(false);
    deliver(authQuery(xanoIpc::AuthQuery::AUTH_PROXY, "other.example:1"));
    // Without a dialog the controller still calls close and then acts as on a cancel: proxy on
    // with the mirror's host, authorization off.
    EXPECT_EQ(gui->calls(), QStringList({"proxyCredentialsDialog()", "closeProxyCredentialsDialog()"}));
    const xanoIpc::IpcSettingsMessage sent = sentSettings();
    EXPECT_TRUE(sent.isuseproxy());
    EXPECT_EQ(sent.proxyhost(), "proxy.example");
    EXPECT_FALSE(sent.isuseproxyauthorization());
}

TEST_F(ControllerTest, GenericCredentialRequestIsIgnored)
{
    startRunning();
    // Only proxy requests are handled; a generic request touches neither the plug-in nor the link.
    deliver(authQuery(xanoIpc::AuthQuery::AUTH_GENERIC, "proxy.example:8080"));
    EXPECT_TRUE(gui->calls().isEmpty());
    EXPECT_TRUE(exchange().empty());
}

TEST_F(ControllerTest, ProxyAcceptedBeforeTheFirstSettingsChangesOnlyTheMirror)
{
    connectLink();
    exchange();
    deliver(authQuery(xanoIpc::AuthQuery::AUTH_PROXY, "proxy.example:8080"));
    // Accepted before any settings response: the dialog's values reach the mirror, but nothing is
    // sent because settings are not yet valid.
    gui->finish(IScriptableGui::ProxyCredentials, 1);
    EXPECT_TRUE(exchange().empty());

    // The first response overwrites what it carries; the rest stays as the dialog left it.
    deliver(settingsResponse([](auto& s) { s.set_proxyhost("daemon.example"); }));
    // A later response that changes something is echoed, exposing the merged mirror: daemon host,
    // dialog port 8080, authorization on.
    deliver(settingsResponse([](auto& s) { s.set_isfollowloginswitch(false); }));
    const xanoIpc::IpcSettingsMessage sent = sentSettings();
    EXPECT_EQ(sent.proxyhost(), "daemon.example");
    EXPECT_EQ(sent.proxyport(), 8080u);
    EXPECT_TRUE(sent.isuseproxyauthorization());
}

// Notifications and the check for commands

TEST_F(ControllerTest, NotificationsSwitchTheTrayBetweenNormalAndNetworkError)
{
    startRunning();
    // A network error switches to the offline icon with its own tooltip.
    deliver(notification(xanoIpc::NotificationQuery::NOTIFICATION_NETWORK_ERROR));
    EXPECT_TRUE(showsIcon(kOfflineIcon));
    EXPECT_EQ(tray()->toolTip(), "Network error");
    // A double-click on the error icon checks nothing.
    doubleClickIcon();
    EXPECT_TRUE(exchange().empty());

    // An OK notification restores the normal icon and tooltip, and a new-version notification
    // leaves the normal icon in place.
    deliver(notification(xanoIpc::NotificationQuery::NOTIFICATION_OK));
    EXPECT_TRUE(showsIcon(kNormalIcon));
    EXPECT_EQ(tray()->toolTip(), "VORNMARK Client - Communication");
    deliver(notification(xanoIpc::NotificationQuery::NOTIFICATION_AGENT_NEW_VERSION_AVAILABLE));
    EXPECT_TRUE(showsIcon(kNormalIcon));

    // From the normal state a double-click asks the daemon to check for commands.
    doubleClickIcon();
    EXPECT_EQ(texts(exchange()),
        std::vector<std::string>({"type: COMMAND direction: QUERY query { command { "
                                  "command: COMMAND_CHECK_COMMANDS } }"}));
}

// About

TEST_F(ControllerTest, AboutShowsTheCachedValuesAndAsksAtEveryOpening)
{
    connectLink();
    exchange();
    // Before any answer the dialog shows placeholders for server and time; the version comes from
    // the application version set in SetUp.
    action("&About")->trigger();
    EXPECT_EQ(gui->calls(),
        QStringList({"aboutDialog()", connectCall("connectAboutDialog", kAboutSlot),
            QStringLiteral("About.setVersion(%1)").arg(QLatin1String(kVersion)), "About.setServer((n/a))",
            "About.setLastCommunicationTime(pending...)", "About.show()"}));
    EXPECT_EQ(texts(exchange()), std::vector<std::string>({kAboutQuery}));

    // The answer fills the open dialog.
    gui->clearCalls();
    // An answer while the dialog is open fetches it again and updates the two fields without
    // showing it anew.
    deliver(aboutInfo("mdm.example", "2026-12-17 06:00"));
    EXPECT_EQ(gui->calls(),
        QStringList(
            {"aboutDialog()", "About.setServer(mdm.example)", "About.setLastCommunicationTime(2026-12-17 06:00)"}));

    // 2 keeps it open; 0 and 1 close it.
    gui->clearCalls();
    // Event 2 leaves the dialog open; 0 and 1 each close it.
    gui->finish(IScriptableGui::About, 2);
    EXPECT_TRUE(gui->calls().isEmpty());
    for (const qint32 event : {0, 1}) {
        gui->clearCalls();
        gui->finish(IScriptableGui::About, event);
        EXPECT_EQ(gui->calls(), QStringList({"closeAboutDialog()"})) << event;
    }

    // An answer while it is closed changes the values but shows nothing.
    gui->clearCalls();
    // An answer while closed only updates the cached values.
    deliver(aboutInfo("new.example", "later"));
    EXPECT_FALSE(gui->calls().contains("About.show()"));
    EXPECT_FALSE(gui->isShown(IScriptableGui::About));

    gui->clearCalls();
    // Reopening shows the cached values and sends the query again.
    controller->showAbout();
    EXPECT_TRUE(gui->calls().contains("About.setServer(new.example)"));
    EXPECT_TRUE(gui->calls().contains("About.setLastCommunicationTime(later)"));
    EXPECT_EQ(texts(exchange()), std::vector<std::string>({kAboutQuery}));
    // Two openings made a single connection, so reopening does not connect the finished slot a
    // second time.
    EXPECT_EQ(gui->connectionCount(IScriptableGui::About), 1);
}

// Options

TEST_F(ControllerTest, OptionsOpenOnlyAfterTheAdministratorPromptIsGranted)
{
    // Exit code 1 means the administrator prompt was refused; 0 means it was granted.
    testsupport::FakeAuthorization authorization(1);
    startRunning([](auto& s) {
        s.set_proxyhost("proxy.example");
        s.set_proxyport(8080);
        s.set_proxyuser("alice");
        s.set_proxypassword("secret");
    });
    {
        testsupport::QtMessageCapture capture;
        action("&Options...")->trigger();
        // The opening message is logged even though the prompt that follows is refused.
        EXPECT_TRUE(capture.contains(QtDebugMsg, QStringLiteral("VORNMARK TAVRIN Agent Options dialog is opening.")));
    }
    EXPECT_EQ(authorization.calls(), 1);
    // A refused prompt shows no dialog.
    EXPECT_TRUE(gui->calls().isEmpty());

    authorization.setExitCode(0);
    // Called directly rather than through the menu entry, with the prompt now granted.
    controller->showOptions();
    // Every option is filled from the mirror, user and password included, even with authorization
    // off.
    EXPECT_EQ(gui->calls(),
        QStringList({"optionDialog()", connectCall("connectOptionDialog", kOptionsSlot), "Option.setShowTrayIcon(true)",
            "Option.setFollowLoginSwitch(true)", "Option.setUseProxy(false)", "Option.setProxyHost(proxy.example)",
            "Option.setProxyPort(8080)", "Option.setUseProxyAuthorization(false)", "Option.setProxyUser(alice)",
            "Option.setProxyPassword(secret)", "Option.show()"}));
}

TEST_F(ControllerTest, EachAdministratorPromptAsksPolkitForTheAgentsOwnAction)
{
    testsupport::FakeAuthorization authorization(1);
    startRunning();
    const struct
    {
        const char* road;
        std::function<void()> prompt;
        const char* action;
    } roads[] = {
        {"Options", [this] { action("&Options...")->trigger(); }, "com.vornmark.osxclient.agent.options"},
        {"unenroll", [this] { emit menu->sigUnenroll(); }, "com.vornmark.osxclient.agent.unenroll"},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        road.prompt();
        // With the agent's policy known, each road asks for its own action name.
        EXPECT_EQ(authorization.lastAction(), QLatin1String(road.action));
    }

    // Without the agent's policy polkit's generic action still guards both.
    authorization.setKnownActions({});
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        road.prompt();
        EXPECT_EQ(authorization.lastAction(), QStringLiteral("org.freedesktop.policykit.exec"));
    }
    // Four prompts, all refused, so nothing was shown and nothing sent.
    EXPECT_EQ(authorization.calls(), 4);
    EXPECT_TRUE(gui->calls().isEmpty());
    EXPECT_TRUE(exchange().empty());
}

TEST_F(ControllerTest, OptionsFinishedSendSettingsOnlyWhenSomethingChanged)
{
    testsupport::FakeAuthorization authorization(0);
    startRunning([](auto& s) {
        s.set_proxyhost("proxy.example");
        s.set_isenableservicedesk(true);
    });

    // Accepted without a change: nothing goes out.
    controller->showOptions();
    gui->clearCalls();
    // Accepting reads all eight options in a fixed order and closes; with no change, nothing is
    // sent.
    gui->finish(IScriptableGui::Option, 1);
    EXPECT_EQ(gui->calls(),
        QStringList({"Option.showTrayIcon()", "Option.followLoginSwitch()", "Option.useProxy()", "Option.proxyHost()",
            "Option.proxyPort()", "Option.useProxyAuthorization()", "Option.proxyUser()", "Option.proxyPassword()",
            "closeOptionDialog()"}));
    EXPECT_TRUE(exchange().empty());

    // Cancelled after an edit: nothing changes.
    controller->showOptions();
    pluginGui()->optionDialog()->setProxyPort(9090);
    gui->clearCalls();
    // Cancelling closes the dialog without reading it, so the edited port is dropped.
    gui->finish(IScriptableGui::Option, 0);
    EXPECT_EQ(gui->calls(), QStringList({"closeOptionDialog()"}));
    EXPECT_TRUE(exchange().empty());

    // Accepted after an edit: the whole set goes out once, the ticket entry as the daemon said.
    controller->showOptions();
    pluginGui()->optionDialog()->setProxyPort(9090);
    pluginGui()->optionDialog()->setUseProxy(true);
    // Accepting after an edit sends the whole set once. The Options dialog has no service-desk
    // field, so that flag keeps the daemon's value and the ticket entry stays visible.
    gui->finish(IScriptableGui::Option, 1);
    const xanoIpc::IpcSettingsMessage sent = sentSettings();
    EXPECT_EQ(sent.ShortDebugString(),
        "isShowTrayIcon: true isUseProxy: true proxyHost: \"proxy.example\" proxyPort: 9090 "
        "isUseProxyAuthorization: false proxyUser: \"\" proxyPassword: \"\" isEnableServiceDesk: true "
        "isFollowLoginSwitch: true");
    EXPECT_TRUE(ticketEntryVisible());
}

TEST_F(ControllerTest, OptionsAcceptedBeforeTheFirstSettingsChangeOnlyTheMirror)
{
    testsupport::FakeAuthorization authorization(0);
    connectLink();
    exchange();
    controller->showOptions();
    pluginGui()->optionDialog()->setProxyHost(QStringLiteral("mine.example"));
    pluginGui()->optionDialog()->setProxyPort(8080);
    // As with the proxy dialog, an accept before the first settings response changes only the
    // mirror.
    gui->finish(IScriptableGui::Option, 1);
    EXPECT_TRUE(exchange().empty());

    // The first response overwrites the host, and the second, a change, is echoed with the
    // dialog's port 8080 kept.
    deliver(settingsResponse([](auto& s) { s.set_proxyhost("daemon.example"); }));
    deliver(settingsResponse([](auto& s) { s.set_isfollowloginswitch(false); }));
    const xanoIpc::IpcSettingsMessage sent = sentSettings();
    EXPECT_EQ(sent.proxyhost(), "daemon.example");
    EXPECT_EQ(sent.proxyport(), 8080u);
}

// The shell's operations

TEST_F(ControllerTest, RestoreIconTurnsTheTraySettingBackOn)
{
    startRunning();
    // The tray setting is already on, so restoring sends nothing.
    controller->restoreIcon();
    EXPECT_TRUE(exchange().empty());

    // The daemon turns the icon off; the change is echoed and the icon hidden.
    deliver(settingsResponse([](auto& s) { s.set_isshowtrayicon(false); }));
    EXPECT_FALSE(sentSettings().isshowtrayicon());
    EXPECT_FALSE(tray()->isVisible());
    // Restoring turns the setting back on, sends the whole set, and shows the icon again.
    controller->restoreIcon();
    EXPECT_TRUE(sentSettings().isshowtrayicon());
    EXPECT_TRUE(tray()->isVisible());
}

TEST_F(ControllerTest, HideTrayIconAndDestructionHideTheIconFirst)
{
    EXPECT_TRUE(tray()->isVisible());
    controller->hideTrayIcon();
    EXPECT_FALSE(tray()->isVisible());

    // A fresh controller whose icon is visible, for the destruction check.
    build(nullptr);
    ASSERT_TRUE(tray()->isVisible());
    // The controller's own destroyed() comes after its destructor and before
    // its children go: the icon must already be hidden then.
    QSystemTrayIcon* icon = tray();
    bool visibleAtDestruction = true;
    // The lambda has no context object, so it still runs while the controller is being destroyed
    // and captures the icon's visibility at that moment.
    QObject::connect(controller, &QObject::destroyed, [&] { visibleAtDestruction = icon->isVisible(); });
    // Destroys the controller as the director's child.
    director.reset();
    EXPECT_FALSE(visibleAtDestruction);
}

// Remote sessions

TEST_F(ControllerTest, SessionStartShowsTheDialogOnlyWhenAsked)
{
    startRunning();
    // Without the flag, or with it false: nothing.
    deliver(remote(Remote::START, [](Remote& r) { r.set_username("bob"); }));
    deliver(remote(Remote::START, [](Remote& r) { r.set_showremoteconnection(false); }));
    EXPECT_TRUE(gui->calls().isEmpty());
    EXPECT_FALSE(sessionEntryVisible());

    // With the flag set, the dialog is filled from the message and shown, and the session entry
    // appears.
    deliver(remote(Remote::START, [](Remote& r) {
        r.set_username("bob");
        r.set_starttime(1765951200);
        r.set_showremoteconnection(true);
        r.set_showendsessionbutton(false);
    }));
    EXPECT_EQ(gui->calls(),
        QStringList({"remoteConnectionDialog()", connectCall("connectRemoteConnectionDialog", kSessionSlot),
            "RemoteConnection.setUserName(bob)", "RemoteConnection.setStartTime(1765951200)",
            "RemoteConnection.setShowEndSessionButton(false)", "RemoteConnection.show()"}));
    EXPECT_TRUE(sessionEntryVisible());

    // "Show session info" shows it again as it was, connecting nothing.
    gui->clearCalls();
    // The menu entry shows the existing dialog again without connecting or refilling it.
    action("Show session info")->trigger();
    EXPECT_EQ(gui->calls(), QStringList({"remoteConnectionDialog()", "RemoteConnection.show()"}));

    // ALLOW and DENY from the daemon have no effect.
    gui->clearCalls();
    deliver(remote(Remote::ALLOW));
    deliver(remote(Remote::DENY));
    EXPECT_TRUE(gui->calls().isEmpty());

    // The link's loss closes the dialogs and leaves the entry.
    dropLink();
    EXPECT_TRUE(sessionEntryVisible());
    connectLink();

    gui->clearCalls();
    // STOP closes the session dialog, then the approval dialog, hides the entry, and sends nothing
    // back.
    deliver(remote(Remote::STOP));
    EXPECT_EQ(gui->calls(), QStringList({"closeRemoteConnectionDialog()", "closeApproveRemoteConnectionDialog()"}));
    EXPECT_FALSE(sessionEntryVisible());
    EXPECT_TRUE(exchange().empty());
}

TEST_F(ControllerTest, EndingTheSessionFromItsDialogSendsStop)
{
    startRunning();
    deliver(remote(Remote::START, [](Remote& r) {
        r.set_username("bob");
        r.set_showremoteconnection(true);
    }));
    gui->clearCalls();
    // Event 0 only closes the dialog.
    gui->finish(IScriptableGui::RemoteConnection, 0);
    EXPECT_EQ(gui->calls(), QStringList({"closeRemoteConnectionDialog()"}));
    EXPECT_TRUE(exchange().empty());

    // Event 1 asks the daemon to stop, with the user name remembered from START.
    gui->finish(IScriptableGui::RemoteConnection, 1);
    EXPECT_EQ(texts(exchange()),
        std::vector<std::string>({"type: REMOTE_CONNECTION direction: QUERY query { remoteConnection { userName: "
                                  "\"bob\" action: STOP } }"}));
    // The entry goes only with the daemon's STOP.
    EXPECT_TRUE(sessionEntryVisible());
}

TEST_F(ControllerTest, ApprovalRequestFillsTheDialogByPolicy)
{
    const struct
    {
        // Only ASK_THEN_ALLOW lets the request pass on time-out; every other policy, and an absent
        // one, denies.
        int policy; // 0: absent
        const char* denyOnTimeout;
    } cases[] = {
        {0, "true"},
        {Remote::ALWAYS_ALLOW, "true"},
        {Remote::ASK_THEN_ALLOW, "false"},
        {Remote::ASK_THEN_DENY, "true"},
        {Remote::ALWAYS_DENY, "true"},
    };
    startRunning();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        gui->clearCalls();
        deliver(remote(Remote::APPROVE, [&](Remote& r) {
            if (c.policy != 0) {
                r.set_policy(static_cast<Remote::Policy>(c.policy));
            }
            // The same fields are set in each case, so only the time-out flag differs between the
            // expected lists.
            r.set_timeout(30);
            r.set_username("bob");
            r.set_message("<b>bob</b> asks");
            r.set_jid("j1");
            r.set_token("t1");
        }));
        EXPECT_EQ(gui->calls(),
            QStringList(
                {"approveRemoteConnectionDialog()", connectCall("connectApproveRemoteConnectionDialog", kApproveSlot),
                    QStringLiteral("ApproveRemoteConnection.setDenyOnTimeout(%1)").arg(QLatin1String(c.denyOnTimeout)),
                    "ApproveRemoteConnection.setTimeout(30)", "ApproveRemoteConnection.setUserName(bob)",
                    "ApproveRemoteConnection.setMessage(<b>bob</b> asks)", "ApproveRemoteConnection.setJid(j1)",
                    "ApproveRemoteConnection.setToken(t1)", "ApproveRemoteConnection.show()"}));
    }

    // An empty message is not passed on; a negative time-out is.
    gui->clearCalls();
    // An empty message is left out, while empty user name, jid and token are still passed, and a
    // negative time-out goes through unchanged.
    deliver(remote(Remote::APPROVE, [](Remote& r) { r.set_timeout(-5); }));
    EXPECT_EQ(gui->calls(),
        QStringList(
            {"approveRemoteConnectionDialog()", connectCall("connectApproveRemoteConnectionDialog", kApproveSlot),
                "ApproveRemoteConnection.setDenyOnTimeout(true)", "ApproveRemoteConnection.setTimeout(-5)",
                "ApproveRemoteConnection.setUserName()", "ApproveRemoteConnection.setJid()",
                "ApproveRemoteConnection.setToken()", "ApproveRemoteConnection.show()"}));
    // Six approval requests made a single connection of the dialog's finished slot.
    EXPECT_EQ(gui->connectionCount(IScriptableGui::ApproveRemoteConnection), 1);
    EXPECT_TRUE(exchange().empty());
}

TEST_F(ControllerTest, ApprovalAnswerFollowsTheDialogsEnd)
{
    const struct
    {
        // Events 0 and 1 are the user's deny and allow, 2 and 3 the same on time-out; any other
        // value answers nothing. In each case the dialog is closed last.
        qint32 event;
        const char* answer; // null: nothing is sent
    } cases[] = {
        {0, "action: DENY jid: \"j1\" token: \"t1\" reason: USER_CHOICE"},
        {1, "action: ALLOW jid: \"j1\" token: \"t1\" reason: USER_CHOICE"},
        {2, "action: DENY jid: \"j1\" token: \"t1\" reason: TIMEOUT"},
        {3, "action: ALLOW jid: \"j1\" token: \"t1\" reason: TIMEOUT"},
        {4, nullptr},
        {-1, nullptr},
    };
    startRunning();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // The jid and token given here are echoed in the answer, so the daemon can match it to its
        // request.
        deliver(remote(Remote::APPROVE, [](Remote& r) {
            r.set_username("bob");
            r.set_jid("j1");
            r.set_token("t1");
        }));
        gui->clearCalls();
        gui->finish(IScriptableGui::ApproveRemoteConnection, c.event);
        EXPECT_EQ(gui->calls().last(), "closeApproveRemoteConnectionDialog()");
        std::vector<std::string> expected;
        if (c.answer) {
            expected.push_back(
                std::string("type: REMOTE_CONNECTION direction: QUERY query { remoteConnection { userName: \"bob\" ")
                + c.answer + " } }");
        }
        EXPECT_EQ(texts(exchange()), expected);
    }
}

// Service-desk ticket and unenroll

TEST_F(ControllerTest, TicketDialogOffersTheListsWithThePreselection)
{
    startRunning();
    action("Submit ticket...")->trigger();
    // The dialog receives both lists, the two integer parameters and a preselection, in this
    // order, then is shown.
    EXPECT_EQ(gui->calls(),
        QStringList({"serviceDeskTicketDialog()", connectCall("connectServiceDeskTicketDialog", kTicketSlot),
            "ServiceDeskTicket.setDepartments([Maintenance Department, Support Department])",
            "ServiceDeskTicket.setPriorities([Low, Normal, High, Critical])",
            "ServiceDeskTicket.setFirstIntParameter(100)", "ServiceDeskTicket.setSecondIntParameter(5000)",
            "ServiceDeskTicket.setCurrentDepartment(Support Department)",
            "ServiceDeskTicket.setCurrentPriority(Normal)", "ServiceDeskTicket.show()"}));
}

TEST_F(ControllerTest, TicketIsSentCancelledOrRefused)
{
    startRunning();

    // Sent with the preselection untouched.
    action("Submit ticket...")->trigger();
    // Accepted untouched: empty subject and details, and the preselected names mapped to their
    // enum values.
    gui->finish(IScriptableGui::ServiceDeskTicket, 1);
    EXPECT_EQ(texts(exchange()),
        std::vector<std::string>({"type: SERVICE_DESK_TICKET direction: QUERY query { ticket { subject: \"\" "
                                  "department: SUPPORT departmentName: \"Support Department\" priorityLevel: NORMAL "
                                  "priorityLevelName: \"Normal\" issueDetails: \"\" includeDeviceData: false } }"}));

    // Filled in by the user.
    action("Submit ticket...")->trigger();
    IServiceDeskTicketDialog* dialog = pluginGui()->serviceDeskTicketDialog();
    dialog->setSubject(QStringLiteral("Printer"));
    dialog->setCurrentDepartment(QStringLiteral("Maintenance Department"));
    dialog->setCurrentPriority(QStringLiteral("Critical"));
    // A non-ASCII character is sent as UTF-8; the message's text form prints those bytes as octal
    // escapes.
    dialog->setIssueDetails(QStringLiteral("Paper jam \u00e9"));
    dialog->setIncludeDeviceData(true);
    gui->finish(IScriptableGui::ServiceDeskTicket, 1);
    EXPECT_EQ(texts(exchange()),
        std::vector<std::string>(
            {"type: SERVICE_DESK_TICKET direction: QUERY query { ticket { subject: \"Printer\" "
             "department: MAINTENANCE departmentName: \"Maintenance Department\" priorityLevel: CRITICAL "
             "priorityLevelName: \"Critical\" issueDetails: \"Paper jam \\303\\251\" includeDeviceData: true } }"}));

    // Cancelled: nothing is sent, the dialog is closed.
    action("Submit ticket...")->trigger();
    gui->clearCalls();
    gui->finish(IScriptableGui::ServiceDeskTicket, 0);
    EXPECT_EQ(gui->calls(), QStringList({"closeServiceDeskTicketDialog()"}));
    EXPECT_TRUE(exchange().empty());

    // An entry outside its list (or none) is refused with a warning, and the dialog closed.
    const struct
    {
        QStringList departments;
        QStringList priorities;
    } refused[] = {
        {{"A", "B", "C"}, {"Low"}},
        {{"A"}, {"1", "2", "3", "4", "5"}},
        {{}, {"Low"}},
        {{"A"}, {}},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.departments.join(',').toStdString() + " / " + r.priorities.join(',').toStdString());
        action("Submit ticket...")->trigger();
        dialog->setDepartments(r.departments);
        dialog->setCurrentDepartment(r.departments.value(r.departments.size() - 1));
        dialog->setPriorities(r.priorities);
        dialog->setCurrentPriority(r.priorities.value(r.priorities.size() - 1));
        gui->clearCalls();
        testsupport::QtMessageCapture capture;
        gui->finish(IScriptableGui::ServiceDeskTicket, 1);
        // A refused ticket logs a warning, still closes the dialog, and sends nothing.
        EXPECT_TRUE(capture.contains(QtWarningMsg, QStringLiteral("Service-desk ticket not sent")));
        EXPECT_EQ(gui->calls().last(), "closeServiceDeskTicketDialog()");
        EXPECT_TRUE(exchange().empty());
    }
}

TEST_F(ControllerTest, UnenrollIsSentOnlyWhenTheAdministratorPromptIsGranted)
{
    testsupport::FakeAuthorization authorization(1);
    startRunning();
    {
        // The warning about removing the device is logged before the prompt, even when the prompt
        // is refused.
        testsupport::QtMessageCapture capture;
        emit menu->sigUnenroll();
        EXPECT_TRUE(
            capture.contains(QtDebugMsg, QStringLiteral("Your device will be removed from the TAVRIN portal.")));
    }
    // A refused prompt sends nothing.
    EXPECT_TRUE(exchange().empty());
    authorization.setExitCode(0);
    emit menu->sigUnenroll();
    // Once granted, the unenroll command goes to the daemon.
    EXPECT_EQ(texts(exchange()),
        std::vector<std::string>({"type: COMMAND direction: QUERY query { command { command: "
                                  "COMMAND_UNENROLL } }"}));
    // Each unenroll request prompts anew; the grant is not remembered.
    EXPECT_EQ(authorization.calls(), 2);
}

} // namespace

namespace {

// Slots that nothing in the agent connects; reached here by name.
TEST_F(ControllerTest, UnconnectedSlotsDoWhatTheirNamesSay)
{
    // invokeMethod returns false when no invokable of that name exists, so the assertion also
    // checks that the slot is still declared.
    ASSERT_TRUE(QMetaObject::invokeMethod(controller, "onHideRemoteConnectionPopup"));
    ASSERT_TRUE(QMetaObject::invokeMethod(controller, "onCloseApproveRemoteConnectionPopup"));
    // Hiding fetches the session dialog and hides it; closing the approval popup calls the
    // plug-in's close.
    EXPECT_EQ(gui->calls(),
        QStringList({"remoteConnectionDialog()", "RemoteConnection.hide()", "closeApproveRemoteConnectionDialog()"}));

    // The balloon slot takes the wrapper with or without a text; offscreen
    // trays show no balloons, so only the deletion can be seen (leak checks).
    auto* withText = new IpcNotificationQuery();
    withText->payload().set_notification(xanoIpc::NotificationQuery::NOTIFICATION_OK);
    withText->payload().set_text("Updates are installed");
    withText->payload().set_number(2);
    ASSERT_TRUE(QMetaObject::invokeMethod(controller, "onShowBalloon", Q_ARG(IpcNotificationQuery*, withText)));
    auto* withoutText = new IpcNotificationQuery();
    // An empty wrapper with no text is accepted as well.
    ASSERT_TRUE(QMetaObject::invokeMethod(controller, "onShowBalloon", Q_ARG(IpcNotificationQuery*, withoutText)));
}

} // namespace
