/*
 * Checks the four steps a configuration form goes through: its initial texts, the range check,
 * storing into a record and filling from one. CheckConfigForm works on the form's texts and radio
 * indexes and gives ok, a message and the control at fault; StoreConfigForm is called after a
 * passing check, and ConfigFormFromRecord goes the other way. The check tests start from
 * ValidConfigForm or from a fully wrong form and change entries through member pointers, so one
 * loop body serves many boxes. The last test joins the steps: record to form, check, store,
 * compare.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/NumTools.h"
#include "incubator/ConfigForm.h"
#include "tests/incubator/ValidConfigForm.h"

namespace tepora {
namespace {

using V = TConfigFormValues;


// One row of the text box table. Limits are pinned by pairs on either side: for txtTempSetpoint 20
// and 99.9 pass while 19.9 and 100 are refused. Rows such as "99,9" and "60.0" fix the accepted
// spellings: a decimal comma, and a whole number written with a zero fraction, whereas "12.5" is
// refused for txtUMin.
struct TextCase {
    // A member pointer names the box without tying the row to a form object; the loop applies it
    // to a new valid form for each row.
    std::string V::*box;
    // Serves both as the label in the trace and as the control name the check has to report.
    const char* control;
    const char* text;
    const char* message; // nullptr: passes
};

// Each row changes one box of a valid form.
const TextCase TextCases[] = {
    {&V::txtTempSetpoint, "txtTempSetpoint", "20", nullptr},
    {&V::txtTempSetpoint, "txtTempSetpoint", "99.9", nullptr},
    {&V::txtTempSetpoint, "txtTempSetpoint", "99,9", nullptr},
    {&V::txtTempSetpoint, "txtTempSetpoint", "25,5", nullptr},
    {&V::txtTempSetpoint, "txtTempSetpoint", "19.9", "Temp Setpoint is not valid !"},
    {&V::txtTempSetpoint, "txtTempSetpoint", "100", "Temp Setpoint is not valid !"},
    {&V::txtTempSetpoint, "txtTempSetpoint", "", "Temp Setpoint is not valid !"},
    {&V::txtTempSetpoint, "txtTempSetpoint", "-123450.0", "Temp Setpoint is not valid !"},
    {&V::txtTempSetpoint, "txtTempSetpoint", "txtTempSetpoint", "Temp Setpoint is not valid !"},
    {&V::txtTempAlarm, "txtTempAlarm", "0", nullptr},
    {&V::txtTempAlarm, "txtTempAlarm", "10.0", nullptr},
    {&V::txtTempAlarm, "txtTempAlarm", "10.1", "Temp Alarm is not valid !"},
    {&V::txtTempAlarm, "txtTempAlarm", "-0.1", "Temp Alarm is not valid !"},
    {&V::txtTempOffset, "txtTempOffset", "-10", nullptr},
    {&V::txtTempOffset, "txtTempOffset", "10", nullptr},
    {&V::txtTempOffset, "txtTempOffset", "-10.1", "Temp Offset is not valid !"},
    {&V::txtTempOffset, "txtTempOffset", "10,01", "Temp Offset is not valid !"},
    {&V::txtUMin, "txtUMin", "0", nullptr},
    {&V::txtUMin, "txtUMin", "100", nullptr},
    {&V::txtUMin, "txtUMin", "60.0", nullptr},
    {&V::txtUMin, "txtUMin", "60,0", nullptr},
    {&V::txtUMin, "txtUMin", "101", "U/Minsetting is not valid !"},
    {&V::txtUMin, "txtUMin", "-1", "U/Minsetting is not valid !"},
    {&V::txtUMin, "txtUMin", "12.5", "U/Minsetting is not valid !"},
    {&V::txtUMin, "txtUMin", "", "U/Minsetting is not valid !"},
    {&V::txtUMinDelta, "txtUMinDelta", "20", nullptr},
    {&V::txtUMinDelta, "txtUMinDelta", "21", "U/Min range setting is not valid !"},
    {&V::txtSuppressAlarms, "txtSuppressAlarms", "600", nullptr},
    {&V::txtSuppressAlarms, "txtSuppressAlarms", "601", "Alarm Reset setting is not valid !"},
    {&V::txtDelayDoorAlarm, "txtDelayDoorAlarm", "600", nullptr},
    {&V::txtDelayDoorAlarm, "txtDelayDoorAlarm", "601", "Door Alarm setting is not valid !"},
    {&V::txtCoolerOnAfterOff, "txtCoolerOnAfterOff", "600", nullptr},
    {&V::txtCoolerOnAfterOff, "txtCoolerOnAfterOff", "601",
     "Cooler On after Off setting is not valid !"},
    {&V::txtDelayExternalAlarm, "txtDelayExternalAlarm", "0", nullptr},
    {&V::txtDelayExternalAlarm, "txtDelayExternalAlarm", "601",
     "External Alarm Delay setting is not valid !"},
    {&V::txtIntervalExternalAlarm, "txtIntervalExternalAlarm", "600", nullptr},
    {&V::txtIntervalExternalAlarm, "txtIntervalExternalAlarm", "601",
     "External Alarm Interval setting is not valid !"},
    {&V::txtTimerConstant, "txtTimerConstant", "32000", nullptr},
    {&V::txtTimerConstant, "txtTimerConstant", "32001", "TimerConstant setting is not valid !"},
    {&V::txtPWMA_low, "txtPWMA_low", "255", nullptr},
    {&V::txtPWMA_low, "txtPWMA_low", "256", "PWM-A low is not valid !"},
    {&V::txtPWMA_medium, "txtPWMA_medium", "12.5", "PWM-A medium is not valid !"},
    {&V::txtPWMA_high, "txtPWMA_high", "256", "PWM-A high is not valid !"},
    {&V::txtPWMB_low, "txtPWMB_low", "-1", "PWM-B low is not valid !"},
    {&V::txtPWMB_medium, "txtPWMB_medium", "12.5", "PWM-B medium is not valid !"},
    {&V::txtPWMB_medium, "txtPWMB_medium", "256", "PWM-B medium is not valid !"},
    {&V::txtPWMB_high, "txtPWMB_high", "0", nullptr},
    {&V::txtPWMB_high, "txtPWMB_high", "256", "PWM-B high is not valid !"},
};

// The baseline for the table tests: if the unchanged valid form were refused, their failures would
// say nothing about the one entry they alter.
TEST(CheckConfigFormTest, ValidFormPasses)
{
    const TConfigCheck check = CheckConfigForm(testing::ValidConfigForm());
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.message, "");
}

TEST(CheckConfigFormTest, EachBoxAcceptsItsRangeAndRefusesWithItsOwnMessage)
{
    for (const TextCase& c : TextCases) {
        // The rows share the same expectation lines, so without this trace a failure would not
        // tell which box and text caused it.
        SCOPED_TRACE(std::string(c.control) + " = \"" + c.text + "\"");
        // A new valid form for each row keeps a bad text from an earlier row from being reported
        // in place of this one.
        V v = testing::ValidConfigForm();
        v.*c.box = c.text;
        const TConfigCheck check = CheckConfigForm(v);
        // A passing row has no message to compare with, so it must leave the loop body before the
        // comparisons below.
        if (!c.message) {
            EXPECT_TRUE(check.ok) << check.message;
            continue;
        }
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.message, c.message);
        EXPECT_EQ(check.control, c.control);
    }
}

// An index of -1 stands for a group with no button chosen. The remaining entries are valid, so a
// refusal can come from nothing but the group under test.
TEST(CheckConfigFormTest, RadioGroupWithoutSelectionStopsAtItsOwnCheck)
{
    struct Case {
        int V::*group;
        const char* control;
        const char* message;
    };
    const Case cases[] = {
        // Same message as an invalid band.
        {&V::rgTempAlarm, "rgTempAlarm", "Temp Alarm is not valid !"},
        {&V::rgDoorAlarm, "rgDoorAlarm", "Door Alarm is not valid !"},
        {&V::rgAgitAlarm, "rgAgitAlarm", "Agitator Alarm is not valid !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        V v = testing::ValidConfigForm();
        v.*c.group = -1;
        const TConfigCheck check = CheckConfigForm(v);
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.message, c.message);
        EXPECT_EQ(check.control, c.control);
    }
}

// Both entries are out of range, 32001 above the limit of 32000 and 19 below 20. The set point is
// reported although the timer text was changed first, so the order of the checks decides, not the
// order of editing.
TEST(CheckConfigFormTest, OnlyTheFirstFailingCheckIsReported)
{
    V v = testing::ValidConfigForm();
    v.txtTimerConstant = "32001";
    v.txtTempSetpoint = "19";
    const TConfigCheck check = CheckConfigForm(v);
    EXPECT_EQ(check.message, "Temp Setpoint is not valid !");
    EXPECT_EQ(check.control, "txtTempSetpoint");
}

TEST(CheckConfigFormTest, ChecksRunInTheirFixedOrder)
{
    // Start with every entry wrong and repair the reported one each time: the controls
    // must come up in this order.
    struct Step {
        const char* control;
        // Exactly one of the two member pointers is set in each row; the repair step tests box to
        // pick the one it may dereference.
        std::string V::*box; // nullptr for a radio group
        int V::*group;
    };
    const Step order[] = {
        {"txtTempSetpoint", &V::txtTempSetpoint, nullptr},
        {"rgTempAlarm", nullptr, &V::rgTempAlarm},
        {"txtTempAlarm", &V::txtTempAlarm, nullptr},
        {"txtTempOffset", &V::txtTempOffset, nullptr},
        {"rgDoorAlarm", nullptr, &V::rgDoorAlarm},
        {"rgAgitAlarm", nullptr, &V::rgAgitAlarm},
        {"txtUMin", &V::txtUMin, nullptr},
        {"txtUMinDelta", &V::txtUMinDelta, nullptr},
        {"txtSuppressAlarms", &V::txtSuppressAlarms, nullptr},
        {"txtDelayDoorAlarm", &V::txtDelayDoorAlarm, nullptr},
        {"txtCoolerOnAfterOff", &V::txtCoolerOnAfterOff, nullptr},
        {"txtDelayExternalAlarm", &V::txtDelayExternalAlarm, nullptr},
        {"txtIntervalExternalAlarm", &V::txtIntervalExternalAlarm, nullptr},
        {"txtTimerConstant", &V::txtTimerConstant, nullptr},
        {"txtPWMA_low", &V::txtPWMA_low, nullptr},
        {"txtPWMA_medium", &V::txtPWMA_medium, nullptr},
        {"txtPWMA_high", &V::txtPWMA_high, nullptr},
        {"txtPWMB_low", &V::txtPWMB_low, nullptr},
        {"txtPWMB_medium", &V::txtPWMB_medium, nullptr},
        {"txtPWMB_high", &V::txtPWMB_high, nullptr},
    };
    // Source of the repairs: each reported entry is copied from here, which takes it out of the
    // running for the next round.
    const V good = testing::ValidConfigForm();
    V v = InitialConfigForm(); // every box shows its name: none is a number
    // The initial form has its groups at 0, which is a valid choice, so they must be set to -1 or
    // the three group rows would not be reported.
    v.rgTempAlarm = v.rgDoorAlarm = v.rgAgitAlarm = -1;
    for (const Step& step : order) {
        const TConfigCheck check = CheckConfigForm(v);
        ASSERT_FALSE(check.ok);
        // Stops at the first mismatch, because repairing an entry other than the reported one
        // would put each later step out of line. For example, round one reports txtTempSetpoint,
        // that box is repaired, and round two must then report rgTempAlarm.
        ASSERT_EQ(check.control, step.control);
        if (step.box)
            v.*step.box = good.*step.box;
        else
            v.*step.group = good.*step.group;
    }
    // With the twenty listed entries repaired nothing else may be refused, so a new check has to
    // get its own row above. txtDevice still holds its initial text here, which shows that this
    // text does not block the form.
    EXPECT_TRUE(CheckConfigForm(v).ok);
}

// The name texts are not numbers, so an initial form is refused by CheckConfigForm until the boxes
// are filled in. The groups differ: index 0 is already a valid selection.
TEST(InitialConfigFormTest, BoxesShowTheirNamesAndGroupsStartAtOff)
{
    const V v = InitialConfigForm();
    EXPECT_EQ(v.txtDevice, "(none)");
    EXPECT_EQ(v.txtTempSetpoint, "txtTempSetpoint");
    EXPECT_EQ(v.txtTempAlarm, "txtTempAlarm");
    EXPECT_EQ(v.txtTempOffset, "txtTempOffset");
    EXPECT_EQ(v.txtUMin, "txtUMin");
    EXPECT_EQ(v.txtUMinDelta, "txtUMinDelta");
    EXPECT_EQ(v.txtSuppressAlarms, "txtSuppressAlarms");
    EXPECT_EQ(v.txtDelayDoorAlarm, "txtDelayDoorAlarm");
    EXPECT_EQ(v.txtCoolerOnAfterOff, "txtCoolerOnAfterOff");
    EXPECT_EQ(v.txtDelayExternalAlarm, "txtDelayExternalAlarm");
    EXPECT_EQ(v.txtIntervalExternalAlarm, "txtIntervalExternalAlarm");
    EXPECT_EQ(v.txtTimerConstant, "txtTimerConstant");
    EXPECT_EQ(v.txtPWMA_low, "txtPWMA_low");
    EXPECT_EQ(v.txtPWMA_medium, "txtPWMA_medium");
    EXPECT_EQ(v.txtPWMA_high, "txtPWMA_high");
    EXPECT_EQ(v.txtPWMB_low, "txtPWMB_low");
    EXPECT_EQ(v.txtPWMB_medium, "txtPWMB_medium");
    EXPECT_EQ(v.txtPWMB_high, "txtPWMB_high");
    EXPECT_EQ(v.rgTempAlarm, 0);
    EXPECT_EQ(v.rgDoorAlarm, 0);
    EXPECT_EQ(v.rgAgitAlarm, 0);
}

TEST(StoreConfigFormTest, StoresTemperaturesAsTypedAndWholeNumbersAsAccepted)
{
    V v = testing::ValidConfigForm();
    // The decimal comma has to survive the store too: this must arrive as 25.5, not be cut to 25.
    v.txtTempSetpoint = "25,5";
    v.txtTempAlarm = "0.5";
    v.txtTempOffset = "-10";
    v.rgTempAlarm = 1;
    v.rgDoorAlarm = 0;
    v.rgAgitAlarm = 1;
    v.txtUMin = "60.0";   // passes the whole-number check ...
    v.txtUMinDelta = "5,0"; // ... as does this; both keep the number accepted
    // A leading space is accepted by the check and must not disturb the stored 300.
    v.txtSuppressAlarms = " 300";
    // Storing relies on texts that have passed the check, so the test stops here if one of these
    // spellings is refused.
    ASSERT_TRUE(CheckConfigForm(v).ok);

    TZEVO_Inc rec;
    rec.currTemp = 36.9; // run-time part stays untouched
    rec.IncName = "INC6";
    StoreConfigForm(v, rec);

    // Exact comparison works because 25.5, 0.5 and -10 have exact binary forms; a value such as
    // 25.3 would call for a tolerance.
    EXPECT_EQ(rec.TempSetPoint, 25.5);
    EXPECT_EQ(rec.TempAlarm, 0.5);
    EXPECT_EQ(rec.TempOffset, -10.0);
    EXPECT_EQ(rec.TempAlarmOn, 1);
    EXPECT_EQ(rec.DoorAlarmOn, 0);
    EXPECT_EQ(rec.AgitAlarmOn, 1);
    EXPECT_EQ(rec.UMin, 60);
    EXPECT_EQ(rec.UMinDelta, 5);
    EXPECT_EQ(rec.SuppressAlarms, 300);
    // From here to PWMB_high the expected numbers come from boxes this test leaves alone, so they
    // must be kept in step with ValidConfigForm.
    EXPECT_EQ(rec.DelayDoorAlarm, 30);
    EXPECT_EQ(rec.CoolerOnAfterOff, 120);
    EXPECT_EQ(rec.DelayExternalAlarm, 10);
    EXPECT_EQ(rec.IntervalExternalAlarm, 60);
    EXPECT_EQ(rec.TimerConstant, 2076);
    EXPECT_EQ(rec.PWMA_low, 10);
    EXPECT_EQ(rec.PWMA_medium, 128);
    EXPECT_EQ(rec.PWMA_high, 255);
    EXPECT_EQ(rec.PWMB_low, 0);
    EXPECT_EQ(rec.PWMB_medium, 100);
    EXPECT_EQ(rec.PWMB_high, 200);
    EXPECT_EQ(rec.currTemp, 36.9);
    EXPECT_EQ(rec.IncName, "INC6");
}

// The stored number must be the value of the whole text: reading digits up to the point would turn
// "2.076e3" into 2 instead of 2076. "-0.0" passes although the lower limit is 0, since negative
// zero is not less than zero, and it is stored as plain 0.
TEST(StoreConfigFormTest, WholeNumberWrittenWithAnExponentKeepsItsValue)
{
    V v = testing::ValidConfigForm();
    v.txtTimerConstant = "2.076e3";
    v.txtPWMA_low = "-0.0";
    ASSERT_TRUE(CheckConfigForm(v).ok);
    TZEVO_Inc rec;
    StoreConfigForm(v, rec);
    EXPECT_EQ(rec.TimerConstant, 2076);
    EXPECT_EQ(rec.PWMA_low, 0);
}

TEST(ConfigFormFromRecordTest, ShowsOneDecimalUnpaddedWholeNumbersAndRadioIndexes)
{
    TZEVO_Inc rec;
    rec.IncName = "INC6";
    rec.IncVersion = "V2.07 beta";
    rec.TempSetPoint = 37;
    // 1.25 is exact in binary, so this is a true tie: rounding half to even would show 1.2, while
    // the form must show 1.3.
    rec.TempAlarm = 1.25; // half-way: away from zero
    rec.TempOffset = -1.5;
    rec.TempAlarmOn = 1;
    rec.DoorAlarmOn = 0;
    rec.AgitAlarmOn = 1;
    rec.UMin = 60;
    rec.UMinDelta = 5;
    rec.SuppressAlarms = 600;
    rec.DelayDoorAlarm = 30;
    rec.CoolerOnAfterOff = 0;
    rec.DelayExternalAlarm = 7;
    rec.IntervalExternalAlarm = 120;
    rec.TimerConstant = 2076;
    // The six PWM fields get different values, so a box filled from the wrong field shows up as a
    // mismatch.
    rec.PWMA_low = 1;
    rec.PWMA_medium = 2;
    rec.PWMA_high = 3;
    rec.PWMB_low = 4;
    rec.PWMB_medium = 5;
    rec.PWMB_high = 255;

    const V v = ConfigFormFromRecord(rec);
    // The device text is the name and the version joined by one space.
    EXPECT_EQ(v.txtDevice, "INC6 V2.07 beta");
    EXPECT_EQ(v.txtTempSetpoint, "37.0");
    EXPECT_EQ(v.txtTempAlarm, "1.3");
    EXPECT_EQ(v.txtTempOffset, "-1.5");
    EXPECT_EQ(v.rgTempAlarm, 1);
    EXPECT_EQ(v.rgDoorAlarm, 0);
    EXPECT_EQ(v.rgAgitAlarm, 1);
    EXPECT_EQ(v.txtUMin, "60");
    EXPECT_EQ(v.txtUMinDelta, "5");
    EXPECT_EQ(v.txtSuppressAlarms, "600");
    EXPECT_EQ(v.txtDelayDoorAlarm, "30");
    EXPECT_EQ(v.txtCoolerOnAfterOff, "0");
    EXPECT_EQ(v.txtDelayExternalAlarm, "7");
    EXPECT_EQ(v.txtIntervalExternalAlarm, "120");
    EXPECT_EQ(v.txtTimerConstant, "2076");
    EXPECT_EQ(v.txtPWMA_low, "1");
    EXPECT_EQ(v.txtPWMA_medium, "2");
    EXPECT_EQ(v.txtPWMA_high, "3");
    EXPECT_EQ(v.txtPWMB_low, "4");
    EXPECT_EQ(v.txtPWMB_medium, "5");
    EXPECT_EQ(v.txtPWMB_high, "255");
}

// A failed read leaves marker values in the record, and each kind shows differently: temperatures
// as a number far below any limit, switches as no selection, whole numbers as an empty box. None
// of these passes the check, so the markers cannot be stored back as settings.
TEST(ConfigFormFromRecordTest, MarkersOfAFailedReadShowAsTheDialogDescribes)
{
    TZEVO_Inc rec;
    rec.IncName = "(unkown device)";
    rec.IncVersion = "(unkown version)";
    // The marker is scaled by a tenth before it goes into the temperature fields, hence the
    // -123450.0 expected in the boxes.
    rec.TempSetPoint = rec.TempAlarm = rec.TempOffset = NoNumber * 0.1;
    rec.TempAlarmOn = rec.DoorAlarmOn = rec.AgitAlarmOn = NoInt;
    rec.UMin = rec.TimerConstant = rec.PWMB_high = NoInt;

    const V v = ConfigFormFromRecord(rec);
    EXPECT_EQ(v.txtDevice, "(unkown device) (unkown version)");
    EXPECT_EQ(v.txtTempSetpoint, "-123450.0");
    EXPECT_EQ(v.txtTempAlarm, "-123450.0");
    EXPECT_EQ(v.txtTempOffset, "-123450.0");
    EXPECT_EQ(v.rgTempAlarm, -1);
    EXPECT_EQ(v.rgDoorAlarm, -1);
    EXPECT_EQ(v.rgAgitAlarm, -1);
    EXPECT_EQ(v.txtUMin, "");
    EXPECT_EQ(v.txtTimerConstant, "");
    EXPECT_EQ(v.txtPWMB_high, "");
    // A set after such a read stops at its first check.
    EXPECT_EQ(CheckConfigForm(v).message, "Temp Setpoint is not valid !");
}

// Zero maps to index 0, the positive values tried map to 1, and -1 and NoInt map to no selection.
// The mapping loses detail: a 2 shows as index 1 and would be stored back as 1.
TEST(ConfigFormFromRecordTest, SwitchValuesMapToRadioIndexes)
{
    const struct {
        int32_t value;
        int index;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {255, 1}, {-1, -1}, {NoInt, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TZEVO_Inc rec;
        rec.TempAlarmOn = rec.DoorAlarmOn = rec.AgitAlarmOn = c.value;
        const V v = ConfigFormFromRecord(rec);
        EXPECT_EQ(v.rgTempAlarm, c.index);
        EXPECT_EQ(v.rgDoorAlarm, c.index);
        EXPECT_EQ(v.rgAgitAlarm, c.index);
    }
}

// The values are picked to survive the form: temperatures have at most one decimal, as 1.25 would
// come back as 1.3, and switches are 0 or 1. Several whole numbers sit on a limit, such as 100,
// 20, 600, 32000 and 255, so showing and checking must agree on the edges.
TEST(ConfigFormFromRecordTest, ShownRecordChecksAndStoresBackUnchanged)
{
    TZEVO_Inc rec;
    rec.TempSetPoint = 25.3;
    rec.TempAlarmOn = 1;
    rec.TempAlarm = 2.0;
    rec.TempOffset = -0.7;
    rec.DoorAlarmOn = 1;
    rec.AgitAlarmOn = 0;
    rec.UMin = 100;
    rec.UMinDelta = 20;
    rec.SuppressAlarms = 600;
    rec.DelayDoorAlarm = 0;
    rec.CoolerOnAfterOff = 599;
    rec.DelayExternalAlarm = 1;
    rec.IntervalExternalAlarm = 2;
    rec.TimerConstant = 32000;
    rec.PWMA_low = 0;
    rec.PWMA_medium = 127;
    rec.PWMA_high = 255;
    rec.PWMB_low = 1;
    rec.PWMB_medium = 128;
    rec.PWMB_high = 254;

    const V v = ConfigFormFromRecord(rec);
    ASSERT_TRUE(CheckConfigForm(v).ok) << CheckConfigForm(v).message;
    // Storing goes into a separate record, so the comparison is against what came through the form
    // and not against the source itself.
    TZEVO_Inc back;
    StoreConfigForm(v, back);
    // Walking the parameter table instead of naming fields brings a newly added parameter into the
    // comparison without a change here.
    for (const TParamLetter& p : ParamLetters) {
        SCOPED_TRACE(p.query);
        // The kind selects the matching accessor. Real fields are compared with a few units of
        // rounding allowed, since they have been through decimal text; whole numbers must match
        // exactly.
        if (p.kind == TFieldKind::Real)
            EXPECT_DOUBLE_EQ(*RealField(back, p.query), *RealField(rec, p.query));
        else
            EXPECT_EQ(*IntField(back, p.query), *IntField(rec, p.query));
    }
}

} // namespace
} // namespace tepora
