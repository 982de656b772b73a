// The polling cycle on a fake clock and a scripted serial line.
#include <gtest/gtest.h>

#include "tests/monitoring/MonitoringFixture.h"
#include "tests/support/ScriptedSerialIo.h"

#include <cerrno>
#include <mutex>
#include <thread>

#include "serial/PortUse.h"
#include "trends/TrendStore.h"

namespace tepora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string Answer = "TZ=372;000011;35;110000;010000;150;148;0;0;0;0;2;#";

class PollingCycleTest : public MonitoringTest {
protected:
    void SetUp() override
    {
        MonitoringTest::SetUp();
        RS232Port.Connected = 1;
        hWinSIO = 5;
        ReadDelay = 0.1;
        SampleDelay = 0.1;
        start = fake.clock.Now();
        ResetPollingCycle(start);
        SetBands(37.0, 0.5, 150, 5);
    }

    // A tick of the timer at ms milliseconds after the start.
    void TickAt(double ms)
    {
        fake.clock.Set(start + ms / 1000.0 * OneSecond);
        mmTimerCallback_RS232();
    }
    // Ticks every stepMs from fromMs up to, not including, toMs.
    void TickEvery(double stepMs, double fromMs, double toMs)
    {
        for (double t = fromMs; t < toMs; t += stepMs)
            TickAt(t);
    }
    double At(double ms) const { return start + ms / 1000.0 * OneSecond; }
    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
            ++n;
        return n;
    }

    ScopedSerialIo port;
    double start = 0;
};

TEST_F(PollingCycleTest, StateNames)
{
    EXPECT_EQ(PollStateName(recst_InActive), "recst_InActive");
    EXPECT_EQ(PollStateName(recst_SendCommand), "recst_SendCommand");
    EXPECT_EQ(PollStateName(recst_ReadData), "recst_ReadData");
    EXPECT_EQ(PollStateName(3), "<<undefined>>");
    EXPECT_EQ(PollStateName(-1), "<<undefined>>");
}

TEST_F(PollingCycleTest, FirstTickSendsTheRequest)
{
    EXPECT_EQ(CurrentPollState(), recst_SendCommand);
    TickAt(0);
    EXPECT_EQ(port.io.Written(), "TZ#");
    EXPECT_EQ(CurrentPollState(), recst_ReadData);
    EXPECT_DOUBLE_EQ(TickTimeValue(), start);
    EXPECT_DOUBLE_EQ(NextPollTimeValue(), start + 0.1 * OneSecond);
}

TEST_F(PollingCycleTest, SendDiscardsStaleInputAndReadTakesTheAnswer)
{
    port.io.QueueInput("TZ=999;111111;#"); // rest of an old answer
    TickAt(0);
    EXPECT_EQ(port.io.WaitingNow(), 0);
    port.io.QueueInput(Answer);
    TickAt(50); // not due: nothing read
    EXPECT_EQ(port.io.WaitingNow(), static_cast<int>(Answer.size()));
    EXPECT_EQ(CurrentPollState(), recst_ReadData);
    EXPECT_THAT(view.Calls(), IsEmpty());

    TickAt(100); // due at send + ReadDelay
    EXPECT_EQ(CurrentPollState(), recst_SendCommand);
    EXPECT_EQ(view.Get().currTemp, "37.2");
    EXPECT_EQ(StatusAnswer, "372;000011;35;110000;010000;150;148;0;0;0;0;2;");
    EXPECT_DOUBLE_EQ(NextPollTimeValue(), start + 0.1 * OneSecond); // send + SampleDelay
    EXPECT_EQ(port.io.Written(), "TZ#"); // a tick does one step: no send after the read

    TickAt(150);
    EXPECT_EQ(port.io.Written(), "TZ#TZ#");
}

