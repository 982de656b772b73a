// The port-settings value, the device search and the identification, against a
// scripted device on a pseudo-terminal in fake time.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/Caption.h"
#include "common/NumTools.h"
#include "platform/PortFailure.h"
#include "serial/ComPort.h"
#include "serial/Device.h"
#include "serial/Parity.h"
#include "tests/serial/SerialFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PtyPair.h"

namespace tepora::testing {
namespace {

using Lines = std::vector<std::string>;

// --- The port-settings value ---------------------------------------------------------

class PortSettingsTest : public SerialFixture {};

TEST_F(PortSettingsTest, FieldsAreSplitAtCommasAndConverted)
{
    const struct {
        const char* value;
        int comNo, baud, parity, data, stop;
    } cases[] = {
        {"1, 9600,n,8,1", 1, 9600, 0, 8, 1},
        {"2,19200,e,7,2", 2, 19200, 2, 7, 2},
        {"2,19200,E,7,2", 2, 19200, 2, 7, 2},
        {" 3 , 4800 , O , 6 , 1 ", 3, 4800, 1, 6, 1},
        {"1, 9600, n, 8, 1", 1, 9600, 0, 8, 1},
        {"$A,9600,N,8,1", 10, 9600, 0, 8, 1},
        // Whatever follows the fifth field has no effect.
        {"4,1200,n,7,2,xon,99", 4, 1200, 0, 7, 2},
        // Missing and malformed numbers become NoInt; the parity stays (it was odd).
        {"3", 3, NoInt, 1, NoInt, NoInt},
        {"", NoInt, NoInt, 1, NoInt, NoInt},
        {"x,9600,n,8,1", NoInt, 9600, 0, 8, 1},
        {"1,,n,8,1", 1, NoInt, 0, 8, 1},
        {"1,96 00,n,8.0,1", 1, NoInt, 0, NoInt, 1},
        {"1, 9600,x,8,1", 1, 9600, 1, 8, 1},
        {"1, 9600,m,8,1", 1, 9600, 1, 8, 1},
        {"1, 9600,none,8,1", 1, 9600, 1, 8, 1},
        {"1, 9600,,8,1", 1, 9600, 1, 8, 1},
    };
    for (const auto& c : cases) {
        RS232Port.Parity = 1;
        ParsePortSettings(c.value);
        EXPECT_EQ(RS232Port.ComNo, c.comNo) << c.value;
        EXPECT_EQ(RS232Port.BaudRate, c.baud) << c.value;
        EXPECT_EQ(RS232Port.Parity, c.parity) << c.value;
        EXPECT_EQ(RS232Port.DataBits, c.data) << c.value;
        EXPECT_EQ(RS232Port.StopBits, c.stop) << c.value;
    }
}

TEST_F(PortSettingsTest, TextJoinsTheFieldsWithCommaAndBlank)
{
    const struct {
        int comNo, baud, parity, data, stop;
        const char* text;
    } cases[] = {
        {1, 9600, 0, 8, 1, "1, 9600, n, 8, 1"},
        {2, 19200, 2, 7, 2, "2, 19200, e, 7, 2"},
        {12, 115200, 1, 5, 1, "12, 115200, o, 5, 1"},
        {1, 9600, 3, 8, 1, "1, 9600, , 8, 1"},
        {NoInt, NoInt, 0, NoInt, NoInt, ", , n, , "},
        {-1, 0, 0, 8, 1, "-1, 0, n, 8, 1"},
    };
    for (const auto& c : cases) {
        RS232Port.ComNo = c.comNo;
        RS232Port.BaudRate = c.baud;
        RS232Port.Parity = c.parity;
        RS232Port.DataBits = c.data;
        RS232Port.StopBits = c.stop;
        EXPECT_EQ(PortSettingsText(), c.text);
    }
}

// The parity table behind the settings value, com_Set's text and the settings dialog.
TEST(ParityTable, EveryCodeHasOneLetterAndOneName)
{
    const struct {
        int code;
        char letter;
        const char* name;
        const char* comText; // what com_Set's text says after "parity="
    } table[] = {{0, 'n', "None", "N"}, {1, 'o', "Odd", "O"}, {2, 'e', "Even", "E"},
                 {3, 0, "", ""},        {-1, 0, "", ""}};
    for (const auto& c : table) {
        EXPECT_EQ(ParityLetter(c.code), c.letter) << c.code;
        EXPECT_STREQ(ParityName(c.code), c.name) << c.code;
        EXPECT_EQ(ComSettingsText(9600, 8, 1, c.code),
                  std::string("baud=9600 parity=") + c.comText + " data=8 stop=1");
        if (c.letter) {
            EXPECT_EQ(ParityCode(std::string(1, c.letter)), c.code);
            EXPECT_EQ(ParityCode(std::string(1, static_cast<char>(c.letter - 'a' + 'A'))), c.code);
        }
    }
    for (const char* other : {"", "m", "S", "no", " n", "1"})
        EXPECT_EQ(ParityCode(other), -1) << other;
}

TEST_F(PortSettingsTest, TheWrittenTextReadsBackTheSame)
{
    ParsePortSettings("2,19200,E,7,2");
    const std::string text = PortSettingsText();
    RS232Port.ComNo = RS232Port.BaudRate = RS232Port.DataBits = RS232Port.StopBits = 0;
    RS232Port.Parity = 0;
    ParsePortSettings(text);
    EXPECT_EQ(RS232Port.ComNo, 2);
    EXPECT_EQ(RS232Port.BaudRate, 19200);
    EXPECT_EQ(RS232Port.Parity, 2);
    EXPECT_EQ(RS232Port.DataBits, 7);
    EXPECT_EQ(RS232Port.StopBits, 2);
}

// --- The device search ---------------------------------------------------------------

// Message boxes that note what the logs held when the box came up.
class NotingDialogs final : public IDialogs {
public:
    NotingDialogs(std::string dbg, std::string msg) : dbg_(std::move(dbg)), msg_(std::move(msg))
    {
        SetDialogs(this);
    }
    ~NotingDialogs() override { SetDialogs(nullptr); }
    void ShowMessage(const std::string& text) override
    {
        boxes.push_back(text);
        msgAtBox = ReadFileBytes(msg_);
        dbgAtBox = ReadFileBytes(dbg_);
    }
    void WarningOk(const std::string&) override {}
    bool WarningYesNo(const std::string&) override { return false; }
    std::string InputBox(const std::string&, const std::string&, const std::string& d) override { return d; }
    bool SaveFile(const SaveDialogOptions&, std::string&) override { return false; }
    void SetBusyCursor(bool) override {}

