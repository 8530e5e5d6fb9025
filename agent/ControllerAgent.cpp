/*
 * Drives the tray menu and the GUI plug-in's dialogs from the daemon link, turning user actions
 * into commands queued on CommandDirectorAgent. Construction wires the director and menu signals,
 * then the IpcClientObserver signals, then queues a periodic IpcConfigCommand that retries until
 * sigIpcConnected arrives. The first settings response marks settings valid and only then joins
 * AgentSettings::onChanged() to onSettingsChanged(), so later changes, local or from the daemon,
 * are sent back as a full record. Each dialog is filled from the mirror or the incoming message
 * and shown; its finished slot builds any reply and closes it.
 */
#include "agent/ControllerAgent.h"

#include "agent/GuiInterface.h"
#include "agent/MainMenu.h"
#include "agent/MiscUtils.h"
#include "commands/CommandDirectorAgent.h"
#include "commands/IpcAboutBoxInfoCommand.h"
#include "commands/IpcCheckCommandsCommand.h"
#include "commands/IpcConfigCommand.h"
#include "commands/IpcMessageCommand.h"
#include "commands/IpcServiceDeskTicketCommand.h"
#include "commands/IpcSettingsQueryCommand.h"
#include "commands/IpcUnenrollCommand.h"
#include "ipc/IpcAboutBoxInfo.h"
#include "ipc/IpcAuthQuery.h"
#include "ipc/IpcClientObserver.h"
#include "ipc/IpcNotificationQuery.h"
#include "ipc/IpcRemoteConnectionMessage.h"
#include "ipc/IpcServiceDeskTicketMessage.h"
#include "ipc/IpcSettingsResponse.h"
#include "ipc/WireText.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVariant>

using WireText::fromWire;
using WireText::toWire;

namespace {

// The leading 1 is the SLOT() marker. Each string must match a ControllerAgent slot's name and
// parameter types, so renaming a slot or changing its parameters needs the same edit here.
const char* const kAboutFinishedSlot = "1onDialogAboutFinished(IAboutDialog*,IAboutDialog::TEvent)";
const char* const kOptionsFinishedSlot = "1onDialogOptionsFinished(IOptionDialog*,IOptionDialog::TEvent)";
const char* const kProxyCredentialsFinishedSlot
    = "1onDialogProxyCredentialsFinished(IProxyCredentialsDialog*, IProxyCredentialsDialog::TEvent)";
const char* const kTicketFinishedSlot
    = "1onDialogServiceDeskTicketFinished(IServiceDeskTicketDialog*, IServiceDeskTicketDialog::TEvent)";
const char* const kRemoteConnectionFinishedSlot
    = "1onDialogRemoteConnectionFinished(IRemoteConnectionDialog*, IRemoteConnectionDialog::TEvent)";
const char* const kApproveFinishedSlot = "1onCommandCloseApproveRemoteConnectionPopup("
                                         "IApproveRemoteConnectionDialog*, IApproveRemoteConnectionDialog::TEvent)";

constexpr int kTicketSubjectParameter = 100;
constexpr int kTicketDetailsParameter = 5000;
constexpr int kBalloonMs = 10000;
// The ticket dialog's lists; an entry's index + 1 is the value sent.
QStringList departmentTexts()
{
    return {ControllerAgent::tr("Maintenance Department"), ControllerAgent::tr("Support Department")};
}

QStringList priorityTexts()
{
    // Low to Critical sit at indexes 0 to 3 and are sent as 1 to 4.
    return {ControllerAgent::tr("Low"), ControllerAgent::tr("Normal"), ControllerAgent::tr("High"),
        ControllerAgent::tr("Critical")};
}

using RemoteAction = xanoIpc::RemoteConnectionMessage;

} // namespace

