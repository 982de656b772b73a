/*
 * Holds the one incubator record and the table that ties each parameter's two letters to its field
 * name, wire unit and kind. InitIncRecord sets the run-time fields only; the configuration fields
 * stay at zero until something stores to them. RealField and IntField turn a letter into a pointer
 * into the record, so code walking the table can reach a field by letter alone, choosing the
 * function by the row's kind. Table and switches have to be changed together.
 */
#include "incubator/IncRecord.h"

#include "values/ProgramValues.h"

namespace tepora {

TZEVO_Inc ZEVO_Inc;

// def_Temp and def_UMin need their values before this runs, since they are copied here and later
// changes to them do not reach these fields.
void InitIncRecord()
{
    const double temp = def_Temp.load();
    const int32_t umin = def_UMin.load();
    ZEVO_Inc.currTemp = temp;
    // The negated value differs from currTemp for any default but zero, for example 37.0 against
    // -37.0.
    ZEVO_Inc.oldTemp = -temp;
    ZEVO_Inc.TempOutOfRange = false;
    for (int i = 1; i <= 6; ++i) {
        ZEVO_Inc.currDoorOpen[i] = false;
        ZEVO_Inc.oldDoorOpen[i] = false;
        ZEVO_Inc.currOnline[i] = false;
        ZEVO_Inc.oldOnline[i] = false;
        ZEVO_Inc.currUMin[i] = umin;
        ZEVO_Inc.oldUMin[i] = umin;
        ZEVO_Inc.firstRun[i] = true;
    }
}

// The order in which the configuration read queries the parameters.
const TParamLetter ParamLetters[20] = {
    {'A', 'a', "TempSetPoint", TWireUnit::Tenths, TFieldKind::Real},
    {'B', 'b', "TempAlarmOn", TWireUnit::Whole, TFieldKind::Integer},
    {'C', 'c', "TempAlarm", TWireUnit::Tenths, TFieldKind::Real},
    {'D', 'd', "TempOffset", TWireUnit::Tenths, TFieldKind::Real},
    {'E', 'e', "DoorAlarmOn", TWireUnit::Whole, TFieldKind::Integer},
    {'F', 'f', "AgitAlarmOn", TWireUnit::Whole, TFieldKind::Integer},
    {'G', 'g', "DelayExternalAlarm", TWireUnit::Whole, TFieldKind::Integer},
    {'H', 'h', "PWMA_low", TWireUnit::Whole, TFieldKind::Integer},
    {'I', 'i', "PWMA_medium", TWireUnit::Whole, TFieldKind::Integer},
    {'J', 'j', "PWMA_high", TWireUnit::Whole, TFieldKind::Integer},
    {'K', 'k', "PWMB_low", TWireUnit::Whole, TFieldKind::Integer},
    {'L', 'l', "PWMB_medium", TWireUnit::Whole, TFieldKind::Integer},
    {'M', 'm', "PWMB_high", TWireUnit::Whole, TFieldKind::Integer},
    {'V', 'v', "IntervalExternalAlarm", TWireUnit::Whole, TFieldKind::Integer},
    {'P', 'p', "UMin", TWireUnit::Whole, TFieldKind::Integer},
    {'Q', 'q', "UMinDelta", TWireUnit::Whole, TFieldKind::Integer},
    {'R', 'r', "CoolerOnAfterOff", TWireUnit::Whole, TFieldKind::Integer},
    {'S', 's', "SuppressAlarms", TWireUnit::Whole, TFieldKind::Integer},
    {'T', 't', "DelayDoorAlarm", TWireUnit::Whole, TFieldKind::Integer},
    {'Y', 'y', "TimerConstant", TWireUnit::Whole, TFieldKind::Integer},
};

namespace {

// Shifts a to z only, so 'c' becomes 'C'; anything else passes through and ends in the callers'
// default case.
char UpperLetter(char letter)
{
    return (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
}

} // namespace

// The three cases are the table's Real rows; the other seventeen letters are in IntField, and no
// letter is in both. The pointer refers into rec and lives no longer than it.
double* RealField(TZEVO_Inc& rec, char letter)
{
    switch (UpperLetter(letter)) {
    case 'A': return &rec.TempSetPoint;
    case 'C': return &rec.TempAlarm;
    case 'D': return &rec.TempOffset;
    default: return nullptr;
    }
}

int32_t* IntField(TZEVO_Inc& rec, char letter)
{
    switch (UpperLetter(letter)) {
    case 'B': return &rec.TempAlarmOn;
    case 'E': return &rec.DoorAlarmOn;
    case 'F': return &rec.AgitAlarmOn;
    case 'G': return &rec.DelayExternalAlarm;
    case 'H': return &rec.PWMA_low;
    case 'I': return &rec.PWMA_medium;
    case 'J': return &rec.PWMA_high;
    case 'K': return &rec.PWMB_low;
    case 'L': return &rec.PWMB_medium;
    case 'M': return &rec.PWMB_high;
    case 'V': return &rec.IntervalExternalAlarm;
    case 'P': return &rec.UMin;
    case 'Q': return &rec.UMinDelta;
    case 'R': return &rec.CoolerOnAfterOff;
    case 'S': return &rec.SuppressAlarms;
    case 'T': return &rec.DelayDoorAlarm;
    case 'Y': return &rec.TimerConstant;
    default: return nullptr;
    }
}

const double* RealField(const TZEVO_Inc& rec, char letter)
{
    // The cast selects the non-const overload; without it this function would call itself forever.
    // Nothing is written, and the result is const again.
    return RealField(const_cast<TZEVO_Inc&>(rec), letter);
}

const int32_t* IntField(const TZEVO_Inc& rec, char letter)
{
    return IntField(const_cast<TZEVO_Inc&>(rec), letter);
}

} // namespace tepora
