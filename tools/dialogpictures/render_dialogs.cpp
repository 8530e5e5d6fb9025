// Renders each dialog of the bundle's GUI plug-in, loaded as the agent loads
// it and filled with sample data, to PNG files, so that anyone can look at
// them without a desktop. Exits with 1 when a picture cannot be written or a
// text does not fit its widget, with 2 for bad arguments.

#include "agent/GuiInterface.h"
#include "agent/GuiPluginLoader.h"
#include "agent/IAboutDialog.h"
#include "agent/IApproveRemoteConnectionDialog.h"
#include "agent/IOptionDialog.h"
#include "agent/IProxyCredentialsDialog.h"
#include "agent/IRemoteConnectionDialog.h"
#include "agent/IServiceDeskTicketDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTextStream>

#include <cstdio>

namespace {

// Every diagnostic goes through this one function-local stream on standard error, created on first
// use and shared by fits(), render() and main().
QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// A label or button narrower or lower than it needs clips its text.
bool fits(const QWidget* dialog)
{
    // Starts true and only ever turns false, so every clipped widget is reported, not just the
    // first.
    bool ok = true;
    const QList<QWidget*> widgets = dialog->findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        // Hidden widgets and anything that is neither a label nor a button are skipped.
        if (!widget->isVisible()
            || (!qobject_cast<const QLabel*>(widget) && !qobject_cast<const QAbstractButton*>(widget))) {
            continue;
        }
        const auto* label = qobject_cast<const QLabel*>(widget);
        // A word-wrapped label can grow lower instead of wider, so it needs no width and only the
        // height it wants at its present width; every other widget is measured against its minimum
        // size hint in both directions. Example: a button whose hint is 96 by 24 is reported once
        // it is 80 wide.
        const QSize needed = label != nullptr && label->wordWrap() ? QSize(0, label->heightForWidth(label->width()))
                                                                   : widget->minimumSizeHint();
        if (widget->width() < needed.width() || widget->height() < needed.height()) {
            err() << dialog->objectName() << ": " << widget->metaObject()->className() << " '" << widget->objectName()
                  << "' is clipped\n";
            ok = false;
        }
    }
    return ok;
}

bool render(QDialog* dialog, const QDir& folder, const QString& name)
{
    // Handles the events queued by show() before adjusting the size, and again after, so pending
    // layout and resize work is done before the grab.
    QApplication::processEvents();
    dialog->adjustSize();
    QApplication::processEvents();
    // grab() paints the widget into a pixmap, which also works on the offscreen platform.
    const QPixmap picture = dialog->grab();
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    // A null picture or a failed save ends here with false; the clipping check below runs only for
    // a written picture.
    if (picture.isNull() || !picture.save(path)) {
        err() << "cannot write " << path << "\n";
        return false;
    }
    const bool ok = fits(dialog);
    // Each written picture's path goes to standard output, one per line, so a caller can collect
    // the files.
    QTextStream(stdout) << path << "\n";
    dialog->hide();
    return ok;
}