    std::vector<std::string> boxes;
    std::string msgAtBox;
    std::string dbgAtBox;

private:
    std::string dbg_;
    std::string msg_;
};

class FindDeviceTest : public SerialFixture {
protected:
    void SetUp() override
    {
        SerialFixture::SetUp();
        ASSERT_TRUE(pty.Ok());
    }
    void TearDown() override
    {
        EXPECT_FALSE(device.Broken());
        if (hWinSIO >= 0)
            com_Close(hWinSIO);
        SerialFixture::TearDown();
    }
    // A settings file whose [Ports] put COM1 and COM2 on the pseudo-terminal and COM3
    // on a device that does not exist, followed by more lines.
    void Settings(const std::string& more)
    {
        UseSettings("[Ports]\r\nCOM1=" + pty.SlavePath() + "\r\nCOM2=" + pty.SlavePath() +
                    "\r\nCOM3=/dev/does-not-exist-tepora\r\n" + more);
    }
    void AnswerProbe(const std::string& answer)
    {
        device.SetResponder([answer](const std::string& command) {
            return command == "Z#" ? std::vector<Piece>{{0, answer}} : std::vector<Piece>{};
        });
    }
    std::string Fd() const { return IntToText(hWinSIO, 0); }

    PtyPair pty;
    PtyDevice device{pty};
};

TEST_F(FindDeviceTest, WithoutPortSettingTheDefaultLineIsOpenedAndProbed)
{
    Settings("");
    AnswerProbe("Z=Tepora V1.4#");
    FindDevice();
    EXPECT_EQ(RS232Port.ComNo, 1);
    EXPECT_EQ(RS232Port.BaudRate, 9600);
    EXPECT_EQ(RS232Port.Parity, 0);
    EXPECT_EQ(RS232Port.DataBits, 8);
    EXPECT_EQ(RS232Port.StopBits, 1);
    EXPECT_FALSE(DebugCommon);
    EXPECT_FALSE(DebugRS232);
    EXPECT_FALSE(DebugDisplay);
    EXPECT_GE(hWinSIO, 0);
    EXPECT_EQ(RS232Port.Connected, 1);

    LineSettings line;
    ASSERT_TRUE(TermiosSerialIo().GetState(pty.SlaveFd(), line));
    EXPECT_EQ(line, (LineSettings{9600, 'N', 8, 1}));
    // Two probes, each with its pauses, half a second before, between and after.
    EXPECT_EQ(device.Commands(), (Lines{"Z#", "Z#"}));
    EXPECT_EQ(device.Sleeps(), (std::vector<int>{500, 10, 10, 500, 10, 10, 500}));
    EXPECT_EQ(MsgTexts(), Lines{"Response from serial device COM1"});
    EXPECT_EQ(DbgTexts(), Lines{});
    EXPECT_TRUE(boxes.dialogs.Calls().empty());
}

TEST(FindDeviceDefaults, WithoutSettingsFileCom1IsOpenedAt9600N81)
{
    // No settings file at all: COM1 means the first serial device of the ports' folder
    // (/dev in the program; here a folder that does not exist). The search is shown
    // what it asks for and opens nothing.
    class RefusingIo final : public ISerialIo {
    public:
        int Open(const std::string& path) override
        {
            opened.push_back(path);
            errno = ENOENT;
            return -1;
        }
        bool GetState(int, LineSettings&) override { return errno = EBADF, false; }
        bool SetState(int, const LineSettings& s) override
        {
            applied.push_back(s);
            errno = EBADF;
            return false;
        }
        int BytesWaiting(int) override { return errno = EBADF, -1; }
        int Read(int, char*, int) override { return errno = EBADF, -1; }
        int WriteByte(int, char) override { return errno = EBADF, -1; }
        bool Drain(int) override { return errno = EBADF, false; }
        void Close(int) override {}
        std::vector<std::string> opened;
        std::vector<LineSettings> applied;
    } io;
    ResetProgramValues();
    ResetMsgs();
    TempDir dir;
    const ScopedPortFolder ports(dir.File("no-such-ports"));
    SetSerialIo(&io);
    ScopedFakeClock clock;
    ScopedDialogs boxes;
    FindDevice();
    SetSerialIo(nullptr);
    EXPECT_EQ(io.opened, Lines{ports.Path(1)});
    ASSERT_EQ(io.applied.size(), 1u);
    EXPECT_EQ(io.applied[0], (LineSettings{9600, 'N', 8, 1}));
    EXPECT_EQ(RS232Port.Connected, 0);
    EXPECT_EQ(hWinSIO, -1);
    // The report, and below it why the port did not open.
    const Lines texts = boxes.dialogs.Texts("message");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("No response from serial device COM1 !\n\nNo such device on " + ports.Path(1) + ": ", 0), 0u)
        << texts[0];
    ResetProgramValues();
}

TEST_F(FindDeviceTest, PortValueChoosesPortAndLineAndTheDebugLinesShowIt)
{
    // A pseudo-terminal keeps neither parity nor data bits other than 8: a line it takes.
    Settings("[RS232]\r\nPort=2,19200,n,8,2\r\nDebug=1\r\n");
    AnswerProbe("Z=Tepora V1.4#");
    FindDevice();
    EXPECT_EQ(RS232Port.ComNo, 2);
    EXPECT_TRUE(DebugRS232);
    EXPECT_EQ(RS232Port.Connected, 1);
    EXPECT_EQ(RS232Port.OpenComNo, 2); // the port in use, for the caption
    LineSettings line;
    ASSERT_TRUE(TermiosSerialIo().GetState(pty.SlaveFd(), line));
    EXPECT_EQ(line, (LineSettings{19200, 'N', 8, 2}));
    EXPECT_EQ(DbgTexts(), (Lines{"{RS232} com_Open: COMx=COM2",
                                 "{App} Morvak.hWinSIO=" + Fd(),
                                 "{RS232} com_Set: sCommCfg=*baud=19200 parity=N data=8 stop=2*",
                                 "{RS232} com_Set: SetCommState returns OK, GetLastError=0",
                                 "{RS232} com_Write: data written=*Z#*, rc/GetLastError=1/0",
                                 "{RS232} com_Write: data written=*Z#*, rc/GetLastError=1/0",
                                 "{RS232} com_Read: ReadFile: rc=28, returns OK",
                                 "{RS232} com_Read: data read =*Z=Tepora V1.4#Z=Tepora V1.4#*",
                                 "{RS232} comRead returns *Z=Tepora V1.4#Z=Tepora V1.4#*"}));
    EXPECT_EQ(MsgTexts(), Lines{"Response from serial device COM2"});
}

// Settings the line does not keep (a pseudo-terminal keeps no parity) are named with
// the system's reason, and the port is closed again instead of being probed at the
// settings it had: nothing is written to the device.
TEST_F(FindDeviceTest, RefusedLineSettingsCloseThePortAndNameTheSetting)
{
    Settings("[RS232]\r\nPort=2,19200,e,7,1\r\n");
    AnswerProbe("Z=Tepora V1.4#");
    FindDevice();
    EXPECT_EQ(hWinSIO, -1);
    EXPECT_EQ(RS232Port.Connected, 0);
    EXPECT_EQ(RS232Port.OpenComNo, 0);
    EXPECT_EQ(device.Received(), "");
    // The line stays as it was.
    LineSettings line;
    ASSERT_TRUE(TermiosSerialIo().GetState(pty.SlaveFd(), line));
    EXPECT_EQ(line.parity, 'N');
    const std::string m = "No response from serial device COM2 !";
    const std::string cause = "{RS232} Line settings refused on " + pty.SlavePath() + ": parity=E: Invalid argument";
    EXPECT_EQ(MsgTexts(), (Lines{m, cause}));
    EXPECT_EQ(DbgTexts(), (Lines{"{RS232} " + m, cause}));
    EXPECT_EQ(boxes.dialogs.Texts("message"),
              Lines{m + "\n\nLine settings refused on " + pty.SlavePath() + ": parity=E: Invalid argument"});
}

TEST_F(FindDeviceTest, AnySingleCharacterCountsAsAResponse)
{
    Settings("");
    const std::string answers[] = {"x", std::string(1, '\0'), "#", "\xff", "\r"};
    for (const std::string& a : answers) {
        if (hWinSIO >= 0)
            com_Close(hWinSIO);
        // Only the first probe is answered.
        bool answered = false;
        device.SetResponder([&answered, a](const std::string&) {
            if (answered)
                return std::vector<Piece>{};
            answered = true;
            return std::vector<Piece>{{0, a}};
        });
        FindDevice();
    }
    EXPECT_EQ(MsgTexts(), Lines(std::size(answers), "Response from serial device COM1"));
    EXPECT_TRUE(boxes.dialogs.Calls().empty());
}

TEST_F(FindDeviceTest, SilenceIsReportedInBoxThenMessageLogThenDebugLog)
{
    Settings("");
    NotingDialogs noting(dir.File("test.Dbg"), dir.File("test.Msg"));
    FindDevice();
    const std::string m = "No response from serial device COM1 !";
    // The port opened and took its settings: the advice names the device and the line.
    const std::string advice = "No answer on " + pty.SlavePath() +
                               " at 9600,n,8,1: check that the incubator is on, the cable (null-modem or straight "
                               "as its manual says), and the line settings in the settings dialog.";
    EXPECT_EQ(noting.boxes, Lines{m + "\n\n" + advice});
    EXPECT_EQ(noting.msgAtBox, "");
    EXPECT_EQ(noting.dbgAtBox, "");
    EXPECT_EQ(MsgTexts(), (Lines{m, "{RS232} " + advice}));
    // Written whatever the debug flag says.
    EXPECT_FALSE(DebugRS232);
    EXPECT_EQ(DbgTexts(), (Lines{"{RS232} " + m, "{RS232} " + advice}));
    // The port is open all the same.
    EXPECT_EQ(RS232Port.Connected, 1);
    EXPECT_GE(hWinSIO, 0);
}

TEST_F(FindDeviceTest, APortThatDoesNotOpenIsStillSetUpAndProbedInVain)
{
    const std::string path = "/dev/does-not-exist-tepora";
    Settings("[RS232]\r\nPort=3, 9600,n,8,1\r\nDebug=1\r\n");
    FindDevice();
    EXPECT_EQ(hWinSIO, -1);
    EXPECT_EQ(RS232Port.Connected, 0);
    EXPECT_EQ(RS232Port.OpenComNo, 0);
    EXPECT_EQ(device.Sleeps(), (std::vector<int>{500, 10, 10, 500, 10, 10, 500}));
    const std::string m = "No response from serial device COM3 !";
    // The cause names the open's own error (the later calls report theirs, EBADF).
    const TPortFailure failure = DescribeOpenFailure(path, ENOENT, "COM3");
    const std::string cause = "{RS232} No such device on " + path + ": " + failure.detail + ". " + failure.remedy;
    EXPECT_EQ(DbgTexts(), (Lines{"{RS232} com_Open: COMx=COM3", "{App} Morvak.hWinSIO=-1",
                                 "{RS232} com_Set: sCommCfg=*baud=9600 parity=N data=8 stop=1*",
                                 "{RS232} com_Set: SetCommState returns NotOK, GetLastError=9",
                                 "{RS232} com_Write: data written=*Z#*, rc/GetLastError=0/9",
                                 "{RS232} com_Write: data written=*Z#*, rc/GetLastError=0/9",
                                 "{RS232} comRead returns **", "{RS232} " + m, cause}));
    EXPECT_EQ(MsgTexts(), (Lines{m, cause}));
    EXPECT_EQ(boxes.dialogs.Texts("message"),
              Lines{m + "\n\nNo such device on " + path + ": " + failure.detail + ".\n" + failure.remedy});
}

TEST_F(FindDeviceTest, AMalformedPortNumberGivesThePortNameComAlone)
{
    Settings("[RS232]\r\nPort=one, 9600,n,8,1\r\n");
    FindDevice();
    EXPECT_EQ(RS232Port.ComNo, NoInt);
    EXPECT_EQ(hWinSIO, -1);
    EXPECT_EQ(RS232Port.Connected, 0);
    EXPECT_EQ(MsgTexts(), (Lines{"No response from serial device COM !",
                                 "{RS232} No such device on (no device): the port name COM names no device. Set "
                                 "[RS232] Port to a COM number, or map COM to a device in [Ports]."}));
}

TEST_F(FindDeviceTest, EachFlagIsOnExactlyWhenItsValueIsOne)
{
    const struct {
        const char* value;
        bool on;
    } cases[] = {{"1", true}, {"0x1", true}, {"$1", true}, {" 1 ", true}, {"0", false},
                 {"2", false}, {"yes", false}, {"", false}, {"-1", false}, {"1.0", false}};
    AnswerProbe("x");
    for (const auto& c : cases) {
        for (int which = 0; which < 3; ++which) {
            const char* keys[] = {"[Common]\r\nDebug=", "[RS232]\r\nDebug=", "[Common]\r\nDebug_Display="};
            Settings(std::string(keys[which]) + c.value + "\r\n");
            // The search brings every flag back to what the file says.
            DebugCommon = DebugRS232 = DebugDisplay = true;
            if (hWinSIO >= 0)
                com_Close(hWinSIO);
            FindDevice();
            EXPECT_EQ(DebugCommon, which == 0 && c.on) << keys[which] << c.value;
            EXPECT_EQ(DebugRS232, which == 1 && c.on) << keys[which] << c.value;
            EXPECT_EQ(DebugDisplay, which == 2 && c.on) << keys[which] << c.value;
        }
    }
}

TEST_F(FindDeviceTest, WithDebugDisplayTheSerialDebugLinesAlsoReachTheMessageLog)
{
    Settings("[RS232]\r\nDebug=1\r\n[Common]\r\nDebug_Display=1\r\n");
    AnswerProbe("Z=T V1#");
    FindDevice();
    const Lines msgs = MsgTexts();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.front(), "{RS232} com_Open: COMx=COM1");
    EXPECT_EQ(msgs.back(), "Response from serial device COM1");
    EXPECT_EQ(msgs.size(), DbgTexts().size() + 1);
}

