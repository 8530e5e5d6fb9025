// Runs the platform application layer with a test delegate and writes each
// step as one line on standard output. Usage:
//   platform_child <mode> [--return]
// modes:
//   quit-in-exec         a terminate request from inside the toolkit loop
//   exit-in-exec         the toolkit loop returns 7 (no terminate request)
//   terminate-at-launch  a terminate request in the launch-finished step
//   no-app               the launch-finished step creates no application
//   signals              SIGHUP, SIGINT, SIGQUIT, SIGTERM handled; they
//                        reach a helper thread only, never the main thread
//   signal-burst         raises SIGUSR1, SIGHUP, SIGUSR2, SIGHUP, SIGUSR1,
//                        SIGTERM in a row from inside the toolkit loop
//   bundle-id            prints the main bundle's identifier, nothing else
// --return: the will-terminate step returns instead of ending the process.
// As the agent's application object will: the loop's result becomes the
// exit code unless a terminate request (a terminating signal) came first.

#include "platform/ApplicationMain.h"
#include "platform/SignalPipe.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

std::atomic<pid_t> g_handlerThread {0};

extern "C" void onSignal(int signo)
{
    g_handlerThread = ::gettid();
    platform::recordSignal(signo);
}

void handle(int signo)
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signo, &action, nullptr);
}

const int kProcessSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Process-directed signals then find only the helper thread unblocked, so
// their handler never runs on the main thread.
void moveSignalsToHelperThread()
{
    std::thread([] {
        for (;;) {
            ::pause();
        }
    }).detach();
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signo : kProcessSignals) {
        sigaddset(&blocked, signo);
    }
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

class TestDelegate final : public platform::ApplicationDelegate
{
public:
    TestDelegate(QString mode, bool returns)
        : m_mode(std::move(mode))
        , m_returns(returns)
        , m_mainThread(::gettid())
    { }

    void applicationDidFinishLaunching() override
    {
        say("launch-finished argc=%d argv1=%s", platform::applicationArgc(), platform::applicationArgv()[1]);
        if (m_mode != QLatin1String("no-app")) {
            m_app = new QApplication(platform::applicationArgc(), platform::applicationArgv());
            QTimer::singleShot(0, m_app, [this] { execAsync(); });
        }
        if (m_mode == QLatin1String("signals") || m_mode == QLatin1String("signal-burst")) {
            m_pipe = new platform::SignalPipe(m_app);
            QObject::connect(
                m_pipe, &platform::SignalPipe::signalRecorded, m_app, [this](int signo) { onSignal(signo); });
            for (const int signo : kProcessSignals) {
                handle(signo);
            }
            handle(SIGUSR1);
            handle(SIGUSR2);
        }
        if (m_mode == QLatin1String("terminate-at-launch")) {
            platform::terminateApplication();
        }
        say("launch-returned");
    }

    void applicationWillTerminate() override
    {
        ++m_willTerminateCalls;
        say("will-terminate code=%d terminating=%d", m_exitCode, platform::isTerminating() ? 1 : 0);
        delete m_app;
        m_app = nullptr;
        if (!m_returns) {
            std::exit(m_exitCode);
        }
    }

    int willTerminateCalls() const { return m_willTerminateCalls; }

private:
    void execAsync()
    {
        say("exec-entered");
        QTimer::singleShot(0, m_app, [this] { inExec(); });
        const int result = QApplication::exec();
        say("exec-returned %d", result);
        if (!platform::isTerminating()) {
            m_exitCode = result;
        }
        platform::terminateApplication();
    }

    void inExec()
    {
        if (m_mode == QLatin1String("quit-in-exec")) {
            say("terminate-in-exec");
            platform::terminateApplication();
        } else if (m_mode == QLatin1String("exit-in-exec")) {
            QApplication::exit(7);
        } else if (m_mode == QLatin1String("signals")) {
            say("ready");
        } else if (m_mode == QLatin1String("signal-burst")) {
            for (const int signo : {SIGUSR1, SIGHUP, SIGUSR2, SIGHUP, SIGUSR1, SIGTERM}) {
                ::raise(signo);
            }
            say("raised");
        }
    }

    void onSignal(int signo)
    {
        say("signal %d handler=%s effect=%s", signo, g_handlerThread == m_mainThread ? "main" : "other",
            QThread::currentThread() == m_app->thread() && ::gettid() == m_mainThread ? "main" : "other");
        if (signo == SIGINT || signo == SIGQUIT || signo == SIGTERM) {
            m_exitCode = signo;
            platform::terminateApplication();
        }
    }

    const QString m_mode;
    const bool m_returns;
    const pid_t m_mainThread;
    QApplication* m_app = nullptr;
    platform::SignalPipe* m_pipe = nullptr;
    int m_exitCode = 0;
    int m_willTerminateCalls = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const QString mode = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    if (mode == QLatin1String("bundle-id")) {
        // Before any application object, as the launch-finished step reads it.
        say("bundle-id=[%s]", qUtf8Printable(platform::mainBundleIdentifier()));
        return 0;
    }
    if (mode == QLatin1String("signals")) {
        moveSignalsToHelperThread();
    }
    TestDelegate delegate(mode, argc > 2 && std::strcmp(argv[2], "--return") == 0);
    const int result = platform::applicationMain(argc, argv, delegate);
    say("application-main-returned %d will-terminate-calls=%d", result, delegate.willTerminateCalls());
    return result;
}
