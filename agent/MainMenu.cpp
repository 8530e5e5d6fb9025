/*
 * Builds the tray icon and its context menu and moves them between connection and update states.
 * Most state methods set which actions show or are enabled, then call setTrayIcon. setTrayIcon
 * either shows a fixed icon or starts a 500 ms timer, and the timer's slot picks the next frame
 * from the icon path now shown. Double clicks leave through _sigDoubleClick, which only
 * stateNormal wires to the web console action.
 */
#include "agent/MainMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QTimer>

namespace View {

namespace {

const char* const kNormalIcon = ":/images/icons_16x16/normal_16.png";
const char* const kOfflineIcon = ":/images/icons_16x16/offline_16.png";
const char* const kUpdate1Icon = ":/images/icons_16x16/update1_16.png";
const char* const kUpdate2Icon = ":/images/icons_16x16/update2_16.png";
const char* const kUpdate3Icon = ":/images/icons_16x16/update3_16.png";
const char* const kInstall1Icon = ":/images/icons_16x16/install1_16.png";
const char* const kInstall2Icon = ":/images/icons_16x16/install2_16.png";

// At 500 ms a frame, the three download frames repeat every 1.5 s and the two install frames every
// second.
constexpr int kFrameIntervalMs = 500;

} // namespace

MainMenu::MainMenu(QObject* parent)
    : QObject(parent)
{
    // The timer must exist before stateInitial runs, because setTrayIcon stops or starts it.
    animationTimer = new QTimer(this);
    createActions();
    createTrayIcon();
    stateInitial();
}

MainMenu::~MainMenu()
{
    // The menu has no parent. Let the icon go first, as it still points at
    // the menu, then the menu, so no instance leaves one behind.
    delete trayIcon;
    trayIcon = nullptr;
    delete trayMenu;
}

void MainMenu::createActions()
{
    aboutAction = new QAction(tr("&About"), this);
    connect(aboutAction, SIGNAL(triggered()), this, SIGNAL(showAboutDialog()));

    optionsAction = new QAction(tr("&Options..."), this);
    connect(optionsAction, SIGNAL(triggered()), this, SIGNAL(showOptionsDialog()));

    webConsoleAction = new QAction(tr("Open TAVRIN portal"), this);
    QFont bold = webConsoleAction->font();
    bold.setWeight(QFont::Bold);
    webConsoleAction->setFont(bold);
    connect(webConsoleAction, SIGNAL(triggered()), this, SIGNAL(sigWebConsole()));

    unenrollAction = new QAction(tr("&Request unenroll..."), this);
    connect(unenrollAction, SIGNAL(triggered()), this, SIGNAL(sigUnenroll()));
    unenrollAction->setVisible(false);

    submitTicketAction = new QAction(tr("Submit ticket..."), this);
    connect(submitTicketAction, SIGNAL(triggered()), this, SIGNAL(sigSubmitTicket()));

    sessionInfoAction = new QAction(tr("Show session info"), this);
    connect(sessionInfoAction, &QAction::triggered, this, &MainMenu::sigShowSessionInfo);
    sessionInfoAction->setVisible(false);

    quitAction = new QAction(tr("Quit"), this);
    // Quit is handled here rather than re-emitted: exit(0) makes the running event loop return 0.
    // The action itself is the context object, so the connection ends with it.
    connect(
        quitAction, &QAction::triggered, quitAction, [] { QCoreApplication::exit(0); }, Qt::DirectConnection);
}

void MainMenu::createTrayIcon()
{
    // Created without a parent, because a QMenu takes a QWidget parent and this is a QObject; the
    // destructor deletes it.
    trayMenu = new QMenu();
    trayMenu->addAction(webConsoleAction);
    trayMenu->addAction(submitTicketAction);
    trayMenu->addSeparator();
    trayMenu->addAction(optionsAction);
    trayMenu->addAction(aboutAction);
    trayMenu->addSeparator();
    trayMenu->addAction(sessionInfoAction);
    trayMenu->addAction(quitAction);

    trayIcon = new QSystemTrayIcon(this);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainMenu::iconActivated);
    // A category hint for the desktop's tray; Qt's own tray code may ignore it.
    const QByteArray category = qgetenv("SNI_CATEGORY");
    if (!category.isEmpty()) {
        trayIcon->setProperty("_qt_sni_category", QString::fromLocal8Bit(category));
    }
    trayIcon->setContextMenu(trayMenu);
}

