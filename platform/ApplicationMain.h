#pragma once

#include <QString>

// Our stand-in for the platform's application main loop, its delegate
// callbacks, the terminate request and the main bundle's identifier.
namespace platform {

// The two callbacks of the application delegate.
class ApplicationDelegate
{
public:
    virtual ~ApplicationDelegate() = default;
    // Creates the toolkit's application object; the toolkit's own loop is then
    // started from a zero-delay timer and runs nested inside our loop.
    virtual void applicationDidFinishLaunching() = 0;
    // Expected to end the process (exit).
    virtual void applicationWillTerminate() = 0;
};

// Keeps argc/argv for applicationArgc()/applicationArgv(), calls
// applicationDidFinishLaunching(), then processes events on the main thread
// until terminateApplication() (or until no application object exists), then
// calls applicationWillTerminate(). Our loop is no QEventLoop, so that
// QCoreApplication::exec() can run inside it. Returns 0 only if
// will-terminate returns. Call once, from main().
int applicationMain(int argc, char** argv, ApplicationDelegate& delegate);

// The terminate request: sets the flag and makes a running toolkit loop
// return 0. From the launch-finished step (will-terminate follows at once)
// or from any slot on the main thread.
void terminateApplication();

// The terminate request for a caller that cannot return to the loop (a
// loop nested in the launch-finished step): calls will-terminate at once,
// from inside the caller. Ends the process; exit code 0 should
// will-terminate return.
[[noreturn]] void terminateApplicationNow();

// True once terminateApplication() or terminateApplicationNow() was called.
bool isTerminating();

// The count and vector given to applicationMain, alive as long as the
// process: the toolkit's application object keeps a reference to the count.
int& applicationArgc();
char** applicationArgv();

// CFBundleIdentifier of the bundle the executable sits in
// (<X>.app/Contents/MacOS/), read from <X>.app/Contents/Info.plist at each
// call. Empty when there is no bundle, no file or no key; a damaged file
// counts as none and is named in a warning. Works before any application
// object exists.
QString mainBundleIdentifier();

// The same for a given executable path; mainBundleIdentifier() passes the
// one the kernel reports for this process.
QString bundleIdentifierForExecutable(const QString& executablePath);

// The path of this program as the kernel knows it, links resolved, so that
// a start through a link or by a bare name on PATH finds its bundle;
// `argumentZero` when the kernel cannot tell.
QString programPath(const QString& argumentZero);

// The bundle's plug-in folder for a program path (see programPath()): up two
// levels from it, then into "PlugIns"; a step whose folder does not exist
// leaves the folder where it was. Absolute.
QString pluginFolderForProgram(const QString& programPath);

} // namespace platform
