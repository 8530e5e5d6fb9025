// mgmtd-standin: a stand-in for the local management daemon, for running the
// agent on a machine without the daemon and for end-to-end tests.

#include "tools/standin/ControlChannel.h"
#include "tools/standin/ControlCommand.h"
#include "tools/standin/DaemonConnectorService.h"
#include "tools/standin/MessageLog.h"
#include "tools/standin/StandinDaemon.h"
#include "tools/standin/StandinSettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Serves both as the value --port falls back to and as the number shown in its help text.
constexpr quint16 kDefaultPort = 20777;
const char kDefaultServer[] = "mgmt.example.test";

// Adds the program name and flushes, so errors interleave correctly with the JSON lines on
// standard output. Both control channels also get it as their error reporter.
void printError(const QString& text)
{
    std::fprintf(stderr, "mgmtd-standin: %s\n", qUtf8Printable(text));
    std::fflush(stderr);
}

// The help text is the introduction, then the control commands from controlHelp(), then the output
// format and exit codes.
QString description()
{
    return QStringLiteral(
               "A stand-in for the local management daemon: listens on 127.0.0.1 for the agent's link, holds\n"
               "the settings record, answers the agent as the daemon does and logs every message.\n\n")
        + standin::controlHelp()
        + QStringLiteral(
            "\nStandard output: one JSON object per line, \"event\" first. The first line is\n"
            "{\"event\":\"listening\",...,\"port\":N}. Messages are \"message\" lines with \"dir\" (in, out),\n"
            "\"type\", \"direction\" and \"payload\" (present fields by name; the proxy password masked).\n"
            "Other events: settings-loaded, connected, replaced, disconnected, dropping, raw, undecodable,\n"
            "bad-length (the connection is dropped), recorded (tickets, checks for commands, unenroll,\n"
            "session answers), ignored, settings-adopted, settings-changed, settings-saved,\n"
            "settings-save-failed, send-failed, dbus-ready, quit.\n"
            "The settings file is replaced atomically and readable by its owner only: it holds the proxy\n"
            "password. Exit codes: 0 after quit, 1 when it cannot listen or offer the D-Bus service,\n"
            "2 for bad arguments, a bad settings file or an unreadable script.");
}

} // namespace