ControllerAgent::ControllerAgent(CommandDirectorAgent& director)
    : QObject(nullptr)
    , commandDirector(&director)
    , pluginLoader()
    , agentSettings(nullptr)
    , aboutInfo {QStringLiteral("(n/a)"), QStringLiteral("pending...")}
    , daemonPort(daemonPortFromEnvironment())
{
    // With the director as parent, deleting the director deletes the controller.
    setParent(commandDirector);
    mainMenu = new View::MainMenu(this);
    // The menu starts disconnected; stateInitial() follows once every signal is wired.
    mainMenu->stateDisconnected();
    initialization();
    initializationObservers();
    mainMenu->stateInitial();
    // Queued last, after all slots are connected, so the link's signals find their receivers
    // already in place.
    connectToServer();
}

ControllerAgent::~ControllerAgent()
{
    mainMenu->setTrayIconVisible(false);
}

quint16 ControllerAgent::daemonPortFromEnvironment()
{
    if (!qEnvironmentVariableIsSet(kPortVariable)) {
        return kDaemonPort;
    }
    bool ok = false;
    const uint port = qEnvironmentVariable(kPortVariable).toUInt(&ok, 10);
    // An unset variable gives kDaemonPort, 20777. A set value must parse in base 10 and lie in
    // 1..65535: "8080" gives 8080, while "0", "70000" or "abc" are logged and fall back to 20777.
    if (!ok || port == 0 || port > 0xFFFFu) {
        qDebug("%s is not a port number; the daemon is reached on port %u", kPortVariable, unsigned(kDaemonPort));
        return kDaemonPort;
    }
    qDebug("The daemon is reached on port %u (%s)", port, kPortVariable);
    return static_cast<quint16>(port);
}

GuiInterface* ControllerAgent::gui()
{
    return pluginLoader.gui();
}

void ControllerAgent::initialization()
{
    connect(commandDirector, &CommandDirectorAgent::sigIpcConnected, this, &ControllerAgent::onConnected);
    connect(commandDirector, &CommandDirectorAgent::sigIpcDisconected, this, &ControllerAgent::onDisconnected);
    connect(mainMenu, &View::MainMenu::showAboutDialog, this, &ControllerAgent::onMenuAbout);
    connect(mainMenu, &View::MainMenu::showOptionsDialog, this, &ControllerAgent::onMenuOptions);
    connect(mainMenu, &View::MainMenu::checkCommands, this, &ControllerAgent::onCheckCommands);
    connect(mainMenu, &View::MainMenu::sigUnenroll, this, &ControllerAgent::onMenuUnenroll);
    connect(mainMenu, &View::MainMenu::sigSubmitTicket, this, &ControllerAgent::onMenuSubmitTicket);
    connect(mainMenu, &View::MainMenu::sigShowSessionInfo, this, &ControllerAgent::onShowRemoteConnectionPopup);
}

void ControllerAgent::initializationObservers()
{
    ipcObserver = commandDirector->getIpcMessageObserver();
    // Without an observer no settings response arrives, so after connecting the menu stays in its
    // settings-wait state.
    if (!ipcObserver) {
        qWarning("The command director has no message observer: messages from the daemon go unheard.");
        return;
    }
    connect(ipcObserver, &IpcClientObserver::sigSettings, this, &ControllerAgent::onSettings);
    connect(ipcObserver, &IpcClientObserver::sigAuth, this, &ControllerAgent::onAuth);
    connect(ipcObserver, &IpcClientObserver::sigNotificationOk, this, &ControllerAgent::onNotificationOk);
    connect(ipcObserver, &IpcClientObserver::sigNotificationNetworkError, this,
        &ControllerAgent::onNotificationNetworkError);
    connect(ipcObserver, &IpcClientObserver::sigAboutBox, this, &ControllerAgent::onAboutBox);
    connect(ipcObserver, &IpcClientObserver::sigRemoteConnection, this, &ControllerAgent::onRemoteConnection);
}

void ControllerAgent::connectToServer()
{
    // A fresh command on each call, since onDisconnected() calls this again; onConnected() stops
    // the retries by the same IpcConfigCommand::name().
    auto* command = new IpcConfigCommand();
    command->init();
    command->setConnectHost(QByteArray(kDaemonHost));
    command->setListenPort(daemonPort);
    // Retried every kConnectPeriod director ticks (10) until onConnected() removes it.
    command->makeCommandPeriodic(IpcConfigCommand::name(), kConnectPeriod);
    commandDirector->storeCommand(command);
}

