// QueryDevice against a scripted device on a pseudo-terminal, in fake time.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "serial/ComPort.h"
#include "serial/Exchange.h"
#include "tests/serial/SerialFixture.h"
#include "tests/support/PtyPair.h"

namespace tepora::testing {
namespace {

TEST(AnswerFraming, PrefixThenTheFirstHashMakeAnAnswer)
{
    const struct {
        const char* answer;
        const char* prefix;
        bool complete;
        const char* value;
    } cases[] = {
        {"A=250#", "A=", true, "250"},
        {"noise A=250#", "A=", true, "250"},
        {"A=1#A=2#", "A=", true, "1"},
        {"A=#", "A=", true, ""},
        {"A=250", "A=", false, ""},
        {"A#A=250#", "A=", false, ""},   // an echo: the first "#" lies before the prefix
        {"#A=250#", "A=", false, ""},
        {"B=250#", "A=", false, ""},
        {"", "A=", false, ""},
        {"TZ=1;2#", "TZ=", true, "1;2"},
        {"A=250#", "", false, ""},       // an empty prefix is found nowhere
        {"Z#1", "Z#", true, ""},         // the "#" inside the prefix itself
        // The prefix counts only where no letter stands before it: "Z=" in a status
        // answer "TZ=" is not the identity.
        {"TZ=372;000011;35#", "Z=", false, ""},
        {"tZ=372#", "Z=", false, ""},
        {"TZ=1;2#Z=INC-6 V2.10#", "Z=", false, ""}, // an older answer's tail first
        {"TZ=1;2 Z=INC-6 V2.10#", "Z=", true, "INC-6 V2.10"},
        {"TZ=1;2\r\nZ=INC-6#", "Z=", true, "INC-6"},
        {"1Z=5#", "Z=", true, "5"},
        {"=Z=5#", "Z=", true, "5"},
        {"ATZ=9#", "TZ=", false, ""},
    };
    for (const auto& c : cases) {
        std::string value = "old";
        EXPECT_EQ(AnswerComplete(c.answer, c.prefix, &value), c.complete) << c.answer;
        EXPECT_EQ(value, c.value) << c.answer;
    }
}

class ExchangeTest : public SerialFixture {
protected:
    void SetUp() override
    {
        SerialFixture::SetUp();
        ASSERT_TRUE(pty.Ok());
        UseSettings("[Ports]\r\nCOM1=" + pty.SlavePath() + "\r\n");
        hWinSIO = com_Open("COM1");
        ASSERT_GE(hWinSIO, 0);
        com_Set(hWinSIO, 9600, 8, 1, 0);
        RS232Port.Connected = 1;
    }
    void TearDown() override
    {
        EXPECT_FALSE(device.Broken());
        if (hWinSIO >= 0)
            com_Close(hWinSIO);
        SerialFixture::TearDown();
    }
    // Answers every command with the same pieces.
    void Answer(std::vector<Piece> pieces)
    {
        device.SetResponder([pieces](const std::string&) { return pieces; });
    }
    // The fake milliseconds spent in pauses of the given length.
    int PausesOf(int ms)
    {
        const std::vector<int> sleeps = device.Sleeps();
        return static_cast<int>(std::count(sleeps.begin(), sleeps.end(), ms));
    }
    int SleptMs()
    {
        const std::vector<int> sleeps = device.Sleeps();
        return std::accumulate(sleeps.begin(), sleeps.end(), 0);
    }