// The order is: check every flag, load the record, read the script, listen, then optionally offer
// D-Bus, then start the control channels. Every failure that exits with 2 therefore happens before
// the process listens or owns a bus name.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mgmtd-standin"));
    // Started in the background of a terminal, reading standard input must
    // fail rather than stop the whole process.
    std::signal(SIGTTIN, SIG_IGN);

    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("The port to listen on (default %1); 0 picks a free one.").arg(kDefaultPort),
        QStringLiteral("port"), QString::number(kDefaultPort));
    const QCommandLineOption settingsFile(QStringLiteral("settings"),
        QStringLiteral("Load the settings record from this JSON file (when it exists) and save every change "
                       "into it. Without it, the record starts from defaults and lives in memory."),
        QStringLiteral("file"));
    const QCommandLineOption server(QStringLiteral("server"),
        QStringLiteral("The management server named in the About data (default %1).")
            .arg(QLatin1String(kDefaultServer)),
        QStringLiteral("name"), QString::fromLatin1(kDefaultServer));
    const QCommandLineOption script(QStringLiteral("script"),
        QStringLiteral("Run the control commands of this file, in order, beside those from standard input. "
                       "Begin it with wait to let the agent connect first."),
        QStringLiteral("file"));
    const QCommandLineOption noStdin(
        QStringLiteral("no-stdin"), QStringLiteral("Take no control commands from standard input."));
    const QCommandLineOption dbusConnector(QStringLiteral("dbus-connector"),
        QStringLiteral("Also offer the daemon's connector service \"%1\" on the system bus (or on the bus that "
                       "DBUS_SYSTEM_BUS_ADDRESS names).")
            .arg(DaemonConnectorService::serviceName));
    const QCommandLineOption commandUrl(QStringLiteral("command-url"),
        QStringLiteral("The command address that the connector service answers."), QStringLiteral("text"));
    const QCommandLineOption hardwareUuid(QStringLiteral("hardware-uuid"),
        QStringLiteral("The hardware identifier that the connector service answers."), QStringLiteral("text"));
    const QCommandLineOption enrolled(QStringLiteral("enrolled"),
        QStringLiteral("The connector service answers that the device is enrolled (until the agent unenrolls)."));
    const QCommandLineOption answers(QStringLiteral("answers"),
        QStringLiteral("How the connector service answers: values (default), no-arguments (replies without "
                       "arguments) or errors (error replies)."),
        QStringLiteral("kind"), QStringLiteral("values"));
    const QCommandLineOption replace(QStringLiteral("replace"),
        QStringLiteral("Take the connector service's name from a running owner that allows it."));
    parser.addOptions({port, settingsFile, server, script, noStdin, dbusConnector, commandUrl, hardwareUuid, enrolled,
        answers, replace});

    // parse() rather than process() lets errors carry this program's prefix and exit with 2
    // instead of Qt's own handling.
    if (!parser.parse(QCoreApplication::arguments())) {
        printError(parser.errorText() + QStringLiteral(" (see --help)"));
        return 2;
    }
    if (parser.isSet(help)) {
        // showHelp prints the help and ends the process with code 0.
        parser.showHelp(0);
    }
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("unexpected argument \"%1\" (see --help)").arg(parser.positionalArguments().first()));
        return 2;
    }
    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk, 10);
    if (!portOk || portNumber > 65535) {
        printError(QStringLiteral("--port takes a number from 0 to 65535, not \"%1\"").arg(parser.value(port)));
        return 2;
    }
    const QString answersKind = parser.value(answers);
    // Checked here even when --dbus-connector is absent, so a bad --answers always fails with 2
    // before anything starts.
    DaemonConnectorService::Answers connectorAnswers = DaemonConnectorService::Answers::Values;
    if (answersKind == QLatin1String("no-arguments")) {
        connectorAnswers = DaemonConnectorService::Answers::NoArguments;
    } else if (answersKind == QLatin1String("errors")) {
        connectorAnswers = DaemonConnectorService::Answers::Errors;
    } else if (answersKind != QLatin1String("values")) {
        printError(QStringLiteral("--answers takes values, no-arguments or errors, not \"%1\"").arg(answersKind));
        return 2;
    }

    // The record: from the file when there is one, else the defaults.
    const QString settingsPath = parser.value(settingsFile);
    xanoIpc::IpcSettingsMessage settings = standin::defaultSettings();
    bool fromFile = false;
    // loadSettingsFile treats a missing file as a failure, so existence is tested first. A missing
    // file or an empty path keeps the defaults with fromFile false, while an existing but bad file
    // stops with 2.
    if (!settingsPath.isEmpty() && QFileInfo::exists(settingsPath)) {
        QString error;
        if (!standin::loadSettingsFile(settingsPath, settings, error)) {
            printError(error);
            return 2;
        }
        fromFile = true;
    }

    // Read now, so that a missing script stops the start before anything listens.
    QByteArray scriptBytes;
    // The same error string is reused for the script read and for listen.
    QString error;
    if (parser.isSet(script) && !standin::ControlChannel::readScript(parser.value(script), scriptBytes, error)) {
        printError(error);
        return 2;
    }

    standin::MessageLog log;
    // log is declared before daemon, so it is destroyed after it, and the daemon's reference to it
    // stays valid for its whole life.
    standin::StandinDaemon daemon(log, settings, settingsPath, parser.value(server));
    if (!daemon.listen(static_cast<quint16>(portNumber), error)) {
        printError(error);
        return 1;
    }
    // Logged only after listen succeeds, so a listen failure exits with 1 before any settings
    // event.
    log.event(QStringLiteral("settings-loaded"),
        {{QStringLiteral("from"), fromFile ? settingsPath : QStringLiteral("defaults")}});

    // Always constructed, but it is configured and registered only with --dbus-connector. Without
    // it, --command-url, --hardware-uuid, --enrolled and --replace have no effect.
    DaemonConnectorService connector;
    if (parser.isSet(dbusConnector)) {
        connector.setCommandURL(parser.value(commandUrl));
        connector.setHardwareUUID(parser.value(hardwareUuid));
        connector.setEnrolled(parser.isSet(enrolled));
        connector.setAnswers(connectorAnswers);
        if (!connector.registerOn(QDBusConnection::systemBus(), parser.isSet(replace))) {
            printError(QStringLiteral("cannot offer %1 on the system bus").arg(DaemonConnectorService::serviceName));
            return 1;
        }
        // After the agent unenrolls through the daemon, the connector's later answers report the
        // device as not enrolled.
        QObject::connect(&daemon, &standin::StandinDaemon::unenrollRequested, &connector,
            [&connector] { connector.setEnrolled(false); });
        log.event(QStringLiteral("dbus-ready"), {{QStringLiteral("service"), DaemonConnectorService::serviceName}});
    }

    // Queued: a script may say quit before the event loop runs.
    const auto quit = [] { QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection); };
    // Created even when standard input is not followed, so both channels are set up the same way
    // and outlive app.exec().
    standin::ControlChannel stdinChannel(QStringLiteral("stdin"), daemon, printError);
    QObject::connect(&stdinChannel, &standin::ControlChannel::quitRequested, &app, quit);
    // A closed descriptor 0 is no error: there is simply no control from it.
    if (!parser.isSet(noStdin) && ::fcntl(STDIN_FILENO, F_GETFD) != -1) {
        stdinChannel.follow(STDIN_FILENO);
    }
    // Named after the script path, which is empty when there is no script; it is fed only when
    // --script is set.
    standin::ControlChannel scriptChannel(parser.value(script), daemon, printError);
    QObject::connect(&scriptChannel, &standin::ControlChannel::quitRequested, &app, quit);
    if (parser.isSet(script)) {
        // The zero-delay timer runs only once the event loop is up, so quit and the other script
        // commands see a running loop. scriptBytes lives in main's frame until exec returns, so
        // capturing it by reference holds.
        QTimer::singleShot(
            0, &scriptChannel, [&scriptChannel, &scriptBytes] { scriptChannel.feed(scriptBytes, true); });
    }

    const int code = app.exec();
    // The final event carries the loop's exit code, which is 0 after a quit command.
    log.event(QStringLiteral("quit"), {{QStringLiteral("code"), code}});
    return code;
}
