#include "serial/Device.h"

#include <cstring>
#include <optional>

#include "common/Caption.h"
#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "common/StringTools.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/PortFailure.h"
#include "platform/StopSignal.h"
#include "platform/Worker.h"
#include "serial/ComPort.h"
#include "serial/Exchange.h"
#include "serial/LinkHealth.h"
#include "serial/Parity.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

// The cast keeps characters from 128 up out of the range: as negative values of a signed char they
// would count as 32 or less and be trimmed.
bool IsControlOrBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// The error's text in English, whatever the locale.
std::string ErrorText(int error)
{
    const char* text = ::strerrordesc_np(error);
    return text ? text : "error " + std::to_string(error);
}

} // namespace

std::string LineSettingsText()
{
    const char letter = ParityLetter(RS232Port.Parity);
    return IntToText(RS232Port.BaudRate, 0) + "," + (letter ? std::string(1, letter) : std::string("?")) + "," +
           IntToText(RS232Port.DataBits, 0) + "," + IntToText(RS232Port.StopBits, 0);
}

std::string HeldLine(const std::string& portName)
{
    const std::string path = ComPortPath(portName);
    if (path.empty())
        return "";
    const std::vector<TDeviceHolder> holders = OtherHolders(path);
    if (holders.empty())
        return "";
    return "{Warning} " + portName + " (" + path + ") is " + HoldersText(holders);
}

std::string NoAnswerLine(const std::string& path)
{
    return "{RS232} No answer on " + path + " at " + LineSettingsText() +
           ": check that the incubator is on, the cable (null-modem or straight as its manual says), and the line "
           "settings in the settings dialog.";
}

// The calls consume rest from the left, so their order is the order of the fields: "1, 9600,n,8,1"
// gives port 1, 9600 baud, no parity, 8 data bits and 1 stop bit.
TPortParams ParsePortParams(const std::string& value, TPortParams base)
{
    TPortParams p = base;
    std::string rest = value;
    p.ComNo = TextToInt(NextField(rest, ","));
    p.BaudRate = TextToInt(NextField(rest, ","));
    const int parity = ParityCode(NextField(rest, ","));
    if (parity >= 0)
        p.Parity = parity;
    p.DataBits = TextToInt(NextField(rest, ","));
    p.StopBits = TextToInt(NextField(rest, ","));
    return p;
}

std::string ReadPortSettingsValue()
{
    return SettingText(IniFile.get(), "RS232", "Port");
}

void ParsePortSettings(const std::string& value)
{
    // Only the parity needs carrying over, since the other four fields are overwritten whatever
    // the text holds.
    TPortParams base;
    base.Parity = RS232Port.Parity;
    const TPortParams p = ParsePortParams(value, base);
    RS232Port.ComNo = p.ComNo;
    RS232Port.BaudRate = p.BaudRate;
    RS232Port.Parity = p.Parity;
    RS232Port.DataBits = p.DataBits;
    RS232Port.StopBits = p.StopBits;
}

std::string PortSettingsText()
{
    // A parity code without a letter leaves its field empty but keeps the commas, so the later
    // fields stay in place: "1, 9600, , 8, 1".
    const char letter = ParityLetter(RS232Port.Parity);
    const std::string parity = letter ? std::string(1, letter) : std::string();
    return IntToText(RS232Port.ComNo, 0) + ", " + IntToText(RS232Port.BaudRate, 0) + ", " + parity + ", " +
           IntToText(RS232Port.DataBits, 0) + ", " + IntToText(RS232Port.StopBits, 0);
}

std::string SearchProgressText(const std::string& portName)
{
    const std::string path = ComPortPath(portName);
    return "Searching for the incubator on " + portName + (path.empty() ? "" : " (" + path + ")") + "...";
}

// The reply is returned raw and may hold the answers to both requests. An exception thrown by
// pause passes through to the caller.
std::string ProbePort(int handle, const std::function<bool(int ms)>& pause, ComStatus* status)
{
    if (!pause(500))
        return "";
    com_Write(handle, "Z#", status);
    if (!pause(500))
        return "";
    com_Write(handle, "Z#", status);
    if (!pause(500))
        return "";
    return com_Read(handle, status);
}

