// Command line of tepora-sim.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "sim/Options.h"
#include "tests/support/TempDir.h"

namespace tepora::sim {
namespace {

// Checks how command line arguments and scenario lines become an Options record. Parse hands a
// braced list of arguments to ParseArgs, which fills the options, gives an error text where
// needed, and returns whether to run, to stop with an error, or to show help or version. Tests
// that go through several argument lists with compared values start each one with new options, as
// a parse only adds to what is there. Faults take two routes, as an option from the start or as a
// scenario event applied later, and both must come to the same result.
ParseResult Parse(std::vector<std::string> args, Options& o, std::string& error)
{
    return ParseArgs(args, o, error);
}

TEST(SimOptions, DefaultsMakeTheDemonstrationDevice)
{
    Options o;
    std::string error;
    // An empty command line is valid and leaves the defaults as they are.
    ASSERT_EQ(Parse({}, o, error), ParseResult::Run);
    EXPECT_EQ(o.name, "INC-6");
    EXPECT_EQ(o.version, "V2.10");
    EXPECT_EQ(o.delayMs, 0);
    EXPECT_EQ(o.splitPieces, 1);
    EXPECT_FALSE(o.echo);
    EXPECT_FALSE(o.silent);
    EXPECT_TRUE(o.modelNoise);
    EXPECT_EQ(o.line.baud, 9600);
    EXPECT_EQ(o.line.parity, 'n');
    EXPECT_EQ(o.line.dataBits, 8);
    EXPECT_EQ(o.line.stopBits, 1);
    EXPECT_EQ(o.online, (std::array<bool, 6>{true, true, true, true, false, false}));
}

TEST(SimOptions, EveryOptionIsTaken)
{
    Options o;
    std::string error;
    // A value may follow as the next argument or after an equals sign, as with
    // --device-version=V9.1. The lower-case readback letter and the upper-case parity test that
    // both are brought to one case.
    ASSERT_EQ(Parse({"--name", "BOX 7", "--device-version=V9.1", "--state", "/tmp/s", "--delay", "50",
                   "--split", "3:20", "--noise", "abc", "--echo", "--silent", "--readback", "P=55",
                   "--readback", "a=1:3", "--seed", "7", "--steady", "--start-temp", "25.5",
                   "--online", "010001", "--rotate", "0", "--device", "/dev/ttyUSB0", "--link",
                   "/tmp/inc", "--line", "19200,E,7,2", "--verbose"},
                  o, error),
              ParseResult::Run)
        << error;
    EXPECT_EQ(o.name, "BOX 7");
    EXPECT_EQ(o.version, "V9.1");
    EXPECT_EQ(o.stateFile, "/tmp/s");
    EXPECT_EQ(o.delayMs, 50);
    EXPECT_EQ(o.splitPieces, 3);
    EXPECT_EQ(o.splitPauseMs, 20);
    EXPECT_EQ(o.noise, "abc");
    EXPECT_TRUE(o.echo);
    EXPECT_TRUE(o.silent);
    ASSERT_EQ(o.readback.size(), 2u);
    EXPECT_EQ(o.readback['P'].value, 55);
    // No count was given, which is stored as -1 and means without limit; "a=1:3" carries its count
    // of 3.
    EXPECT_EQ(o.readback['P'].count, -1);
    EXPECT_EQ(o.readback['A'].value, 1);
    EXPECT_EQ(o.readback['A'].count, 3);
    EXPECT_EQ(o.seed, 7u);
    EXPECT_FALSE(o.modelNoise);
    EXPECT_DOUBLE_EQ(o.startTemperature, 25.5);
    // The first character stands for agitator 1, so "010001" switches on 2 and 6.
    EXPECT_EQ(o.online, (std::array<bool, 6>{false, true, false, false, false, true}));
    EXPECT_DOUBLE_EQ(o.rotateSeconds, 0);
    EXPECT_EQ(o.device, "/dev/ttyUSB0");
    EXPECT_EQ(o.link, "/tmp/inc");
    EXPECT_EQ(o.line.baud, 19200);
    EXPECT_EQ(o.line.parity, 'e');
    EXPECT_EQ(o.line.dataBits, 7);
    EXPECT_EQ(o.line.stopBits, 2);
    EXPECT_TRUE(o.verbose);
}

TEST(SimOptions, NumbersDoNotFollowTheLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The text is copied because a later setlocale call may overwrite what the returned pointer
    // refers to.
    std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing; then the test runs in C
    Options o;
    std::string error;
    EXPECT_EQ(Parse({"--start-temp", "25.5"}, o, error), ParseResult::Run) << error;
    EXPECT_DOUBLE_EQ(o.startTemperature, 25.5);
    // In a German locale the comma is the decimal sign, so a conversion that follows the locale
    // would accept this and stop at the point in "25.5".
    EXPECT_EQ(Parse({"--start-temp", "25,5"}, o, error), ParseResult::Error);
    // The locale belongs to the whole process, so it has to be put back for the tests that run
    // after this one.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(SimOptions, BadValuesAreRefusedWithTheOptionNamed)
{
    // The hash is refused in noise and name because it ends a frame on the line. Other rows leave
    // out a value or part of one, go beyond a range, or give a value to a switch that takes none.
    // --online needs exactly six characters of 0 or 1.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--delay"},
        {"--delay", "-1"},
        {"--delay", "5x"},
        {"--split", "0:10"},
        {"--split", "3:"},
        {"--noise", "a#b"},
        {"--name", "IN#C"},
        {"--name", ""},
        {"--readback", "P55"},
        {"--readback", "N=5"},
        {"--readback", "P=5:0"},
        {"--seed", "-3"},
        {"--online", "11110"},
        {"--online", "111102"},
        {"--line", "9600,n,8"},
        {"--line", "9601,n,8,1"},
        {"--line", "9600,x,8,1"},
        {"--line", "9600,n,9,1"},
        {"--line", "9600,n,8,3"},
        {"--echo=yes"},
        {"--rotate", "-1"},
        {"--start-temp", "warm"},
    };
    for (const auto& args : cases) {
        Options o;
        std::string error;
        EXPECT_EQ(Parse(args, o, error), ParseResult::Error) << args[0];
        // The option is named without its value, so "--echo=yes" is cut to "--echo". Without an
        // equals sign find gives npos, and substr then keeps the whole argument.
        EXPECT_NE(error.find(args[0].substr(0, args[0].find('='))), std::string::npos)
            << args[0] << " -> " << error;
    }
}

// A fault can be given from the start (--delay 50) or by a scenario (at 1 delay 50):
// one keyword table, so the same value is taken or refused alike, with one message.
TEST(SimOptions, FaultsOfTheCommandLineAndTheScenarioShareOneCheckAndMessage)
{
    struct Case {
        std::vector<std::string> args; // command line
        const char* event;             // the same in a scenario
        bool ok;
    };
    // The refused rows cover both limits and form: 600001 ms and 65 pieces are too many, a
    // readback count of 0 would never apply, and N is no parameter.
    const Case cases[] = {
        {{"--delay", "50"}, "delay 50", true},
        {{"--delay", "600001"}, "delay 600001", false},
        {{"--split", "3:20"}, "split 3:20", true},
        {{"--split", "65:0"}, "split 65:0", false},
        {{"--noise", "xy"}, "noise xy", true},
        {{"--echo"}, "echo on", true},
        {{"--silent"}, "silent", true},
        {{"--readback", "P=55:2"}, "readback P=55:2", true},
        {{"--readback", "P=55:0"}, "readback P=55:0", false},
        {{"--readback", "N=5"}, "readback N=5", false},
    };
    for (const Case& c : cases) {
        Options fromArgs;
        std::string argsError;
        const ParseResult r = Parse(c.args, fromArgs, argsError);
        std::vector<ScenarioEvent> events;
        std::string scenarioError;
        const bool parsed = ParseScenario(std::string("at 1 ") + c.event, events, scenarioError);
        ASSERT_EQ(r == ParseResult::Run, c.ok) << c.event << " -> " << argsError;
        // This has to be an assertion that ends the test: events.at(0) below would throw if a
        // valid line had given no event.
        ASSERT_EQ(parsed, c.ok) << c.event << " -> " << scenarioError;
        if (c.ok) {
            // The event changes fresh options exactly as the command line did.
            Options fromEvent;
            ApplyToOptions(events.at(0), fromEvent);
            EXPECT_EQ(fromEvent.delayMs, fromArgs.delayMs) << c.event;
            EXPECT_EQ(fromEvent.splitPieces, fromArgs.splitPieces) << c.event;
            EXPECT_EQ(fromEvent.splitPauseMs, fromArgs.splitPauseMs) << c.event;
            EXPECT_EQ(fromEvent.noise, fromArgs.noise) << c.event;
            EXPECT_EQ(fromEvent.echo, fromArgs.echo) << c.event;
            EXPECT_EQ(fromEvent.silent, fromArgs.silent) << c.event;
            EXPECT_EQ(fromEvent.readback.size(), fromArgs.readback.size()) << c.event;
        } else {
            // "line 1: <fault>" and "--option: <fault> (got ...)".
            const std::string fault = scenarioError.substr(std::string("line 1: ").size());
            EXPECT_NE(argsError.find(": " + fault + " (got"), std::string::npos)
                << argsError << " / " << scenarioError;
        }
    }
}

TEST(SimOptions, HelpDocumentsEveryOptionAndTheScenarioFormat)
{
    Options o;
    std::string error;
    // A request for help takes the place of a normal run even when valid options come before it.
    EXPECT_EQ(Parse({"--delay", "5", "--help"}, o, error), ParseResult::Help);
    EXPECT_EQ(Parse({"-h"}, o, error), ParseResult::Help);
    EXPECT_EQ(Parse({"--delay", "5", "--version"}, o, error), ParseResult::Version);
    std::string help = HelpText();
    // The help text is searched for each spelling, so renaming an option or an event means
    // changing the help as well.
    for (const char* option : {"--device", "--link", "--line", "--name", "--device-version", "--state",
                               "--online", "--start-temp", "--rotate", "--seed", "--steady",
                               "--delay", "--split", "--noise", "--echo", "--silent", "--readback",
                               "--scenario", "--verbose", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    for (const char* event : {"delay MS", "silent", "offline K", "online K", "agitator-door K",
                              "door open", "temperature C", "speed K", "echo on", "noise TEXT",
                              "split N:MS", "readback L=V", "for D"})
        EXPECT_NE(help.find(event), std::string::npos) << event;
}

TEST(SimOptions, ScenarioFileIsReadAndErrorsNameFileAndLine)
{
    testing::TempDir dir;
    std::string file = dir.File("demo.txt");
    // The later event stands first in the file on purpose. The options must hold the events by
    // time, so the delay at 0 comes before the one at 10.
    testing::WriteFileBytes(file, "# demo\nat 10 offline 3\nat 0 delay 50\n");
    Options o;
    std::string error;
    ASSERT_EQ(Parse({"--scenario", file}, o, error), ParseResult::Run) << error;
    ASSERT_EQ(o.scenario.size(), 2u);
    EXPECT_EQ(o.scenario[0].kind, ScenarioEvent::Kind::Delay);
    // "offline" has no kind of its own; it is an Online event.
    EXPECT_EQ(o.scenario[1].kind, ScenarioEvent::Kind::Online);

    testing::WriteFileBytes(file, "at 1 delay 5\nat 2 wobble\n");
    EXPECT_EQ(Parse({"--scenario", file}, o, error), ParseResult::Error);
    EXPECT_NE(error.find(file + ": line 2: "), std::string::npos) << error;

    // A scenario file that cannot be opened is an error, unlike a missing state file, and its name
    // must be in the message.
    EXPECT_EQ(Parse({"--scenario", dir.File("none.txt")}, o, error), ParseResult::Error);
    EXPECT_NE(error.find("none.txt"), std::string::npos) << error;
}

} // namespace
} // namespace tepora::sim
