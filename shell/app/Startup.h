#pragma once
// The program's start-up sequence, window message loop and shutdown sequence.
#include <functional>
#include <string>

#include "platform/FileLocation.h"
#include "shell/app/CommandLine.h"

namespace tepora {

class IDialogs;

struct TStartOptions {
    // The executable that the rule for the four files' folder (platform/FileLocation.h)
    // is applied to; empty: the real executable (/proc/self/exe).
    std::string executablePath;
    // The first-run template of the settings file; empty: none.
    std::string settingsTemplate = SettingsTemplatePath;
    // The program's command line (its options, without the window framework's).
    TCommandLine commandLine;
    // Dialogs to use instead of the Qt message boxes (the test host); nullptr: Qt.
    IDialogs* dialogs = nullptr;
    // Called on the window thread once the start-up has finished, before the message
    // loop runs (the test host uses it to drive the program).
    std::function<void()> afterStartUp;
    // Called after the message loop has ended, while the windows still exist.
    std::function<void()> beforeWindowsClose;
};

// Runs the whole program; returns the process exit code.
int RunTepora(int argc, char** argv, const TStartOptions& options = {});

} // namespace tepora
