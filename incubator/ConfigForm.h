#pragma once
// What the configuration dialog decides, over plain texts and radio indexes: filling
// the boxes from the record, checking the twenty entries in their fixed order, storing
// them into the record, and the whole "Set configuration" command. The window only
// copies its controls in and out and moves the focus.
#include <functional>
#include <string>

#include "incubator/ConfigTransfer.h"
#include "incubator/IncRecord.h"

namespace tepora {

// The temperature set point range that "Set configuration" accepts (°C).
inline constexpr double TempSetPointLow = 20.0;
inline constexpr double TempSetPointHigh = 99.9;

// The dialog's entries. A radio index of -1 means no item is selected.
struct TConfigFormValues {
    std::string txtDevice;
    std::string txtTempSetpoint;
    int rgTempAlarm = 0;
    std::string txtTempAlarm;
    std::string txtTempOffset;
    int rgDoorAlarm = 0;
    int rgAgitAlarm = 0;
    std::string txtUMin;
    std::string txtUMinDelta;
    std::string txtSuppressAlarms;
    std::string txtDelayDoorAlarm;
    std::string txtCoolerOnAfterOff;
    std::string txtDelayExternalAlarm;
    std::string txtIntervalExternalAlarm;
    std::string txtTimerConstant;
    std::string txtPWMA_low;
    std::string txtPWMA_medium;
    std::string txtPWMA_high;
    std::string txtPWMB_low;
    std::string txtPWMB_medium;
    std::string txtPWMB_high;
};

// Outcome of the checks: ok, or the first failing check's message and the name of
// the control that gets the focus.
struct TConfigCheck {
    bool ok = true;
    std::string message;
    std::string control;
};

// Every edit box showing its own control name, the device box "(none)" and every radio
// group at "Off": the dialog before its first get.
TConfigFormValues InitialConfigForm();

// The record as the dialog shows it: temperatures with one decimal, whole numbers
// unpadded (NoInt as an empty box), switches as radio indexes (below 0: none selected,
// above 1: "On").
TConfigFormValues ConfigFormFromRecord(const TZEVO_Inc& rec);

// The twenty checks in their fixed order; stops at the first that fails.
TConfigCheck CheckConfigForm(const TConfigFormValues& values);

// Store checked entries into the record: temperatures as typed (no scaling), switches
// as the selected index, whole numbers as the number the check accepted (a text such
// as 60.0 or 60,0 stores 60).
void StoreConfigForm(const TConfigFormValues& values, TZEVO_Inc& rec);

// The change-log text of a write: for each parameter in the order of the writes,
// "<label> <old> -> <new>" (values as the dialog shows them) when it changed and was
// written, "<label> not written" when it failed its attempts, or when it changed and
// the write stopped before it; joined by ", ", or "no change".
std::string ConfigChangeText(const TZEVO_Inc& before, const TZEVO_Inc& after, const TSendReport& report);

// True when some entry (txtDevice aside) differs: values typed but not sent.
bool EntriesDiffer(const TConfigFormValues& a, const TConfigFormValues& b);

// "Set configuration": check; on a failure show its message (plain message box) and
// return the outcome, changing nothing. Otherwise store into ZEVO_Inc while holding
// the port, write the record to the device (SendConfig) and, when save2EEPROM is set
// and the line was not lost, have the device store it (SaveConfigToEEPROM). Ends with
// the line "{Information} Configuration written: " and the change-log text, also
// when a stop ends the write (TWorkStopped then goes on); reasonSuffix (AskReason's
// " (reason: ...)") ends that line.
// Before storing, once the checks passed, it calls the hook set by
// SetBeforeSetConfigHook (a running temperature profile asks there whether to stop).
TConfigCheck SetConfigFromForm(const TConfigFormValues& values, bool save2EEPROM,
                               const std::string& reasonSuffix = "");
// Window thread; nullptr removes the hook.
void SetBeforeSetConfigHook(std::function<void()> hook);

} // namespace tepora