// --- The identification ----------------------------------------------------------------

class IdentifyDeviceTest : public FindDeviceTest {
protected:
    void SetUp() override
    {
        FindDeviceTest::SetUp();
        Settings("");
        hWinSIO = com_Open("COM1");
        ASSERT_GE(hWinSIO, 0);
        com_Set(hWinSIO, 9600, 8, 1, 0);
        RS232Port.Connected = 1;
    }
};

TEST_F(IdentifyDeviceTest, TheIdentityTextIsSplitIntoNameAndVersion)
{
    const std::string longVersion = "V" + std::string(120, '9');
    const struct {
        std::string identity;
        std::string name, version;
    } cases[] = {
        {"Tepora V1.2", "Tepora", "V1.2"},
        {"Tepora", "Tepora", ""},
        {"  Tepora V1.2\r\n", "Tepora", "V1.2"},
        {"\x01\tTepora V1.2 \x1f", "Tepora", "V1.2"},
        {"My Vessel V2 V3", "My", "Vessel V2 V3"},
        {"Tepora v1.2", "Tepora v1.2", ""},
        {"Tepora  V1", "Tepora ", "V1"},
        {"Tepora V", "Tepora", "V"},
        {"T\xe4pora V1\x7f", "T\xe4pora", "V1\x7f"},
        {"Tepora " + longVersion, "Tepora", longVersion.substr(0, 99)},
    };
    for (const auto& c : cases) {
        const std::string answer = "Z=" + c.identity + "#";
        AnswerProbe(answer);
        EXPECT_EQ(IdentifyDevice(), c.name + " " + c.version) << c.identity;
        EXPECT_EQ(DeviceName, c.name) << c.identity;
        EXPECT_EQ(DeviceVersion, c.version) << c.identity;
    }
}

