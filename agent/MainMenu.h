/*
 * Declares the tray status menu: the agent drives it through the state methods and setters, and
 * listens to its signals for the user's choices. An icon_type picks a static icon or an animation.
 * currentIconType remembers the last real type, so hiding the tray icon and showing it again
 * restores that type.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QTimer;

namespace View {

// The status icon in the menu bar with its context menu. Every entry only
// emits a signal, except Quit, which ends the event loop itself.
class MainMenu : public QObject
{
    Q_OBJECT

public:
    // ICON_NONE hides the icon and is never stored as the current type; each of the other values
    // picks a static icon or an animation.
    enum icon_type {
        ICON_NONE = 0,
        ICON_NORMAL = 1,
        ICON_DOWNLOADING = 2,
        ICON_INSTALLING = 3,
        ICON_NETWORK_ERROR = 4,
        ICON_NOT_CONNECTED = 5,
    };

    explicit MainMenu(QObject* parent);
    ~MainMenu() override;

    void stateInitial();
    void stateNormal();
    void stateDisconnected();
    void stateNetworkError();
    void stateSettingWait();
    void stateSettingOk();
    void stateInstalling();
    void stateDownloading();

    void setTrayIconVisible(bool visible);
    void setItemSubmitTicketVisible(bool visible);
    void setVisibleItemSessionInfo(bool visible);
    void setEnableItemOptions(bool enable);
    void setEnableItemSubmitTicket(bool enable);
    // icon: 0 none, 1 information, 2 warning, 3 critical; others show as 1.
    void showBalloonNotification(const QString& sTitle, const QString& sText, int icon, int msecs);

signals:
    void showAboutDialog();
    void showOptionsDialog();
    void doLogout();
    // Emitted on a double click on the tray icon; stateNormal routes it to the web console action,
    // and stateInitial removes that route.
    void _sigDoubleClick();
    void sigShowSessionInfo();
    void sigWebConsole();
    void sigUnenroll();
    void sigSubmitTicket();
    // Emitted on a double click while the static normal icon shows.
    void checkCommands();

public slots:
    void setTrayIcon(View::MainMenu::icon_type type);
    void setTitle(const QString& sTitle);

private slots:
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void showDefaultIcon();
    void showDownloadIcon();
    void showInstallIcon();
    void showNetworkErrorIcon();
    void refreshIcon();

private:
    void createActions();
    void createTrayIcon();
    // Leaves the animation timer stopped and unconnected to us.
    void stopAnimation();
    void startAnimation(const char* frameSlot);
    void showIcon(const QString& path);

    QAction* aboutAction = nullptr;
    QAction* optionsAction = nullptr;
    QAction* webConsoleAction = nullptr;
    QAction* unenrollAction = nullptr;
    QAction* submitTicketAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* sessionInfoAction = nullptr;
    QSystemTrayIcon* trayIcon = nullptr;
    QMenu* trayMenu = nullptr;
    QTimer* animationTimer = nullptr;
    // The path of the icon now shown; the animation frames step forward by comparing against it.
    QString iconPath;
    // When false, setTrayIcon hides the icon whatever type is asked for.
    bool trayIconVisible = true;
    bool submitTicketVisible = false;
    // The last type other than ICON_NONE, re-applied by setTrayIconVisible.
    icon_type currentIconType = ICON_NORMAL;
};

} // namespace View