void MainMenu::stateInitial()
{
    optionsAction->setVisible(true);
    submitTicketAction->setVisible(false);
    trayMenu->setDefaultAction(webConsoleAction);
    // The not-connected type shows the same offline icon as a network error.
    setTrayIcon(ICON_NOT_CONNECTED);
    trayIcon->setToolTip(tr("Connecting to server..."));
    // Removes every receiver of the double-click signal, so double clicks do nothing until
    // stateNormal connects it again.
    disconnect(this, SIGNAL(_sigDoubleClick()), nullptr, nullptr);
}

void MainMenu::stateNormal()
{
    optionsAction->setVisible(true);
    submitTicketAction->setVisible(submitTicketVisible);
    trayMenu->setDefaultAction(webConsoleAction);
    setTrayIcon(ICON_NORMAL);
    submitTicketAction->setEnabled(true);
    // Disconnecting first, then connecting with UniqueConnection, leaves exactly one route from a
    // double click to the web console action.
    disconnect(this, SIGNAL(_sigDoubleClick()), nullptr, nullptr);
    connect(this, SIGNAL(_sigDoubleClick()), webConsoleAction, SIGNAL(triggered()), Qt::UniqueConnection);
}

void MainMenu::stateDisconnected()
{
    setTrayIcon(ICON_NETWORK_ERROR);
    // This differs from stateNetworkError by also disabling ticket submission.
    submitTicketAction->setEnabled(false);
    webConsoleAction->setVisible(false);
    trayIcon->setToolTip(tr("Connecting to server..."));
}

void MainMenu::stateNetworkError()
{
    setTrayIcon(ICON_NETWORK_ERROR);
    webConsoleAction->setVisible(false);
    trayIcon->setToolTip(tr("Network error"));
}

void MainMenu::stateSettingWait()
{
    optionsAction->setEnabled(false);
}

void MainMenu::stateSettingOk()
{
    optionsAction->setEnabled(true);
}

void MainMenu::stateInstalling()
{
    setTrayIcon(ICON_INSTALLING);
    trayIcon->setToolTip(tr("Installing updates..."));
}

void MainMenu::stateDownloading()
{
    // A running download animation keeps its rhythm.
    if (currentIconType == ICON_DOWNLOADING) {
        return;
    }
    setTrayIcon(ICON_DOWNLOADING);
    trayIcon->setToolTip(tr("Downloading updates..."));
}

void MainMenu::setTrayIconVisible(bool visible)
{
    // Re-applies the remembered type, so turning visibility back on restores, for example, the
    // download animation.
    trayIconVisible = visible;
    setTrayIcon(currentIconType);
}

void MainMenu::setItemSubmitTicketVisible(bool visible)
{
    // Kept so that stateNormal can restore the entry after stateInitial has hidden it.
    submitTicketVisible = visible;
    submitTicketAction->setVisible(visible);
}

void MainMenu::setVisibleItemSessionInfo(bool visible)
{
    sessionInfoAction->setVisible(visible);
}

void MainMenu::setEnableItemOptions(bool enable)
{
    optionsAction->setEnabled(enable);
}

void MainMenu::setEnableItemSubmitTicket(bool enable)
{
    submitTicketAction->setEnabled(enable);
}

void MainMenu::showBalloonNotification(const QString& sTitle, const QString& sText, int icon, int msecs)
{
    // Without platform support for tray messages, the call does nothing.
    if (!QSystemTrayIcon::supportsMessages()) {
        return;
    }
    QSystemTrayIcon::MessageIcon shown = QSystemTrayIcon::Information;
    // The enum is cast only from values that name a MessageIcon, so no out-of-range value reaches
    // showMessage.
    switch (icon) {
    case QSystemTrayIcon::NoIcon:
    case QSystemTrayIcon::Information:
    case QSystemTrayIcon::Warning:
    case QSystemTrayIcon::Critical:
        shown = static_cast<QSystemTrayIcon::MessageIcon>(icon);
        break;
    default:
        break;
    }
    trayIcon->showMessage(sTitle, sText, shown, msecs);
}

