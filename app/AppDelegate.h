#pragma once

#include "platform/ApplicationMain.h"

class OmbrelAgentApp;

// Creates the application object when launching has finished and deletes it
// when the application terminates.
class AppDelegate final : public platform::ApplicationDelegate
{
public:
    void applicationDidFinishLaunching() override;
    // Ends the process with the application's exit code.
    [[noreturn]] void applicationWillTerminate() override;

private:
    OmbrelAgentApp* _app = nullptr;
};
