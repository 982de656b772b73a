#include "incubator/ConfigTransfer.h"


#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/StringTools.h"
#include "incubator/IncRecord.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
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

} // namespace

void ReadConfig()
{
    PortUse port;
    BusyCursor busy;

    TakeIdentity(QueryDevice("Z#", "Z="));
    Clock().Sleep(1);

    for (const TParamLetter& p : ParamLetters) {
        const std::string query(1, p.query);
        const std::string answer = QueryDevice(query + "#", query + "=");
        Clock().Sleep(1);
        if (p.kind == TFieldKind::Real) {
            double value = TextToNumber(answer);
            if (p.unit == TWireUnit::Tenths)
                value *= 0.1;
            *RealField(ZEVO_Inc, p.query) = value;
        } else {
            *IntField(ZEVO_Inc, p.query) = TextToInt(answer);
        }
    }
}

void WriteParam(const std::string& letter, const std::string& value)
{
    const std::string upper = UpCaseStr(letter);
    const int wanted = TextToInt(value);
    std::string reread;
    for (int attempt = 1; attempt <= WriteAttempts; ++attempt) {
        com_Write(hWinSIO, letter + value + "#");
        Clock().Sleep(5);
        reread = QueryDevice(upper + "#", upper + "=");
        Clock().Sleep(1);
        if (TextToInt(reread) == wanted)
            return;
    }
    const std::string text =
        "Error writing " + letter + "=" + value + "#, value reread: >" + reread + "<";
    WriteMsg("{Incubator set Config}" + text, true);
    Dialogs().WarningOk(text);
}

void SendConfig()
{
    PortUse port;
    BusyCursor busy;
    TZEVO_Inc& r = ZEVO_Inc;

    WriteParam("a", WholeText(r.TempSetPoint * 10));
    def_Temp = r.TempSetPoint;
    WriteParam("b", WholeText(r.TempAlarmOn));
    WriteParam("c", WholeText(r.TempAlarm * 10));
    WriteParam("d", WholeText(r.TempOffset * 10));
    WriteParam("e", WholeText(r.DoorAlarmOn));
    WriteParam("f", WholeText(r.AgitAlarmOn));
    WriteParam("g", WholeText(r.DelayExternalAlarm));
    WriteParam("h", WholeText(r.PWMA_low));
    WriteParam("i", WholeText(r.PWMA_medium));
    WriteParam("j", WholeText(r.PWMA_high));
    WriteParam("k", WholeText(r.PWMB_low));
    WriteParam("l", WholeText(r.PWMB_medium));
    WriteParam("m", WholeText(r.PWMB_high));
    WriteParam("p", IntToText(r.UMin, -20));
    def_UMin = r.UMin;
    WriteParam("q", IntToText(r.UMinDelta, -20));
    WriteParam("r", IntToText(r.CoolerOnAfterOff, -20));
    WriteParam("s", IntToText(r.SuppressAlarms, -20));
    WriteParam("t", IntToText(r.DelayDoorAlarm, -20));
    WriteParam("v", WholeText(r.IntervalExternalAlarm));
    WriteParam("y", IntToText(r.TimerConstant, -20));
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
    com_Write(hWinSIO, "z#");
}

} // namespace tepora