bool renderAll(const QDir& folder)
{
    // Hands the plug-in the desktop's scale, as in the agent.
    GuiPluginLoader loader(QStringLiteral(AGENT_GUI_PLUGIN_DIR));
    // Each dialog below is fetched from the plug-in, filled through its interface setters, shown
    // and then rendered.
    GuiInterface& plugin = *loader.gui();
    // Combined with &= after each dialog, so one failure still lets the rest be rendered while the
    // overall result turns false.
    bool ok = true;

    IAboutDialog* about = plugin.aboutDialog();
    about->setVersion(QStringLiteral("6.19.12726.18060"));
    about->setServer(QStringLiteral("mdm.example.com:443"));
    about->setLastCommunicationTime(QStringLiteral("2024-05-17 09:42:13"));
    about->show();
    // The plug-in hands out interfaces; dynamic_cast reaches the QDialog behind each so it can be
    // resized and grabbed.
    ok &= render(dynamic_cast<QDialog*>(about), folder, QStringLiteral("about"));

    IOptionDialog* options = plugin.optionDialog();
    options->setShowTrayIcon(true);
    options->setFollowLoginSwitch(true);
    options->setUseProxy(true);
    options->setProxyHost(QStringLiteral("proxy.example.com"));
    options->setProxyPort(3128);
    options->setUseProxyAuthorization(false);
    options->setProxyUser(QStringLiteral("jdoe"));
    options->setProxyPassword(QStringLiteral("secret"));
    options->show();
    ok &= render(dynamic_cast<QDialog*>(options), folder, QStringLiteral("options"));

    IProxyCredentialsDialog* credentials = plugin.proxyCredentialsDialog();
    credentials->setHost(QStringLiteral("proxy.example.com"));
    credentials->setPort(8080);
    credentials->setUser(QStringLiteral("jdoe"));
    credentials->setPassword(QStringLiteral("secret"));
    credentials->show();
    ok &= render(dynamic_cast<QDialog*>(credentials), folder, QStringLiteral("proxy-credentials"));

    IServiceDeskTicketDialog* ticket = plugin.serviceDeskTicketDialog();
    ticket->setDepartments({QStringLiteral("Maintenance Department"), QStringLiteral("Support Department")});
    ticket->setPriorities(
        {QStringLiteral("Low"), QStringLiteral("Normal"), QStringLiteral("High"), QStringLiteral("Critical")});
    ticket->setFirstIntParameter(100);
    ticket->setSecondIntParameter(5000);
    ticket->setCurrentDepartment(QStringLiteral("Support Department"));
    ticket->setCurrentPriority(QStringLiteral("Normal"));
    ticket->setSubject(QStringLiteral("VPN drops every few minutes"));
    ticket->setIssueDetails(QStringLiteral("Since this morning the VPN connection drops every five to ten minutes.\n"
                                           "Restarting the laptop did not help."));
    ticket->setIncludeDeviceData(true);
    ticket->show();
    ok &= render(dynamic_cast<QDialog*>(ticket), folder, QStringLiteral("service-desk-ticket"));

    IRemoteConnectionDialog* session = plugin.remoteConnectionDialog();
    session->setUserName(QStringLiteral("Alex Morgan (IT support)"));
    // A fixed local time converted to seconds since the epoch, not the current time.
    session->setStartTime(QDateTime(QDate(2024, 5, 17), QTime(9, 30)).toSecsSinceEpoch());
    session->setShowEndSessionButton(true);
    session->show();
    ok &= render(dynamic_cast<QDialog*>(session), folder, QStringLiteral("remote-session"));

    IApproveRemoteConnectionDialog* approve = plugin.approveRemoteConnectionDialog();
    approve->setDenyOnTimeout(true);
    approve->setTimeout(60);
    approve->setUserName(QStringLiteral("Alex Morgan"));
    approve->setJid(QStringLiteral("alex@example.com"));
    approve->setToken(QStringLiteral("token"));
    approve->show();
    ok &= render(dynamic_cast<QDialog*>(approve), folder, QStringLiteral("approve-remote-session"));

    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // The platform is chosen when QApplication is constructed, so the variable must be set before
    // it; an unset or empty value becomes offscreen, which needs no display, and any other value
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renders each dialog of the agent's GUI plug-in, filled with sample data, to one PNG file "
                       "per dialog.\n"
                       "Runs on the offscreen platform unless QT_QPA_PLATFORM names another; QT_FONT_DPI sets the "
                       "desktop's resolution, which scales the dialogs as in the agent.\n"
                       "Exit codes: 0 when every picture is written and every text fits its widget, 1 otherwise, "
                       "2 for bad arguments."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"),
        QStringLiteral("Where the pictures go (default: %1); created when missing.")
            .arg(QLatin1String(AGENT_DIALOG_PICTURES_DIR)),
        QStringLiteral("[folder]"));
    // parse() is used instead of process() so a bad argument ends with exit code 2 and a pointer
    // to --help.
    if (!parser.parse(QCoreApplication::arguments())) {
        err() << parser.errorText() << " (see --help)\n";
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // showHelp() prints the help and ends the process with code 0, so nothing below runs.
        parser.showHelp(0);
    }
    const QStringList folders = parser.positionalArguments();
    // Zero or one positional argument is accepted; two or more is a usage error.
    if (folders.size() > 1) {
        err() << "one folder at most (see --help)\n";
        return 2;
    }
    const QString folderPath = folders.isEmpty() ? QStringLiteral(AGENT_DIALOG_PICTURES_DIR) : folders.first();
    QDir folder(folderPath);
    // mkpath(".") creates the folder with any missing parents and also succeeds when it already
    // exists; only a failure ends with 1.
    if (!folder.mkpath(QStringLiteral("."))) {
        err() << "cannot create " << folderPath << "\n";
        return 1;
    }
    // 0 only when every dialog was written and all its labels and buttons fit.
    return renderAll(folder) ? 0 : 1;
}
