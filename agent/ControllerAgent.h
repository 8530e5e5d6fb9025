#pragma once

#include "agent/AgentSettings.h"
#include "agent/GuiPluginLoader.h"
#include "agent/IAboutDialog.h"
#include "agent/IApproveRemoteConnectionDialog.h"
#include "agent/IOptionDialog.h"
#include "agent/IProxyCredentialsDialog.h"
#include "agent/IRemoteConnectionDialog.h"
#include "agent/IServiceDeskTicketDialog.h"

#include <QObject>
#include <QString>

class CommandDirectorAgent;
class IpcAboutBoxInfo;
class IpcAuthQuery;
class IpcClientObserver;
class IpcNotificationQuery;
class IpcRemoteConnectionMessage;
class IpcSettingsResponse;

namespace View {
class MainMenu;
}

// Joins the daemon link to what the user sees: the tray menu, the settings
// mirror and the plug-in's dialogs. It sends nothing itself; every request
// for the daemon is a command handed to the director. A slot that receives
// an incoming wrapper owns it and deletes it on every path.
class ControllerAgent : public QObject
{
    Q_OBJECT

public:
    // The daemon's endpoint. The port can be moved for tests and for a
    // daemon stand-in (kPortVariable, read once at construction).
    static constexpr const char* kDaemonHost = "127.0.0.1";
    static constexpr quint16 kDaemonPort = 20777;
    static constexpr const char* kPortVariable = "AGENT_DAEMON_PORT";
    // Director ticks between two connection attempts.
    static constexpr unsigned kConnectPeriod = 10;
    static constexpr const char* kSettingsValidProperty = "Q_PROPERTY_SETTINGS_VALID";

    struct about_info_struct
    {
        QString serverAddress;
        QString lastCommunicationTime;
    };

    // Loads the GUI plug-in (a missing or wrong one ends the process), becomes
    // a child of `director` and starts trying to connect.
    explicit ControllerAgent(CommandDirectorAgent& director);
    // Hides the tray icon first.
    ~ControllerAgent() override;

    void hideTrayIcon();
    // What the menu's Options entry does.
    void showOptions();
    // Turns the tray-icon setting back on when it is off.
    void restoreIcon();

    // Not called by the agent itself.
    void showAbout();
    void makeMainMenu();
    void stateInitial();
    bool isSettingValid() const;
    void sendSettingRequest();

signals:
    // Never emitted.
    void onAuthRequired();

private slots:
    // The plug-in reaches the dialog-finished slots by their signatures.
    void onConnected();
    void onDisconnected();
    void onSettings(IpcSettingsResponse* pResponse);
    void onSettingsChanged();
    void onMenuAbout();
    void onDialogAboutFinished(IAboutDialog* pDialog, IAboutDialog::TEvent event);
    void onMenuOptions();
    void onDialogOptionsFinished(IOptionDialog* pDialog, IOptionDialog::TEvent event);
    void onMenuUnenroll();
    void onMenuSubmitTicket();
    void onDialogServiceDeskTicketFinished(IServiceDeskTicketDialog* pDialog, IServiceDeskTicketDialog::TEvent event);
    void onAuth(IpcAuthQuery* pQuery);
    void onDialogProxyCredentialsFinished(IProxyCredentialsDialog* pDialog, IProxyCredentialsDialog::TEvent event);
    void onNotificationNetworkError(IpcNotificationQuery* pQuery);
    void onNotificationOk(IpcNotificationQuery* pQuery);
    void onCheckCommands();
    void onAboutBox(IpcAboutBoxInfo* pMessage);
    // Connected to nothing.
    void onShowBalloon(IpcNotificationQuery* pQuery);
    void onRemoteConnection(IpcRemoteConnectionMessage* pMessage);
    void onDialogRemoteConnectionFinished(IRemoteConnectionDialog* pDialog, IRemoteConnectionDialog::TEvent event);
    void onShowRemoteConnectionPopup();
    // Connected to nothing.
    void onHideRemoteConnectionPopup();
    void onCommandCloseApproveRemoteConnectionPopup(
        IApproveRemoteConnectionDialog* pDialog, IApproveRemoteConnectionDialog::TEvent event);
    // Connected to nothing.
    void onCloseApproveRemoteConnectionPopup();

private:
    void initialization();
    void initializationObservers();
    void connectToServer();

    GuiInterface* gui();
    static quint16 daemonPortFromEnvironment();

    CommandDirectorAgent* commandDirector;
    GuiPluginLoader pluginLoader;
    IpcClientObserver* ipcObserver = nullptr;
    View::MainMenu* mainMenu = nullptr;
    AgentSettings agentSettings;
    about_info_struct aboutInfo;
    quint16 daemonPort;
};
