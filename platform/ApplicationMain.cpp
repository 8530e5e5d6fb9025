#include "platform/ApplicationMain.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QtDebug>

#include <atomic>
#include <cassert>
#include <cstdlib>

namespace platform {

namespace {

// Kept for the whole process: QCoreApplication holds a reference to the count.
int g_argc = 0;
char** g_argv = nullptr;
std::atomic<bool> g_terminating {false};
bool g_started = false;
ApplicationDelegate* g_delegate = nullptr;

} // namespace

int applicationMain(int argc, char** argv, ApplicationDelegate& delegate)
{
    assert(!g_started && "applicationMain runs once per process");
    g_started = true;
    g_argc = argc;
    g_argv = argv;
    g_delegate = &delegate;

    delegate.applicationDidFinishLaunching();

    if (!isTerminating() && QCoreApplication::instance() == nullptr) {
        qWarning("No application object after launching; terminating");
        g_terminating = true;
    }
    // Not a QEventLoop: QCoreApplication::exec() refuses to run while one is
    // running, and the delegate's application runs exec() from a timer in here.
    while (!isTerminating() && QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    delegate.applicationWillTerminate();
    return 0;
}

void terminateApplication()
{
    g_terminating = true;
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    // Ends exec() (and any loop nested in it) if it runs; harmless otherwise,
    // as exec() clears the request when it starts.
    QCoreApplication::exit(0);
    // Our own loop may be waiting for events: let it look at the flag again.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        dispatcher->wakeUp();
    }
}

void terminateApplicationNow()
{
    assert(g_delegate != nullptr && "terminateApplicationNow needs applicationMain");
    g_terminating = true;
    g_delegate->applicationWillTerminate();
    std::exit(0);
}

bool isTerminating()
{
    return g_terminating;
}

int& applicationArgc()
{
    return g_argc;
}

char** applicationArgv()
{
    return g_argv;
}

} // namespace platform
