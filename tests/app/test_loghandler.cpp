// The log handler against a recording sink: records per line, priorities, the
// debug-mode prefix and suffix, fatal messages, and debug mode following the
// flag file. One child process shows the real system log's copy on stderr.

#include "app/LogHandler.h"

#include "ChildProcess.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <syslog.h>
#include <thread>
#include <vector>

using testsupport::ChildProcess;

namespace {

// The flag file lives in a folder of our own, set before its path is first
// read. Death-test children inherit the variable and so share the folder.
class FlagFolder final : public ::testing::Environment
{
public:
    // Runs once, before the first test. If the variable is already set, as in a death-test child
    // that inherited it, that folder is kept and m_dir stays empty. So only the process that
    // created the folder removes it in TearDown.
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet(LogHandler::kFlagDirVariable)) {
            return;
        }
        // The process id in the folder name keeps two test runs at the same time from sharing one
        // flag file.
        m_dir = QDir::tempPath() + QStringLiteral("/flag-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(m_dir);
        // encodeName converts the path to the local 8-bit encoding that the environment holds.
        // This has to happen before debugFlagFilePath is first called.
        qputenv(LogHandler::kFlagDirVariable, QFile::encodeName(m_dir));
    }
    void TearDown() override
    {
        if (!m_dir.isEmpty()) {
            QDir(m_dir).removeRecursively();
        }
    }

private:
    QString m_dir;
};
// Registration happens during static initialization, so the environment exists before the tests
// run. gtest takes ownership of the object.
const auto* const g_flagFolder = ::testing::AddGlobalTestEnvironment(new FlagFolder);

// One write to the sink. Both fields are compared, so whole vectors of records can be checked with
// EXPECT_EQ.
struct Record
{
    int priority;
    std::string text;
    bool operator==(const Record& other) const { return priority == other.priority && text == other.text; }
};

// gtest finds this function by argument-dependent lookup and uses it to print records in failure
// messages.
void PrintTo(const Record& record, std::ostream* os)
{
    *os << "(" << record.priority << ", \"" << record.text << "\")";
}

// Stands in for the system log. It counts opens and closes and keeps the arguments of the last
// open. Every member function takes the mutex because worker threads write through it in
// EachThreadHasANumberOfItsOwn.
class RecordingSink final : public SyslogSink
{
public:
    void open(const char* ident, int option, int facility) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_opens;
        m_ident = ident;
        m_option = option;
        m_facility = facility;
    }
    void write(int priority, const char* text) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back({priority, text});
    }
    void close() override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_closes;
    }

    // Returns every record written so far and leaves the list empty, so each case in a loop sees
    // only its own records.
    std::vector<Record> take()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_records, {});
    }

    std::mutex m_mutex;
    std::vector<Record> m_records;
    int m_opens = 0;
    int m_closes = 0;
    std::string m_ident;
    // These start at -1 so that an open that never happened shows in the comparisons.
    int m_option = -1;
    int m_facility = -1;
};

// Writes each record to stderr, so that a death test can see it.
class StderrSink final : public SyslogSink
{
public:
    void open(const char*, int, int) override { }
    void write(int priority, const char* text) override { std::fprintf(stderr, "record %d %s\n", priority, text); }
    void close() override { }
};

// Each test starts and ends with the recording sink installed, debug mode off in both the property
// and g_isDebugEnabled, and no flag file. Installing nullptr restores Qt's default handler and
// returns the previous one, which TearDown puts back.
class LogHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogHandler::setSyslogSink(&m_sink);
        setDebugMode(false);
        g_isDebugEnabled = false;
        m_previousHandler = qInstallMessageHandler(nullptr);
        QFile::remove(LogHandler::debugFlagFilePath());
    }

    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        LogHandler::setSyslogSink(nullptr);
        setDebugMode(false);
        g_isDebugEnabled = false;
        QFile::remove(LogHandler::debugFlagFilePath());
    }

    // Sets the application property that the handler reads for debug mode, without going through
    // the flag file.
    static void setDebugMode(bool on) { qApp->setProperty(LogHandler::kDebugProperty, on); }

    // Calls the handler directly with a context built here. This lets a test choose the file and
    // line without installing the handler or using the logging macros.
    static void log(QtMsgType type, const QString& message, const char* file = nullptr, int line = 0)
    {
        const QMessageLogContext context(file, line, nullptr, nullptr);
        LogHandler::messageHandler(type, context, message);
    }

    // Builds the debug-mode prefix for a thread number. Thread 3 gives "[3] ", and by default the
    // calling thread's own number is used.
    static std::string prefix(int thread = LogHandler::threadNumber()) { return "[" + std::to_string(thread) + "] "; }

    RecordingSink m_sink;
    QtMessageHandler m_previousHandler = nullptr;
};