// The link

void ControllerAgent::onConnected()
{
    commandDirector->removePeriodicCommand(IpcConfigCommand::name());
    mainMenu->stateNormal();
    // The valid flag survives a disconnect, so after a reconnect the settings are not asked for
    // again and the mirror keeps its values.
    if (!isSettingValid()) {
        sendSettingRequest();
    }
}

void ControllerAgent::onDisconnected()
{
    connectToServer();
    mainMenu->stateDisconnected();
    // Closing reports no end to the finished slots, so no STOP, ALLOW or DENY reply is queued for
    // these dialogs.
    gui()->closeApproveRemoteConnectionDialog();
    gui()->closeRemoteConnectionDialog();
}

bool ControllerAgent::isSettingValid() const
{
    // A dynamic QObject property: while unset it reads as an invalid QVariant, whose toBool() is
    // false, so it is false until the first settings response.
    return property(kSettingsValidProperty).toBool();
}

void ControllerAgent::sendSettingRequest()
{
    // The menu shows settings-wait until onSettings() calls stateSettingOk().
    mainMenu->stateSettingWait();
    // Without a record of its own the command asks for the settings.
    commandDirector->storeCommand(new IpcSettingsQueryCommand());
}

// Settings

void ControllerAgent::onSettings(IpcSettingsResponse* pResponse)
{
    // Merged unforced. Before the first response nothing is connected to onChanged(); afterwards a
    // response that differs from the mirror triggers onSettingsChanged() and is sent back.
    agentSettings.setup(*pResponse, false);
    delete pResponse;
    if (!isSettingValid()) {
        // Connected only now, so the first response is not echoed back.
        setProperty(kSettingsValidProperty, true);
        // Old-style connect by signature. It runs only while the flag is still false, so the
        // connection is made once.
        connect(&agentSettings, SIGNAL(onChanged()), this, SLOT(onSettingsChanged()));
        // Applied here directly because this first merge's onChanged() reached no slot.
        mainMenu->setTrayIconVisible(agentSettings.isShowTrayIcon());
        mainMenu->setItemSubmitTicketVisible(agentSettings.isEnableServiceDesk());
    }
    mainMenu->stateSettingOk();
}

void ControllerAgent::onSettingsChanged()
{
    // Sends the whole mirror, not just the changed field, as a settings query that carries a
    // record.
    auto* settings = new IpcSettingsResponse();
    agentSettings.initIpcSettingMessage(*settings);
    auto* command = new IpcSettingsQueryCommand();
    command->setMessage(settings);
    commandDirector->storeCommand(command);
    // Reapplies tray and service-desk visibility, so an icon hidden by hideTrayIcon() comes back
    // on the next settings change if the setting is on.
    mainMenu->setTrayIconVisible(agentSettings.isShowTrayIcon());
    mainMenu->setItemSubmitTicketVisible(agentSettings.isEnableServiceDesk());
}

// Proxy credentials

void ControllerAgent::onAuth(IpcAuthQuery* pQuery)
{
    const xanoIpc::AuthQuery& query = pQuery->payload();
    // Only proxy authorization requests for the console user are answered; any other query is just
    // deleted.
    if (query.authtype() == xanoIpc::AuthQuery::AUTH_PROXY && MiscUtils::isConsoleUser()) {
        IProxyCredentialsDialog* dialog = gui()->proxyCredentialsDialog();
        if (!dialog) {
            // With no dialog the request is answered at once as a cancel, which keeps the proxy on
            // without authorization.
            onDialogProxyCredentialsFinished(nullptr, IProxyCredentialsDialog::TEvent(0));
        } else {
            gui()->connectProxyCredentialsDialog(this, kProxyCredentialsFinishedSlot);
            // "host:port"; anything after a second colon is ignored.
            const QStringList parts = fromWire(query.realm()).split(QLatin1Char(':'), Qt::KeepEmptyParts);
            // A realm "proxy.local:3128" gives host proxy.local and port 3128. A realm without a
            // colon, or with a non-numeric or over-65535 port, gives port 0.
            dialog->setHost(parts.value(0));
            quint16 port = 0;
            if (parts.size() >= 2) {
                bool ok = false;
                port = parts.at(1).toUShort(&ok, 10);
                if (!ok) {
                    port = 0;
                }
            }
            dialog->setPort(port);
            // Prefilled from the mirror so the user can keep the stored credentials.
            dialog->setUser(agentSettings.getProxyUser());
            dialog->setPassword(agentSettings.getProxyPassword());
            dialog->show();
        }
    }
    delete pQuery;
}

