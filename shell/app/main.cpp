// Tepora/Win: watches over and configures one laboratory incubator on a serial line.
#include <cstdio>
#include <string>
#include <vector>

#include "shell/app/CommandLine.h"
#include "shell/app/Records.h"
#include "shell/app/ReportCommand.h"
#include "shell/app/RequestService.h"
#include "shell/app/Startup.h"

int main(int argc, char** argv)
{
    // The command line is read before anything else, so that --help, --version and a
    // bad option need no display and create no file.
    tepora::TCommandLineResult parsed = tepora::ParseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (parsed.exit) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return parsed.exitCode;
    }
    // Checking a log needs no display and takes no lock: it reads two files.
    if (parsed.options.verifyLog)
        return tepora::RunVerifyLog(parsed.options);
    // Requests to the program running on the folder: no display, no lock.
    if (tepora::IsClientCommand(parsed.options))
        return tepora::RunClientCommand(parsed.options);
    if (parsed.options.setPassword)
        return tepora::RunSetPassword(parsed.options);

    // A report is made from the files alone, without the program's start-up.
    if (parsed.options.report)
        return tepora::RunReportCommand(parsed.options);

    tepora::TStartOptions options;
    options.commandLine = parsed.options;
    // The window framework keeps argc and argv for the whole run.
    std::vector<std::string> frameworkArgs = parsed.options.frameworkArgs;
    std::vector<char*> frameworkArgv;
    for (std::string& arg : frameworkArgs)
        frameworkArgv.push_back(arg.data());
    frameworkArgv.push_back(nullptr);
    int frameworkArgc = static_cast<int>(frameworkArgs.size());
    return tepora::RunTepora(frameworkArgc, frameworkArgv.data(), options);
}