// Each line of a message becomes its own record at the type's priority. A trailing line feed adds
// an empty record, and "a\n\nb" gives three records. Percent signs pass unchanged, so the text is
// never used as a format string. Debug messages are dropped in normal mode, with no open or close
// at all.
TEST_F(LogHandlerTest, NormalModeWritesOneRecordPerLine)
{
    struct Case
    {
        QtMsgType type;
        const char* message;
        std::vector<Record> expected;
    };
    const Case cases[] = {
        {QtInfoMsg, "", {{5, ""}}},
        {QtWarningMsg, "ends with a line feed\n", {{4, "ends with a line feed"}, {4, ""}}},
        {QtCriticalMsg, "a\n\nb", {{2, "a"}, {2, ""}, {2, "b"}}},
        {QtInfoMsg, "100% %s %n", {{5, "100% %s %n"}}},
        {QtInfoMsg, "caf\xc3\xa9", {{5, "caf\xc3\xa9"}}},
        {QtDebugMsg, "dropped", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The counters are reset for each case, so a message of several lines must still cost
        // exactly one open and one close.
        m_sink.m_opens = m_sink.m_closes = 0;
        log(c.type, QString::fromUtf8(c.message), "source.cpp", 12);
        EXPECT_EQ(m_sink.take(), c.expected) << "no thread prefix or source in normal mode";
        const int opened = c.expected.empty() ? 0 : 1;
        EXPECT_EQ(m_sink.m_opens, opened);
        EXPECT_EQ(m_sink.m_closes, opened);
    }
    // These are the arguments of the last open. LOG_PID puts the process id in each record, and
    // LOG_PERROR also copies each record to stderr.
    EXPECT_EQ(m_sink.m_ident, "QOZAgent");
    EXPECT_EQ(m_sink.m_option, LOG_PID | LOG_PERROR);
    EXPECT_EQ(m_sink.m_facility, LOG_DAEMON);
}

TEST_F(LogHandlerTest, DebugModeAddsTheThreadAndTheSource)
{
    setDebugMode(true);
    // Taken before any logging, so every expected record uses the main thread's number.
    const std::string p = prefix();
    struct Case
    {
        QtMsgType type;
        const char* message;
        const char* file;
        int line;
        std::vector<Record> expected;
    };
    const Case cases[] = {
        {QtDebugMsg, "written now", nullptr, 0, {{7, p + "written now"}}},
        {QtInfoMsg, "first\nlast", "agent/Controller.cpp", 42,
            {{5, p + "first"}, {5, "last [agent/Controller.cpp:42]"}}},
        {QtWarningMsg, "no file", "", 7, {{4, p + "no file"}}},
        {QtInfoMsg, "", nullptr, 0, {{5, p}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        log(c.type, QString::fromUtf8(c.message), c.file, c.line);
        EXPECT_EQ(m_sink.take(), c.expected);
    }
}

// Pins the numeric priority for each Qt message type. The last check casts 7, which is past every
// named enumerator, and expects the same value as for debug messages.
TEST_F(LogHandlerTest, PrioritiesFollowTheTable)
{
    EXPECT_EQ(LogHandler::priorityFor(QtDebugMsg), 7);
    EXPECT_EQ(LogHandler::priorityFor(QtWarningMsg), 4);
    EXPECT_EQ(LogHandler::priorityFor(QtCriticalMsg), 2);
    EXPECT_EQ(LogHandler::priorityFor(QtFatalMsg), 0);
    EXPECT_EQ(LogHandler::priorityFor(QtInfoMsg), 5);
    // The largest value the type can hold (its enumerators need three bits);
    // anything beyond is not a QtMsgType at all.
    EXPECT_EQ(LogHandler::priorityFor(static_cast<QtMsgType>(7)), 7);
}

// Each worker is joined before the next one starts, so the records arrive in a fixed order. Each
// worker logs twice to show that its number stays the same within one thread. The numbers must
// differ from the main thread's and from each other.
TEST_F(LogHandlerTest, EachThreadHasANumberOfItsOwn)
{
    setDebugMode(true);
    const int mainThread = LogHandler::threadNumber();
    EXPECT_EQ(LogHandler::threadNumber(), mainThread);
    int numbers[2] = {0, 0};
    for (int& number : numbers) {
        std::thread worker([&number] {
            log(QtInfoMsg, QStringLiteral("from a worker"));
            log(QtInfoMsg, QStringLiteral("again"));
            number = LogHandler::threadNumber();
        });
        worker.join();
    }
    EXPECT_NE(numbers[0], mainThread);
    EXPECT_NE(numbers[1], mainThread);
    EXPECT_NE(numbers[0], numbers[1]);
    EXPECT_EQ(m_sink.take(),
        std::vector<Record>({{5, prefix(numbers[0]) + "from a worker"}, {5, prefix(numbers[0]) + "again"},
            {5, prefix(numbers[1]) + "from a worker"}, {5, prefix(numbers[1]) + "again"}}));
}

// EXPECT_EXIT runs each block in a child process, and a fatal message must end it with SIGABRT.
// The stderr sink makes the records visible to the matcher. In normal mode the fatal text is never
// written. In debug mode each line becomes a priority-0 record, with the prefix on the first line
// only.
TEST_F(LogHandlerTest, FatalEndsTheProcessWrittenOnlyInDebugMode)
{
    static StderrSink stderrSink;
    EXPECT_EXIT(
        {
            LogHandler::setSyslogSink(&stderrSink);
            log(QtFatalMsg, QStringLiteral("normal fatal"));
        },
        ::testing::KilledBySignal(SIGABRT), ::testing::Not(::testing::HasSubstr("normal fatal")));
    EXPECT_EXIT(
        {
            LogHandler::setSyslogSink(&stderrSink);
            setDebugMode(true);
            log(QtFatalMsg, QStringLiteral("debug fatal\nsecond"));
        },
        ::testing::KilledBySignal(SIGABRT),
        ::testing::ContainsRegex("record 0 \\[[0-9]+\\] debug fatal\nrecord 0 second"));
}

// setUpDebugMode reads the flag file once. It sets both g_isDebugEnabled and the property to
// whether the file exists, and it installs the handler, which qInfo then reaches. Each pass ends
// by uninstalling the handler and removing the file, so the second pass starts clean.
TEST_F(LogHandlerTest, SetUpFollowsTheFlagFileAndInstallsTheHandler)
{
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag ? "flag file present" : "flag file absent");
        g_isDebugEnabled = false;
        if (flag) {
            // Opening for writing creates an empty file, and its existence alone is the flag.
            // QFile closes the file when the block ends, before setUpDebugMode looks for it.
            QFile file(LogHandler::debugFlagFilePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << LogHandler::debugFlagFilePath();
        }
        LogHandler::setUpDebugMode();
        EXPECT_EQ(g_isDebugEnabled, flag);
        EXPECT_EQ(qApp->property(LogHandler::kDebugProperty).toBool(), flag);
        qInfo("after construction");
        EXPECT_EQ(m_sink.take(), std::vector<Record>({{5, (flag ? prefix() : "") + "after construction"}}));
        qInstallMessageHandler(nullptr);
        QFile::remove(LogHandler::debugFlagFilePath());
    }
}

// The steps walk the flag file through absent, appearing, staying, disappearing and staying
// absent. Only the two changes log anything, and a repeated state logs nothing.
TEST_F(LogHandlerTest, HangupMakesDebugModeFollowTheFlagFile)
{
    // Installed so that the handler's own "Debug mode" messages reach the recording sink.
    qInstallMessageHandler(LogHandler::messageHandler);
    QFile flag(LogHandler::debugFlagFilePath());
    struct Step
    {
        bool fileExists;
        bool debugAfter;
        std::vector<Record> logged;
    };
    // The property changes before the record: "enabled" is written in debug form.
    const Step steps[] = {
        {false, false, {}},
        {true, true, {{5, prefix() + "Debug mode enabled"}}},
        {true, true, {}},
        {false, false, {{5, "Debug mode disabled"}}},
        {false, false, {}},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        if (step.fileExists) {
            ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
            flag.close();
        } else {
            QFile::remove(flag.fileName());
        }
        // "Debug mode disabled" carries no prefix because debug mode is already off by the time it
        // is written.
        LogHandler::followDebugFlagFile();
        EXPECT_EQ(g_isDebugEnabled, step.debugAfter);
        EXPECT_EQ(qApp->property(LogHandler::kDebugProperty).toBool(), step.debugAfter);
        EXPECT_EQ(m_sink.take(), step.logged);
    }
}

// Runs the helper program named by LOGHANDLER_CHILD in both modes and reads the syslog copies it
// sends to stderr. Only lines that begin with the ident tag are kept, so any other output is
// ignored. The debug line and the "[1] " prefix appear only in debug mode, and "second line" never
// carries a prefix. Messages before and after the application are copied too.
TEST(LogHandlerSystemLog, RecordsAreCopiedToStandardError)
{
    for (const char* mode : {"normal", "debug"}) {
        SCOPED_TRACE(mode);
        ChildProcess child;
        ASSERT_TRUE(child.start(QStringLiteral(LOGHANDLER_CHILD), {QString::fromLatin1(mode)})) << child.errorText();
        ASSERT_TRUE(child.waitForExit()) << child.describe();
        ASSERT_EQ(child.exitCode(), 0) << child.describe();

        // The tag holds the child's process id because the log was opened with LOG_PID.
        const QString tag = QStringLiteral("QOZAgent[%1]: ").arg(child.pid());
        const bool debug = qstrcmp(mode, "debug") == 0;
        // The first message on the main thread gives it number 1.
        QStringList expected {
            tag + "before the application", tag + (debug ? "[1] " : "") + "100% sure", tag + "second line"};
        if (debug) {
            expected << tag + "[1] a debug line";
        }
        expected << tag + "after the application";

        QStringList records;
        for (const QString& line : child.errorOutput().split('\n')) {
            if (line.startsWith(QLatin1String("QOZAgent["))) {
                records << line;
            }
        }
        EXPECT_EQ(records, expected) << child.describe();
    }
}

} // namespace
