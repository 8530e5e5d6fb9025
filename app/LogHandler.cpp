/*
 * Routes every toolkit log record to a syslog sink and keeps the debug mode, which follows whether
 * a flag file exists. setUpDebugMode reads the file, installs the handler and copies the state
 * into an application property. followDebugFlagFile repeats that check later. The handler reads
 * only that property. In debug mode it prefixes each record with the thread's number and appends
 * the source position; otherwise it drops debug records. The sink is held atomically, so tests can
 * swap in their own.
 */
#include "app/LogHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <cstdlib>
#include <syslog.h>

// Changed only by setUpDebugMode and followDebugFlagFile; the handler reads the application's
// property instead.
bool g_isDebugEnabled = false;

namespace {

class SystemLog final : public SyslogSink
{
public:
    void open(const char* ident, int option, int facility) override { ::openlog(ident, option, facility); }
    void write(int priority, const char* text) override { ::syslog(priority, "%s", text); }
    void close() override { ::closelog(); }
};

SystemLog g_systemLog;
// Never null: setSyslogSink turns a nullptr into the system log. Atomic, so a swap on one thread
// is seen by handlers running on others.
std::atomic<SyslogSink*> g_sink {&g_systemLog};
// Each thread takes the next value the first time it calls threadNumber.
std::atomic<int> g_nextThreadNumber {1};

bool debugFlagFileExists()
{
    return QFileInfo::exists(LogHandler::debugFlagFilePath());
}

void setDebugProperty(bool enabled)
{
    // Before the application object exists, or after it is gone, the state is not mirrored
    // anywhere.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->setProperty(LogHandler::kDebugProperty, enabled);
    }
}

} // namespace

void LogHandler::messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QCoreApplication* app = QCoreApplication::instance();
    // With no application object, debug mode counts as off, so debug records are dropped.
    const bool debugMode = app && app->property(kDebugProperty).toBool();

    QString text;
    if (debugMode) {
        text = QLatin1Char('[') + QString::number(threadNumber()) + QLatin1String("] ") + message;
        if (context.file && *context.file) {
            text += QLatin1String(" [") + QString::fromUtf8(context.file) + QLatin1Char(':')
                + QString::number(context.line) + QLatin1Char(']');
        }
    } else {
        if (type == QtDebugMsg) {
            return;
        }
        if (type == QtFatalMsg) {
            std::abort();
        }
        text = message;
    }

    const int priority = priorityFor(type);
    SyslogSink* sink = g_sink.load();
    // Opened with this ident around each record and closed after it.
    sink->open(kIdent, LOG_PID | LOG_PERROR, LOG_DAEMON);
    // Each line becomes its own record, all with the same priority.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        sink->write(priority, line.toUtf8().constData());
    }
    sink->close();

    if (type == QtFatalMsg) {
        std::abort();
    }
}

void LogHandler::setUpDebugMode()
{
    // Touched here first, so that the main thread is number 1.
    threadNumber();
    // Only the file's presence counts; its content is never read.
    if (debugFlagFileExists()) {
        g_isDebugEnabled = true;
    }
    qInstallMessageHandler(messageHandler);
    setDebugProperty(g_isDebugEnabled);
}

void LogHandler::followDebugFlagFile()
{
    const bool exists = debugFlagFileExists();
    // Only a change is acted on and logged; the property is set first, so an enabling message
    // already comes out in debug form.
    if (g_isDebugEnabled && !exists) {
        g_isDebugEnabled = false;
        setDebugProperty(false);
        qInfo("Debug mode disabled");
    } else if (!g_isDebugEnabled && exists) {
        g_isDebugEnabled = true;
        setDebugProperty(true);
        qInfo("Debug mode enabled");
    }
}

QString LogHandler::debugFlagFilePath()
{
    // Built on the first call; later changes to the environment variable have no effect.
    static const QString path = [] {
        const QString dir = qEnvironmentVariableIsSet(kFlagDirVariable) ? qEnvironmentVariable(kFlagDirVariable)
                                                                        : QString::fromUtf8(kDefaultFlagDir);
        return QDir(dir).filePath(QString::fromLatin1(kFlagFileName));
    }();
    return path;
}

int LogHandler::priorityFor(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return LOG_DEBUG;
    case QtWarningMsg:
        return LOG_WARNING;
    case QtCriticalMsg:
        return LOG_CRIT;
    case QtFatalMsg:
        return LOG_EMERG;
    case QtInfoMsg:
        return LOG_NOTICE;
    }
    // Reached only for a value outside the enumeration.
    return LOG_DEBUG;
}

int LogHandler::threadNumber()
{
    // Initialised on a thread's first call; fetch_add gives concurrent first calls distinct
    // numbers.
    thread_local const int number = g_nextThreadNumber.fetch_add(1);
    return number;
}

SyslogSink* LogHandler::setSyslogSink(SyslogSink* sink)
{
    // The built-in system log is reported as nullptr, so callers never receive that internal
    // object.
    SyslogSink* previous = g_sink.exchange(sink ? sink : &g_systemLog);
    return previous == &g_systemLog ? nullptr : previous;
}
