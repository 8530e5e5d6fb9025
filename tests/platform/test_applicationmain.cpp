// The platform application layer in a real child process (platform_child):
// the delegate's two steps in order and once each, the toolkit loop nested in
// ours, terminate requests from the launch step and from inside the toolkit
// loop, and signals recorded by handlers and acted on from the main loop.

#include "ChildProcess.h"
#include "QtPrinters.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>

using testsupport::ChildProcess;

namespace {

const QString kChild = QStringLiteral(PLATFORM_CHILD);

struct LifecycleCase
{
    const char* name;
    QStringList arguments;
    QStringList lines;
    int exitCode;
    // A fragment of standard error, or empty.
    QString error;
};

void PrintTo(const LifecycleCase& c, std::ostream* os)
{
    *os << c.name;
}

class Lifecycle : public ::testing::TestWithParam<LifecycleCase>
{
};

TEST_P(Lifecycle, StepsComeInOrderAndWillTerminateOnce)
{
    const LifecycleCase& c = GetParam();
    ChildProcess child;
    ASSERT_TRUE(child.start(kChild, c.arguments)) << child.errorText();
    ASSERT_TRUE(child.waitForExit()) << child.describe();
    EXPECT_EQ(child.outputLines(), c.lines) << child.describe();
    EXPECT_EQ(child.exitCode(), c.exitCode) << child.describe();
    if (!c.error.isEmpty()) {
        EXPECT_TRUE(child.errorOutput().contains(c.error)) << child.describe();
    }
}

const QString kLaunched = QStringLiteral("launch-returned");
const QString kEntered = QStringLiteral("exec-entered");
const QString kReturnedOnce = QStringLiteral("application-main-returned 0 will-terminate-calls=1");

QString launchLine(const QString& mode, int argc)
{
    return QStringLiteral("launch-finished argc=%1 argv1=%2").arg(argc).arg(mode);
}

QString willTerminate(int code)
{
    return QStringLiteral("will-terminate code=%1 terminating=1").arg(code);
}

// exec() runs only after the launch step returned and returns 0 (not -1, as
// it would inside a QEventLoop) before will-terminate: it ran in our loop.
INSTANTIATE_TEST_SUITE_P(PlatformLoop, Lifecycle,
    ::testing::Values(LifecycleCase {"terminate_inside_exec", {QStringLiteral("quit-in-exec")},
                          {launchLine(QStringLiteral("quit-in-exec"), 2), kLaunched, kEntered,
                              QStringLiteral("terminate-in-exec"), QStringLiteral("exec-returned 0"), willTerminate(0)},
                          0, {}},
        LifecycleCase {"terminate_inside_exec_will_terminate_returns",
            {QStringLiteral("quit-in-exec"), QStringLiteral("--return")},
            {launchLine(QStringLiteral("quit-in-exec"), 3), kLaunched, kEntered, QStringLiteral("terminate-in-exec"),
                QStringLiteral("exec-returned 0"), willTerminate(0), kReturnedOnce},
            0, {}},
        LifecycleCase {"toolkit_loop_result_is_the_exit_code", {QStringLiteral("exit-in-exec")},
            {launchLine(QStringLiteral("exit-in-exec"), 2), kLaunched, kEntered, QStringLiteral("exec-returned 7"),
                willTerminate(7)},
            7, {}},
        LifecycleCase {"terminate_during_launch_skips_the_loop", {QStringLiteral("terminate-at-launch")},
            {launchLine(QStringLiteral("terminate-at-launch"), 2), kLaunched, willTerminate(0)}, 0, {}},
        LifecycleCase {"terminate_during_launch_will_terminate_returns",
            {QStringLiteral("terminate-at-launch"), QStringLiteral("--return")},
            {launchLine(QStringLiteral("terminate-at-launch"), 3), kLaunched, willTerminate(0), kReturnedOnce}, 0, {}},
        LifecycleCase {"no_application_object_ends_at_once", {QStringLiteral("no-app")},
            {launchLine(QStringLiteral("no-app"), 2), kLaunched, willTerminate(0)}, 0,
            QStringLiteral("No application object after launching")}),
    [](const ::testing::TestParamInfo<LifecycleCase>& info) { return std::string(info.param.name); });

QString signalLine(int signo, const char* handlerThread)
{
    return QStringLiteral("signal %1 handler=%2 effect=main").arg(signo).arg(QLatin1String(handlerThread));
}

// The lines from `first` on.
QStringList linesFrom(const QStringList& lines, const QString& first)
{
    const int at = lines.indexOf(first);
    return at < 0 ? QStringList() : lines.mid(at);
}

class TerminatingSignal : public ::testing::TestWithParam<int>
{
};

// The handler runs on another thread (the child blocks these signals on its
// main thread), the effect on the main thread; exec() returns 0 on the way
// out, yet the process ends with the signal's number.
TEST_P(TerminatingSignal, EndsWithTheSignalNumber)
{
    const int signo = GetParam();
    ChildProcess child;
    ASSERT_TRUE(child.start(kChild, {QStringLiteral("signals")})) << child.errorText();
    ASSERT_FALSE(child.waitForLine(QStringLiteral("ready")).isEmpty()) << child.describe();
    ASSERT_EQ(::kill(static_cast<pid_t>(child.pid()), signo), 0);
    ASSERT_TRUE(child.waitForExit()) << child.describe();
    EXPECT_EQ(child.exitCode(), signo) << child.describe();
    EXPECT_EQ(linesFrom(child.outputLines(), QStringLiteral("ready")),
        QStringList({QStringLiteral("ready"), signalLine(signo, "other"), QStringLiteral("exec-returned 0"),
            willTerminate(signo)}))
        << child.describe();
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminatingSignal, ::testing::Values(SIGTERM, SIGINT, SIGQUIT),
    [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == SIGTERM ? "SIGTERM" : info.param == SIGINT ? "SIGINT" : "SIGQUIT");
    });

