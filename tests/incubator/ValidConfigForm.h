/*
 * Supplies a complete set of dialog entries, numbers as text and alarm choices as integers; each
 * call returns a new copy, so a test can spoil one entry and trace the resulting complaint to it.
 */
#pragma once
#include "incubator/ConfigForm.h"

namespace tepora::testing {

// Entries of the configuration dialog that pass every check.
inline TConfigFormValues ValidConfigForm()
{
    TConfigFormValues v;
    v.txtTempSetpoint = "37.0";
    v.rgTempAlarm = 1;
    v.txtTempAlarm = "1.5";
    v.txtTempOffset = "-0.5";
    v.rgDoorAlarm = 1;
    v.rgAgitAlarm = 0;
    v.txtUMin = "60";
    v.txtUMinDelta = "5";
    v.txtSuppressAlarms = "300";
    v.txtDelayDoorAlarm = "30";
    v.txtCoolerOnAfterOff = "120";
    v.txtDelayExternalAlarm = "10";
    v.txtIntervalExternalAlarm = "60";
    v.txtTimerConstant = "2076";
    v.txtPWMA_low = "10";
    v.txtPWMA_medium = "128";
    v.txtPWMA_high = "255";
    v.txtPWMB_low = "0";
    v.txtPWMB_medium = "100";
    v.txtPWMB_high = "200";
    return v;
}

} // namespace tepora::testing