TEST_F(PollingCycleTest, ReadAndSendFollowTheirDelays)
{
    // Ticks every 40 ms never meet a due time exactly: send at 0, read at 120 (first tick
    // at or after 100), send at 160, read at 280, send at 320, ...: one request per 160 ms.
    port.io.SetResponder([](const std::string& request) { return request == "TZ#" ? Answer : ""; });
    std::vector<double> reads;
    for (int i = 0; i < 40; ++i) {
        const int before = port.io.ReadCalls();
        const std::string sentBefore = port.io.Written();
        const int state = CurrentPollState();
        TickAt(i * 40.0);
        const bool sent = port.io.Written() != sentBefore;
        if (state == recst_ReadData && port.io.ReadCalls() != before)
            reads.push_back(i * 40.0);
        EXPECT_EQ(sent, i % 4 == 0) << "tick at " << i * 40;
    }
    EXPECT_EQ(Count(port.io.Written(), "TZ#"), 10);
    ASSERT_EQ(reads.size(), 10u);
    for (std::size_t k = 0; k < reads.size(); ++k)
        EXPECT_EQ(reads[k], 160.0 * static_cast<double>(k) + 120.0);
    // Every answer was decoded: the TL/TR online messages came once, on the first.
    EXPECT_EQ(Count(::testing::PrintToString(MsgTexts()), "is ONLINE"), 2);
}

// Three polls, the second without an answer: the live trend's temperature line has two
// points with a break between them, where the chart shows no line.
TEST_F(PollingCycleTest, APollWithoutAnAnswerBreaksTheLiveTrend)
{
    LiveTrend().Clear();
    int requests = 0;
    port.io.SetResponder([&](const std::string& request) {
        return request == "TZ#" && ++requests != 2 ? Answer : std::string();
    });
    TickEvery(50, 0, 450); // sends at 0, 150, 300; reads at 100, 250, 400
    ASSERT_EQ(Count(port.io.Written(), "TZ#"), 3);
    const TrendPlotData d = LiveTrend().Query(TrendTimeOf(start), TrendTimeOf(At(1000)), 400);
    std::string shape;
    for (const TrendPoint& p : d.series[ts_Temperature])
        shape += p.IsBreak() ? "|" : "*";
    EXPECT_EQ(shape, "*|*");
    LiveTrend().Clear();
}

TEST_F(PollingCycleTest, NoDeviceSendsEveryCycleAndChangesNothing)
{
    TickEvery(40, 0, 1600);
    EXPECT_EQ(Count(port.io.Written(), "TZ#"), 10);
    EXPECT_THAT(view.Calls(), IsEmpty());
    EXPECT_THAT(MsgTexts(), IsEmpty());
    EXPECT_EQ(StatusAnswer, "");
}

struct UnrecognisedCase {
    const char* name;
    std::string input;
};

void PrintTo(const UnrecognisedCase& c, std::ostream* os)
{
    *os << c.name;
}


const UnrecognisedCase Unrecognised[] = {
    {"Nothing", ""},
    {"NoHashYet", "TZ=372;000011;35;110000"},
    {"NoSemicolon", "TZ=372#"},
    {"SemicolonBeforeAnswer", ";TZ=372;000011;35;110000;010000;150;148;0;0;0;0;2;#"},
    {"HashBeforeSemicolon", "TZ=372#;"},
    {"HashBeforeAnswer", "#TZ=372;000011;35;110000;010000;150;148;0;0;0;0;2;#"},
    {"OtherLetters", "Z=372;#"},
    {"LowerCase", "tz=372;#"},
    {"ZeroByteInMarker", std::string("TZ\0=372;#", 9)},
};

class UnrecognisedTest : public PollingCycleTest,
                         public ::testing::WithParamInterface<UnrecognisedCase> {};

TEST_P(UnrecognisedTest, DecodesNothingAndSendsAnew)
{
    TickAt(0);
    port.io.QueueInput(GetParam().input);
    TickAt(100);
    EXPECT_EQ(CurrentPollState(), recst_SendCommand);
    EXPECT_DOUBLE_EQ(NextPollTimeValue(), start + 0.1 * OneSecond);
    EXPECT_THAT(view.Calls(), IsEmpty());
    EXPECT_THAT(MsgTexts(), IsEmpty());
    EXPECT_EQ(StatusAnswer, "");
    TickAt(150);
    EXPECT_EQ(port.io.Written(), "TZ#TZ#");
}

