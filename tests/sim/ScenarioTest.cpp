// Scenario files of the simulated incubator: parsing, and events applied at their
// times on the test's clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/Engine.h"
#include "sim/Options.h"

namespace tepora::sim {
namespace {

using K = ScenarioEvent::Kind;

// EXPECT is used because ASSERT needs a function returning void. A text that does not parse is
// reported and the test goes on with the events as they are.
std::vector<ScenarioEvent> Parse(const std::string& text)
{
    std::vector<ScenarioEvent> events;
    std::string error;
    EXPECT_TRUE(ParseScenario(text, events, error)) << error;
    return events;
}

// Splits the part after "TZ=" at each semicolon and drops what follows the last one: "TZ=370;00;#"
// gives "370" and "00". An answer with another start gives an empty list, which is why callers
// check the size before indexing.
std::vector<std::string> Fields(const std::string& answer)
{
    std::vector<std::string> f;
    if (answer.rfind("TZ=", 0) != 0)
        return f;
    size_t pos = 3;
    size_t semi;
    while ((semi = answer.find(';', pos)) != std::string::npos) {
        f.push_back(answer.substr(pos, semi - pos));
        pos = semi + 1;
    }
    return f;
}

TEST(SimScenario, ValidLines)
{
    struct Case {
        const char* line;
        K kind;
        double at;
        int agitator;
        bool flag;
        double number;
    };
    // Fields a command does not use keep plain values, such as agitator 0 when none is named. On,
    // open and online set flag to true. For split 3:20 number holds the 3.
    const Case cases[] = {
        {"at 0 delay 50", K::Delay, 0, 0, false, 50},
        {"at 2.5 silent", K::Silent, 2.5, 0, true, 0},
        {"at 3 silent off", K::Silent, 3, 0, false, 0},
        {"at 10 offline 3", K::Online, 10, 3, false, 0},
        {"at 20 online 6", K::Online, 20, 6, true, 0},
        {"at 15 agitator-door 2 open", K::AgitatorDoor, 15, 2, true, 0},
        {"at 25 agitator-door 2 closed", K::AgitatorDoor, 25, 2, false, 0},
        {"at 5 door open", K::Door, 5, 0, true, 0},
        {"at 30 temperature 39.5", K::Temperature, 30, 0, true, 39.5},
        {"at 30 temperature -4", K::Temperature, 30, 0, true, -4},
        {"at 31 temperature off", K::Temperature, 31, 0, false, 0},
        {"at 7 speed 4 80", K::Speed, 7, 4, true, 80},
        {"at 8 speed 4 off", K::Speed, 8, 4, false, 0},
        {"at 1 echo on", K::Echo, 1, 0, true, 0},
        {"at 1 split 3:20", K::Split, 1, 0, false, 3},
        {"\t at  4   offline\t1  # tabs, blanks and a comment", K::Online, 4, 1, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<ScenarioEvent> events = Parse(c.line);
        ASSERT_EQ(events.size(), 1u) << c.line;
        const ScenarioEvent& e = events[0];
        EXPECT_EQ(e.kind, c.kind) << c.line;
        EXPECT_DOUBLE_EQ(e.at, c.at) << c.line;
        EXPECT_EQ(e.agitator, c.agitator) << c.line;
        EXPECT_EQ(e.flag, c.flag) << c.line;
        EXPECT_DOUBLE_EQ(e.number, c.number) << c.line;
    }
}

TEST(SimScenario, NoiseTakesTheRestOfTheLineAndReadbackItsLetter)
{
    // Noise text loses the blanks around it but keeps the inner one and the semicolon; off leaves
    // it empty. A lower-case readback letter is stored in upper case. In p=55:2 the 2 is the
    // count, and without one the count is -1.
    std::vector<ScenarioEvent> e = Parse("at 1 noise  a b;c  \nat 2 noise off\nat 3 readback p=55:2\n"
                                         "at 4 readback Q=-1\nat 5 readback P off\n");
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].text, "a b;c");
    EXPECT_EQ(e[1].text, "");
    EXPECT_EQ(e[2].letter, 'P');
    EXPECT_DOUBLE_EQ(e[2].number, 55);
    EXPECT_EQ(e[2].count, 2);
    EXPECT_TRUE(e[2].flag);
    EXPECT_EQ(e[3].letter, 'Q');
    EXPECT_EQ(e[3].count, -1);
    EXPECT_FALSE(e[4].flag);
}

TEST(SimScenario, InvalidLinesNameTheirLine)
{
    // Several entries sit just outside a limit or number format: agitators 0 and 7 around the
    // range 1 to 6, 50ms with a trailing unit, 1e3 with an exponent that strtod would accept.
    const char* cases[] = {
        "delay 50",                      // no "at"
        "at x delay 50",
        "at -1 delay 50",
        "at 5",
        "at 5 explode",
        "at 5 delay",
        "at 5 delay -3",
        "at 5 delay 50ms",
        "at 5 offline 0",
        "at 5 offline 7",
        "at 5 agitator-door 2 ajar",
        "at 5 agitator-door open",
        "at 5 door",
        "at 5 temperature hot",
        "at 5 temperature 1e3",
        "at 5 speed 2",
        "at 5 speed 2 fast",
        "at 5 echo maybe",
        "at 5 noise",
        "at 5 split 0:10",
        "at 5 split 3:x",
        "at 5 readback N=4",
        "at 5 readback P",
        "at 5 silent for 0",
        "at 5 silent for x",
        "at 5 echo on for 3",            // "for" only where the change can be undone
        "at 5 temperature off for 3",
        "at 5 offline 3 extra",
    };
    for (const char* bad : cases) {
        // One event is put in beforehand, so a parser that clears or fills the list before it
        // fails is caught.
        std::vector<ScenarioEvent> events{ScenarioEvent{}};
        std::string error;
        // The comment and the blank line count, which puts the bad line at 3. The valid line after
        // it must not hide the error.
        std::string text = std::string("# first line is a comment\n\n") + bad + "\nat 1 delay 5\n";
        EXPECT_FALSE(ParseScenario(text, events, error)) << bad;
        EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << bad << " -> " << error;
        EXPECT_EQ(events.size(), 1u) << "events untouched on error: " << bad;
    }
}

TEST(SimScenario, ForAddsTheUndoingEventAndEventsComeSortedByTime)
{
    std::vector<ScenarioEvent> e = Parse("at 30 temperature 39.5 for 20\n"
                                         "at 40 silent for 5\n"
                                         "at 10 offline 3 for 2.5\n"
                                         "at 10 agitator-door 1 open\n"
                                         "at 0 delay 50 for 60\n");
    // Five lines give nine events, as four of them carry a "for": 30 + 20 = 50, 40 + 5 = 45, 10 +
    // 2.5 = 12.5 and 0 + 60 = 60. The two events at 10 keep their order in the text.
    ASSERT_EQ(e.size(), 9u);
    struct Expect {
        double at;
        K kind;
        bool flag;
    };
    const Expect want[] = {
        {0, K::Delay, false},         {10, K::Online, false}, {10, K::AgitatorDoor, true},
        {12.5, K::Online, true},      {30, K::Temperature, true}, {40, K::Silent, true},
        {45, K::Silent, false},       {50, K::Temperature, false}, {60, K::Delay, false},
    };
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_DOUBLE_EQ(e[i].at, want[i].at) << i;
        EXPECT_EQ(e[i].kind, want[i].kind) << i;
        EXPECT_EQ(e[i].flag, want[i].flag) << i;
    }
    EXPECT_EQ(e[3].agitator, 3);
    EXPECT_DOUBLE_EQ(e[8].number, -1) << "back to the command-line delay";
    EXPECT_EQ(e[1].line, 3);
}

