#include "app/AppDelegate.h"

#include "app/OmbrelAgentApp.h"

#include <cstdlib>

void AppDelegate::applicationDidFinishLaunching()
{
    const QString applicationId = platform::mainBundleIdentifier();
    // The platform keeps the count alive as long as the process: the
    // application object holds a reference to it.
    _app = new OmbrelAgentApp(applicationId, platform::applicationArgc(), platform::applicationArgv());
    if (!_app->runAsync()) {
        platform::terminateApplication();
    }
}

void AppDelegate::applicationWillTerminate()
{
    const int code = _app ? _app->exitCode() : 0;
    qInfo("Exiting with code %d", code);
    // Leaves the instance list, deletes the command director with the
    // controller below it, then the toolkit deletes the other children.
    delete _app;
    _app = nullptr;
    std::exit(code);
}
