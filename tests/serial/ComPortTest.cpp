// The com_ routines over a real pseudo-terminal pair, with their debug lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "serial/ComPort.h"
#include "tests/serial/SerialFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PtyPair.h"

namespace tepora::testing {
namespace {

using Lines = std::vector<std::string>;

// --- Port names ------------------------------------------------------------------

class ComPortPathTest : public SerialFixture {};

TEST_F(ComPortPathTest, NamesWithoutAPortsEntryMeanTheSerialDevices)
{
    // The program's own folder of serial devices; these paths are only named, never opened.
    SetDefaultPortFolder("/dev");
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"}, {"COM10", "/dev/ttyS9"}, {"com3", "/dev/ttyS2"},
        {"COM", ""},            {"COM0", ""},           {"COM-1", ""},          {"COM 1", ""},
        {"COM1x", ""},          {"", ""},               {"LPT1", ""},           {"COM99999999999", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComPortPath(c.name), c.path) << c.name;
}

TEST_F(ComPortPathTest, ThePortsSectionNamesTheDevice)
{
    // Paths only named, never opened.
    SetDefaultPortFolder("/dev");
    UseSettings("[Ports]\r\nCOM1=/dev/ttyUSB0\r\ncom3 = /dev/serial/by-id/usb-lab-if00 \r\nCOM=/dev/odd\r\nCOM4=\r\n");
    EXPECT_EQ(ComPortPath("COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(ComPortPath("COM3"), "/dev/serial/by-id/usb-lab-if00");
    EXPECT_EQ(ComPortPath("COM"), "/dev/odd");
    // An empty entry is no entry.
    EXPECT_EQ(ComPortPath("COM4"), "/dev/ttyS3");
    EXPECT_EQ(ComPortPath("COM2"), "/dev/ttyS1");
}

// --- Settings text and its parser --------------------------------------------------

TEST(ComSettings, TextOfTheLineParameters)
{
    const struct {
        int baud, data, stop, parity;
        const char* text;
    } cases[] = {
        {9600, 8, 1, 0, "baud=9600 parity=N data=8 stop=1"},
        {19200, 7, 2, 2, "baud=19200 parity=E data=7 stop=2"},
        {1200, 8, 1, 1, "baud=1200 parity=O data=8 stop=1"},
        {9600, 8, 1, 5, "baud=9600 parity= data=8 stop=1"},
        {9600, 8, 1, -1, "baud=9600 parity= data=8 stop=1"},
        {-32767, -32767, -32767, 0, "baud= parity=N data= stop="},
        {-5, 9, 3, 0, "baud=-5 parity=N data=9 stop=3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComSettingsText(c.baud, c.data, c.stop, c.parity), c.text);
}

TEST(ComSettings, ParserAppliesEveryKey)
{
    const struct {
        const char* text;
        LineSettings result;
    } cases[] = {
        {"baud=9600 parity=N data=8 stop=1", {9600, 'N', 8, 1}},
        {"baud=19200 parity=E data=7 stop=2", {19200, 'E', 7, 2}},
        {"BAUD=300 Parity=o DATA=5 Stop=1.5", {300, 'O', 5, OneAndHalfStopBits}},
        {"baud=110 parity=m data=6 stop=1", {110, 'M', 6, 1}},
        {"baud=12345 parity=S data=8 stop=2", {12345, 'S', 8, 2}},
        {"  baud=4800   parity=N\tdata=8 stop=1  ", {4800, 'N', 8, 1}},
        // Keys may be missing or repeated; the last one counts.
        {"baud=2400", {2400, 'O', 6, 2}},
        {"data=8 data=7", {57600, 'O', 7, 2}},
        {"", {57600, 'O', 6, 2}},
    };
    for (const auto& c : cases) {
        LineSettings s{57600, 'O', 6, 2};
        EXPECT_TRUE(ParseComSettings(c.text, s)) << c.text;
        EXPECT_EQ(s, c.result) << c.text;
    }
}

TEST(ComSettings, ParserRefusesTextsThatDoNotParseAndChangesNothing)
{
    const char* const texts[] = {
        "baud= parity=N data=8 stop=1",      // NoInt baud
        "baud=9600 parity= data=8 stop=1",   // unknown parity code
        "baud=9600 parity=N data=9 stop=1",  // data bits outside 5..8
        "baud=9600 parity=N data=4 stop=1",  //
        "baud=9600 parity=N data= stop=1",   //
        "baud=9600 parity=N data=8 stop=3",  // no such stop bits
        "baud=9600 parity=N data=8 stop=",   //
        "baud=9600 parity=N data=8 stop=0",  //
        "baud=-5 parity=N data=8 stop=1",    // negative rate
        "baud=96x0 parity=N data=8 stop=1",  //
        "baud=99999999999 parity=N data=8 stop=1",
        "baud=9600 parity=X data=8 stop=1",  //
        "baud=9600 parity=NO data=8 stop=1", //
        "baud=9600 parity=N data=8 stop=1 rts=on", // keys the line does not know
        "baud 9600",                         //
        "baud=9600 parity=N data=8 stop=1.0",
    };
    for (const char* text : texts) {
        LineSettings s{57600, 'O', 6, 2};
        EXPECT_FALSE(ParseComSettings(text, s)) << text;
        EXPECT_EQ(s, (LineSettings{57600, 'O', 6, 2})) << text;
    }
}

TEST(ComSettings, OkTextOfASuccessValue)
{
    EXPECT_EQ(OkText(true), "OK");
    EXPECT_EQ(OkText(false), "NotOK");
}

// --- The routines on a pseudo-terminal ---------------------------------------------

class ComPortTest : public SerialFixture {
protected:
    void SetUp() override
    {
        SerialFixture::SetUp();
        ASSERT_TRUE(pty.Ok());
        UseSettings("[Ports]\r\nCOM1=" + pty.SlavePath() + "\r\nCOM2=/dev/does-not-exist-tepora\r\n");
    }
    void TearDown() override
    {
        if (handle >= 0)
            com_Close(handle);
        SerialFixture::TearDown();
    }
    void Open()
    {
        handle = com_Open("COM1");
        ASSERT_GE(handle, 0) << "errno " << errno;
    }
    LineSettings LineNow()
    {
        LineSettings s;
        EXPECT_TRUE(TermiosSerialIo().GetState(pty.SlaveFd(), s));
        return s;
    }
    PtyPair pty;
    ScopedFakeClock clock;
    int handle = -1;
};

TEST_F(ComPortTest, OpenLogsThePortNameWhetherOrNotItOpened)
{
    DebugRS232 = true;
    Open();
    EXPECT_EQ(com_Open("COM2"), -1);
    EXPECT_EQ(com_Open("COM"), -1);
    // Held by this program already.
    EXPECT_EQ(com_Open("COM1"), -1);
    EXPECT_EQ(DbgTexts(), (Lines{"{RS232} com_Open: COMx=COM1", "{RS232} com_Open: COMx=COM2",
                                 "{RS232} com_Open: COMx=COM", "{RS232} com_Open: COMx=COM1"}));
}

TEST_F(ComPortTest, WithTheDebugFlagOffNothingIsLogged)
{
    Open();
    com_Set(handle, 9600, 8, 1, 0);
    ASSERT_TRUE(pty.Send("Z=x#"));
    EXPECT_EQ(com_Read(handle), "Z=x#");
    com_Write(handle, "Z#");
    com_Flush(handle);
    EXPECT_EQ(com_Open("COM2"), -1);
    EXPECT_EQ(DbgTexts(), Lines{});
}

TEST_F(ComPortTest, SetAppliesTheLineParametersAndLogsTheTextAndTheOutcome)
{
    DebugRS232 = true;
    Open();
    com_Set(handle, 19200, 8, 2, 0);
    EXPECT_EQ(LineNow(), (LineSettings{19200, 'N', 8, 2}));
    com_Set(handle, 12345, 8, 1, 0); // a rate without a termios constant
    EXPECT_EQ(LineNow(), (LineSettings{12345, 'N', 8, 1}));
    EXPECT_EQ(DbgTexts(), (Lines{"{RS232} com_Open: COMx=COM1",
                                 "{RS232} com_Set: sCommCfg=*baud=19200 parity=N data=8 stop=2*",
                                 "{RS232} com_Set: SetCommState returns OK, GetLastError=0",
                                 "{RS232} com_Set: sCommCfg=*baud=12345 parity=N data=8 stop=1*",
                                 "{RS232} com_Set: SetCommState returns OK, GetLastError=0"}));
}

TEST_F(ComPortTest, SetWithATextThatDoesNotParseKeepsTheLineAsItWas)
{
    Open();
    com_Set(handle, 19200, 8, 2, 0);
    ASSERT_EQ(LineNow(), (LineSettings{19200, 'N', 8, 2}));
    DebugRS232 = true;
    const struct {
        int baud, data, stop, parity;
        const char* text;
    } cases[] = {
        {9600, 8, 1, 5, "baud=9600 parity= data=8 stop=1"},
        {-32767, 8, 1, 0, "baud= parity=N data=8 stop=1"},
        {9600, 9, 1, 0, "baud=9600 parity=N data=9 stop=1"},
        {9600, 8, 3, 0, "baud=9600 parity=N data=8 stop=3"},
    };
    for (const auto& c : cases) {
        com_Set(handle, c.baud, c.data, c.stop, c.parity);
        EXPECT_EQ(LineNow(), (LineSettings{19200, 'N', 8, 2})) << c.text;
    }
    const Lines lines = DbgTexts();
    ASSERT_EQ(lines.size(), 2 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(lines[2 * i], std::string("{RS232} com_Set: sCommCfg=*") + cases[i].text + "*");
        // The configuration in force is written back, and that succeeds.
        EXPECT_EQ(lines[2 * i + 1], "{RS232} com_Set: SetCommState returns OK, GetLastError=0");
    }
}

TEST_F(ComPortTest, SetOnAPortThatFailedToOpenReportsTheSystemError)
{
    DebugRS232 = true;
    com_Set(-1, 9600, 8, 1, 0);
    EXPECT_EQ(DbgTexts(), (Lines{"{RS232} com_Set: sCommCfg=*baud=9600 parity=N data=8 stop=1*",
                                 "{RS232} com_Set: SetCommState returns NotOK, GetLastError=9"}));
}

TEST_F(ComPortTest, SetThatTheLineRefusesReportsNotOk)
{
    Open();
    com_Set(handle, 9600, 8, 1, 0);
    DebugRS232 = true;
    com_Set(handle, 9600, 7, 1, 2); // the pseudo-terminal keeps no parity
    EXPECT_EQ(LineNow(), (LineSettings{9600, 'N', 8, 1}));
    EXPECT_EQ(DbgTexts(), (Lines{"{RS232} com_Set: sCommCfg=*baud=9600 parity=E data=7 stop=1*",
                                 "{RS232} com_Set: SetCommState returns NotOK, GetLastError=22"}));
}

TEST_F(ComPortTest, ReadOfAnEmptyQueueGivesNothingAndLogsNothing)
{
    Open();
    DebugRS232 = true;
    EXPECT_EQ(com_Read(handle), "");
    EXPECT_EQ(com_Read(-1), "");
    EXPECT_EQ(DbgTexts(), Lines{});
}

TEST_F(ComPortTest, ReadReturnsWhatIsWaitingWithTwoDebugLines)
{
    Open();
    com_Set(handle, 9600, 8, 1, 0);
    DebugRS232 = true;
    ASSERT_TRUE(pty.Send("TZ=37.0;1#"));
    EXPECT_EQ(com_Read(handle), "TZ=37.0;1#");
    EXPECT_EQ(com_Read(handle), "");
    EXPECT_EQ(DbgTexts(), (Lines{"{RS232} com_Read: ReadFile: rc=10, returns OK",
                                 "{RS232} com_Read: data read =*TZ=37.0;1#*"}));
}

TEST_F(ComPortTest, ReadReturnsAtMost490AndLeavesTheRestForTheNextRead)
{
    Open();
    com_Set(handle, 9600, 8, 1, 0);
    std::string sent;
    for (int i = 0; i < 600; ++i)
        sent += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(pty.Send(sent));
    const std::string first = com_Read(handle);
    EXPECT_EQ(first.size(), 490u);
    EXPECT_EQ(first, sent.substr(0, 490));
    EXPECT_EQ(com_Read(handle), sent.substr(490));
}

TEST_F(ComPortTest, ReadKeepsZeroBytesAsCharacters)
{
    Open();
    com_Set(handle, 9600, 8, 1, 0);
    DebugRS232 = true;
    const std::string sent("Z=a\0b\r#", 7);
    ASSERT_TRUE(pty.Send(sent));
    const std::string got = com_Read(handle);
    EXPECT_EQ(got, sent);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[3], '\0');
    // The log shows the control characters escaped, and still one line per call.
    EXPECT_EQ(DbgTexts(), (Lines{"{RS232} com_Read: ReadFile: rc=7, returns OK",
                                 "{RS232} com_Read: data read =*Z=a\\x00b\\x0D#*"}));
}

TEST_F(ComPortTest, WriteSendsOneByteAtATimeWithATenMillisecondPauseAfterEach)
{
    Open();
    com_Set(handle, 9600, 8, 1, 0);
    DebugRS232 = true;
    CountingSerialIo counting;
    com_Write(handle, "TZ#");
    EXPECT_EQ(counting.WriteCalls(), 3);
    EXPECT_EQ(clock.clock.Sleeps(), (std::vector<int>{10, 10, 10}));
    EXPECT_EQ(pty.Receive(3), "TZ#");
    EXPECT_EQ(DbgTexts(), (Lines{"{RS232} com_Write: data written=*TZ#*, rc/GetLastError=1/0"}));
}

TEST_F(ComPortTest, AWriteOwingItsLastPauseHasItTakenBeforeTheNextWrite)
{
    // A write that owes its last pause spares its caller the wait; the next write on the
    // port takes what is left of it first, so the device still never gets two characters
    // closer than 10 ms. Time passed since (on the clock) counts against it.
    struct Case {
        const char* what;
        double laterMs;          // time between the two writes
        std::vector<int> sleeps; // all pauses, in order
    } cases[] = {
        {"at once", 0, {10, 10, 10, 10, 10}},
        {"4 ms later", 4, {10, 10, 6, 10, 10}},
        {"just in time", 10, {10, 10, 10, 10}},
        {"long after", 100, {10, 10, 10, 10}},
    };
    Open();
    com_Set(handle, 9600, 8, 1, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.clock.ClearSleeps();
        com_Write(handle, "TZ#", nullptr, ComLastPause::Owe);
        clock.clock.Advance(c.laterMs / 1000.0);
        com_Write(handle, "Z#");
        EXPECT_EQ(clock.clock.Sleeps(), c.sleeps);
        EXPECT_EQ(pty.Receive(5), "TZ#Z#");
    }
    // Owed on a port that is closed since: nothing is taken on the next one.
    clock.clock.ClearSleeps();
    com_Write(handle, "TZ#", nullptr, ComLastPause::Owe);
    com_Close(handle);
    Open();
    com_Write(handle, "Z#");
    EXPECT_EQ(clock.clock.Sleeps(), (std::vector<int>{10, 10, 10, 10}));
}

TEST_F(ComPortTest, WriteSendsAtMost490CharactersButLogsTheWholeText)
{
    Open();
    com_Set(handle, 9600, 8, 1, 0);
    DebugRS232 = true;
    const std::string text = std::string(489, 'a') + "bcd";
    CountingSerialIo counting;
    com_Write(handle, text);
    EXPECT_EQ(counting.WriteCalls(), 490);
    EXPECT_EQ(clock.clock.Sleeps().size(), 490u);
    EXPECT_EQ(pty.Receive(490), text.substr(0, 490));
    EXPECT_EQ(DbgTexts(), (Lines{"{RS232} com_Write: data written=*" + text + "*, rc/GetLastError=1/0"}));
}

TEST_F(ComPortTest, WriteOfNothingSendsNothing)
{
    Open();
    DebugRS232 = true;
    com_Write(handle, "");
    EXPECT_TRUE(clock.clock.Sleeps().empty());
    EXPECT_EQ(DbgTexts(), (Lines{"{RS232} com_Write: data written=**, rc/GetLastError=0/0"}));
}

TEST_F(ComPortTest, WriteOnAPortThatFailedToOpenSendsNothingAndShowsTheError)
{
    DebugRS232 = true;
    com_Write(-1, "Z#");
    EXPECT_EQ(clock.clock.Sleeps(), (std::vector<int>{10, 10}));
    EXPECT_EQ(DbgTexts(), (Lines{"{RS232} com_Write: data written=*Z#*, rc/GetLastError=0/9"}));
}

TEST_F(ComPortTest, FlushKeepsReceivedInput)
{
    Open();
    com_Set(handle, 9600, 8, 1, 0);
    ASSERT_TRUE(pty.Send("A=1#"));
    com_Write(handle, "A#");
    com_Flush(handle);
    EXPECT_EQ(pty.Receive(2), "A#");
    EXPECT_EQ(com_Read(handle), "A=1#");
}

TEST_F(ComPortTest, CloseGivesThePortFreeForTheNextOpen)
{
    Open();
    com_Close(handle);
    handle = -1;
    Open();
}

TEST_F(ComPortTest, UnpluggedAdapterNeitherCrashesNorBlocks)
{
    Open();
    com_Set(handle, 9600, 8, 1, 0);
    ASSERT_TRUE(pty.Send("late"));
    pty.CloseMaster();
    DebugRS232 = true;
    // What had arrived may or may not survive the hang-up; after it the port is dead.
    (void)com_Read(handle);
    EXPECT_EQ(com_Read(handle), "");
    com_Write(handle, "Z#");
    com_Flush(handle);
    com_Set(handle, 9600, 8, 1, 0);
    const Lines lines = DbgTexts();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "{RS232} com_Write: data written=*Z#*, rc/GetLastError=0/5");
    EXPECT_EQ(lines[lines.size() - 2], "{RS232} com_Set: sCommCfg=*baud=9600 parity=N data=8 stop=1*");
}

TEST_F(ComPortTest, NothingWaitingLeavesTheStatusOkAndAFailureIsNoDeviceGone)
{
    Open();
    com_Set(handle, 9600, 8, 1, 0);
    ComStatus live;
    EXPECT_EQ(com_Read(handle, &live), "");
    ASSERT_TRUE(pty.Send("A=1#"));
    EXPECT_EQ(com_Read(handle, &live), "A=1#");
    com_Write(handle, "A#", &live);
    com_Flush(handle, &live);
    EXPECT_TRUE(live.Ok());
    EXPECT_EQ(live.error, 0);

    // A handle that is no port fails every call, but no device has gone: the writes
    // are all tried, as before.
    ComStatus bad;
    EXPECT_EQ(com_Read(-1, &bad), "");
    EXPECT_EQ(bad.outcome, ComOutcome::Failed);
    EXPECT_EQ(bad.error, EBADF);
    const size_t sleepsBefore = clock.clock.Sleeps().size();
    com_Write(-1, "Z#", &bad);
    com_Flush(-1, &bad);
    com_Set(-1, 9600, 8, 1, 0, &bad);
    EXPECT_EQ(clock.clock.Sleeps().size() - sleepsBefore, 2u);
    EXPECT_EQ(bad.outcome, ComOutcome::Failed);
}

TEST_F(ComPortTest, UnpluggedAdapterIsReportedGoneByEveryRoutineAndStopsTheWrites)
{
    Open();
    com_Set(handle, 9600, 8, 1, 0);
    pty.CloseMaster();
    const auto gone = [](const ComStatus& s) { return s.Gone() && DeviceGone(s.error); };

    ComStatus read;
    EXPECT_EQ(com_Read(handle, &read), "");
    EXPECT_TRUE(gone(read)) << read.error;

    CountingSerialIo counting;
    ComStatus write;
    com_Write(handle, "TZ#", &write);
    EXPECT_TRUE(gone(write)) << write.error;
    EXPECT_EQ(counting.WriteCalls(), 1); // the first byte found the line dead

    ComStatus flush;
    com_Flush(handle, &flush);
    EXPECT_TRUE(gone(flush)) << flush.error;
    ComStatus set;
    com_Set(handle, 9600, 8, 1, 0, &set);
    EXPECT_TRUE(gone(set)) << set.error;
}

TEST(ComStatusTest, KeepsTheFirstFailureAndGoneOnceMet)
{
    const struct {
        std::vector<int> failures;
        ComOutcome outcome;
        int error;
    } cases[] = {
        {{}, ComOutcome::Ok, 0},
        {{EBADF}, ComOutcome::Failed, EBADF},
        {{EAGAIN, EINVAL}, ComOutcome::Failed, EAGAIN},
        {{ENXIO}, ComOutcome::Gone, ENXIO},
        {{EAGAIN, ENODEV}, ComOutcome::Gone, ENODEV},
        {{EIO, EBADF, ENXIO}, ComOutcome::Gone, EIO},
    };
    for (const auto& c : cases) {
        ComStatus s;
        for (int e : c.failures)
            s.Fail(e);
        EXPECT_EQ(s.outcome, c.outcome) << c.failures.size();
        EXPECT_EQ(s.error, c.error) << c.failures.size();
    }
}

} // namespace
} // namespace tepora::testing