TEST(SimScenario, EmptyAndCommentOnlyTextsHaveNoEvents)
{
    EXPECT_TRUE(Parse("").empty());
    EXPECT_TRUE(Parse("# nothing\n   \n\t# still nothing").empty());
    EXPECT_EQ(Parse("at 1 door open").size(), 1u) << "last line without a line end";
}

// The example scenario, applied on the test's clock.
class SimScenarioRun : public ::testing::Test {
protected:
    // Model noise and rotation are off so that answers can be compared as exact text. The
    // scenario's times are on the same scale as the t given to Receive and Take.
    Engine Make(const std::string& text, int baseDelayMs = 0)
    {
        Options o;
        o.modelNoise = false;
        o.rotateSeconds = 0;
        o.delayMs = baseDelayMs;
        o.scenario = Parse(text);
        return Engine(o);
    }
    // What the engine sends between t and `until` for a request at t.
    static std::string AskAt(Engine& e, const char* request, double t, double until)
    {
        e.Receive(request, t);
        return e.Take(until);
    }
    // Status fields of an answer asked at t; the answer may be delayed up to 10 s.
    static std::vector<std::string> Status(Engine& e, double t)
    {
        // The answer shows the state at t, not at the time of taking: a request at 9.99 is
        // collected up to 19.99 and still shows agitator 3 online, though it goes offline at 10.
        e.Receive("TZ#", t);
        return Fields(e.Take(t + 10));
    }
};