// The caption says "identifying" from the port's opening until the identification
// has ended, with or without an answer; each identification shows it as it begins
// (also on a port identified before).
TEST_F(IdentifyDeviceTest, TheCaptionSaysIdentifyingUntilTheIdentificationEnds)
{
    com_Close(hWinSIO);
    AnswerProbe("Z=Tepora V1#");
    FindDevice();
    ASSERT_EQ(RS232Port.Connected, 1);
    EXPECT_TRUE(RS232Port.Identifying);
    EXPECT_EQ(BuildTitle().find("[identifying on COM1]"), 13u) << BuildTitle();
    std::vector<std::string> titles;
    SetTitleHook([&titles](const std::string& title) { titles.push_back(title); });
    for (const std::string answer : {"Z=Tepora V1#", ""}) {
        AnswerProbe(answer);
        titles.clear();
        IdentifyDevice();
        ASSERT_EQ(titles.size(), 1u) << answer;
        EXPECT_FALSE(RS232Port.Identifying) << answer;
        EXPECT_EQ(BuildTitle().find("[connected on COM1]"), 13u) << BuildTitle();
    }
    // The second identification began on a port identified before: it said so.
    EXPECT_EQ(titles, Lines{"Tepora/Win   [identifying on COM1]   [Tepora V1]"});
    SetTitleHook(nullptr);
}

