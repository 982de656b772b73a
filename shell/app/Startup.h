#pragma once
// The program's start-up sequence, window message loop and shutdown sequence.
#include <functional>
#include <string>

#include "shell/app/CommandLine.h"

namespace tepora {

class IDialogs;

struct TStartOptions {
    // Path that the four files beside the executable are named after; empty: the real
    // executable (/proc/self/exe).
    std::string executablePath;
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

// The name of a file beside the executable: the executable's last three characters are
// replaced by ext when the name ends in a dot and three characters ("Monitor.exe"),
// otherwise a dot and ext are appended ("/opt/lab/tepora" gives "/opt/lab/tepora.Ini").
std::string FileBesideExecutable(const std::string& executablePath, const std::string& ext);

} // namespace tepora