INSTANTIATE_TEST_SUITE_P(Inputs, UnrecognisedTest, ::testing::ValuesIn(Unrecognised),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollingCycleTest, AnswerFollowedByTheStartOfAnotherIsRecognised)
{
    TickAt(0);
    port.io.QueueInput("TZ=365;000000;0;000000;000000;0;0;0;0;0;0;0;#TZ=380;0");
    TickAt(100);
    EXPECT_EQ(view.Get().currTemp, "36.5");
    EXPECT_EQ(StatusAnswer, "365;000000;0;000000;000000;0;0;0;0;0;0;0;");
}

TEST_F(PollingCycleTest, AnswerArrivingLateIsDiscardedByTheNextSend)
{
    TickAt(0);
    port.io.QueueInputAt(At(130), Answer); // after the read at 100
    TickAt(100);
    EXPECT_THAT(view.Calls(), IsEmpty());
    TickAt(150); // send: flush, read and drop the late answer
    EXPECT_EQ(port.io.Written(), "TZ#TZ#");
    EXPECT_EQ(port.io.WaitingNow(), 0);
    TickAt(250);
    EXPECT_THAT(view.Calls(), IsEmpty());
}

struct GuardCase {
    const char* name;
    int connected;
    bool closing, configBusy;
};

void PrintTo(const GuardCase& c, std::ostream* os)
{
    *os << c.name;
}


const GuardCase Guards[] = {
    {"PortNotOpen", 0, false, false},
    {"ConnectedNotOne", 2, false, false},
    {"Closing", 1, true, false},
    {"ConfigBusy", 1, false, true},
};

class GuardTest : public PollingCycleTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardTest, TickDoesNothing)
{
    const GuardCase& g = GetParam();
    RS232Port.Connected = g.connected;
    Closing = g.closing;
    ConfigBusy = g.configBusy;
    DebugCommon = true;
    port.io.QueueInput(Answer);
    TickEvery(40, 0, 1000);
    EXPECT_EQ(port.io.Written(), "");
    EXPECT_EQ(port.io.ReadCalls(), 0);
    EXPECT_EQ(CurrentPollState(), recst_SendCommand);
    EXPECT_EQ(TickTimeValue(), 0.0); // not even the tick time is taken
    EXPECT_DOUBLE_EQ(NextPollTimeValue(), start);
    EXPECT_THAT(DbgTexts(), IsEmpty());
    Closing = false;
    ConfigBusy = false;
}

INSTANTIATE_TEST_SUITE_P(Guards, GuardTest, ::testing::ValuesIn(Guards),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollingCycleTest, ConfigBusyPausesTheCycleInItsState)
{
    TickAt(0); // request outstanding
    ConfigBusy = true;
    port.io.QueueInput("TZ=1;#"); // whatever a configuration exchange left behind
    TickEvery(40, 40, 2000);
    EXPECT_EQ(port.io.Written(), "TZ#");
    EXPECT_EQ(CurrentPollState(), recst_ReadData);
    ConfigBusy = false;
    TickAt(2000); // the outstanding request is read first
    EXPECT_EQ(CurrentPollState(), recst_SendCommand);
    EXPECT_EQ(view.Get().currTemp, "0.1");
    TickAt(2040);
    EXPECT_EQ(port.io.Written(), "TZ#TZ#");
}

TEST_F(PollingCycleTest, StartOfLoggingMakesTheNextTickReadAtOnce)
{
    TickAt(0);
    port.io.QueueInput("TZ=372;000011;"); // incomplete so far
    fake.clock.Set(At(20));
    SetNextPollTime(fake.clock.Now());
    TickAt(40); // before ReadDelay has passed
    EXPECT_EQ(CurrentPollState(), recst_SendCommand);
    EXPECT_THAT(view.Calls(), IsEmpty()); // incomplete: not recognised
    EXPECT_DOUBLE_EQ(NextPollTimeValue(), start + 0.1 * OneSecond);
}

TEST_F(PollingCycleTest, DebugLineNamesTheStateTheTickFound)
{
    DebugCommon = true;
    TickAt(0);   // send
    TickAt(40);  // not due
    TickAt(120); // read
    TickAt(160); // send
    DebugCommon = false;
    TickAt(200);
    EXPECT_THAT(DbgTexts(), ElementsAre("{Timer} mmTimerCallback_RS232, State=recst_SendCommand",
                                        "{Timer} mmTimerCallback_RS232, State=recst_ReadData",
                                        "{Timer} mmTimerCallback_RS232, State=recst_ReadData",
                                        "{Timer} mmTimerCallback_RS232, State=recst_SendCommand"));
}