void ControllerAgent::onDialogProxyCredentialsFinished(
    IProxyCredentialsDialog* pDialog, IProxyCredentialsDialog::TEvent event)
{
    // A partial record merged into the mirror; once settings are valid, the resulting onChanged()
    // sends the full mirror to the daemon.
    IpcSettingsResponse response;
    xanoIpc::IpcSettingsMessage* record = response.getSettingsMessage();
    // Any event other than 0 counts as accepted when a dialog is given; a null dialog, as onAuth()
    // passes, always takes the cancel path.
    if (event != 0 && pDialog) {
        record->set_isuseproxy(true);
        response.setProxyHost(toWire(pDialog->host()));
        record->set_proxyport(pDialog->port());
        record->set_isuseproxyauthorization(true);
        response.setProxyUser(toWire(pDialog->user()));
        response.setProxyPassword(toWire(pDialog->password()));
    } else {
        // Cancelled: the proxy stays on without authorization; user and
        // password are left out, so the mirror keeps them.
        record->set_isuseproxy(true);
        // Host and port are resent as stored, so only the authorization flag can change; the
        // forced setup still notifies.
        response.setProxyHost(toWire(agentSettings.getProxyHost()));
        record->set_proxyport(agentSettings.getProxyPort());
        record->set_isuseproxyauthorization(false);
    }
    // Forced: the daemon hears the answer even when nothing changed.
    agentSettings.setup(response, true);
    gui()->closeProxyCredentialsDialog();
}

// Notifications

void ControllerAgent::onNotificationNetworkError(IpcNotificationQuery* pQuery)
{
    // Only the menu state changes; the notification's content is not read.
    mainMenu->stateNetworkError();
    delete pQuery;
}

void ControllerAgent::onNotificationOk(IpcNotificationQuery* pQuery)
{
    mainMenu->stateNormal();
    delete pQuery;
}

void ControllerAgent::onShowBalloon(IpcNotificationQuery* pQuery)
{
    const xanoIpc::NotificationQuery& notification = pQuery->payload();
    // A notification without text shows nothing. Its number picks the icon and defaults to 1; the
    // balloon gets kBalloonMs, 10000 ms.
    if (notification.has_text()) {
        const int icon = notification.has_number() ? notification.number() : 1;
        mainMenu->showBalloonNotification(
            fromWire(pQuery->getHeader()), fromWire(notification.text()), icon, kBalloonMs);
    }
    delete pQuery;
}

// About

void ControllerAgent::showAbout()
{
    onMenuAbout();
}

void ControllerAgent::onMenuAbout()
{
    IAboutDialog* dialog = gui()->aboutDialog();
    // Connecting again on each opening adds no duplicate connection, so every finish reaches
    // onDialogAboutFinished() once.
    gui()->connectAboutDialog(this, kAboutFinishedSlot);
    dialog->setVersion(QCoreApplication::applicationVersion());
    // Until the first about-box answer these show "(n/a)" and "pending...".
    dialog->setServer(aboutInfo.serverAddress);
    dialog->setLastCommunicationTime(aboutInfo.lastCommunicationTime);
    dialog->show();
    // Shows the cached values at once; the daemon's answer refreshes them.
    commandDirector->storeCommand(new IpcAboutBoxInfoCommand());
}

void ControllerAgent::onAboutBox(IpcAboutBoxInfo* pMessage)
{
    // Updates the cache and the dialog the plug-in keeps, whether or not it is still showing.
    IAboutDialog* dialog = gui()->aboutDialog();
    aboutInfo.lastCommunicationTime = fromWire(pMessage->payload().lastcommunicationtime());
    aboutInfo.serverAddress = fromWire(pMessage->payload().qozserver());
    dialog->setServer(aboutInfo.serverAddress);
    dialog->setLastCommunicationTime(aboutInfo.lastCommunicationTime);
    delete pMessage;
}

