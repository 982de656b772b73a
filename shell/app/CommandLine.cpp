#include "shell/app/CommandLine.h"

#include <charconv>

#include <algorithm>
#include <string_view>

#include "alarms/Alarms.h"
#include "common/StringTools.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

// Stores an option's value (empty for an option without one) in the command line;
// returns an error text, empty when the value is good.
using TApplyOption = std::string (*)(TCommandLine&, const std::string& value);

struct TOption {
    std::string_view name;      // "--dir"
    std::string_view alias;     // another name ("-h"), or empty
    std::string_view valueName; // shown in the usage ("DIR"); empty: the option takes no value
    std::string_view help;
    TApplyOption apply;
    // The value may be left out: the next argument is taken only when it is no option.
    bool optionalValue = false;
};

// The program's options, one line each, in the order the usage lists them.
const TOption ProgramOptions[] = {
    {"--dir", "", "DIR", "keep the settings file, the logs and the data file in DIR",
     [](TCommandLine& c, const std::string& v) -> std::string {
         c.dir = v;
         return v.empty() ? "--dir needs a folder" : "";
     }},
    {"--profile", "", "FILE", "run the temperature profile in FILE from the start (replaces a saved run)",
     [](TCommandLine& c, const std::string& v) -> std::string {
         c.profile = v;
         return v.empty() ? "--profile needs a profile file" : "";
     }},
    {"--headless", "", "", "run without any window or display (see --status-every)",
     [](TCommandLine& c, const std::string&) -> std::string { c.headless = true; return ""; }},
    {"--status-every", "", "S", "with --headless: print a status line every S seconds (default 60)",
     [](TCommandLine& c, const std::string& v) -> std::string {
         int seconds = 0;
         const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
         if (ec != std::errc() || end != v.data() + v.size() || seconds < 1 || seconds > 86400)
             return "--status-every needs a whole number of seconds from 1 to 86400";
         c.statusEvery = seconds;
         return "";
     }},
    {"--page", "", "NAME", "show the main window's page NAME first: Current, Messages, Profiles or Trend",
     [](TCommandLine& c, const std::string& v) -> std::string {
         for (const std::string& name : PageNames())
             if (UpCaseStr(name) == UpCaseStr(v)) {
                 c.page = name;
                 return "";
             }
         std::string known;
         for (const std::string& name : PageNames())
             known += (known.empty() ? "" : ", ") + name;
         return "--page needs one of " + known;
     }},
    {"--verify-log", "", "[FILE]",
     "check the message log FILE (default: the program's) against its chain of links and exit",
     [](TCommandLine& c, const std::string& v) -> std::string {
         c.verifyLog = true;
         c.verifyLogFile = v;
         return "";
     },
     true},
    {"--set-password", "", "", "ask twice for the password that guards the commands changing the record, and exit",
     [](TCommandLine& c, const std::string&) -> std::string { c.setPassword = true; return ""; }},
    {"--ack", "", "[COMMENT]",
     "acknowledge the alarms of the program running on the folder, as you, with COMMENT, and exit",
     [](TCommandLine& c, const std::string& v) -> std::string {
         c.ack = true;
         c.ackComment = v;
         return "";
     },
     true},
    {"--mute", "", "MINUTES REASON",
     "hold the alarm deliveries of the program running on the folder for MINUTES (0: end a mute), and exit",
     [](TCommandLine& c, const std::string& v) -> std::string {
         int minutes = 0;
         const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), minutes);
         if (ec != std::errc() || end != v.data() + v.size() || minutes < 0 || minutes > MaxMuteMinutes)
             return "--mute needs a whole number of minutes from 0 to " + std::to_string(MaxMuteMinutes);
         if (c.muteReason.find_first_not_of(" \t") == std::string::npos)
             return "--mute needs a reason";
         c.mute = true;
         c.muteMinutes = minutes;
         return "";
     }},
    {"--test-alarm", "", "",
     "send a test alarm through every route of the program running on the folder, and exit",
     [](TCommandLine& c, const std::string&) -> std::string { c.testAlarm = true; return ""; }},
    {"--report", "", "FROM TO",
     "write a PDF report of FROM (inclusive) to TO (exclusive), ISO 8601 local times or dates, and exit",
     [](TCommandLine& c, const std::string&) -> std::string { c.report = true; return ""; }},
    {"--out", "", "FILE", "with --report: the PDF's file (default: Reports/ beside the program's files)",
     [](TCommandLine& c, const std::string& v) -> std::string {
         c.reportOut = v;
         return v.empty() ? "--out needs a file name" : "";
     }},
    {"--csv", "", "", "with --report: also write the day table as CSV beside the PDF",
     [](TCommandLine& c, const std::string&) -> std::string { c.reportCsv = true; return ""; }},
    {"--help", "-h", "", "show this text and exit",
     [](TCommandLine& c, const std::string&) -> std::string { c.help = true; return ""; }},
    {"--version", "", "", "show the program's name and version and exit",
     [](TCommandLine& c, const std::string&) -> std::string { c.version = true; return ""; }},
};

// The window framework's own options (given with one dash or two), which are passed on
// to it unchanged: those that take a value (as the next argument or after "=") and
// those that take none.
const std::string_view FrameworkOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "name", "title", "style", "stylesheet",
};
const std::string_view FrameworkOptionsWithoutValue[] = {
    "reverse", "widgetcount", "nograb", "dograb", "testability", "sync", "qmljsdebugger",
};