TEST_F(PollingCycleTest, FailedWriteIsNotDetected)
{
    port.io.SetWriteFails(true, EAGAIN); // a full output queue; the device is still there
    TickAt(0);
    EXPECT_EQ(CurrentPollState(), recst_ReadData);
    TickAt(100);
    EXPECT_EQ(CurrentPollState(), recst_SendCommand);
    EXPECT_THAT(view.Calls(), IsEmpty());
}

TEST_F(PollingCycleTest, AWriteThatFindsTheDeviceGoneClosesThePortAndIsLoggedOnce)
{
    LinkPortOpened("COM1", "/nonexistent/ttyUSB0");
    StartLinkHealth();
    port.io.SetWriteFails(true, EIO);
    TickAt(0);
    EXPECT_EQ(hWinSIO, -1);
    EXPECT_EQ(RS232Port.Connected, 0);
    EXPECT_EQ(LinkHealthState(), TLinkState::Disconnected);
    // The first byte found the line dead; later ticks leave the port alone.
    EXPECT_EQ(port.io.TakeWritten(), "");
    port.io.SetWriteFails(false);
    TickEvery(50, 50, 2000);
    EXPECT_EQ(port.io.TakeWritten(), "");
    EXPECT_EQ(MsgTexts(),
              std::vector<std::string>{"{Warning} Serial connection lost on COM1 (/nonexistent/ttyUSB0: Input/output error)"});
}

TEST_F(PollingCycleTest, WatchdogWarnsOnceIgnoresBusyTimeAndTellsTheRecovery)
{
    bool answering = true;
    port.io.SetResponder([&](const std::string&) { return answering ? Answer : std::string(); });
    LinkPortOpened("COM1", "/nonexistent/ttyUSB0");
    LinkIdentified(true, "INC-6 V2.10");
    StartLinkHealth(); // no settings file: NoAnswerTimeout 10
    TickEvery(50, 0, 1000);
    answering = false;
    // Five seconds of silence, eight with the port in other use, then two more: seven
    // count, fifteen have passed.
    TickEvery(50, 1000, 6000);
    ConfigBusy = true;
    TickEvery(50, 6000, 14000);
    ConfigBusy = false;
    TickEvery(50, 14000, 16000);
    EXPECT_EQ(LinkHealthState(), TLinkState::Connected);
    TickEvery(50, 16000, 40000);
    EXPECT_EQ(LinkHealthState(), TLinkState::NoAnswer);
    // Garbage is no answer.
    port.io.SetResponder([](const std::string&) { return std::string("TZ=garbage"); });
    TickEvery(50, 40000, 41000);
    EXPECT_EQ(LinkHealthState(), TLinkState::NoAnswer);
    answering = true;
    port.io.SetResponder([&](const std::string&) { return answering ? Answer : std::string(); });
    TickEvery(50, 41000, 42000);
    EXPECT_EQ(LinkHealthState(), TLinkState::Connected);
    // The connection's lines among the decoder's own (agitators online).
    std::vector<std::string> msgs;
    for (const std::string& m : MsgTexts())
        if (m.find("incubator") != std::string::npos)
            msgs.push_back(m);
    ASSERT_EQ(msgs.size(), 2u) << ::testing::PrintToString(MsgTexts());
    EXPECT_EQ(msgs[0], "{Warning} No answer from the incubator for 10 s");
    // From the last answer (just under a second) to the first one after the silence.
    EXPECT_EQ(msgs[1], "{Information} The incubator answers again after 0:00:40");
}

TEST_F(PollingCycleTest, TicksBeforeTheDueTimeMaySleepOnlyWhileTheDebugLineIsOff)
{
    using std::chrono::milliseconds;
    const double now = At(0);
    struct Case {
        double dueInMs;
        bool debugLine;
        milliseconds skip; // how long the timer may sleep through ticks
    } cases[] = {
        {100, false, milliseconds(98)}, // the middle tick of a cycle: 2 ms kept before the due time
        {100, true, milliseconds(0)},   // every tick writes its debug line
        {0, false, milliseconds(0)},    // due
        {-50, false, milliseconds(0)},  // overdue
        {2, false, milliseconds(0)},    // within the 2 ms kept
        {3, false, milliseconds(1)},
        {1002, false, milliseconds(1000)}, // at most a second
        {3600000, false, milliseconds(1000)},
    };
    for (const Case& c : cases) {
        const auto skip = SkippableTime(now + c.dueInMs / 1000.0 * OneSecond, now, c.debugLine);
        using Ms = std::chrono::duration<double, std::milli>;
        EXPECT_NEAR(Ms(skip).count(), static_cast<double>(c.skip.count()), 0.01)
            << c.dueInMs << " ms, debug " << c.debugLine;
    }
}

