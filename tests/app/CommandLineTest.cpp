// The command line: the program's options, the window framework's options passed on,
// and the answers that end the program before it starts. Then the built program
// itself: those answers need no display and leave no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>

#include "shell/app/CommandLine.h"
#include "tests/app/Process.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

using Args = std::vector<std::string>;

// One row of the table below. The expectations fall into two groups: exit, exitCode, outHas and
// errHas are checked for each row, while dir and frameworkArgs are compared only when the parser
// lets the program go on. Rows that end the program therefore leave the last two empty, which says
// nothing about what the parser puts there.
struct ParseCase {
    const char* what;
    Args args; // without the program name
    // True when the parser has already answered, with help, version or an error, and the program
    // must not start.
    bool exit;
    int exitCode;
    std::string outHas; // a part of standard output ("" : nothing written there)
    std::string errHas; // a part of standard error ("" : nothing written there)
    std::string dir;
    Args frameworkArgs; // after the program name
};

// Feeds each row to ParseCommandLine and compares the whole result. The checks in the loop are
// EXPECTs, so one failing row doesn't hide the others.
TEST(CommandLineTest, Table)
{
    // The rows also fix which answer wins: an error beats help, and help beats version, wherever
    // they stand on the line. A framework option that takes a value swallows the next argument
    // whatever it looks like, so "-style --help" starts the program with --help as the style's
    // value. A double-dash name known neither to the program nor to the framework is an error with
    // exit code 2, while --reverse is known and passes.
    const std::vector<ParseCase> cases = {
        {"nothing", {}, false, 0, "", "", "", {}},
        {"version", {"--version"}, true, 0, "Tepora/Win V1.4.0\n", "", "", {}},
        {"help", {"--help"}, true, 0, "Usage: tepora", "", "", {}},
        {"short help", {"-h"}, true, 0, "--dir DIR", "", "", {}},
        {"help wins over version", {"--version", "--help"}, true, 0, "Usage:", "", "", {}},
        {"dir as next argument", {"--dir", "/var/lab"}, false, 0, "", "", "/var/lab", {}},
        {"dir after =", {"--dir=/var/lab x"}, false, 0, "", "", "/var/lab x", {}},
        {"dir without value", {"--dir"}, true, 2, "", "--dir needs a value (DIR)", "", {}},
        {"dir empty", {"--dir="}, true, 2, "", "--dir needs a folder", "", {}},
        {"unknown option", {"--frobnicate"}, true, 2, "", "tepora: unknown option --frobnicate\n", "", {}},
        {"unknown beats help", {"--help", "--frobnicate"}, true, 2, "", "unknown option", "", {}},
        {"stray argument", {"COM1"}, true, 2, "", "unexpected argument \"COM1\"", "", {}},
        {"value on a flag", {"--version=2"}, true, 2, "", "--version takes no value", "", {}},
        {"framework options pass", {"-platform", "offscreen", "-style=fusion", "--reverse"}, false, 0, "", "", "",
         {"-platform", "offscreen", "-style=fusion", "--reverse"}},
        {"framework and own mixed", {"-style", "fusion", "--dir", "d", "-platform", "xcb"}, false, 0, "", "", "d",
         {"-style", "fusion", "-platform", "xcb"}},
        {"framework option without its value", {"-platform"}, true, 2, "", "-platform needs a value", "", {}},
        {"a framework value is not read as an option", {"-style", "--help"}, false, 0, "", "", "",
         {"-style", "--help"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The parser expects the program name first, as in argv, and doesn't treat it as a stray
        // argument.
        Args args{"/usr/bin/tepora"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TCommandLineResult r = ParseCommandLine(args);
        EXPECT_EQ(r.exit, c.exit);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // An empty expectation needs its own branch: find("") succeeds on every string, so the
        // search alone would accept unexpected output.
        if (c.outHas.empty())
            EXPECT_EQ(r.out, "");
        else
            EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
        if (c.errHas.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        // The options matter only if the program goes on. A wrong r.exit has already been reported
        // above.
        if (!r.exit) {
            EXPECT_EQ(r.options.dir, c.dir);
            // The passed-on list starts with the program name, because a framework that reads argc
            // and argv takes the first entry as the name and not as an option. The rest keeps its
            // order with the program's own options taken out: "-style fusion --dir d -platform
            // xcb" leaves "-style fusion -platform xcb".
            Args framework{"/usr/bin/tepora"};
            framework.insert(framework.end(), c.frameworkArgs.begin(), c.frameworkArgs.end());
            EXPECT_EQ(r.options.frameworkArgs, framework);
        }
    }
}

// The file name is kept as typed, with its case, folder and spaces, whether it comes as the next
// argument or after "=".
TEST(CommandLineTest, ProfileOptionTakesAFile)
{
    EXPECT_EQ(ParseCommandLine({"tepora", "--profile", "Profiles/Night.Ini"}).options.profile,
              "Profiles/Night.Ini");
    EXPECT_EQ(ParseCommandLine({"tepora", "--profile=a b.Ini"}).options.profile, "a b.Ini");
    // An "=" with nothing behind it counts as an empty value and is refused. It doesn't fall back
    // to running without a profile.
    const TCommandLineResult empty = ParseCommandLine({"tepora", "--profile="});
    EXPECT_EQ(empty.exitCode, BadCommandLineExitCode);
    EXPECT_NE(empty.err.find("--profile needs a profile file"), std::string::npos);
    // The line break and two spaces in front pin the text to the start of a usage line, so a
    // mention of the option inside another option's description can't satisfy the check.
    EXPECT_NE(UsageText().find("\n  --profile FILE "), std::string::npos);
}

// Covers the options that ask something of a program already running. Rows with an error text
// check only the exit code and the message; the others check each request flag and value, so a
// request that also set another one's flag would fail.
TEST(CommandLineTest, RequestsToTheRunningProgram)
{
    struct Case {
        Args args;
        std::string error; // "" : accepted
        bool ack, mute, test;
        std::string comment, reason;
        // Accepted from 0 to 1440, both included; 1440 minutes are 24 hours. Zero is a valid
        // request and still needs a reason.
        int minutes;
    };
    // The comment of --ack is optional, so a following option is not taken for it: "--ack --dir d"
    // leaves the comment empty. A comment that starts with a dash has to use the "=" form. --mute
    // always takes two separate arguments, so "--mute=30 x" is refused, while "-1" is read as its
    // value and fails on the range, not as an unknown option. A reason of blanks counts as none.
    for (const Case& c : std::vector<Case>{
             {{"--ack", "checked, door closed"}, "", true, false, false, "checked, door closed", "", 0},
             {{"--ack"}, "", true, false, false, "", "", 0},
             {{"--ack=-5 degrees was the sensor"}, "", true, false, false, "-5 degrees was the sensor", "", 0},
             {{"--ack", "--dir", "d"}, "", true, false, false, "", "", 0},
             {{"--mute", "30", "cleaning"}, "", false, true, false, "", "cleaning", 30},
             {{"--mute", "1440", "a day"}, "", false, true, false, "", "a day", 1440},
             {{"--mute", "0", "cleaned"}, "", false, true, false, "", "cleaned", 0},
             {{"--mute", "30"}, "--mute needs two values (MINUTES REASON)", false, false, false, "", "", 0},
             {{"--mute=30", "x"}, "--mute needs two values (MINUTES REASON)", false, false, false, "", "", 0},
             {{"--mute", "-1", "x"}, "--mute needs a whole number of minutes from 0 to 1440", false, false, false, "", "", 0},
             {{"--mute", "1441", "x"}, "from 0 to 1440", false, false, false, "", "", 0},
             {{"--mute", "half", "x"}, "from 0 to 1440", false, false, false, "", "", 0},
             {{"--mute", "30", " "}, "--mute needs a reason", false, false, false, "", "", 0},
             {{"--test-alarm"}, "", false, false, true, "", "", 0},
             {{"--test-alarm=1"}, "--test-alarm takes no value", false, false, false, "", "", 0},
         }) {
        Args args{"tepora"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Each row has at least one argument, so index 1 exists.
        SCOPED_TRACE(args[1]);
        const TCommandLineResult r = ParseCommandLine(args);
        if (!c.error.empty()) {
            EXPECT_EQ(r.exitCode, BadCommandLineExitCode);
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            continue;
        }
        EXPECT_FALSE(r.exit) << r.err;
        EXPECT_EQ(r.options.ack, c.ack);
        EXPECT_EQ(r.options.mute, c.mute);
        EXPECT_EQ(r.options.testAlarm, c.test);
        // All three requests have to count as client commands, whichever of them is set.
        EXPECT_TRUE(IsClientCommand(r.options));
        EXPECT_EQ(r.options.ackComment, c.comment);
        EXPECT_EQ(r.options.muteReason, c.reason);
        EXPECT_EQ(r.options.muteMinutes, c.minutes);
    }
    // An option that only changes how the program itself runs must not be taken for a request.
    EXPECT_FALSE(IsClientCommand(ParseCommandLine({"tepora", "--headless"}).options));
    for (const char* usage : {"\n  --ack [COMMENT] ", "\n  --mute MINUTES REASON ", "\n  --test-alarm "})
        EXPECT_NE(UsageText().find(usage), std::string::npos) << usage;
}

// FROM and TO are kept as plain text here: "a" and "b" pass, so a wrong date is not an error of
// the parser.
TEST(CommandLineTest, ReportTakesTwoTimesAndItsOutputs)
{
    struct Case {
        Args args;
        std::string error; // "" : accepted
        std::string from, to, out;
        bool csv;
    };
    // --out and --csv are valid only together with --report, but may stand before it. "--csv
    // --report a b" is accepted, so the check for the missing --report can't be made the moment
    // --csv is read. No --out gives an empty name, whereas an empty name given as "--out=" is an
    // error.
    for (const Case& c : std::vector<Case>{
             {{"--report", "2027-01-05", "2027-01-06"}, "", "2027-01-05", "2027-01-06", "", false},
             {{"--dir", "d", "--report", "a", "b", "--out", "r.pdf", "--csv"}, "", "a", "b", "r.pdf", true},
             {{"--csv", "--report", "a", "b"}, "", "a", "b", "", true},
             {{"--report", "a"}, "--report needs two values (FROM TO)", "", "", "", false},
             {{"--report=a", "b"}, "--report needs two values (FROM TO)", "", "", "", false},
             {{"--out", "r.pdf"}, "--out needs --report", "", "", "", false},
             {{"--csv"}, "--csv needs --report", "", "", "", false},
             {{"--report", "a", "b", "--out="}, "--out needs a file name", "", "", "", false},
         }) {
        Args args{"tepora"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.size() > 1 ? args[1] : "");
        const TCommandLineResult r = ParseCommandLine(args);
        if (!c.error.empty()) {
            EXPECT_TRUE(r.exit);
            EXPECT_EQ(r.exitCode, BadCommandLineExitCode);
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            continue;
        }
        EXPECT_FALSE(r.exit) << r.err;
        EXPECT_TRUE(r.options.report);
        EXPECT_EQ(r.options.reportFrom, c.from);
        EXPECT_EQ(r.options.reportTo, c.to);
        EXPECT_EQ(r.options.reportOut, c.out);
        EXPECT_EQ(r.options.reportCsv, c.csv);
    }
}

// The page comes back in the spelling of the usage text however it was typed, "messages" as
// "Messages", so later code can compare it exactly. Without the option it is empty.
TEST(CommandLineTest, PageNamesAPageInAnyCase)
{
    EXPECT_EQ(ParseCommandLine({"tepora"}).options.page, "");
    EXPECT_EQ(ParseCommandLine({"tepora", "--page", "Trend"}).options.page, "Trend");
    EXPECT_EQ(ParseCommandLine({"tepora", "--page=messages"}).options.page, "Messages");
    // Only the case is forgiven: a longer word, a number, a trailing blank and an empty name are
    // all refused.
    for (const char* bad : {"", "Trends", "1", "Current "}) {
        const TCommandLineResult r = ParseCommandLine({"tepora", std::string("--page=") + bad});
        EXPECT_EQ(r.exitCode, BadCommandLineExitCode) << bad;
        EXPECT_NE(r.err.find("--page needs one of Current, Messages, Profiles, Trend"), std::string::npos) << r.err;
    }
    EXPECT_NE(UsageText().find("\n  --page NAME "), std::string::npos);
}

// The file is optional in the same way as the comment of --ack: a following option is left alone
// and read as an option, so "--verify-log --dir d" gives an empty file and the folder d.
TEST(CommandLineTest, VerifyLogTakesAnOptionalFile)
{
    struct Case {
        Args args;
        std::string file;
        std::string dir;
    };
    // The last two rows show that --dir works on either side of the option.
    const Case cases[] = {
        {{"--verify-log"}, "", ""},
        {{"--verify-log", "old.Msg"}, "old.Msg", ""},
        {{"--verify-log=a b.Msg"}, "a b.Msg", ""},
        {{"--verify-log", "--dir", "d"}, "", "d"},
        {{"--dir", "d", "--verify-log"}, "", "d"},
    };
    for (const Case& c : cases) {
        Args args{"tepora"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TCommandLineResult r = ParseCommandLine(args);
        EXPECT_FALSE(r.exit) << r.err;
        EXPECT_TRUE(r.options.verifyLog);
        EXPECT_EQ(r.options.verifyLogFile, c.file);
        EXPECT_EQ(r.options.dir, c.dir);
    }
    EXPECT_FALSE(ParseCommandLine({"tepora"}).options.verifyLog);
    EXPECT_NE(UsageText().find("\n  --verify-log [FILE] "), std::string::npos);
}

// The status period has its default of 60 even when --headless is absent.
TEST(CommandLineTest, HeadlessAndItsStatusPeriod)
{
    const TCommandLineResult plain = ParseCommandLine({"tepora"});
    EXPECT_FALSE(plain.options.headless);
    EXPECT_EQ(plain.options.statusEvery, 60);
    const TCommandLineResult headless = ParseCommandLine({"tepora", "--headless", "--status-every", "5"});
    EXPECT_FALSE(headless.exit);
    EXPECT_TRUE(headless.options.headless);
    EXPECT_EQ(headless.options.statusEvery, 5);
    // The upper bound itself is accepted: 86400 seconds are one day, and 86401 is refused below.
    EXPECT_EQ(ParseCommandLine({"tepora", "--status-every=86400"}).options.statusEvery, 86400);
    // The whole text must be a number, so "5s" is not read as 5 nor "1.5" as 1. The "=" form makes
    // sure that "-1" and the empty text arrive as values.
    for (const char* bad : {"0", "-1", "86401", "1.5", "5s", ""}) {
        const TCommandLineResult r = ParseCommandLine({"tepora", std::string("--status-every=") + bad});
        EXPECT_EQ(r.exitCode, BadCommandLineExitCode) << bad;
        EXPECT_NE(r.err.find("--status-every needs a whole number of seconds from 1 to 86400"), std::string::npos)
            << bad << ": " << r.err;
    }
    EXPECT_NE(UsageText().find("\n  --headless "), std::string::npos);
    EXPECT_NE(UsageText().find("\n  --status-every S "), std::string::npos);
}

TEST(CommandLineTest, UsageListsEveryOptionOnItsOwnLine)
{
    const std::string usage = UsageText();
    for (const char* line : {"\n  --dir DIR ", "\n  --help, -h ", "\n  --version "})
        EXPECT_NE(usage.find(line), std::string::npos) << line << "\n" << usage;
}

// The built program, copied into an empty folder (it keeps its files beside itself
// there) with a data folder of its own and no display: --version, --help and a bad
// option answer and end, and neither folder gains a file.
TEST(CommandLineProgramTest, AnswersWithoutDisplayAndCreatesNoFile)
{
    TempDir dir;
    const std::filesystem::path programDir = dir.Path() / "prog";
    const std::filesystem::path home = dir.Path() / "home";
    // Both folders exist before the first run, so the check at the end can tell them from what the
    // program creates.
    std::filesystem::create_directories(programDir);
    std::filesystem::create_directories(home);
    const std::string exe = (programDir / "tepora").string();
    std::filesystem::copy_file(BinDir() + "/tepora", exe);
    // Sets the mode outright, so the copy can be run whatever mode it received.
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);

    struct Case {
        Args args;
        int exitCode;
        std::string outHas;
    };
    // The unknown option expects empty standard output, because its message belongs to standard
    // error.
    const std::vector<Case> cases = {
        {{"--version"}, 0, "Tepora/Win V1.4.0\n"},
        {{"--help"}, 0, "Usage: tepora"},
        {{"--no-such-option"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Lies inside the folder that is searched below and so has to be excluded there.
        const std::string out = dir.File("out");
        // The -u options make env drop the variables through which a display or a Qt platform
        // could be found, even when the tests run in a desktop session. HOME and XDG_DATA_HOME
        // lead into the temporary folder, so files written there are found by the search. The
        // "data" folder is not created beforehand; its mere appearance is a failure.
        Args envArgs{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "HOME=" + home.string(),
                     "XDG_DATA_HOME=" + (home / "data").string(), exe};
        envArgs.insert(envArgs.end(), c.args.begin(), c.args.end());
        Process p("/usr/bin/env", envArgs, out);
        const int status = p.Wait(60);
        // The exit code can be read from the status only after a normal end. A program killed by a
        // signal stops the test here.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        const std::string text = ReadFileBytes(out);
        if (c.outHas.empty())
            EXPECT_EQ(text, "");
        else
            EXPECT_NE(text.find(c.outHas), std::string::npos) << text;

        // Collects whatever the test didn't put there itself, at any depth, after each run.
        // Comparing the list with an empty one prints the unwanted paths on failure.
        std::vector<std::string> created;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path()))
            if (entry.path() != exe && entry.path() != out && entry.path() != programDir && entry.path() != home)
                created.push_back(entry.path().string());
        EXPECT_EQ(created, std::vector<std::string>{});
    }
}

} // namespace
} // namespace tepora::testing