void ControllerAgent::onDialogAboutFinished(IAboutDialog* pDialog, IAboutDialog::TEvent event)
{
    Q_UNUSED(pDialog);
    // StayOpen keeps the dialog up; every other event closes it.
    if (event != IAboutDialog::StayOpen) {
        gui()->closeAboutDialog();
    }
}

// Options

void ControllerAgent::showOptions()
{
    onMenuOptions();
}

void ControllerAgent::onMenuOptions()
{
    const QString prompt = QStringLiteral("VORNMARK TAVRIN Agent ") + tr("Options dialog is opening.");
    // The dialog opens only for the console user after the authorization prompt is granted;
    // otherwise nothing is shown.
    if (!MiscUtils::isConsoleUser() || !MiscUtils::requestAuthorization(prompt)) {
        return;
    }
    IOptionDialog* dialog = gui()->optionDialog();
    gui()->connectOptionDialog(this, kOptionsFinishedSlot);
    // The service-desk flag is neither shown nor read back, so it keeps its value through the
    // dialog.
    dialog->setShowTrayIcon(agentSettings.isShowTrayIcon());
    dialog->setFollowLoginSwitch(agentSettings.isFollowLoginSwitch());
    dialog->setUseProxy(agentSettings.isUseProxy());
    dialog->setProxyHost(agentSettings.getProxyHost());
    dialog->setProxyPort(agentSettings.getProxyPort());
    dialog->setUseProxyAuthorization(agentSettings.isUseProxyAuthorization());
    dialog->setProxyUser(agentSettings.getProxyUser());
    dialog->setProxyPassword(agentSettings.getProxyPassword());
    dialog->show();
}

void ControllerAgent::onDialogOptionsFinished(IOptionDialog* pDialog, IOptionDialog::TEvent event)
{
    // Any event other than 0 applies when a dialog is given. The record has no service-desk field,
    // so setup() keeps the mirror's value.
    if (event != 0 && pDialog) {
        IpcSettingsResponse response;
        xanoIpc::IpcSettingsMessage* record = response.getSettingsMessage();
        record->set_isshowtrayicon(pDialog->showTrayIcon());
        record->set_isfollowloginswitch(pDialog->followLoginSwitch());
        record->set_isuseproxy(pDialog->useProxy());
        response.setProxyHost(toWire(pDialog->proxyHost()));
        record->set_proxyport(pDialog->proxyPort());
        record->set_isuseproxyauthorization(pDialog->useProxyAuthorization());
        response.setProxyUser(toWire(pDialog->proxyUser()));
        response.setProxyPassword(toWire(pDialog->proxyPassword()));
        // Unforced, so if the user changed nothing, nothing is sent to the daemon.
        agentSettings.setup(response, false);
    }
    gui()->closeOptionDialog();
}

// Shell operations

void ControllerAgent::hideTrayIcon()
{
    // Hides only the icon; the setting itself is unchanged.
    mainMenu->setTrayIconVisible(false);
    qDebug("Tray icon hidden.");
}

void ControllerAgent::restoreIcon()
{
    if (!agentSettings.isShowTrayIcon()) {
        // Goes through the setter, so once settings are valid the change reaches
        // onSettingsChanged(), which shows the icon and sends the settings.
        agentSettings.setShowTrayIcon(true);
    }
}

void ControllerAgent::onCheckCommands()
{
    commandDirector->storeCommand(new IpcCheckCommandsCommand());
}

void ControllerAgent::makeMainMenu()
{
    mainMenu = new View::MainMenu(this);
    mainMenu->stateDisconnected();
}

void ControllerAgent::stateInitial()
{
    mainMenu->stateInitial();
}

// Remote sessions