void FindDevice()
{
    ParsePortSettings(ReadPortSettingsValue());
    DebugCommon = SettingFlag(IniFile.get(), "Common", "Debug");
    DebugRS232 = SettingFlag(IniFile.get(), "RS232", "Debug");
    DebugDisplay = SettingFlag(IniFile.get(), "Common", "Debug_Display");

    const std::string number = IntToText(RS232Port.ComNo, -5);
    ReportProgress(SearchProgressText("COM" + number));
    // Another program that holds the device open (with or without a lock) would take
    // the answers: it is named, and the port is not opened unless sharing is allowed.
    const std::string heldLine = HeldLine("COM" + number);
    const bool share = SettingFlag(IniFile.get(), "RS232", "ShareWithOthers");
    if (!heldLine.empty() && share) {
        WriteMsg(heldLine + "; probed all the same ([RS232] ShareWithOthers=1)", false);
        WriteDbg(heldLine + "; probed all the same ([RS232] ShareWithOthers=1)");
    }
    const bool held = !heldLine.empty() && !share;
    TComOpenResult opened;
    int handle = -1;
    if (held)
        opened.path = ComPortPath("COM" + number);
    else
        handle = com_Open("COM" + number, &opened);
    // Why the port did not open, found at once, while the device is as the open saw it.
    const std::optional<TPortFailure> failure =
        handle < 0 && !held ? std::optional(DescribeOpenFailure(opened.path, opened.error, "COM" + number))
                            : std::nullopt;
    hWinSIO = handle;
    if (handle >= 0) {
        RS232Port.OpenComNo = RS232Port.ComNo;
        RS232Port.Identifying = true;
    }
    RS232Port.Connected = handle >= 0 ? 1 : 0;
    if (DebugRS232)
        WriteDbg("{App} Morvak.hWinSIO=" + IntToText(handle, -5));

    // Also when the open failed: the calls on the invalid handle then simply fail. A
    // line that refuses its settings is closed again, never probed at the wrong speed.
    const bool lineSet =
        com_Set(handle, RS232Port.BaudRate, RS232Port.DataBits, RS232Port.StopBits, RS232Port.Parity);
    // The cause line that follows the report when nothing answered (a port that did
    // not open has its own, from failure).
    std::string causeLine;
    if (held)
        causeLine = heldLine + "; not opened, since that program would take the answers (or set [RS232] "
                               "ShareWithOthers=1)";
    if (handle >= 0 && !lineSet && !DeviceGone(errno)) {
        const TRefusedSetting refused = com_RefusedSetting(handle, RS232Port.BaudRate, RS232Port.DataBits,
                                                           RS232Port.StopBits, RS232Port.Parity);
        causeLine = "{RS232} Line settings refused on " + opened.path + ": " + refused.setting + ": " +
                    ErrorText(refused.error);
        com_Close(handle);
        handle = -1;
        hWinSIO = -1;
        RS232Port.Connected = 0;
        RS232Port.OpenComNo = 0;
    }
    if (handle >= 0)
        LinkPortOpened("COM" + number, opened.path);
    ComStatus line;
    std::string reply;
    bool cancelled = false;
    try {
        reply = ProbePort(
            handle,
            [](int ms) {
                Clock().Sleep(ms);
                return true;
            },
            &line);
    } catch (const TWorkStopped& stopped) {
        // Cancelled: what has arrived so far is the reply, reported as usual.
        if (stopped.reason == TStopReason::Quit)
            throw;
        cancelled = true;
        reply = com_Read(handle, &line);
    }
    if (DebugRS232)
        WriteDbg("{RS232} comRead returns *" + reply + "*");
    if (!reply.empty()) {
        WriteMsg("Response from serial device COM" + number, false);
    } else {
        // A port that did not open, that refused its settings or where nothing answered
        // (a probe cut short by the operator proves no silence) gets its cause below the
        // report, and as a line of its own after it in both logs.
        const std::string message = "No response from serial device COM" + number + " !";
        if (failure)
            causeLine = PortFailureLine(*failure);
        else if (causeLine.empty() && handle >= 0 && !line.Gone() && !cancelled)
            causeLine = NoAnswerLine(opened.path);
        std::string box = message;
        if (failure)
            box += "\n\n" + failure->cause + " on " + failure->path + ": " + failure->detail + ".\n" + failure->remedy;
        else if (!causeLine.empty())
            box += "\n\n" + causeLine.substr(causeLine.find("} ") + 2);
        Dialogs().ShowMessage(box);
        WriteMsg(message, false);
        if (!causeLine.empty())
            WriteMsg(causeLine, false);
        WriteDbg("{RS232} " + message);
        if (!causeLine.empty())
            WriteDbg(causeLine);
    }
    if (line.Gone() && handle >= 0)
        LinkGone(line.error);
}

std::string QueryIdentity(ComStatus* status)
{
    return QueryDevice("Z#", "Z=", status);
}

// The text is trimmed, then split at the first " V": "ABC V1.2" gives the name "ABC" and the
// version "V1.2", the V included. Without " V" the whole text is the name and the version is
// empty. An empty reply gives the name "(unknown)".
std::string ApplyIdentity(const std::string& reply)
{
    DeviceMatchesTag = false;
    std::string s = "(unknown)";
    if (!reply.empty())
        s = reply;

    size_t first = 0;
    size_t last = s.size();
    while (first < last && IsControlOrBlank(s[first]))
        ++first;
    while (last > first && IsControlOrBlank(s[last - 1]))
        --last;
    s = s.substr(first, last - first);

    const size_t p = s.find(" V");
    DeviceName = s;
    DeviceVersion.clear();
    if (p != std::string::npos) {
        DeviceName = s.substr(0, p);
        DeviceVersion = s.substr(p + 1, 99);
    }
    // Compared after the version is cut off, so the version does not affect the match; case does.
    if (DeviceName == DeviceTag)
        DeviceMatchesTag = true;
    return DeviceName + " " + DeviceVersion;
}

std::string IdentifyDevice()
{
    DeviceMatchesTag = false;
    ReportProgress("Identifying the incubator on COM" + IntToText(RS232Port.ComNo, 0) + "...");
    // The caption says so until the identification has ended (also when the port was
    // already open and identified before).
    if (RS232Port.Connected == 1) {
        RS232Port.Identifying = true;
        UpdateTitle();
    }
    std::string reply;
    try {
        reply = QueryIdentity();
    } catch (const TWorkStopped& stopped) {
        // Cancelled: as if nothing had answered.
        if (stopped.reason == TStopReason::Quit)
            throw;
    }
    const std::string identity = ApplyIdentity(reply);
    RS232Port.Identifying = false;
    if (RS232Port.Connected == 1)
        LinkIdentified(!reply.empty(), identity);
    return identity;
}

} // namespace tepora
