// The connection-health decisions on date-times handed in, and the program's instance
// on a fake clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/Msgs.h"
#include "serial/LinkHealth.h"
#include "tests/serial/SerialFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedSerialIo.h"
#include "values/ProgramValues.h"

namespace tepora::testing {
namespace {

constexpr double Base = 46377.5; // a date-time; the steps are seconds after it

double At(double seconds)
{
    return Base + seconds * OneSecond;
}

// One event: A answer, T tick, B busy tick, L lost, O port opened, I identified,
// N identification found nothing, F attempt failed, Q quit.
struct Step {
    char op;
    double at;
};

void Apply(TLinkDecisions& d, const Step& s)
{
    const double t = At(s.at);
    switch (s.op) {
    case 'A': d.Answer(t); break;
    case 'T': d.Tick(t, false); break;
    case 'B': d.Tick(t, true); break;
    case 'L': d.Lost(t); break;
    case 'O': d.PortOpened(t); break;
    case 'I': d.Identified(t, true); break;
    case 'N': d.Identified(t, false); break;
    case 'F': d.AttemptFailed(t); break;
    case 'Q': d.Quit(); break;
    default: ADD_FAILURE() << "unknown step " << s.op;
    }
}

// Ticks every second from first to last (inclusive).
std::vector<Step> Ticks(double first, double last)
{
    std::vector<Step> out;
    for (double t = first; t <= last + 1e-9; t += 1)
        out.push_back({'T', t});
    return out;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using K = TLinkAction::Kind;
using S = TLinkState;

struct Due {
    double at;
    bool due;
};

TEST(LinkDecisions, TableOfCases)
{
    const TLinkSettings standard{10, 5};
    const struct Case {
        const char* name;
        TLinkSettings settings;
        bool open, known;
        std::vector<Step> steps;
        S state;
        std::vector<K> actions;
        std::vector<Due> due;
    } cases[] = {
        {"answers keep the link connected", standard, true, true,
         Ticks(1, 8) + std::vector<Step>{{'A', 8.5}} + Ticks(9, 18), S::Connected, {}, {{100, false}}},
        {"silence of the timeout", standard, true, true, Ticks(1, 10), S::NoAnswer, {K::NoAnswer}, {{100, false}}},
        {"silence just short of it", standard, true, true, Ticks(1, 9) + std::vector<Step>{{'T', 9.9}},
         S::Connected, {}, {}},
        {"one warning per outage", standard, true, true, Ticks(1, 60), S::NoAnswer, {K::NoAnswer}, {}},
        {"answers again", standard, true, true, Ticks(1, 12) + std::vector<Step>{{'A', 12.5}}, S::Connected,
         {K::NoAnswer, K::AnswersAgain}, {}},
        {"a second outage warns again", standard, true, true,
         Ticks(1, 12) + std::vector<Step>{{'A', 12.5}} + Ticks(13, 23), S::NoAnswer,
         {K::NoAnswer, K::AnswersAgain, K::NoAnswer}, {}},
        {"time next to busy ticks does not count", standard, true, true,
         Ticks(1, 2) + std::vector<Step>{{'B', 3}, {'B', 4}, {'B', 5}, {'B', 6}, {'B', 7}, {'B', 8}, {'B', 9}} +
             Ticks(10, 17),
         S::Connected, {}, {}},
        {"busy time over, the silence goes on counting", standard, true, true,
         Ticks(1, 2) + std::vector<Step>{{'B', 3}, {'B', 30}} + Ticks(31, 40), S::NoAnswer, {K::NoAnswer}, {}},
        {"timeout 0: no watchdog", {0, 5}, true, true, Ticks(1, 500), S::Connected, {}, {}},
        {"a clock set back counts no negative silence", standard, true, true,
         std::vector<Step>{{'T', 5}, {'T', 5 - 3600}, {'T', 9 - 3600}}, S::Connected, {}, {}},
        {"hang-up", standard, true, true, {{'T', 1}, {'L', 3}}, S::Disconnected, {K::Lost},
         {{7.9, false}, {8, true}, {100, true}}},
        {"a second report of the same loss", standard, true, true, {{'L', 3}, {'L', 4}}, S::Disconnected,
         {K::Lost}, {{8, true}}},
        {"answers and ticks while disconnected change nothing", standard, true, true,
         Ticks(1, 2) + std::vector<Step>{{'L', 3}, {'A', 4}} + Ticks(5, 30), S::Disconnected, {K::Lost}, {}},
        {"reopen fails: the next attempt one interval later", standard, true, true, {{'L', 3}, {'F', 8}},
         S::Disconnected, {K::Lost}, {{12.9, false}, {13, true}}},
        {"reopen succeeds", standard, true, true, {{'L', 3}, {'O', 8}, {'I', 8.2}}, S::Connected,
         {K::Lost, K::Restored}, {{100, false}}},
        {"restored, then silence: the watchdog runs again", standard, true, true,
         std::vector<Step>{{'L', 3}, {'O', 8}, {'I', 8}} + Ticks(9, 18), S::NoAnswer,
         {K::Lost, K::Restored, K::NoAnswer}, {}},
        {"no answer, then lost, then restored", standard, true, true,
         Ticks(1, 11) + std::vector<Step>{{'L', 12}, {'O', 17}, {'I', 17}}, S::Connected,
         {K::NoAnswer, K::Lost, K::Restored}, {}},
        {"flapping: one pair per outage, attempts an interval apart", standard, true, true,
         {{'L', 3}, {'O', 8}, {'I', 8}, {'L', 9}}, S::Disconnected, {K::Lost, K::Restored, K::Lost},
         {{13.9, false}, {14, true}}},
        {"start-up could not open the port", standard, false, false, {}, S::Disconnected, {},
         {{4.9, false}, {5, true}}},
        {"start-up could not open it, found later", standard, false, false, {{'O', 5}, {'I', 5.5}}, S::Connected,
         {K::Restored}, {{100, false}}},
        {"start-up found the port but no device: probed", standard, true, false, Ticks(1, 4), S::Connected, {},
         {{5, true}}},
        {"no device at the start-up, and silence", standard, true, false, Ticks(1, 10), S::NoAnswer,
         {K::NoAnswer}, {{10, true}}},
        {"no device at the start-up, found by a probe", standard, true, false, {{'I', 6}}, S::Connected,
         {K::Restored}, {{100, false}}},
        {"port reopened by a search that found no device", standard, true, true,
         {{'L', 3}, {'O', 5}, {'N', 5}}, S::Connected, {K::Lost}, {{8, true}}},
        {"quit during a pending reconnect", standard, true, true, {{'L', 3}, {'Q', 4}}, S::Disconnected,
         {K::Lost}, {{8, false}, {1000, false}}},
        {"reconnect off", {10, 0}, true, true, {{'L', 3}}, S::Disconnected, {K::Lost}, {{1000, false}}},
        // The next attempt lies exactly one interval ahead: at the very moment of a failure
        // or a loss it is no clock set back, and no attempt is due (else a worker whose
        // attempts fail at once tries again and again without a pause).
        {"an attempt that just failed is not due again at once", standard, false, false, {{'F', 7}},
         S::Disconnected, {}, {{7, false}, {11.999, false}, {12, true}}},
        {"the same a quarter second later", standard, false, false, {{'F', 20.25}}, S::Disconnected, {},
         {{20.25, false}, {25.249, false}, {25.25, true}}},
        {"a loss waits an interval from its very moment", standard, true, true, {{'L', 3.004}}, S::Disconnected,
         {K::Lost}, {{3.004, false}, {8.004, true}}},
        {"reconnect every second", {10, 1}, false, false, {{'F', 1.002}}, S::Disconnected, {},
         {{1.002, false}, {2.001, false}, {2.002, true}}},
        {"clock set back while disconnected: the attempt is due", standard, true, true, {{'L', 3}},
         S::Disconnected, {K::Lost}, {{3 - 3600, true}}},
        {"events before the start are ignored", standard, true, true, {}, S::Connected, {}, {}},
    };
    for (const Case& c : cases) {
        TLinkDecisions d;
        if (std::string(c.name) == "events before the start are ignored") {
            d.Lost(At(-1));
            d.Answer(At(-1));
        }
        d.Start(c.settings, At(0), c.open, c.known);
        for (const Step& s : c.steps)
            Apply(d, s);
        EXPECT_EQ(d.State(), c.state) << c.name;
        std::vector<K> kinds;
        for (const TLinkAction& a : d.TakeActions())
            kinds.push_back(a.kind);
        EXPECT_EQ(kinds, c.actions) << c.name;
        for (const Due& due : c.due)
            EXPECT_EQ(d.AttemptDue(At(due.at)), due.due) << c.name << " at " << due.at;
    }
}

TEST(LinkDecisions, AnswersAgainTellsTheLengthOfTheSilence)
{
    TLinkDecisions d;
    d.Start({10, 5}, At(0), true, true);
    d.Answer(At(2));
    for (const Step& s : Ticks(3, 14))
        Apply(d, s);
    d.Answer(At(3725));
    const std::vector<TLinkAction> actions = d.TakeActions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_NEAR(actions[1].silence, 3723, 1e-3);
    EXPECT_DOUBLE_EQ(d.LastAnswer(), At(3725));
    EXPECT_TRUE(d.TakeActions().empty());
}

TEST(LinkDecisions, DurationTexts)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00:00"}, {59.4, "0:00:59"}, {59.6, "0:01:00"}, {3723, "1:02:03"},
                 {36000, "10:00:00"}, {90061, "25:01:01"}, {-5, "0:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
}

// --- The program's instance ------------------------------------------------------------

class LinkHealthTest : public SerialFixture {
protected:
    void SetUp() override
    {
        SerialFixture::SetUp();
        ResetLinkHealth();
    }
    void TearDown() override
    {
        ResetLinkHealth();
        SerialFixture::TearDown();
    }
    ScopedFakeClock clock;
    ScopedSerialIo port; // closing the port closes nothing real
};

TEST_F(LinkHealthTest, SettingsFromTheFileWithDefaultsForRefusedValues)
{
    const struct {
        const char* ini;
        int timeout, interval;
    } cases[] = {
        {"", 10, 5},
        {"[RS232]\r\nNoAnswerTimeout=30\r\nReconnectInterval=2\r\n", 30, 2},
        {"[RS232]\r\nNoAnswerTimeout=0\r\nReconnectInterval=0\r\n", 0, 0},
        {"[RS232]\r\nNoAnswerTimeout=86400\r\nReconnectInterval=86400\r\n", 86400, 86400},
        {"[RS232]\r\nNoAnswerTimeout=-4\r\nReconnectInterval=x\r\n", 10, 5},
        {"[RS232]\r\nNoAnswerTimeout=ten\r\nReconnectInterval=86401\r\n", 10, 5},
    };
    for (const auto& c : cases) {
        UseSettings(c.ini);
        const TLinkSettings s = ReadLinkSettings();
        EXPECT_EQ(s.noAnswerTimeout, c.timeout) << c.ini;
        EXPECT_EQ(s.reconnectInterval, c.interval) << c.ini;
    }
}

TEST_F(LinkHealthTest, MessagesStateAndListenersOfAnOutage)
{
    UseSettings("[RS232]\r\nNoAnswerTimeout=3\r\n");
    std::vector<TLinkState> told;
    const int id = AddLinkListener([&](TLinkState s) { told.push_back(s); });
    LinkPortOpened("COM2", "/nonexistent/ttyUSB1");
    RS232Port.Connected = 1;
    hWinSIO = 5;
    LinkIdentified(true, "INC-6 V2.10");
    StartLinkHealth();
    for (int i = 1; i <= 4; ++i) {
        clock.clock.Advance(1);
        LinkTick(false);
    }
    EXPECT_EQ(LinkHealthState(), TLinkState::NoAnswer);
    clock.clock.Advance(1);
    LinkAnswer();
    LinkGone(EIO);
    LinkGone(EIO); // the same loss seen twice is logged once
    EXPECT_EQ(hWinSIO, -1);
    EXPECT_EQ(RS232Port.Connected, 0);
    EXPECT_EQ(LinkHealthState(), TLinkState::Disconnected);
    LinkPortOpened("COM2", "/nonexistent/ttyUSB1");
    RS232Port.Connected = 1;
    LinkIdentified(true, "INC-6 V2.11");
    RemoveLinkListener(id);
    LinkGone(ENODEV);

    EXPECT_EQ(MsgTexts(), (std::vector<std::string>{
                              "{Warning} No answer from the incubator for 3 s",
                              "{Information} The incubator answers again after 0:00:05",
                              "{Warning} Serial connection lost on COM2 (/nonexistent/ttyUSB1: Input/output error)",
                              "{Information} Serial connection restored on COM2 (INC-6 V2.11)",
                              "{Warning} Serial connection lost on COM2 (/nonexistent/ttyUSB1: No such device)",
                          }));
    EXPECT_EQ(told, (std::vector<TLinkState>{TLinkState::Connected, TLinkState::NoAnswer, TLinkState::Connected,
                                             TLinkState::Disconnected, TLinkState::Connected}));
}

} // namespace
} // namespace tepora::testing
