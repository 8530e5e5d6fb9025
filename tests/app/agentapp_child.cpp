// The agent's application object in a child process, driven into the
// start-up corners that the program's own command line cannot reach on
// purpose. The toolkit finds the bundle's plug-ins, the GUI plug-in
// included. Usage:
//   agentapp_child <mode>
// modes:
//   exit-while-starting  the agent's start with "exit" as its own word, as
//                        when the agent it was meant for ended between the
//                        two instance checks: the word is applied during
//                        initialization, before the toolkit loop runs
//   no-signal-pipe       the agent's signal pipe cannot be made (another
//                        one holds its place), then the agent raises
//                        SIGTERM; prints "survived" if it does not end

#include "app/OmbrelAgentApp.h"
#include "platform/ApplicationMain.h"
#include "platform/SignalPipe.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kApplicationId[] = "com.vornmark.osxclient.agent.test";

class ChildDelegate final : public platform::ApplicationDelegate
{
public:
    explicit ChildDelegate(bool exitWhileStarting)
        : m_exitWhileStarting(exitWhileStarting)
    { }

    void applicationDidFinishLaunching() override
    {
        m_app = new OmbrelAgentApp(
            QString::fromLatin1(kApplicationId), platform::applicationArgc(), platform::applicationArgv());
        if (m_exitWhileStarting) {
            // What runAsync does once it has found no other instance.
            m_app->setQuitOnLastWindowClosed(false);
            m_app->initialization();
            QTimer::singleShot(0, m_app, SLOT(execAsync()));
            return;
        }
        // Only one pipe per process: the agent's stays invalid. (Running out
        // of descriptors would do the same, but also starves the sanitizers.)
        new platform::SignalPipe(m_app);
        m_app->setupSignals({SIGQUIT, SIGINT, SIGTERM, SIGHUP}, {});
        ::raise(SIGTERM);
        std::puts("survived");
        std::fflush(stdout);
        platform::terminateApplication();
    }

    // As the agent's delegate.
    void applicationWillTerminate() override
    {
        const int code = m_app != nullptr ? m_app->exitCode() : 0;
        qInfo("Exiting with code %d", code);
        delete m_app;
        m_app = nullptr;
        std::exit(code);
    }

private:
    const bool m_exitWhileStarting;
    OmbrelAgentApp* m_app = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    const bool exitWhileStarting = argc > 1 && std::strcmp(argv[1], "exit-while-starting") == 0;
    if (!exitWhileStarting && !(argc > 1 && std::strcmp(argv[1], "no-signal-pipe") == 0)) {
        std::fprintf(stderr, "usage: agentapp_child exit-while-starting|no-signal-pipe\n");
        return 2;
    }
    QCoreApplication::setLibraryPaths({QStringLiteral(AGENT_BUNDLE_PLUGINS_DIR)});
    // The application object sees the agent's command line: "exit" as its
    // own word, or no word at all.
    static char exitWord[] = "exit";
    char* agentArgv[] = {argv[0], exitWhileStarting ? exitWord : nullptr, nullptr};
    ChildDelegate delegate(exitWhileStarting);
    return platform::applicationMain(exitWhileStarting ? 2 : 1, agentArgv, delegate);
}
