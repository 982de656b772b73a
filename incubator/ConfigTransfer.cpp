#include "incubator/ConfigTransfer.h"


#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/StringTools.h"
#include "incubator/IncRecord.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/StopSignal.h"
#include "platform/Worker.h"
#include "serial/ComPort.h"
#include "serial/Exchange.h"
#include "serial/PortUse.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

inline constexpr std::size_t MaxVersionLength = 99;
inline constexpr int WriteAttempts = 6;

// The hourglass for the lifetime of the object.
class BusyCursor {
public:
    BusyCursor() { Dialogs().SetBusyCursor(true); }
    ~BusyCursor() { Dialogs().SetBusyCursor(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Name and version from the identity answer: split at the first blank. An answer
// without a blank (an empty one included) tells nothing usable.
void TakeIdentity(const std::string& answer)
{
    const std::size_t blank = answer.find(' ');
    if (blank == std::string::npos) {
        ZEVO_Inc.IncName = "(unkown device)";
        ZEVO_Inc.IncVersion = "(unkown version)";
        return;
    }
    ZEVO_Inc.IncName = answer.substr(0, blank);
    ZEVO_Inc.IncVersion = answer.substr(blank + 1, MaxVersionLength);
}

std::string WholeText(double x) { return NumberToText(-20, 0, x); }

// The transfer's line in the message log, with the prefix of the configuration lines.
void ConfigLine(const std::string& text) { WriteMsg("{Incubator Config} " + text, true); }

constexpr int ParamCount = 20;

std::string Counted(const char* what, int done)
{
    return std::string(what) + " " + IntToText(done, 0) + " of " + IntToText(ParamCount, 0) + " parameters";
}

// The connection is gone: one line and one box, and the transfer stops.
void ConnectionLost(const char* transfer, int done)
{
    const std::string text =
        std::string("Connection lost: configuration ") + transfer + " stopped" + Counted(" after", done);
    ConfigLine(text);
    Dialogs().WarningOk(text);
}

void Cancelled(const char* transfer, int done)
{
    ConfigLine(std::string("Configuration ") + transfer + " cancelled" + Counted(" after", done));
}

// The connection is lost when the line reports the device gone, or when nothing at
// all came back (or no port is open) to the first parameter's exchange: a silent
// letter later in a transfer is the device's business, not a lost line.
bool LineLost(const TQueryOutcome& outcome, bool firstParameter)
{
    return outcome.gone || (firstParameter && !outcome.heard);
}

} // namespace

void ReadConfig()
{
    PortUse port;
    BusyCursor busy;
    int done = 0;
    try {
        ReportProgress(ReadProgressText(0), 0, ParamCount);
        const TQueryOutcome identity = QueryDeviceOutcome("Z#", "Z=");
        if (LineLost(identity, false)) {
            ConnectionLost("read", 0);
            return;
        }
        TakeIdentity(identity.value);
        Clock().Sleep(1);

        for (const TParamLetter& p : ParamLetters) {
            const std::string query(1, p.query);
            const TQueryOutcome answer = QueryDeviceOutcome(query + "#", query + "=");
            if (LineLost(answer, done == 0)) {
                ConnectionLost("read", done);
                return;
            }
            if (p.kind == TFieldKind::Real) {
                double value = TextToNumber(answer.value);
                if (p.unit == TWireUnit::Tenths)
                    value *= 0.1;
                *RealField(ZEVO_Inc, p.query) = value;
            } else {
                *IntField(ZEVO_Inc, p.query) = TextToInt(answer.value);
            }
            ++done;
            ReportProgress(ReadProgressText(done), done, ParamCount);
            Clock().Sleep(1);
        }
    } catch (const TWorkStopped&) {
        Cancelled("read", done);
        throw;
    }
}

namespace {

// One parameter, up to six attempts. outcome is set as soon as it is known, before the
// pause that follows, so a stop in that pause still counts the parameter.
void WriteOneParam(const std::string& letter, const std::string& value, bool first, TParamWrite& outcome)
{
    const std::string upper = UpCaseStr(letter);
    const int wanted = TextToInt(value);
    std::string reread;
    for (int attempt = 1; attempt <= WriteAttempts; ++attempt) {
        com_Write(PortHandle(), letter + value + "#");
        Clock().Sleep(5);
        const TQueryOutcome answer = QueryDeviceOutcome(upper + "#", upper + "=");
        if (LineLost(answer, first && attempt == 1)) {
            outcome = TParamWrite::Lost;
            return;
        }
        reread = answer.value;
        if (TextToInt(reread) == wanted) {
            outcome = TParamWrite::Written;
            Clock().Sleep(1);
            return;
        }
        Clock().Sleep(1);
    }
    outcome = TParamWrite::Failed;
    const std::string text =
        "Error writing " + letter + "=" + value + "#, value reread: >" + reread + "<";
    WriteMsg("{Incubator set Config}" + text, true);
    Dialogs().WarningOk(text);
}

} // namespace

std::string ReadProgressText(int done)
{
    return "Reading the configuration: " + IntToText(done, 0) + " of " + IntToText(ParamCount, 0);
}

std::string WriteProgressText(int done)
{
    return "Writing the configuration: " + IntToText(done, 0) + " of " + IntToText(ParamCount, 0);
}

void WriteParam(const std::string& letter, const std::string& value)
{
    TParamWrite outcome = TParamWrite::NotReached;
    WriteOneParam(letter, value, false, outcome);
}

std::string SendValueText(const TZEVO_Inc& r, char letter)
{
    switch (letter) {
    case 'a': return WholeText(r.TempSetPoint * 10);
    case 'b': return WholeText(r.TempAlarmOn);
    case 'c': return WholeText(r.TempAlarm * 10);
    case 'd': return WholeText(r.TempOffset * 10);
    case 'e': return WholeText(r.DoorAlarmOn);
    case 'f': return WholeText(r.AgitAlarmOn);
    case 'g': return WholeText(r.DelayExternalAlarm);
    case 'h': return WholeText(r.PWMA_low);
    case 'i': return WholeText(r.PWMA_medium);
    case 'j': return WholeText(r.PWMA_high);
    case 'k': return WholeText(r.PWMB_low);
    case 'l': return WholeText(r.PWMB_medium);
    case 'm': return WholeText(r.PWMB_high);
    case 'p': return IntToText(r.UMin, -20);
    case 'q': return IntToText(r.UMinDelta, -20);
    case 'r': return IntToText(r.CoolerOnAfterOff, -20);
    case 's': return IntToText(r.SuppressAlarms, -20);
    case 't': return IntToText(r.DelayDoorAlarm, -20);
    case 'v': return WholeText(r.IntervalExternalAlarm);
    case 'y': return IntToText(r.TimerConstant, -20);
    default: return "";
    }
}

void SendConfig(TSendReport* report)
{
    PortUse port;
    BusyCursor busy;
    TSendReport local;
    TSendReport& rep = report ? *report : local;
    rep = TSendReport{};
    const TZEVO_Inc& r = ZEVO_Inc;
    try {
        ReportProgress(WriteProgressText(0), 0, ParamCount);
        for (int i = 0; i < ParamCount; ++i) {
            const char letter = SendLetters[i];
            WriteOneParam(std::string(1, letter), SendValueText(r, letter), i == 0, rep.results[i]);
            if (rep.results[i] == TParamWrite::Lost) {
                rep.lost = true;
                ConnectionLost("write", rep.handled);
                return;
            }
            ++rep.handled;
            // The set points the monitors start from follow the record, whatever
            // became of the parameter.
            if (letter == 'a')
                def_Temp = r.TempSetPoint;
            else if (letter == 'p')
                def_UMin = r.UMin;
            ReportProgress(WriteProgressText(rep.handled), rep.handled, ParamCount);
        }
    } catch (const TWorkStopped&) {
        // A parameter whose outcome was known when the stop came is counted.
        const int i = rep.handled;
        if (i < ParamCount && rep.results[i] != TParamWrite::NotReached) {
            ++rep.handled;
            if (SendLetters[i] == 'a')
                def_Temp = r.TempSetPoint;
            else if (SendLetters[i] == 'p')
                def_UMin = r.UMin;
        }
        Cancelled("write", rep.handled);
        throw;
    }
}

void WriteTempSetPoint(double temperature)
{
    PortUse port;
    WriteParam("a", WholeText(temperature * 10));
    ZEVO_Inc.TempSetPoint = temperature;
    def_Temp = temperature;
}

void SaveConfigToEEPROM()
{
    // ConfigBusy stays clear here; the lock alone keeps a polling step off the port
    // while the two characters go out.
    PortHold port;
    com_Write(PortHandle(), "z#");
}

} // namespace tepora
