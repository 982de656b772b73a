// The simulated incubator's protocol engine and model, driven byte by byte on a
// clock given by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/Engine.h"
#include "tests/support/TempDir.h"

namespace tepora::sim {
namespace {

// No random deviations, so every value is exact.
Options Steady()
{
    Options o;
    o.modelNoise = false;
    return o;
}

ScenarioEvent Event(double at, ScenarioEvent::Kind kind, int agitator, bool flag)
{
    // Agitators are numbered from 1, as in the scenario text; tests pass 0 for events that concern
    // none. Members not set here keep their defaults.
    ScenarioEvent e;
    e.at = at;
    e.kind = kind;
    e.agitator = agitator;
    e.flag = flag;
    return e;
}

// Sends a request and returns everything the engine sends up to `until` seconds later.
std::string Ask(Engine& e, std::string_view request, double t, double until = 60)
{
    e.Receive(request, t);
    // `until` counts from the request, not from zero: a request at t = 10 with the default
    // collects everything due up to 70. Split or delayed answers therefore come back whole.
    return e.Take(t + until);
}

// Fields of a status answer "TZ=f1;...;f12;#", or empty when the frame is not right.
std::vector<std::string> StatusFields(const std::string& answer)
{
    std::vector<std::string> fields;
    // The shortest frame let through is "TZ=;#" with 5 bytes. The length test stands before the
    // substr for the ending, which would throw on an answer shorter than 2 bytes.
    if (answer.rfind("TZ=", 0) != 0 || answer.size() < 5 || answer.substr(answer.size() - 2) != ";#")
        return fields;
    // Drops the 3 bytes of "TZ=" and the final hash but keeps the last semicolon. "TZ=370;1;#" has
    // 10 bytes, so 6 are taken: "370;1;".
    std::string body = answer.substr(3, answer.size() - 4);
    size_t pos = 0;
    while (pos < body.size()) {
        // Every field, the last included, is closed by a semicolon, so pos ends exactly at the
        // body's size. An empty field between two semicolons is kept as an empty string, which
        // keeps the later indices right.
        size_t semi = body.find(';', pos);
        if (semi == std::string::npos)
            return {};
        fields.push_back(body.substr(pos, semi - pos));
        pos = semi + 1;
    }
    return fields;
}

TEST(SimEngine, IdentityAnswerCarriesNameAndVersion)
{
    Engine standard(Steady());
    EXPECT_EQ(Ask(standard, "Z#", 0), "Z=INC-6 V2.10#");

    Options o = Steady();
    o.name = "BOX 2";
    o.version = "V3.0";
    Engine named(o);
    EXPECT_EQ(Ask(named, "Z#", 0), "Z=BOX 2 V3.0#");

    // Without a version the blank before it goes too, so the answer has no gap ahead of the hash.
    o.version = "";
    Engine noVersion(o);
    EXPECT_EQ(Ask(noVersion, "Z#", 0), "Z=BOX 2#");
}

TEST(SimEngine, StatusAnswerHasTwelveFieldsOfTheDefaultDevice)
{
    Engine e(Steady());
    std::string answer = Ask(e, "TZ#", 0);
    std::vector<std::string> f = StatusFields(answer);
    ASSERT_EQ(f.size(), 12u) << answer;
    EXPECT_EQ(f[0], "370");    // 37.0 °C, at the set point from the start
    EXPECT_EQ(f[1], "000000"); // door closed, cooler off, no alarm
    EXPECT_EQ(f[2], "30");     // heating that holds 37 °C
    EXPECT_EQ(f[3], "111100");
    EXPECT_EQ(f[4], "000000");
    // Fields 5 to 8 are the speeds of agitators 1 to 4.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(f[5 + k], "60") << "agitator " << k + 1;
    EXPECT_EQ(f[9], "0");
    EXPECT_EQ(f[10], "0");
    EXPECT_EQ(f[11], "1");
    // The hash ends a frame, so it must not occur anywhere earlier in the answer.
    EXPECT_EQ(answer.find('#'), answer.size() - 1);
}

TEST(SimEngine, EveryQueryLetterAnswersItsDefaultInWireUnits)
{
    struct Case {
        char letter;
        int value;
    };
    // Values are whole numbers as sent on the line; the set point A counts tenths of a degree, so
    // 370 is 37.0 °C.
    const Case cases[] = {
        {'A', 370}, {'B', 1},   {'C', 5},   {'D', 0},   {'E', 1},   {'F', 1},  {'G', 60},
        {'H', 50},  {'I', 128}, {'J', 255}, {'K', 50},  {'L', 128}, {'M', 255}, {'V', 300},
        {'P', 60},  {'Q', 5},   {'R', 120}, {'S', 300}, {'T', 30},  {'Y', 2076},
    };
    // A letter added to ParameterLetters without a row here fails at this point instead of going
    // untested.
    ASSERT_EQ(std::size(cases), ParameterLetters.size());
    Engine e(Steady());
    for (const Case& c : cases) {
        std::string q(1, c.letter);
        EXPECT_EQ(Ask(e, q + "#", 0), q + "=" + std::to_string(c.value) + "#") << c.letter;
    }
}

TEST(SimEngine, SetThenReadBackEveryParameter)
{
    Engine e(Steady());
    // The value grows by 7 with each letter (1, 8, 15, ...), so no two parameters hold the same
    // number and an answer taken from the wrong one is noticed.
    int value = 1;
    for (char letter : ParameterLetters) {
        // The lower-case letter sets the parameter that the upper-case letter queries.
        std::string set = std::string(1, static_cast<char>(letter - 'A' + 'a')) + std::to_string(value) + "#";
        EXPECT_EQ(Ask(e, set, 0), "") << "a set command gets no answer: " << set;
        EXPECT_EQ(Ask(e, std::string(1, letter) + "#", 0),
                  std::string(1, letter) + "=" + std::to_string(value) + "#");
        EXPECT_EQ(e.State().parameters.at(letter), value);
        value += 7;
    }
    // Requests are counted under their letter without the value, and set and query are counted
    // apart.
    EXPECT_EQ(e.Count("a"), 1);
    EXPECT_EQ(e.Count("A"), 1);
}

TEST(SimEngine, SetCommandsWithSignsAndGarbage)
{
    struct Case {
        const char* request;
        char letter;
        int expected; // stored value afterwards
    };
    const Case cases[] = {
        {"d-15#", 'D', -15},
        {"a0#", 'A', 0},
        {"xyza253#", 'A', 253},   // bytes before the command are ignored
        {"12p45#", 'P', 45},
        {"a#", 'A', 370},          // no value: nothing stored
        {"a37.0#", 'A', 370},      // not a whole number
        {"a-#", 'A', 370},
        {"a99999999999#", 'A', 370}, // beyond 32 bits
        {"z5#", 'A', 370},         // z is the store command, not a set letter
        {"n5#", 'A', 370},         // no parameter N
    };
    for (const Case& c : cases) {
        // A new engine for each case makes sure that an expected 370 is the untouched default and
        // not left over from an earlier row.
        Engine e(Steady());
        EXPECT_EQ(Ask(e, c.request, 0), "") << c.request;
        EXPECT_EQ(e.State().parameters.at(c.letter), c.expected) << c.request;
    }
}

TEST(SimEngine, UnknownRequestsGetNoAnswer)
{
    for (const char* request : {"X#", "N#", "O#", "U#", "W#", "#", "?#", "1#", "zz1#", "a=5#"}) {
        Engine e(Steady());
        EXPECT_EQ(Ask(e, request, 0), "") << request;
        // A request that gets no answer is still logged, even the empty one made by a lone hash.
        ASSERT_EQ(e.RequestLog().size(), 1u);
    }
}

TEST(SimEngine, GarbageWithoutHashIsSkippedBeforeTheRequest)
{
    Engine e(Steady());
    e.Receive("noise 12;x", 0);
    EXPECT_EQ(e.Take(10), "");
    EXPECT_EQ(Ask(e, "A#", 1), "A=370#");
    ASSERT_EQ(e.RequestLog().size(), 1u);
    // The bytes before the recognised command are gone from the log entry too: "noise 12;xA" is
    // logged as "A".
    EXPECT_EQ(e.RequestLog()[0], "A");
}

TEST(SimEngine, RequestLogKeepsTheNewestAndCountsAll)
{
    Engine e(Steady());
    // Five requests more than the log holds, so its oldest entries must have dropped out. Total
    // and counts are kept apart from the log and still cover all of them.
    const long n = static_cast<long>(Engine::RequestLogSize) + 5;
    for (long i = 0; i < n; ++i)
        e.Receive(i + 1 == n ? "B#" : "A#", 0);
    EXPECT_EQ(e.RequestLog().size(), Engine::RequestLogSize);
    EXPECT_EQ(e.RequestLog().back(), "B");
    EXPECT_EQ(e.RequestTotal(), n);
    EXPECT_EQ(e.Count("A"), n - 1);
}

TEST(SimEngine, UnfinishedRequestKeepsOnlyItsNewest256Bytes)
{
    Engine e(Steady());
    e.Receive(std::string(1000, 'x') + "y", 0);
    e.Receive("#", 0);
    ASSERT_EQ(e.RequestLog().size(), 1u);
    // 1001 bytes came in. Only the newest 256 stay, which are 255 times x and the final y. Nothing
    // in them is a command, so the log shows the raw bytes.
    EXPECT_EQ(e.RequestLog()[0], std::string(255, 'x') + "y");
    // After that much garbage a request still works.
    e.Receive(std::string(5000, 'q'), 1);
    // The buffer gives up its oldest bytes, so a request at the end of the garbage arrives
    // complete.
    EXPECT_EQ(Ask(e, "Z#", 1), "Z=INC-6 V2.10#");
}

TEST(SimEngine, BytesOneAtATimeAnswerAtTheHash)
{
    Engine e(Steady());
    e.Receive("T", 0.00);
    e.Receive("Z", 0.01);
    // -1 means that nothing is waiting to be sent. Without the hash, "TZ" is not yet a request.
    EXPECT_EQ(e.NextDue(), -1);
    e.Receive("#", 0.02);
    EXPECT_DOUBLE_EQ(e.NextDue(), 0.02);
    EXPECT_EQ(StatusFields(e.Take(0.02)).size(), 12u);
    EXPECT_EQ(e.Count("TZ"), 1);
    // TZ also ends in the letter of the identity request, so the longer command has to win.
    EXPECT_EQ(e.Count("Z"), 0);
}

TEST(SimEngine, TwoRequestsInOneReadAreBothAnswered)
{
    Engine e(Steady());
    // Both hashes arrive in one call, and the answers keep the order of the requests.
    EXPECT_EQ(Ask(e, "A#P#", 0), "A=370#P=60#");
}

TEST(SimEngine, StoreWritesTheStateFileThatTheNextStartReads)
{
    testing::TempDir dir;
    Options o = Steady();
    o.stateFile = dir.File("params.txt");
    {
        Engine e(o);
        Ask(e, "a253#", 0);
        Ask(e, "d-15#", 0);
        Ask(e, "p80#", 0);
        EXPECT_FALSE(std::filesystem::exists(o.stateFile)) << "nothing is written before z#";
        EXPECT_EQ(Ask(e, "z#", 0), "");
        EXPECT_EQ(e.State().stores, 1);
        Ask(e, "a300#", 0); // set after the store: lost at the next start
    }
    // The .tmp file beside the state file must not remain after a successful store.
    EXPECT_FALSE(std::filesystem::exists(o.stateFile + ".tmp"));
    std::string text = testing::ReadFileBytes(o.stateFile);
    // The line breaks on both sides make the search match a whole line, so A=2530 would not pass.
    // They also mean that the A line cannot be the first in the file.
    EXPECT_NE(text.find("\nA=253\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nD=-15\n"), std::string::npos) << text;

    Engine next(o);
    EXPECT_EQ(Ask(next, "A#", 0), "A=253#");
    EXPECT_EQ(Ask(next, "D#", 0), "D=-15#");
    EXPECT_EQ(Ask(next, "P#", 0), "P=80#");
    EXPECT_EQ(Ask(next, "Y#", 0), "Y=2076#");
    // The chamber starts at the stored set point plus offset.
    EXPECT_NEAR(next.State().temperature, 23.8, 1e-9);
}

TEST(SimEngine, StateFileWithBadLinesKeepsDefaultsForThem)
{
    testing::TempDir dir;
    Options o = Steady();
    o.stateFile = dir.File("params.txt");
    // Four lines are faulty: B has no number, N is no parameter, Q7 lacks the equals sign and C
    // has no value. Each gives one warning. The comment, the blank line, the carriage return after
    // A and the blanks around P give none.
    testing::WriteFileBytes(o.stateFile, "# comment\r\n\r\nA=250\r\nB=x\nN=4\nQ7\n  P=70  \nC=\n");
    std::vector<std::string> warnings;
    o.warn = [&](const std::string& w) { warnings.push_back(w); };
    Engine e(o);
    auto p = e.State().parameters;
    EXPECT_EQ(p.at('A'), 250);
    EXPECT_EQ(p.at('P'), 70);
    EXPECT_EQ(p.at('B'), 1);
    EXPECT_EQ(p.at('Q'), 5);
    EXPECT_EQ(p.at('C'), 5);
    EXPECT_EQ(p.count('N'), 0u);
    EXPECT_EQ(warnings.size(), 4u);
}

TEST(SimEngine, MissingStateFileGivesDefaultsAndStoreWithoutFileIsHarmless)
{
    testing::TempDir dir;
    Options o = Steady();
    o.stateFile = dir.File("not-yet.txt");
    std::vector<std::string> warnings;
    o.warn = [&](const std::string& w) { warnings.push_back(w); };
    Engine e(o);
    EXPECT_EQ(e.State().parameters, Engine::DefaultParameters());
    // A state file that does not exist yet is the normal first start, so it gives no warning.
    EXPECT_TRUE(warnings.empty());

    Engine noFile(Steady());
    EXPECT_EQ(Ask(noFile, "z#", 0), "");
    // The store command is counted even when no file is set to write to.
    EXPECT_EQ(noFile.State().stores, 1);
}

TEST(SimEngine, FailedStoreIsReportedAndLeavesNoTemporaryFile)
{
    testing::TempDir dir;
    Options o = Steady();
    // The folder does not exist, so the file cannot be written. The engine reports this through
    // the warn callback and sends nothing about it on the line.
    o.stateFile = dir.File("missing-folder/params.txt");
    std::vector<std::string> warnings;
    o.warn = [&](const std::string& w) { warnings.push_back(w); };
    Engine e(o);
    EXPECT_EQ(Ask(e, "z#", 0), "");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("cannot write state file"), std::string::npos);
    EXPECT_EQ(Ask(e, "A#", 0), "A=370#") << "the device goes on";
}

// ---- faults ----

TEST(SimFaults, DelayHoldsTheAnswerBack)
{
    Options o = Steady();
    o.delayMs = 50;
    Engine e(o);
    e.Receive("A#", 1.0);
    EXPECT_EQ(e.Take(1.049), "");
    // 50 ms after the request at 1.0. The next line passes the engine's own due time back, so
    // rounding of 1.05 cannot make it a moment too early.
    EXPECT_DOUBLE_EQ(e.NextDue(), 1.05);
    EXPECT_EQ(e.Take(e.NextDue()), "A=370#");
}

TEST(SimFaults, SplitSendsPiecesWithPausesThatJoinToTheAnswer)
{
    Options o = Steady();
    o.splitPieces = 3;
    o.splitPauseMs = 20;
    Engine e(o);
    e.Receive("Z#", 0);
    std::vector<std::string> pieces;
    // With pauses of 20 ms the three pieces are due at 0, 0.02 and 0.04; the times between lie 1
    // ms before the next piece and must bring nothing.
    for (double t : {0.0, 0.019, 0.02, 0.039, 0.04})
        pieces.push_back(e.Take(t));
    EXPECT_FALSE(pieces[0].empty());
    EXPECT_EQ(pieces[1], "");
    EXPECT_FALSE(pieces[2].empty());
    EXPECT_EQ(pieces[3], "");
    EXPECT_FALSE(pieces[4].empty());
    EXPECT_EQ(pieces[0] + pieces[2] + pieces[4], "Z=INC-6 V2.10#");
    EXPECT_EQ(pieces[0].find('#'), std::string::npos) << "the first piece is not a whole answer";
}

TEST(SimFaults, SplitIntoMorePiecesThanBytesSendsEachByteOnce)
{
    Options o = Steady();
    o.splitPieces = 64;
    o.splitPauseMs = 1;
    Engine e(o);
    e.Receive("B#", 0);
    // The answer "B=1#" has only 4 bytes for 64 pieces, so each byte becomes a piece of its own, 1
    // ms apart. After half a millisecond only the first has gone out.
    EXPECT_EQ(e.Take(0.0005), "B");
    EXPECT_EQ(e.Take(10), "=1#");
}

TEST(SimFaults, EchoNoiseAndBothTogether)
{
    struct Case {
        bool echo;
        const char* noise;
        const char* expected;
    };
    // The order on the line is echo, noise, answer. The echo includes the hash, so with it a
    // reader meets one finished frame before the real answer.
    const Case cases[] = {
        {true, "", "A#A=370#"},
        {false, "xx;y", "xx;yA=370#"},
        {true, "~", "A#~A=370#"},
    };
    for (const Case& c : cases) {
        Options o = Steady();
        o.echo = c.echo;
        o.noise = c.noise;
        Engine e(o);
        EXPECT_EQ(Ask(e, "A#", 0), c.expected);
    }
    // The echo repeats set commands too, which get no answer of their own.
    Options o = Steady();
    o.echo = true;
    Engine e(o);
    EXPECT_EQ(Ask(e, "a250#", 0), "a250#");
}

TEST(SimFaults, EchoComesAtOnceAndTheDelayedAnswerAfterIt)
{
    Options o = Steady();
    o.echo = true;
    o.delayMs = 100;
    Engine e(o);
    e.Receive("Z#", 0);
    // The delay applies to the answer only; the echo is due at the moment of the request.
    EXPECT_EQ(e.Take(0), "Z#");
    EXPECT_EQ(e.Take(0.099), "");
    EXPECT_EQ(e.Take(0.1), "Z=INC-6 V2.10#");
}

TEST(SimFaults, SilentDeviceAnswersNothingButTakesSetCommands)
{
    Options o = Steady();
    // Echo and noise are switched on as well, to show that silence holds back everything and not
    // just the answer.
    o.silent = true;
    o.echo = true;
    o.noise = "junk";
    Engine e(o);
    for (const char* request : {"Z#", "TZ#", "A#", "a250#"})
        EXPECT_EQ(Ask(e, request, 0), "") << request;
    // Nothing was even queued, so nothing can come out later. The requests were still carried out
    // and counted, as the next two lines show.
    EXPECT_EQ(e.NextDue(), -1);
    EXPECT_EQ(e.State().parameters.at('A'), 250);
    EXPECT_EQ(e.Count("Z"), 1);
}

TEST(SimFaults, ReadbackAnswersAnotherValueThanTheStoredOne)
{
    Options o = Steady();
    // A count of -1 means without limit, hence the eight queries in a row. Only the answer is
    // changed; the stored value follows the set command.
    o.readback['P'] = Readback{55, -1};
    Engine e(o);
    Ask(e, "p60#", 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Ask(e, "P#", 0), "P=55#");
    EXPECT_EQ(e.State().parameters.at('P'), 60);
    EXPECT_EQ(Ask(e, "Q#", 0), "Q=5#") << "other letters are not touched";
}

TEST(SimFaults, ReadbackWithCountWearsOffAndSilenceDoesNotUseItUp)
{
    Options o = Steady();
    o.readback['A'] = Readback{999, 2};
    Engine e(o);
    // The query during the silence gets no answer and so must not use up one of the two false
    // readings. They go to the next two queries, and the third gives the stored 370 again.
    e.Apply(Event(0, ScenarioEvent::Kind::Silent, 0, true));
    EXPECT_EQ(Ask(e, "A#", 0), "");
    e.Apply(Event(0, ScenarioEvent::Kind::Silent, 0, false));
    EXPECT_EQ(Ask(e, "A#", 0), "A=999#");
    EXPECT_EQ(Ask(e, "A#", 0), "A=999#");
    EXPECT_EQ(Ask(e, "A#", 0), "A=370#");
}

// ---- model ----

TEST(SimModel, TemperatureApproachesANewSetPointFirstOrder)
{
    Engine e(Steady());
    Ask(e, "a300#", 0); // 37.0 -> 30.0
    e.Advance(60);      // one time constant
    // After one time constant of 60 s the distance of 7.0 has shrunk to 7.0 / e, about 2.58, so
    // the chamber is near 32.58.
    EXPECT_NEAR(e.State().temperature, 30.0 + 7.0 * std::exp(-1.0), 1e-9);
    e.Advance(1200);
    // 1200 s are 20 time constants. What is left of the distance is far below a tenth, so the
    // field reads exactly 300.
    EXPECT_EQ(StatusFields(Ask(e, "TZ#", 1200))[0], "300");
    // The offset moves the target.
    Ask(e, "d-15#", 1200);
    e.Advance(3000);
    EXPECT_EQ(StatusFields(Ask(e, "TZ#", 3000))[0], "285");
}

TEST(SimModel, HeatingCoolerAndAlarmFollowTheTemperature)
{
    struct Case {
        double temperature;
        const char* status;
        const char* heating;
    };
    // The heating values lie on a line of 40 per degree through 30 at 37.0, limited to 0 and 100:
    // 36.4 gives 30 + 0.6 * 40 = 54 and 37.6 gives 6, while 45.0 and 20.0 reach the limits. In the
    // status digits the fifth is the cooler and the last the alarm tune.
    const Case cases[] = {
        {37.0, "000000", "30"},
        {37.5, "000010", "10"},  // cooler on, still in the band of 0.5
        {37.6, "000011", "6"},   // out of the band: alarm tune
        {36.4, "000001", "54"},
        {45.0, "000011", "0"},
        {20.0, "000001", "100"},
    };
    for (const Case& c : cases) {
        Options o = Steady();
        o.startTemperature = c.temperature;
        Engine e(o);
        std::vector<std::string> f = StatusFields(Ask(e, "TZ#", 0));
        ASSERT_EQ(f.size(), 12u);
        EXPECT_EQ(f[1], c.status) << c.temperature;
        EXPECT_EQ(f[2], c.heating) << c.temperature;
    }
    // With the temperature alarm off no tune for a wrong temperature.
    Options o = Steady();
    o.startTemperature = 39.0;
    Engine e(o);
    Ask(e, "b0#", 0);
    // The cooler still runs at 2 degrees too warm; only the tune digit stays 0.
    EXPECT_EQ(StatusFields(Ask(e, "TZ#", 0))[1], "000010");
}

TEST(SimModel, CurrentAgitatorMovesAmongThoseOnlineWithEveryAnswer)
{
    Options o = Steady();
    // With 0 seconds the current agitator moves on at each status answer instead of by the clock.
    o.rotateSeconds = 0;
    o.online = {true, false, true, true, false, true};
    Engine e(o);
    std::string seen;
    for (int i = 0; i < 6; ++i)
        seen += StatusFields(Ask(e, "TZ#", i))[11];
    // Agitators 1, 3, 4 and 6 are online; 2 and 5 are passed over, and after 6 it starts again at
    // 1.
    EXPECT_EQ(seen, "134613");

    e.Apply(Event(6, ScenarioEvent::Kind::Online, 4, false));
    e.Apply(Event(6, ScenarioEvent::Kind::Online, 6, false));
    e.Apply(Event(6, ScenarioEvent::Kind::Online, 1, false));
    e.Apply(Event(6, ScenarioEvent::Kind::Online, 3, false));
    EXPECT_EQ(StatusFields(Ask(e, "TZ#", 6))[11], "0") << "none online";
    e.Apply(Event(7, ScenarioEvent::Kind::Online, 5, true));
    EXPECT_EQ(StatusFields(Ask(e, "TZ#", 7))[11], "5");
    // With a single agitator online the move leads back to the same one.
    EXPECT_EQ(StatusFields(Ask(e, "TZ#", 8))[11], "5");
}

TEST(SimModel, CurrentAgitatorMovesOnWithTime)
{
    Engine e(Steady()); // 1..4 online, one step per second
    std::string seen;
    for (double t : {0.0, 0.5, 0.999, 1.0, 2.5, 3.0, 4.0, 9.0, 1000.0})
        seen += StatusFields(Ask(e, "TZ#", t))[11];
    // The step is the whole seconds modulo 4: 0.999 is still agitator 1, 2.5 gives 3, 9.0 gives 9
    // mod 4 = 1 and so agitator 2, and 1000 is divisible by 4 and gives 1.
    EXPECT_EQ(seen, "111234121");
}

TEST(SimModel, DoorsStopTheAgitatorAndRaiseTheTuneAfterTheDoorDelay)
{
    Engine e(Steady());
    e.Advance(10);
    e.Apply(Event(10, ScenarioEvent::Kind::AgitatorDoor, 2, true));
    std::vector<std::string> f = StatusFields(Ask(e, "TZ#", 10));
    // An open agitator door shows in field 4 at its own place and stops that agitator, whose speed
    // is field 6. The door digit in field 1 stays 0 because it belongs to the chamber door.
    EXPECT_EQ(f[4], "010000");
    EXPECT_EQ(f[6], "0");
    EXPECT_EQ(f[1], "000000");
    EXPECT_EQ(StatusFields(Ask(e, "TZ#", 39.9))[1], "000000");
    // The delay counts from the opening at 10, so the tune starts at 10 + 30 = 40 and is still off
    // at 39.9.
    EXPECT_EQ(StatusFields(Ask(e, "TZ#", 40))[1], "000001") << "door alarm delay T = 30 s";

    Engine d(Steady());
    d.Apply(Event(0, ScenarioEvent::Kind::Door, 0, true));
    EXPECT_EQ(StatusFields(Ask(d, "TZ#", 0))[1], "010000");
    EXPECT_EQ(StatusFields(Ask(d, "TZ#", 30))[1], "010001");
    Ask(d, "e0#", 30);
    // Turning the alarm off ends the tune, but the digit for the open door remains.
    EXPECT_EQ(StatusFields(Ask(d, "TZ#", 31))[1], "010000") << "door alarm off";
}

TEST(SimModel, NoiseIsSmallAndTheSameForTheSameSeed)
{
    // Plain options instead of Steady(), because this test needs the random deviations.
    Options o;
    o.seed = 42;
    Engine a(o);
    Engine b(o);
    o.seed = 43;
    Engine c(o);
    bool differs = false;
    bool moved = false;
    for (int i = 0; i < 200; ++i) {
        double t = i * 0.5;
        std::string x = Ask(a, "TZ#", t);
        // The twin engines get the same requests at the same times, so the same seed must give
        // equal answers throughout.
        EXPECT_EQ(x, Ask(b, "TZ#", t));
        std::string y = Ask(c, "TZ#", t);
        differs = differs || x != y;
        std::vector<std::string> f = StatusFields(x);
        ASSERT_EQ(f.size(), 12u);
        int tenths = std::stoi(f[0]);
        EXPECT_GE(tenths, 369);
        EXPECT_LE(tenths, 371);
        // Without this a model with no deviation at all would pass the limits: 370 lies between
        // 369 and 371.
        moved = moved || tenths != 370;
        for (int k = 0; k < 4; ++k) {
            int speed = std::stoi(f[5 + k]);
            EXPECT_GE(speed, 59);
            EXPECT_LE(speed, 61);
        }
    }
    EXPECT_TRUE(differs);
    EXPECT_TRUE(moved);
}

} // namespace
} // namespace tepora::sim