TEST_F(IdentifyDeviceTest, NoAnswerLeavesTheNameUnknown)
{
    AnswerProbe("Z=Tepora V1#");
    DeviceTag = "Tepora";
    ASSERT_EQ(IdentifyDevice(), "Tepora V1");
    ASSERT_TRUE(DeviceMatchesTag);

    AnswerProbe("");
    EXPECT_EQ(IdentifyDevice(), "(unknown) ");
    EXPECT_EQ(DeviceName, "(unknown)");
    EXPECT_EQ(DeviceVersion, "");
    EXPECT_FALSE(DeviceMatchesTag);
    EXPECT_EQ(device.Commands().size(), 1u + 10u);
}

TEST_F(IdentifyDeviceTest, NotConnectedGivesUnknownWithoutAsking)
{
    RS232Port.Connected = 0;
    EXPECT_EQ(IdentifyDevice(), "(unknown) ");
    EXPECT_TRUE(device.Commands().empty());
}

TEST_F(IdentifyDeviceTest, TheTagMustMatchTheNameExactly)
{
    const struct {
        const char* tag;
        const char* identity;
        bool matches;
    } cases[] = {
        {"Tepora", "Tepora V1.4", true},   {"TEPORA", "Tepora V1.4", false},
        {"Tepora", "Tepora-2 V1.4", false}, {"Tepora", "Tepor V1.4", false},
        {"Tepora", " Tepora \r", true},    {"", "Tepora V1", false},
        {"Tepora V1.4", "Tepora V1.4", false},
    };
    for (const auto& c : cases) {
        DeviceTag = c.tag;
        AnswerProbe(std::string("Z=") + c.identity + "#");
        (void)IdentifyDevice();
        EXPECT_EQ(DeviceMatchesTag, c.matches) << c.tag << " / " << c.identity;
    }
}

} // namespace
} // namespace tepora::testing
