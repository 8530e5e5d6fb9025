#pragma once

#include <QString>
#include <QtGlobal>

class QMessageLogContext;

// The last known state of the debug flag file. Written on the main thread only
// (set-up and SIGHUP); the handler itself reads the application's property.
extern bool g_isDebugEnabled;

// Where the handler's records go. The real one is the system log; tests put a
// recorder in its place.
class SyslogSink
{
public:
    virtual ~SyslogSink() = default;
    virtual void open(const char* ident, int option, int facility) = 0;
    // One record; `text` is written as the argument of "%s", never as a format.
    virtual void write(int priority, const char* text) = 0;
    virtual void close() = 0;
};

// The process-wide log handler and debug mode. The application object exposes
// messageHandler() as its MessageHandler and calls the two debug-mode steps.
class LogHandler final
{
public:
    static constexpr const char* kIdent = "QOZAgent";
    static constexpr const char* kDebugProperty = "DebugEnabled";
    static constexpr const char* kFlagFileName = "debug_enabled";
    static constexpr const char* kDefaultFlagDir = "/Library/Application Support/com.vornmark.osxclient/";
    // Moves the flag file's folder, for tests; read once.
    static constexpr const char* kFlagDirVariable = "AGENT_DEBUG_FLAG_DIR";

    // Installed with qInstallMessageHandler. Never returns after a fatal message.
    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    // At construction of the application object: read the flag file, install
    // the handler, mirror the state into the application's property.
    static void setUpDebugMode();
    // On SIGHUP: follow the flag file again, logging a change.
    static void followDebugFlagFile();

    static QString debugFlagFilePath();
    static int priorityFor(QtMsgType type);
    // A small per-process sequence number of the calling thread, from 1.
    static int threadNumber();

    // Replaces the sink and returns the previous one; nullptr restores the
    // system log. The sink must outlive its use.
    static SyslogSink* setSyslogSink(SyslogSink* sink);

    LogHandler() = delete;
};
