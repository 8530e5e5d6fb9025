#include "app/OmbrelAgentApp.h"

#include "agent/ControllerAgent.h"
#include "agent/MiscUtils.h"
#include "app/LogHandler.h"
#include "commands/CommandDirectorAgent.h"
#include "platform/ApplicationMain.h"
#include "platform/SignalPipe.h"

#include <QStringList>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <utility>

namespace {

const char kExit[] = "exit";
const char kSettings[] = "settings";
const char kNewInstance[] = "new_instance";
const char kUserOwnerMessage[] = "userownermessage";
constexpr int kForwardTimeoutMs = 5000;

// The handlers only record the signal; its effect runs on the main thread.
extern "C" void hupHandler(int signalNumber)
{
    platform::recordSignal(signalNumber);
}

extern "C" void termHandler(int signalNumber)
{
    platform::recordSignal(signalNumber);
}

void installHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(signalNumber, &action, nullptr) != 0) {
        qWarning("Cannot handle signal %d: %s", signalNumber, std::strerror(errno));
    }
}

} // namespace

OmbrelAgentApp::OmbrelAgentApp(QString applicationId, int& argc, char** argv)
    : SharedTools::QtSingleApplication(std::move(applicationId), argc, argv)
{
    setApplicationName(QStringLiteral("VORNMARK TAVRIN Agent"));
    setOrganizationName(QStringLiteral("VORNMARK"));
    setApplicationVersion(QStringLiteral("6.19.12726.18060"));
    // Records made while the base was built went to the toolkit's default output.
    LogHandler::setUpDebugMode();
}

OmbrelAgentApp::~OmbrelAgentApp()
{
    leaveInstanceList();
    // On xcb the tray icon's window and the menus must go before the
    // application's own destructor closes the display connection.
    delete m_director;
    m_director = nullptr;
    m_controller = nullptr;
}

void OmbrelAgentApp::MessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogHandler::messageHandler(type, context, message);
}

bool OmbrelAgentApp::isValidArgument(const QString& argument)
{
    return argument == QLatin1String(kExit) || argument == QLatin1String(kSettings)
        || argument.startsWith(QLatin1String(kUserOwnerMessage));
}

bool OmbrelAgentApp::runAsync()
{
    qInfo("%s version %s is starting for user `%s'%s", qUtf8Printable(applicationName()),
        qUtf8Printable(applicationVersion()), MiscUtils::currentUser().toUtf8().constData(), "");

    const QStringList args = arguments();
    QString controlArgument = QLatin1String(kNewInstance);
    if (args.size() >= 2 && isValidArgument(args.at(1))) {
        controlArgument = args.at(1);
    }
    qDebug("controlArgument = '%s'", controlArgument.toUtf8().constData());

    if (!isRunning() && controlArgument == QLatin1String(kExit)) {
        return false;
    }
    if (isRunning()) {
        qDebug("Another instance is running with pid = %lld", static_cast<long long>(peerPid()));
        // Whether the agent acknowledges is not looked at.
        sendMessage(controlArgument, kForwardTimeoutMs, -1);
        return false;
    }

    setQuitOnLastWindowClosed(false);
    initialization();
    QTimer::singleShot(0, this, SLOT(execAsync()));
    return true;
}

void OmbrelAgentApp::initialization()
{
    setupSignals({SIGQUIT, SIGINT, SIGTERM, SIGHUP}, {});
    connect(this, SIGNAL(messageReceived(const QString&, QObject*)), this,
        SLOT(onMessageReceivedFromOtherInst(const QString&)));
    m_director = new CommandDirectorAgent(this);
    // The controller makes itself a child of the director.
    m_controller = new ControllerAgent(*m_director);
    processCliArguments();
}

void OmbrelAgentApp::processCliArguments()
{
    const QStringList args = arguments();
    if (args.size() > 1 && isValidArgument(args.at(1))) {
        onMessageReceivedFromOtherInst(args.at(1));
    }
}

void OmbrelAgentApp::setupSignals(const QList<qint32>& handled, const QList<qint32>& ignored)
{
    auto* pipe = new platform::SignalPipe(this);
    connect(pipe, &platform::SignalPipe::signalRecorded, this, &OmbrelAgentApp::onSignalRecorded);
    if (pipe->isValid()) {
        for (const qint32 signalNumber : handled) {
            installHandler(signalNumber, signalNumber == SIGHUP ? hupHandler : termHandler);
        }
    } else {
        // A handler would record into nothing and the signal would be lost:
        // the default actions at least still end the agent.
        qWarning("Signals keep their default actions");
    }
    for (const qint32 signalNumber : ignored) {
        installHandler(signalNumber, SIG_IGN);
    }
}

void OmbrelAgentApp::onSignalRecorded(int signalNumber)
{
    if (signalNumber == SIGHUP) {
        LogHandler::followDebugFlagFile();
        return;
    }
    m_exitCode = signalNumber;
    if (m_controller == nullptr) {
        // Still starting, in a loop that start-up runs (the plug-in loader's
        // error box): what called it must not go on, so the agent ends here.
        platform::terminateApplicationNow();
    }
    platform::terminateApplication();
}

void OmbrelAgentApp::execAsync()
{
    // A terminating signal handled before the loop started: there is nothing to run.
    if (platform::isTerminating()) {
        return;
    }
    const int result = exec();
    // A terminating signal set the code already; the loop returns 0 on the way out.
    if (!platform::isTerminating()) {
        m_exitCode = result;
    }
    platform::terminateApplication();
}

void OmbrelAgentApp::onMessageReceivedFromOtherInst(const QString& message)
{
    qDebug("Message from another instance: '%s'", message.toUtf8().constData());
    if (m_controller == nullptr) {
        // Only a loop inside start-up (the plug-in loader's error box) can
        // deliver a word this early; there is nothing yet to act on it.
        qWarning("The agent is still starting; '%s' is not acted on", message.toUtf8().constData());
        return;
    }
    if (message == QLatin1String(kExit)) {
        m_controller->hideTrayIcon();
        // Not quit(): before the loop runs, exec() would clear that request
        // and the agent would stay. The terminate request holds in and
        // before the loop, and the loop still returns 0.
        platform::terminateApplication();
    } else if (message == QLatin1String(kSettings)) {
        m_controller->showOptions();
    } else if (message == QLatin1String(kNewInstance)) {
        m_controller->restoreIcon();
    }
}