void ControllerAgent::onRemoteConnection(IpcRemoteConnectionMessage* pMessage)
{
    const xanoIpc::RemoteConnectionMessage& message = pMessage->payload();
    if (message.action() == RemoteAction::START) {
        // A START with showremoteconnection false shows nothing and leaves the session-info entry
        // as it was.
        if (message.showremoteconnection()) {
            IRemoteConnectionDialog* dialog = gui()->remoteConnectionDialog();
            gui()->connectRemoteConnectionDialog(this, kRemoteConnectionFinishedSlot);
            // The session-info entry reopens this dialog through onShowRemoteConnectionPopup().
            mainMenu->setVisibleItemSessionInfo(true);
            dialog->setUserName(fromWire(message.username()));
            dialog->setStartTime(message.starttime());
            dialog->setShowEndSessionButton(message.showendsessionbutton());
            dialog->show();
        }
    } else if (message.action() == RemoteAction::STOP) {
        // Closing reports no end, so no STOP is sent back for a session the daemon already
        // stopped.
        gui()->closeRemoteConnectionDialog();
        gui()->closeApproveRemoteConnectionDialog();
        mainMenu->setVisibleItemSessionInfo(false);
    } else if (message.action() == RemoteAction::APPROVE) {
        IApproveRemoteConnectionDialog* dialog = gui()->approveRemoteConnectionDialog();
        gui()->connectApproveRemoteConnectionDialog(this, kApproveFinishedSlot);
        // Every request goes to the user; the policy only says what silence means.
        dialog->setDenyOnTimeout(message.policy() != RemoteAction::ASK_THEN_ALLOW);
        // Example: with policy ASK_THEN_ALLOW a timeout allows; with any other policy it denies.
        dialog->setTimeout(static_cast<qint64>(message.timeout()));
        dialog->setUserName(fromWire(message.username()));
        const QString text = fromWire(message.message());
        // An empty text leaves the dialog's earlier message in place, because the plug-in keeps
        // what was last set.
        if (!text.isEmpty()) {
            dialog->setMessage(text);
        }
        // The jid and token are read back from the dialog and returned in the ALLOW or DENY reply.
        dialog->setJid(fromWire(message.jid()));
        dialog->setToken(fromWire(message.token()));
        dialog->show();
    }
    delete pMessage;
}

void ControllerAgent::onDialogRemoteConnectionFinished(
    IRemoteConnectionDialog* pDialog, IRemoteConnectionDialog::TEvent event)
{
    // Only EndSession sends STOP, with the session's user name; any other end just closes.
    if (event == IRemoteConnectionDialog::EndSession && pDialog) {
        auto* message = new IpcRemoteConnectionMessage();
        message->setUsername(pDialog->userName());
        message->payload().set_action(RemoteAction::STOP);
        commandDirector->storeCommand(new IpcMessageCommand(message));
    }
    // The menu entry stays until the daemon's STOP.
    gui()->closeRemoteConnectionDialog();
}

void ControllerAgent::onShowRemoteConnectionPopup()
{
    // Shows what the last START put into it.
    gui()->remoteConnectionDialog()->show();
}

void ControllerAgent::onHideRemoteConnectionPopup()
{
    gui()->remoteConnectionDialog()->hide();
}

void ControllerAgent::onCommandCloseApproveRemoteConnectionPopup(
    IApproveRemoteConnectionDialog* pDialog, IApproveRemoteConnectionDialog::TEvent event)
{
    // DENY with USER_CHOICE is the starting point each case adjusts: Allow gives
    // ALLOW/USER_CHOICE, TimeoutDeny gives DENY/TIMEOUT, TimeoutAllow gives ALLOW/TIMEOUT.
    RemoteAction::Action action = RemoteAction::DENY;
    RemoteAction::Reason reason = RemoteAction::USER_CHOICE;
    bool answer = true;
    switch (event) {
    case IApproveRemoteConnectionDialog::Deny:
        break;
    case IApproveRemoteConnectionDialog::Allow:
        action = RemoteAction::ALLOW;
        break;
    case IApproveRemoteConnectionDialog::TimeoutDeny:
        reason = RemoteAction::TIMEOUT;
        break;
    case IApproveRemoteConnectionDialog::TimeoutAllow:
        action = RemoteAction::ALLOW;
        reason = RemoteAction::TIMEOUT;
        break;
    default:
        // No decision: the daemon hears nothing.
        answer = false;
        break;
    }
    if (answer && pDialog) {
        auto* message = new IpcRemoteConnectionMessage();
        message->payload().set_action(action);
        message->payload().set_reason(reason);
        message->setUsername(pDialog->userName());
        message->payload().set_jid(toWire(pDialog->jid()));
        message->payload().set_token(toWire(pDialog->token()));
        commandDirector->storeCommand(new IpcMessageCommand(message));
    }
    // Closed on every path, including events that send nothing.
    gui()->closeApproveRemoteConnectionDialog();
}