TEST(Signals, SighupIsDeliveredAndTheProcessGoesOn)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(kChild, {QStringLiteral("signals")})) << child.errorText();
    ASSERT_FALSE(child.waitForLine(QStringLiteral("ready")).isEmpty()) << child.describe();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(::kill(static_cast<pid_t>(child.pid()), SIGHUP), 0);
        EXPECT_EQ(child.waitForLine(QStringLiteral("signal ")), signalLine(SIGHUP, "other")) << child.describe();
        EXPECT_TRUE(child.isRunning()) << child.describe();
    }
    ASSERT_EQ(::kill(static_cast<pid_t>(child.pid()), SIGTERM), 0);
    ASSERT_TRUE(child.waitForExit()) << child.describe();
    EXPECT_EQ(child.exitCode(), SIGTERM) << child.describe();
    EXPECT_EQ(child.outputLines().count(signalLine(SIGHUP, "other")), 3) << child.describe();
    EXPECT_EQ(linesFrom(child.outputLines(), signalLine(SIGTERM, "other")),
        QStringList({signalLine(SIGTERM, "other"), QStringLiteral("exec-returned 0"), willTerminate(SIGTERM)}))
        << child.describe();
}

// Six signals raised in a row inside the toolkit loop: every handler has run
// before the first effect, and the effects come one each, in order.
TEST(Signals, SeveralInARowArriveInOrder)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(kChild, {QStringLiteral("signal-burst")})) << child.errorText();
    ASSERT_TRUE(child.waitForExit()) << child.describe();
    EXPECT_EQ(child.exitCode(), SIGTERM) << child.describe();
    EXPECT_EQ(linesFrom(child.outputLines(), QStringLiteral("raised")),
        QStringList({QStringLiteral("raised"), signalLine(SIGUSR1, "main"), signalLine(SIGHUP, "main"),
            signalLine(SIGUSR2, "main"), signalLine(SIGHUP, "main"), signalLine(SIGUSR1, "main"),
            signalLine(SIGTERM, "main"), QStringLiteral("exec-returned 0"), willTerminate(SIGTERM)}))
        << child.describe();
}

} // namespace