TEST_F(SimScenarioRun, EventsTakeEffectAtTheirTimes)
{
    Engine e = Make("at 10 offline 3\n"
                    "at 20 online 3\n"
                    "at 15 agitator-door 2 open\n"
                    "at 25 agitator-door 2 closed\n"
                    "at 30 temperature 39.5 for 20\n"
                    "at 12 door open for 1\n"
                    "at 60 speed 1 75 for 5\n");
    struct Check {
        double t;
        const char* online;
        const char* doors;
        const char* temperature; // nullptr: returning from the excursion, checked below
        char door;               // field 2, character 2
        const char* speed1;
    };
    // An event counts from its exact time on, so 9.99 and 10 differ. Temperatures are in tenths,
    // 395 for 39.5. The excursion lasts 20 seconds from 30, so 49.9 is still inside it, and speed
    // 1 falls back to 60 at 65.
    const Check checks[] = {
        {9.99, "111100", "000000", "370", '0', "60"},
        {10, "110100", "000000", "370", '0', "60"},
        {12, "110100", "000000", "370", '1', "60"},
        {13, "110100", "000000", "370", '0', "60"},
        {15, "110100", "010000", "370", '0', "60"},
        {20, "111100", "010000", "370", '0', "60"},
        {25, "111100", "000000", "370", '0', "60"},
        {30, "111100", "000000", "395", '0', "60"},
        {49.9, "111100", "000000", "395", '0', "60"},
        {60, "111100", "000000", nullptr, '0', "75"},
        {65, "111100", "000000", nullptr, '0', "60"},
    };
    for (const Check& c : checks) {
        std::vector<std::string> f = Status(e, c.t);
        ASSERT_EQ(f.size(), 12u) << c.t;
        EXPECT_EQ(f[3], c.online) << c.t;
        EXPECT_EQ(f[4], c.doors) << c.t;
        if (c.temperature) {
            EXPECT_EQ(f[0], c.temperature) << c.t;
        }
        EXPECT_EQ(f[1][1], c.door) << c.t;
        EXPECT_EQ(f[5], c.speed1) << c.t;
    }
    // Released at 50, the chamber returns first-order from 39.5 to 37.0.
    EXPECT_NEAR(e.State().temperature, 37.0 + 2.5 * std::exp(-15.0 / 60.0), 1e-9);
}

TEST_F(SimScenarioRun, SilenceAndDelayForATime)
{
    Engine e = Make("at 0 delay 50\nat 40 silent for 5\nat 100 delay 300 for 10\n", 20);
    // The scenario's 50 ms replace the base delay of 20 from time 0, so the answer is due at 1.05.
    e.Receive("A#", 1);
    EXPECT_EQ(e.Take(1.049), "");
    EXPECT_EQ(e.Take(1.06), "A=370#");

    EXPECT_EQ(AskAt(e, "A#", 40, 44), "");
    EXPECT_EQ(AskAt(e, "A#", 44.9, 44.99), "");
    // A single answer here shows that the two requests made during the silence were dropped, not
    // held back.
    EXPECT_EQ(AskAt(e, "A#", 45, 46), "A=370#");

    e.Receive("A#", 100);
    EXPECT_EQ(e.Take(100.29), "");
    EXPECT_EQ(e.Take(100.31), "A=370#");
    // Due at 110.02: the 20 ms given to Make apply, not the 50 that were in force before 100.
    e.Receive("A#", 110); // back to the delay of the command line
    EXPECT_EQ(e.Take(110.019), "");
    EXPECT_EQ(e.Take(110.021), "A=370#");
}

TEST_F(SimScenarioRun, FaultsSwitchedByTheScenario)
{
    Engine e = Make("at 1 echo on\nat 2 echo off\nat 3 noise ~~\nat 4 noise off\n"
                    "at 5 readback P=55:1\nat 6 readback A=1\nat 7 readback A off\n"
                    "at 8 split 2:100\nat 9 split 1:0\n");
    struct Case {
        double t;
        const char* request;
        const char* answer;
    };
    // Readback P=55:1 falsifies one answer, so at 5.5 the real 60 is back. A=1 has no count and is
    // ended by the off at 7.
    const Case cases[] = {
        {0, "B#", "B=1#"},   {1, "B#", "B#B=1#"}, {2, "B#", "B=1#"},  {3, "B#", "~~B=1#"},
        {4, "B#", "B=1#"},   {5, "P#", "P=55#"},  {5.5, "P#", "P=60#"}, {6, "A#", "A=1#"},
        {7, "A#", "A=370#"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AskAt(e, c.request, c.t, c.t + 0.5), c.answer) << c.t;
    // The 14 characters are cut into two pieces of 7, the second 100 ms later: taking at 8.05
    // gives the first alone, and 8.11 is past 8.1.
    EXPECT_EQ(AskAt(e, "Z#", 8, 8.05), "Z=INC-6");
    EXPECT_EQ(e.Take(8.11), " V2.10#");
    EXPECT_EQ(AskAt(e, "B#", 9, 9), "B=1#");
}

TEST_F(SimScenarioRun, ALongIdleTimeAppliesEveryEventInOrder)
{
    Engine e = Make("at 10 offline 1\nat 20 online 1\nat 30 offline 2\n");
    std::vector<std::string> f = Status(e, 1000);
    ASSERT_EQ(f.size(), 12u);
    // All three events are overdue at the first request. In time order agitator 1 goes off and on
    // again and 2 goes off; in reverse order 1 would end up offline.
    EXPECT_EQ(f[3], "101100");
    EXPECT_EQ(e.NextEvent(), -1);
}

} // namespace
} // namespace tepora::sim