TEST_F(PollingCycleTest, TheSendStepOwesItsLastPauseToTheNextWrite)
{
    // The read comes ReadDelay later: the tick does not wait after the "#".
    TickAt(0);
    EXPECT_EQ(port.io.Written(), "TZ#");
    EXPECT_EQ(fake.clock.Sleeps(), (std::vector<int>{10, 10}));
}

TEST(StatusPacerTest, ShowsAtMostOncePerIntervalAndWhatWasHeldWhenNoAnswerFollows)
{
    struct Step {
        char event; // 'A': an answer's changes, 'I': no answer to add
        double ms;
        bool shown;
    };
    struct Case {
        const char* what;
        double intervalMs;
        std::vector<Step> steps;
    } cases[] = {
        {"every answer", 0, {{'A', 0, true}, {'A', 1, true}, {'I', 2, false}}},
        {"every other answer of a 150 ms cycle",
         250,
         {{'A', 0, true}, {'A', 150, false}, {'A', 300, true}, {'A', 450, false}, {'A', 600, true}}},
        {"held, then no answer",
         250,
         {{'A', 0, true}, {'A', 150, false}, {'I', 300, true}, {'I', 450, false}, {'A', 600, true}}},
        {"the interval counts from the showing of held changes",
         250,
         {{'A', 0, true}, {'A', 150, false}, {'I', 200, true}, {'A', 300, false}, {'A', 450, true}}},
        {"clock set back", 250, {{'A', 1000, true}, {'A', 500, true}, {'A', 600, false}}},
        {"nothing held", 250, {{'I', 0, false}, {'A', 10, true}, {'I', 20, false}}},
    };
    const double t0 = 46377.5;
    for (const Case& c : cases) {
        TStatusPacer pacer;
        pacer.SetInterval(c.intervalMs / 1000.0);
        for (const Step& step : c.steps) {
            const double at = t0 + step.ms / 1000.0 * OneSecond;
            const bool shown = step.event == 'A' ? pacer.Answer(at) : pacer.Idle(at);
            EXPECT_EQ(shown, step.shown) << c.what << ": " << step.event << " at " << step.ms;
        }
    }
}

// Answers every 150 ms, shown at most every 250 ms: the first, then every other one.
// What is held goes to the view at the next read step when no answer comes, when a tick
// stands aside for another user of the port, or when the line is found gone.
enum class AfterHeld { AnswersGoOn, NoAnswer, PortBusy, PortHeld, LineGone };
class PacedViewTest : public PollingCycleTest, public ::testing::WithParamInterface<AfterHeld> {};