template <class Range>
bool Holds(const Range& range, std::string_view word)
{
    return std::find(std::begin(range), std::end(range), word) != std::end(range);
}

const TOption* FindOption(std::string_view name)
{
    for (const TOption& option : ProgramOptions)
        if (name == option.name || (!option.alias.empty() && name == option.alias))
            return &option;
    return nullptr;
}

} // namespace

const std::vector<std::string>& PageNames()
{
    static const std::vector<std::string> names{"Current", "Messages", "Profiles", "Trend"};
    return names;
}

namespace {

std::string ProgramName(const std::vector<std::string>& args)
{
    if (args.empty() || args[0].empty())
        return "tepora";
    const std::string::size_type slash = args[0].rfind('/');
    return slash == std::string::npos ? args[0] : args[0].substr(slash + 1);
}

} // namespace

std::string UsageText()
{
    std::vector<std::pair<std::string, std::string_view>> rows;
    size_t width = 0;
    for (const TOption& option : ProgramOptions) {
        std::string left(option.name);
        if (!option.valueName.empty()) {
            left += ' ';
            left += option.valueName;
        }
        if (!option.alias.empty()) {
            left += ", ";
            left += option.alias;
        }
        width = std::max(width, left.size());
        rows.emplace_back(left, option.help);
    }
    std::string text = "Usage: tepora [OPTION]...\n"
                       "Watches over and configures one laboratory incubator on a serial line.\n"
                       "\nOptions:\n";
    for (const auto& [left, help] : rows)
        text += "  " + left + std::string(width - left.size() + 2, ' ') + std::string(help) + "\n";
    text += "\nThe window framework's own options (such as -platform NAME and -style NAME) are\n"
            "passed on to it.\n";
    return text;
}

TCommandLineResult ParseCommandLine(const std::vector<std::string>& args)
{
    TCommandLineResult result;
    TCommandLine& c = result.options;
    const std::string program = ProgramName(args);
    c.frameworkArgs.push_back(args.empty() ? "tepora" : args[0]);

    std::string error;
    for (size_t i = 1; i < args.size() && error.empty(); ++i) {
        const std::string& arg = args[i];
        const std::string::size_type eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const bool hasInlineValue = eq != std::string::npos;

        if (const TOption* option = FindOption(name); option && option->name == "--mute") {
            // Two values: MINUTES and REASON.
            if (hasInlineValue || i + 2 >= args.size()) {
                error = "option --mute needs two values (MINUTES REASON)";
                break;
            }
            const std::string minutes = args[++i];
            c.muteReason = args[++i];
            error = option->apply(c, minutes);
            continue;
        }
        if (const TOption* option = FindOption(name); option && option->name == "--report") {
            // Two values: FROM and TO.
            if (hasInlineValue || i + 2 >= args.size()) {
                error = "option --report needs two values (FROM TO)";
                break;
            }
            c.reportFrom = args[++i];
            c.reportTo = args[++i];
            error = option->apply(c, "");
            continue;
        }
        if (const TOption* option = FindOption(name)) {
            std::string value;
            if (option->valueName.empty()) {
                if (hasInlineValue) {
                    error = "option " + name + " takes no value";
                    break;
                }
            } else if (hasInlineValue) {
                value = arg.substr(eq + 1);
            } else if (option->optionalValue) {
                if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-')
                    value = args[++i];
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                error = "option " + name + " needs a value (" + std::string(option->valueName) + ")";
                break;
            }
            error = option->apply(c, value);
            continue;
        }

        // The framework's options: "-style X", "--style X", "-style=X", "-reverse".
        std::string_view bare = name;
        if (bare.size() > 1 && bare[0] == '-')
            bare.remove_prefix(bare.size() > 2 && bare[1] == '-' ? 2 : 1);
        else
            bare = {};
        if (!bare.empty() && Holds(FrameworkOptionsWithValue, bare)) {
            c.frameworkArgs.push_back(arg);
            if (!hasInlineValue) {
                if (i + 1 >= args.size()) {
                    error = "option " + name + " needs a value";
                    break;
                }
                c.frameworkArgs.push_back(args[++i]);
            }
            continue;
        }
        if (!bare.empty() && Holds(FrameworkOptionsWithoutValue, bare)) {
            c.frameworkArgs.push_back(arg);
            continue;
        }

        if (!arg.empty() && arg[0] == '-')
            error = "unknown option " + arg;
        else
            error = "unexpected argument \"" + arg + "\"";
    }

    if (error.empty() && !c.report && (c.reportCsv || !c.reportOut.empty()))
        error = std::string(c.reportCsv ? "--csv" : "--out") + " needs --report";
    if (!error.empty()) {
        result.exit = true;
        result.exitCode = BadCommandLineExitCode;
        result.err = program + ": " + error + "\nTry '" + program + " --help' for the options.\n";
    } else if (c.help) {
        result.exit = true;
        result.out = UsageText();
    } else if (c.version) {
        result.exit = true;
        result.out = std::string(ProgramTitle) + " " + ProgramVersion + "\n";
    }
    return result;
}

} // namespace tepora