void ControllerAgent::onCloseApproveRemoteConnectionPopup()
{
    gui()->closeApproveRemoteConnectionDialog();
}

// Service-desk ticket and unenroll

void ControllerAgent::onMenuSubmitTicket()
{
    IServiceDeskTicketDialog* dialog = gui()->serviceDeskTicketDialog();
    gui()->connectServiceDeskTicketDialog(this, kTicketFinishedSlot);
    dialog->setDepartments(departmentTexts());
    dialog->setPriorities(priorityTexts());
    dialog->setFirstIntParameter(kTicketSubjectParameter);
    dialog->setSecondIntParameter(kTicketDetailsParameter);
    // The defaults select index 1 in both lists, which is sent as department 2 and priority 2.
    dialog->setCurrentDepartment(tr("Support Department"));
    dialog->setCurrentPriority(tr("Normal"));
    dialog->show();
}

void ControllerAgent::onDialogServiceDeskTicketFinished(
    IServiceDeskTicketDialog* pDialog, IServiceDeskTicketDialog::TEvent event)
{
    // Only Send with a dialog builds a ticket; every end closes the dialog.
    if (event == IServiceDeskTicketDialog::Send && pDialog) {
        const QString subject = pDialog->subject();
        // Each choice is sent both as its index and as its name.
        const int departmentIndex = pDialog->departmentIndex();
        const QString departmentName = pDialog->departmentName();
        const int priorityIndex = pDialog->priorityIndex();
        const QString priorityName = pDialog->priorityName();
        const QString issueDetails = pDialog->issueDetails();
        const bool includeDeviceData = pDialog->includeDeviceData();

        // The message takes only the listed values (index + 1); a ticket without one is not sent.
        if (departmentIndex < 0 || departmentIndex >= departmentTexts().size() || priorityIndex < 0
            || priorityIndex >= priorityTexts().size()) {
            qWarning("Service-desk ticket not sent: department index %d or priority index %d is not in its list",
                departmentIndex, priorityIndex);
        } else {
            auto* message = new IpcServiceDeskTicketMessage();
            xanoIpc::ServiceDeskTicket& ticket = message->payload();
            ticket.set_subject(toWire(subject));
            // Indexes shift by one: Support Department at index 1 is sent as department 2, and
            // Critical at index 3 as priority 4. An index of -1 was already rejected above.
            ticket.set_department(static_cast<xanoIpc::ServiceDeskTicket::Department>(departmentIndex + 1));
            ticket.set_departmentname(toWire(departmentName));
            ticket.set_prioritylevel(static_cast<xanoIpc::ServiceDeskTicket::Priority>(priorityIndex + 1));
            ticket.set_prioritylevelname(toWire(priorityName));
            ticket.set_issuedetails(toWire(issueDetails));
            ticket.set_includedevicedata(includeDeviceData);
            commandDirector->storeCommand(new IpcServiceDeskTicketCommand(message));
        }
    }
    gui()->closeServiceDeskTicketDialog();
}

void ControllerAgent::onMenuUnenroll()
{
    const QString prompt = tr("Your device will be removed from the TAVRIN portal.");
    // Queued only for the console user after the authorization prompt is granted; otherwise
    // nothing happens.
    if (MiscUtils::isConsoleUser() && MiscUtils::requestAuthorization(prompt)) {
        commandDirector->storeCommand(new IpcUnenrollCommand());
    }
}
