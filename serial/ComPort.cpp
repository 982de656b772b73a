#include "serial/ComPort.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "common/StringTools.h"
#include "platform/Clock.h"
#include "serial/Parity.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

// The port's configuration as last read and changed by com_Set, kept for the run.
LineSettings ComDCB;
// The pause owed by a write that ended without its last one: the port and the time
// (UtcNow, seconds) until which nothing may be sent on it.
int OwedPauseHandle = -1;
double OwedPauseUntil = 0;
constexpr int CharPauseMs = 10;

// Take what is left of an owed pause before writing to handle, in whole milliseconds
// (a rest of 10 microseconds or less, the clock's rounding, is none). A clock set back
// cannot make it longer than one pause; one set forward can only shorten it.
void TakeOwedPause(int handle)
{
    if (OwedPauseHandle < 0)
        return;
    const bool samePort = OwedPauseHandle == handle;
    OwedPauseHandle = -1;
    if (!samePort)
        return;
    const double left = std::ceil((OwedPauseUntil - Clock().UtcNow()) * 1000.0 - 0.01);
    if (left > 0)
        Clock().Sleep(static_cast<int>(std::min<double>(left, CharPauseMs)));
}

// The folder of COMn without a [Ports] line (SetDefaultPortFolder).
std::string DefaultPortFolder = "/dev";

// Receive buffer: a read never asks for more than it holds. Bytes beyond it stay in
// the port's queue for the next read.
char RxBuf[ComReadMax];

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        c = LowerAscii(c);
    return text;
}

// A plain decimal number (digits only, no sign) that fits an int.
bool ParseDigits(const std::string& text, int& value)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Record the failure that errno holds now, when the caller asked for a status.
void NoteFailure(ComStatus* status)
{
    if (status)
        status->Fail(errno);
}

} // namespace

void ComStatus::Fail(int err)
{
    if (outcome == ComOutcome::Gone)
        return;
    if (DeviceGone(err)) {
        outcome = ComOutcome::Gone;
        error = err;
    } else if (outcome == ComOutcome::Ok) {
        outcome = ComOutcome::Failed;
        error = err;
    }
}

std::string OkText(bool success)
{
    return success ? "OK" : "NotOK";
}

std::string ComPortPath(const std::string& name)
{
    if (name.empty())
        return "";
    const std::string configured = TrimBlanks(SettingText(IniFile.get(), "Ports", name));
    if (!configured.empty())
        return configured;
    if (name.size() < 4 || LowerAscii(name.substr(0, 3)) != "com")
        return "";
    int number = 0;
    if (!ParseDigits(name.substr(3), number) || number < 1)
        return "";
    return DefaultPortFolder + "/ttyS" + IntToText(number - 1, 0);
}

void SetDefaultPortFolder(const std::string& folder)
{
    DefaultPortFolder = folder;
}

int com_Open(const std::string& name, TComOpenResult* result)
{
    const std::string path = ComPortPath(name);
    int handle = -1;
    errno = 0;
    if (path.empty())
        errno = ENOENT;
    else
        handle = SerialIo().Open(path);
    const int error = handle < 0 ? errno : 0;
    if (result)
        *result = {path, error};
    if (DebugRS232)
        WriteDbg("{RS232} com_Open: COMx=" + name);
    errno = error;
    return handle < 0 ? -1 : handle;
}

std::string ComSettingsText(int baud, int dataBits, int stopBits, int parity)
{
    std::string p;
    if (const char letter = ParityLetter(parity))
        p = std::string(1, static_cast<char>(letter - 'a' + 'A'));
    return "baud=" + IntToText(baud, -20) + " parity=" + p + " data=" + IntToText(dataBits, -20) +
           " stop=" + IntToText(stopBits, -20);
}