void MainMenu::setTrayIcon(View::MainMenu::icon_type type)
{
    // ICON_NONE is never stored, so a later setTrayIconVisible(true) brings back the last real
    // type.
    if (type != ICON_NONE) {
        currentIconType = type;
    }
    // While the icon is hidden the switch runs as ICON_NONE, yet currentIconType still records the
    // request. For example, type 2 with trayIconVisible false stops the timer and hides the icon.
    const int shown = trayIconVisible ? static_cast<int>(type) : static_cast<int>(ICON_NONE);
    switch (shown) {
    case ICON_NONE:
        stopAnimation();
        trayIcon->hide();
        break;
    case ICON_DOWNLOADING:
        startAnimation(SLOT(showDownloadIcon()));
        break;
    case ICON_INSTALLING:
        startAnimation(SLOT(showInstallIcon()));
        break;
    case ICON_NETWORK_ERROR:
    case ICON_NOT_CONNECTED:
        stopAnimation();
        showNetworkErrorIcon();
        break;
    case ICON_NORMAL:
    default:
        stopAnimation();
        // The normal type resets the tooltip, replacing any text set by setTitle.
        trayIcon->setToolTip(tr("VORNMARK Client - Communication"));
        showDefaultIcon();
        break;
    }
}

void MainMenu::setTitle(const QString& sTitle)
{
    trayMenu->setTitle(sTitle);
    // The tooltip keeps this title until setTrayIcon shows the normal type again.
    trayIcon->setToolTip(sTitle);
}

void MainMenu::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick) {
        return;
    }
    emit _sigDoubleClick();
    // checkCommands fires only while the static normal icon is up, not during an animation or
    // while the offline icon shows.
    if (!iconPath.isEmpty() && iconPath == QLatin1String(kNormalIcon)) {
        emit checkCommands();
    }
}

void MainMenu::showDefaultIcon()
{
    showIcon(QString::fromLatin1(kNormalIcon));
}

void MainMenu::showDownloadIcon()
{
    // The next frame follows from the icon now shown: frame 1 goes to 2, frame 2 goes to 3, and
    // anything else, frame 3 included, goes back to 1.
    if (iconPath == QLatin1String(kUpdate1Icon)) {
        showIcon(QString::fromLatin1(kUpdate2Icon));
    } else if (iconPath == QLatin1String(kUpdate2Icon)) {
        showIcon(QString::fromLatin1(kUpdate3Icon));
    } else {
        showIcon(QString::fromLatin1(kUpdate1Icon));
    }
}

void MainMenu::showInstallIcon()
{
    // Alternates between the two install frames; any other icon starts again at frame 1.
    if (iconPath == QLatin1String(kInstall1Icon)) {
        showIcon(QString::fromLatin1(kInstall2Icon));
    } else {
        showIcon(QString::fromLatin1(kInstall1Icon));
    }
}

void MainMenu::showNetworkErrorIcon()
{
    showIcon(QString::fromLatin1(kOfflineIcon));
}

void MainMenu::refreshIcon()
{
    showIcon(iconPath);
}

void MainMenu::stopAnimation()
{
    animationTimer->stop();
    // Drops every timer connection to this object, so a later startAnimation cannot run two frame
    // slots.
    disconnect(animationTimer, nullptr, this, nullptr);
}

void MainMenu::startAnimation(const char* frameSlot)
{
    // Removing the old frame slot first means that a switch from the download to the install
    // animation runs only the new slot.
    disconnect(animationTimer, nullptr, this, nullptr);
    // The first frame shows one interval later; until then the icon stays.
    animationTimer->start(kFrameIntervalMs);
    connect(animationTimer, SIGNAL(timeout()), this, frameSlot, Qt::UniqueConnection);
}

void MainMenu::showIcon(const QString& path)
{
    // The path is stored first because the frame stepping and the double-click check compare
    // against it.
    iconPath = path;
    trayIcon->setIcon(QIcon(iconPath));
    // Showing any icon also makes the tray icon visible again, undoing the hide done for
    // ICON_NONE.
    trayIcon->setVisible(true);
}

} // namespace View