TEST_P(PacedViewTest, HeldAnswerIsShownAtTheNextReadStepOrWhenNoneCanCome)
{
    SetStatusRefreshInterval(0.25);
    bool answering = true;
    port.io.SetResponder([&](const std::string& request) { return request == "TZ#" && answering ? Answer : ""; });
    TickEvery(50, 0, 300); // answers read at 100 (shown) and 250 (held)
    EXPECT_EQ(view.Commits(), 1);
    switch (GetParam()) {
    case AfterHeld::AnswersGoOn:
        TickEvery(50, 300, 450); // read at 400: shown with what was held
        break;
    case AfterHeld::NoAnswer:
        answering = false;
        TickEvery(50, 300, 450);
        break;
    case AfterHeld::PortBusy:
        ConfigBusy = true;
        TickAt(300);
        ConfigBusy = false;
        break;
    case AfterHeld::PortHeld: {
        std::lock_guard<std::mutex> held(PortLock());
        std::thread([this] { TickAt(300); }).join();
        break;
    }
    case AfterHeld::LineGone:
        port.io.SetWriteFails(true, EIO);
        TickAt(300);
        break;
    }
    EXPECT_EQ(view.Commits(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, PacedViewTest,
                         ::testing::Values(AfterHeld::AnswersGoOn, AfterHeld::NoAnswer, AfterHeld::PortBusy,
                                           AfterHeld::PortHeld, AfterHeld::LineGone));

TEST_F(PollingCycleTest, ResetRestartsWithASend)
{
    TickAt(0);
    ResetPollingCycle(At(10));
    EXPECT_EQ(CurrentPollState(), recst_SendCommand);
    EXPECT_DOUBLE_EQ(NextPollTimeValue(), At(10));
    TickAt(10);
    EXPECT_EQ(port.io.Written(), "TZ#TZ#");
}

TEST_F(PollingCycleTest, DueMeansNotLaterThanNowToTheMillisecond)
{
    const double t = EncodeDateTime(2026, 12, 21, 12, 0, 0, 0);
    EXPECT_TRUE(IsDue(t, t));
    EXPECT_TRUE(IsDue(t - OneSecond, t));
    EXPECT_TRUE(IsDue(t + 0.005e-3 * OneSecond, t)); // rounding of the same millisecond
    EXPECT_FALSE(IsDue(t + 0.5e-3 * OneSecond, t));
    EXPECT_FALSE(IsDue(t + OneSecond, t));
}

TEST_F(PollingCycleTest, ReadHappensAtTheTickOfItsMillisecond)
{
    // Ticks on the clock's own millisecond values: the read is due at the tick exactly
    // ReadDelay after the send, even where send + 0.1 s comes out a bit above the
    // encoded tick time.
    int aboveInDoubles = 0, missed = 0;
    for (int ms = 0; ms < 900; ++ms) {
        const double send = EncodeDateTime(2026, 12, 21, 12, 0, 0, ms);
        const double read = EncodeDateTime(2026, 12, 21, 12, 0, 0, ms + 100);
        if (send + 0.1 * OneSecond > read)
            ++aboveInDoubles;
        ResetPollingCycle(send);
        fake.clock.Set(send);
        mmTimerCallback_RS232();
        fake.clock.Set(read);
        mmTimerCallback_RS232();
        if (CurrentPollState() != recst_SendCommand)
            ++missed;
    }
    ASSERT_GT(aboveInDoubles, 0); // the case this is about does occur
    EXPECT_EQ(missed, 0);
}

// Sample lines through the cycle.
class PollingLogTest : public PollingCycleTest {
protected:
    void SetUp() override
    {
        PollingCycleTest::SetUp();
        DataFileName = dir.File("data.csv");
        SampleRate = 60;
    }
    std::vector<std::string> DataLines() { return LogTexts(DataFileName); }
};

TEST_F(PollingLogTest, FirstRecognisedAnswerAfterStartWritesTheFirstLine)
{
    port.io.SetResponder([](const std::string&) { return Answer; });
    TickAt(0);
    TickAt(40);
    fake.clock.Set(At(60));
    ASSERT_TRUE(StartLogging());
    TickAt(80); // Start made it due: reads the answer at once
    ASSERT_EQ(DataLines().size(), 1u);
    EXPECT_EQ(DataLines()[0], SampleLine(At(80), StatusAnswer));
    EXPECT_DOUBLE_EQ(NextSampleTime.load(), At(80) + 60 * OneSecond);
    TickEvery(40, 120, 60000); // further answers, none due
    EXPECT_EQ(DataLines().size(), 1u);
    TickEvery(40, 60000, 61000);
    EXPECT_EQ(DataLines().size(), 2u);
}

TEST_F(PollingLogTest, NoLinesWhileNothingIsRecognised)
{
    ASSERT_TRUE(StartLogging());
    TickEvery(40, 0, 180000); // three sample periods without an answer
    EXPECT_THAT(DataLines(), IsEmpty());
    port.io.SetResponder([](const std::string&) { return Answer; });
    TickEvery(40, 180000, 181000);
    ASSERT_EQ(DataLines().size(), 1u); // written at once, one line only
    StopLogging();
    TickEvery(40, 181000, 250000);
    EXPECT_EQ(DataLines().size(), 1u);
}

} // namespace
} // namespace tepora::testing
