// Hosts the daemon's connector service alone, with values from flags, until
// it is terminated. Prints "ready" once the service name is owned.

#include "tools/standin/DaemonConnectorService.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Parses the flags, applies them to the service, registers it and then runs the event loop. It
// exits with 2 for an unknown kind of answers, with 1 when registration fails, and otherwise with
// the event loop's result.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Offers the management daemon's connector service on D-Bus."));
    parser.addHelpOption();
    const QCommandLineOption commandUrl(
        QStringLiteral("command-url"), QStringLiteral("The command address to answer."), QStringLiteral("text"));
    const QCommandLineOption hardwareUuid(
        QStringLiteral("hardware-uuid"), QStringLiteral("The hardware identifier to answer."), QStringLiteral("text"));
    const QCommandLineOption enrolled(
        QStringLiteral("enrolled"), QStringLiteral("Answer that the device is enrolled."));
    const QCommandLineOption answers(QStringLiteral("answers"),
        QStringLiteral("values (default), no-arguments (replies without arguments) or errors (error replies)."),
        QStringLiteral("kind"), QStringLiteral("values"));
    const QCommandLineOption replace(
        QStringLiteral("replace"), QStringLiteral("Take the service name from a running owner that allows it."));
    const QCommandLineOption sessionBus(
        QStringLiteral("session-bus"), QStringLiteral("Use the session bus instead of the system bus."));
    parser.addOptions({commandUrl, hardwareUuid, enrolled, answers, replace, sessionBus});
    // process() ends the program itself for --help or a bad option, so nothing below runs in those
    // cases.
    parser.process(app);

    DaemonConnectorService service;
    service.setCommandURL(parser.value(commandUrl));
    service.setHardwareUUID(parser.value(hardwareUuid));
    service.setEnrolled(parser.isSet(enrolled));
    // With "values" no setAnswers call is made, so the service keeps the answers mode it was
    // constructed with.
    const QString kind = parser.value(answers);
    if (kind == QLatin1String("no-arguments")) {
        service.setAnswers(DaemonConnectorService::Answers::NoArguments);
    } else if (kind == QLatin1String("errors")) {
        service.setAnswers(DaemonConnectorService::Answers::Errors);
    } else if (kind != QLatin1String("values")) {
        std::fprintf(stderr, "unknown kind of answers: %s\n", qUtf8Printable(kind));
        return 2;
    }

    // Without --session-bus the system bus is used, so this needs a bus that lets this process own
    // the service name.
    const QDBusConnection bus = parser.isSet(sessionBus) ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
    if (!service.registerOn(bus, parser.isSet(replace))) {
        return 1;
    }
    // Printed only after registerOn succeeds. The flush matters when standard output is a pipe,
    // which Qt's stdio leaves fully buffered, so a waiting reader sees "ready" at once.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