    PtyPair pty;
    PtyDevice device{pty};
};

using Commands = std::vector<std::string>;

TEST_F(ExchangeTest, AnImmediateAnswerGivesItsValueAfterOneTry)
{
    Answer({{0, "A=250#"}});
    EXPECT_EQ(QueryDevice("A#", "A="), "250");
    EXPECT_EQ(device.Commands(), Commands{"A#"});
    // Two characters sent with their pauses, then one pass of collecting.
    EXPECT_EQ(device.Sleeps(), (std::vector<int>{10, 10, 5}));
}

TEST_F(ExchangeTest, AnAnswerInPiecesIsJoined)
{
    Answer({{0, "A=2"}, {40, "50#"}});
    EXPECT_EQ(QueryDevice("A#", "A="), "250");
    EXPECT_EQ(device.Commands(), Commands{"A#"});
    EXPECT_GE(PausesOf(5), 8);
}

TEST_F(ExchangeTest, NoiseWithoutHashBeforeThePrefixIsSkipped)
{
    // (A letter right before the prefix would make it part of a longer one.)
    Answer({{0, "\r\nx?"}, {10, "A=250#"}});
    EXPECT_EQ(QueryDevice("A#", "A="), "250");
    EXPECT_EQ(device.Commands(), Commands{"A#"});
}

TEST_F(ExchangeTest, TheValueEndsAtTheFirstHash)
{
    Answer({{0, "A=1#A=2#"}});
    EXPECT_EQ(QueryDevice("A#", "A="), "1");
}

TEST_F(ExchangeTest, InputLeftFromEarlierExchangesIsDiscarded)
{
    ASSERT_TRUE(pty.Send("A=999#"));
    Answer({{0, "A=250#"}});
    EXPECT_EQ(QueryDevice("A#", "A="), "250");
}

TEST_F(ExchangeTest, AnEchoBeforeTheAnswerMakesTheTryRunToItsLimit)
{
    int calls = 0;
    device.SetResponder([&calls](const std::string&) {
        ++calls;
        return calls == 1 ? std::vector<Piece>{{0, "A#A=250#"}} : std::vector<Piece>{{0, "A=251#"}};
    });
    EXPECT_EQ(QueryDevice("A#", "A="), "251");
    EXPECT_EQ(device.Commands(), (Commands{"A#", "A#"}));
    // The first try collected for its full two seconds: 400 pauses of 5 ms and the
    // one that found the limit passed; the second needed one.
    EXPECT_GE(PausesOf(5), 401);
    EXPECT_LE(PausesOf(5), 403);
}

TEST_F(ExchangeTest, AnEchoOnEveryTryGivesNothingAfterTenTries)
{
    Answer({{0, "A#A=250#"}});
    EXPECT_EQ(QueryDevice("A#", "A="), "");
    EXPECT_EQ(device.Commands(), Commands(10, "A#"));
}

TEST_F(ExchangeTest, AnEmptyValueIsAskedForAgainTenTimes)
{
    Answer({{0, "A=#"}});
    EXPECT_EQ(QueryDevice("A#", "A="), "");
    EXPECT_EQ(device.Commands(), Commands(10, "A#"));
    // An empty value ends its try at once: no waiting for the limit.
    EXPECT_EQ(PausesOf(5), 10);
}

TEST_F(ExchangeTest, AnAnswerWithAnotherPrefixIsNoAnswer)
{
    Answer({{0, "B=250#"}});
    EXPECT_EQ(QueryDevice("A#", "A="), "");
    EXPECT_EQ(device.Commands(), Commands(10, "A#"));
}

TEST_F(ExchangeTest, SilenceGivesNothingAfterTenTriesOfTwoSecondsEach)
{
    EXPECT_EQ(QueryDevice("Z#", "Z="), "");
    EXPECT_EQ(device.Commands(), Commands(10, "Z#"));
    EXPECT_EQ(PausesOf(10), 20);
    // Each try collects for two seconds and stops with the first pass beyond them.
    EXPECT_GE(PausesOf(5), 10 * 400);
    EXPECT_LE(PausesOf(5), 10 * 402);
    EXPECT_GE(device.ElapsedMs(), 10 * (2000 + 20));
}

TEST_F(ExchangeTest, ALateAnswerIsTakenByALaterTry)
{
    int calls = 0;
    device.SetResponder([&calls](const std::string&) {
        ++calls;
        return calls == 1 ? std::vector<Piece>{{2100, "Z=Late V1#"}} : std::vector<Piece>{};
    });
    // The answer to the first request arrives while the second one collects.
    EXPECT_EQ(QueryDevice("Z#", "Z="), "Late V1");
    EXPECT_EQ(device.Commands(), (Commands{"Z#", "Z#"}));
}

TEST_F(ExchangeTest, ALateStatusAnswerIsNotTakenForTheIdentity)
{
    int calls = 0;
    device.SetResponder([&calls](const std::string&) {
        ++calls;
        if (calls == 1) // a status answer of an earlier request, then the identity
            return std::vector<Piece>{{0, "TZ=372;000011;35;110000;010000;150;148;0;0;0;0;2;#"},
                                      {50, "Z=INC-6 V2.10#"}};
        return std::vector<Piece>{{0, "Z=INC-6 V2.10#"}};
    });
    EXPECT_EQ(QueryDevice("Z#", "Z="), "INC-6 V2.10");
    // The first try saw the status answer's "#" before the identity: it ran to its limit.
    EXPECT_EQ(device.Commands(), (Commands{"Z#", "Z#"}));
}

TEST_F(ExchangeTest, NotConnectedReturnsAtOnceWithoutTouchingThePort)
{
    RS232Port.Connected = 0;
    Answer({{0, "A=250#"}});
    EXPECT_EQ(QueryDevice("A#", "A="), "");
    RS232Port.Connected = 2; // only 1 means connected
    EXPECT_EQ(QueryDevice("A#", "A="), "");
    EXPECT_TRUE(device.Commands().empty());
    EXPECT_TRUE(device.Sleeps().empty());
    EXPECT_EQ(device.Io().WriteCalls(), 0);
    EXPECT_EQ(device.Io().ReadCalls(), 0);
}

TEST_F(ExchangeTest, AnUnpluggedDeviceEndsTheExchangeAtOnceAndSaysSo)
{
    // Unplugged while the first try collects: no second try, no waiting for the limit.
    device.DoAt(100, [this] { pty.CloseMaster(); });
    ComStatus status;
    EXPECT_EQ(QueryDevice("Z#", "Z=", &status), "");
    EXPECT_TRUE(status.Gone());
    EXPECT_TRUE(DeviceGone(status.error)) << status.error;
    EXPECT_EQ(device.Commands(), Commands{"Z#"});
    EXPECT_LT(device.ElapsedMs(), 200);

    // Already gone when the exchange begins: nothing is written at all, also without
    // a status to report to.
    const int writes = device.Io().WriteCalls();
    EXPECT_EQ(QueryDevice("A#", "A="), "");
    EXPECT_EQ(device.Io().WriteCalls(), writes);
}

TEST_F(ExchangeTest, ClockSetBackDuringATryDoesNotStretchItsLimit)
{
    // An hour back in the middle of the first try, as at the end of summer time.
    device.DoAt(1000, [this] { device.Shift(-3600); });
    EXPECT_EQ(QueryDevice("Z#", "Z="), "");
    EXPECT_EQ(device.Commands(), Commands(10, "Z#"));
    EXPECT_LE(SleptMs(), 10 * (2000 + 20 + 15));
}

TEST_F(ExchangeTest, ClockSetForwardEndsATryEarlyAndTheNextOneAsks)
{
    int calls = 0;
    device.SetResponder([&calls](const std::string&) {
        ++calls;
        return calls == 1 ? std::vector<Piece>{} : std::vector<Piece>{{0, "A=7#"}};
    });
    device.DoAt(500, [this] { device.Shift(3600); });
    EXPECT_EQ(QueryDevice("A#", "A="), "7");
    EXPECT_EQ(device.Commands(), (Commands{"A#", "A#"}));
}

TEST_F(ExchangeTest, TheExchangeWritesNoDebugLineOfItsOwn)
{
    DebugRS232 = true;
    Answer({{0, "A=250#"}});
    EXPECT_EQ(QueryDevice("A#", "A="), "250");
    EXPECT_EQ(DbgTexts(), (std::vector<std::string>{
                              "{RS232} com_Write: data written=*A#*, rc/GetLastError=1/0",
                              "{RS232} com_Read: ReadFile: rc=6, returns OK",
                              "{RS232} com_Read: data read =*A=250#*",
                          }));
    DebugRS232 = false;
    EXPECT_EQ(QueryDevice("A#", "A="), "250");
    EXPECT_EQ(DbgTexts().size(), 3u);
}

} // namespace
} // namespace tepora::testing
