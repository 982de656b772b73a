#pragma once
// The program's command line, read before the window framework starts: the program's
// own options, and the window framework's options (-platform, -style, ...) passed on.
// --help, --version and a bad option are answered here, so they need no display and
// touch no file.
#include <string>
#include <vector>

namespace tepora {

// What the command line asks for. An option added to the table in CommandLine.cpp
// keeps its value here.
struct TCommandLine {
    bool help = false;
    bool version = false;
    std::string dir; // --dir: the folder of the settings file and the logs; empty: the usual rule
    std::string profile; // --profile: a profile file to run from the start; empty: none
    bool headless = false; // --headless: no window, no display
    int statusEvery = 60;  // --status-every: seconds between status lines (headless)
    std::string page; // --page: the main window's page shown first ("Trend"); empty: the first
    bool verifyLog = false;    // --verify-log: check a message log against its chain and exit
    std::string verifyLogFile; // its FILE; empty: the program's message log
    bool setPassword = false;  // --set-password: ask for the password on the terminal, keep its hash, exit
    // Requests to the program running on the folder (its local socket), then exit:
    bool ack = false;          // --ack [COMMENT]: acknowledge its alarms as the caller
    std::string ackComment;
    bool mute = false;         // --mute MINUTES REASON: hold its alarm deliveries
    int muteMinutes = 0;
    std::string muteReason;
    bool testAlarm = false;    // --test-alarm: send a test alarm through every route
    // --report FROM TO: write a report of the period and exit (the texts are checked when
    // the report is made); --out FILE: its PDF; --csv: the day table's CSV beside it.
    bool report = false;
    std::string reportFrom, reportTo, reportOut;
    bool reportCsv = false;
    // The arguments for the window framework: the program's name, then its options.
    std::vector<std::string> frameworkArgs;
};

struct TCommandLineResult {
    // On: answer with out (standard output) and err (standard error) and end with
    // exitCode, without starting the program.
    bool exit = false;
    int exitCode = 0;
    std::string out;
    std::string err;
    TCommandLine options;
};

// args[0] is the program's name as started.
TCommandLineResult ParseCommandLine(const std::vector<std::string>& args);

// The pages of the main window that --page can name, as their tabs read.
const std::vector<std::string>& PageNames();

// Whether the command line asks for a request to the running program.
inline bool IsClientCommand(const TCommandLine& c) { return c.ack || c.mute || c.testAlarm; }

// The text of --help.
std::string UsageText();

// Exit code for a command line that cannot be used.
inline constexpr int BadCommandLineExitCode = 2;

} // namespace tepora