bool ParseComSettings(const std::string& text, LineSettings& settings)
{
    LineSettings s = settings;
    size_t i = 0;
    while (i < text.size()) {
        if (IsBlank(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !IsBlank(text[end]))
            ++end;
        const std::string token = text.substr(i, end - i);
        i = end;
        const size_t eq = token.find('=');
        if (eq == std::string::npos)
            return false;
        const std::string key = LowerAscii(token.substr(0, eq));
        const std::string value = token.substr(eq + 1);
        int number = 0;
        if (key == "baud") {
            if (!ParseDigits(value, number))
                return false;
            s.baud = number;
        } else if (key == "parity") {
            const std::string letter = LowerAscii(value);
            if (letter.size() != 1 || std::string("neoms").find(letter[0]) == std::string::npos)
                return false;
            s.parity = static_cast<char>(letter[0] - 'a' + 'A');
        } else if (key == "data") {
            if (!ParseDigits(value, number) || number < 5 || number > 8)
                return false;
            s.dataBits = number;
        } else if (key == "stop") {
            if (value == "1")
                s.stopBits = 1;
            else if (value == "1.5")
                s.stopBits = OneAndHalfStopBits;
            else if (value == "2")
                s.stopBits = 2;
            else
                return false;
        } else {
            return false;
        }
    }
    settings = s;
    return true;
}

void com_Set(int handle, int baud, int dataBits, int stopBits, int parity, ComStatus* status)
{
    const std::string text = ComSettingsText(baud, dataBits, stopBits, parity);
    if (DebugRS232)
        WriteDbg("{RS232} com_Set: sCommCfg=*" + text + "*");
    // Whether the text parses is not examined: one that does not leaves ComDCB as it
    // was, and that is applied. A port that cannot be read is applied ComDCB too.
    if (!SerialIo().GetState(handle, ComDCB))
        NoteFailure(status);
    (void)ParseComSettings(text, ComDCB);
    errno = 0;
    const bool ok = SerialIo().SetState(handle, ComDCB);
    const int err = errno;
    if (!ok)
        NoteFailure(status);
    if (DebugRS232)
        WriteDbg("{RS232} com_Set: SetCommState returns " + OkText(ok) + ", GetLastError=" + IntToText(err, -5));
}

std::string com_Read(int handle, ComStatus* status)
{
    const int waiting = SerialIo().BytesWaiting(handle);
    if (waiting < 0)
        NoteFailure(status);
    if (waiting <= 0)
        return "";
    const int wanted = std::min(waiting, static_cast<int>(sizeof RxBuf));
    const int got = SerialIo().Read(handle, RxBuf, wanted);
    const bool ok = got >= 0;
    if (!ok)
        NoteFailure(status);
    const int bytesRead = std::clamp(got, 0, wanted);
    if (DebugRS232)
        WriteDbg("{RS232} com_Read: ReadFile: rc=" + IntToText(bytesRead, -5) + ", returns " + OkText(ok));
    if (bytesRead == 0)
        return "";
    std::string text(RxBuf, static_cast<size_t>(std::min(bytesRead, ComReadMax)));
    if (DebugRS232)
        WriteDbg("{RS232} com_Read: data read =*" + text + "*");
    return text;
}

void com_Write(int handle, const std::string& text, ComStatus* status, ComLastPause last)
{
    const size_t n = std::min(text.size(), static_cast<size_t>(ComWriteMax));
    if (n > 0)
        TakeOwedPause(handle);
    // The error code reported is the one left by this text's writes (0 when all went
    // through), not whatever an earlier call left behind.
    errno = 0;
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        const int put = SerialIo().WriteByte(handle, text[i]);
        count = put > 0 ? put : 0;
        const int err = errno;
        if (put <= 0)
            NoteFailure(status);
        if (i + 1 == n && last == ComLastPause::Owe) {
            OwedPauseHandle = handle;
            OwedPauseUntil = Clock().UtcNow() + CharPauseMs / 1000.0;
        } else {
            Clock().Sleep(CharPauseMs);
        }
        if (put <= 0 && DeviceGone(err)) {
            errno = err;
            break; // nothing more goes out on a dead line
        }
    }
    const int err = errno;
    if (DebugRS232)
        WriteDbg("{RS232} com_Write: data written=*" + text + "*" + ", rc/GetLastError=" + IntToText(count, -20) +
                 "/" + IntToText(err, -20));
}

void com_Flush(int handle, ComStatus* status)
{
    if (!SerialIo().Drain(handle))
        NoteFailure(status);
}

void ResetComPort()
{
    OwedPauseHandle = -1;
}

void com_Close(int handle)
{
    if (OwedPauseHandle == handle)
        OwedPauseHandle = -1;
    SerialIo().Close(handle);
}

} // namespace tepora
