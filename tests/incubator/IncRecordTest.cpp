/*
 * Checks the incubator record from two sides. The fixture tests call InitIncRecord on the global
 * ZEVO_Inc after setting def_Temp and def_UMin, and separate the run-time fields, which it must
 * overwrite, from the configuration fields, which it must keep. The table tests walk ParamLetters
 * and follow its query and set letters through RealField and IntField into a local TZEVO_Inc, so
 * they need no fixture.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/NumTools.h"
#include "incubator/IncRecord.h"
#include "tests/incubator/IncubatorFixture.h"
#include "values/ProgramValues.h"

namespace tepora {
namespace {

class IncRecordTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so what one test writes to ZEVO_Inc does
    // not reach the next.
    testing::ScopedIncubatorState state;
};

TEST_F(IncRecordTest, BeforeAnyReadTheConfigurationIsZeroAndEmpty)
{
    // Declared without braces, so the zeros must come from the type itself and not from the way
    // the test creates it.
    TZEVO_Inc fresh;
    EXPECT_EQ(fresh.TempSetPoint, 0.0);
    EXPECT_EQ(fresh.TempAlarm, 0.0);
    EXPECT_EQ(fresh.UMin, 0);
    EXPECT_EQ(fresh.UMinDelta, 0);
    EXPECT_TRUE(fresh.IncName.empty());
    EXPECT_TRUE(fresh.IncVersion.empty());
}

TEST_F(IncRecordTest, InitGivesTheRunTimeFieldsTheirStartValues)
{
    def_Temp = 37.0;
    def_UMin = 60;
    // Leftovers of an earlier run must all be replaced.
    ZEVO_Inc.TempOutOfRange = true;
    // Slot 0 is dirtied as well, but the checks below start at 1, so the test leaves open what
    // happens to slot 0.
    for (int k = 0; k <= 6; ++k) {
        ZEVO_Inc.currDoorOpen[k] = ZEVO_Inc.oldDoorOpen[k] = true;
        ZEVO_Inc.currOnline[k] = ZEVO_Inc.oldOnline[k] = true;
        ZEVO_Inc.currUMin[k] = ZEVO_Inc.oldUMin[k] = 999;
        // The start value is true, so the leftover has to be false for a skipped assignment to
        // show.
        ZEVO_Inc.firstRun[k] = false;
    }

    InitIncRecord();

    EXPECT_EQ(ZEVO_Inc.currTemp, 37.0);
    // The old temperature is the negated new one, so the two differ for any default other than
    // zero.
    EXPECT_EQ(ZEVO_Inc.oldTemp, -37.0);
    EXPECT_FALSE(ZEVO_Inc.TempOutOfRange);
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(ZEVO_Inc.currDoorOpen[k]);
        EXPECT_FALSE(ZEVO_Inc.oldDoorOpen[k]);
        EXPECT_FALSE(ZEVO_Inc.currOnline[k]);
        EXPECT_FALSE(ZEVO_Inc.oldOnline[k]);
        EXPECT_EQ(ZEVO_Inc.currUMin[k], 60);
        EXPECT_EQ(ZEVO_Inc.oldUMin[k], 60);
        EXPECT_TRUE(ZEVO_Inc.firstRun[k]);
    }
}

TEST_F(IncRecordTest, InitWithNoDefaultTemperatureCarriesTheMarker)
{
    def_Temp = NoNumber;
    InitIncRecord();
    // The marker is handled like an ordinary number: currTemp holds it unchanged, while oldTemp
    // gets its negation, which no longer equals NoNumber.
    EXPECT_EQ(ZEVO_Inc.currTemp, -1234500.0);
    EXPECT_EQ(ZEVO_Inc.oldTemp, 1234500.0);
}

TEST_F(IncRecordTest, InitLeavesTheConfigurationAlone)
{
    ZEVO_Inc.IncName = "INC6";
    ZEVO_Inc.TempSetPoint = 25.3;
    // 80 differs from both zero and the default of 60, so clearing the field or copying def_UMin
    // into it would be noticed.
    ZEVO_Inc.UMin = 80;
    ZEVO_Inc.TimerConstant = 2076;
    def_Temp = 37.0;
    def_UMin = 60;
    InitIncRecord();
    EXPECT_EQ(ZEVO_Inc.IncName, "INC6");
    EXPECT_EQ(ZEVO_Inc.TempSetPoint, 25.3);
    EXPECT_EQ(ZEVO_Inc.UMin, 80);
    EXPECT_EQ(ZEVO_Inc.TimerConstant, 2076);
}

TEST(ParamLettersTest, QueryOrderPutsVBetweenMAndP)
{
    std::string order;
    for (const TParamLetter& p : ParamLetters)
        order += p.query;
    // The string fixes the sequence as well as the set of letters; sorting the table would move V
    // behind T and fail here.
    EXPECT_EQ(order, "ABCDEFGHIJKLMVPQRSTY");
}

TEST(ParamLettersTest, EachRowNamesItsOwnFieldWithTheRightUnit)
{
    struct Row {
        char query;
        const char* field;
        bool tenths;
    };
    // From the protocol: letter, field, and whether the value travels in tenths.
    const Row rows[] = {
        {'A', "TempSetPoint", true},   {'B', "TempAlarmOn", false},
        {'C', "TempAlarm", true},      {'D', "TempOffset", true},
        {'E', "DoorAlarmOn", false},   {'F', "AgitAlarmOn", false},
        {'G', "DelayExternalAlarm", false}, {'H', "PWMA_low", false},
        {'I', "PWMA_medium", false},   {'J', "PWMA_high", false},
        {'K', "PWMB_low", false},      {'L', "PWMB_medium", false},
        {'M', "PWMB_high", false},     {'V', "IntervalExternalAlarm", false},
        {'P', "UMin", false},          {'Q', "UMinDelta", false},
        {'R', "CoolerOnAfterOff", false}, {'S', "SuppressAlarms", false},
        {'T', "DelayDoorAlarm", false}, {'Y', "TimerConstant", false},
    };
    // Must stop the test on a mismatch, because the loop uses one index for both arrays.
    ASSERT_EQ(std::size(rows), std::size(ParamLetters));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const TParamLetter& p = ParamLetters[i];
        SCOPED_TRACE(p.query);
        EXPECT_EQ(p.query, rows[i].query);
        // The set letter is the lower-case form of the query letter: 'V' - 'A' + 'a' gives 'v'.
        EXPECT_EQ(p.set, static_cast<char>(rows[i].query - 'A' + 'a'));
        EXPECT_STREQ(p.field, rows[i].field);
        EXPECT_EQ(p.unit == TWireUnit::Tenths, rows[i].tenths);
        EXPECT_EQ(p.kind == TFieldKind::Real, rows[i].tenths);
    }
}

TEST(ParamLettersTest, FieldAccessReachesTwentyDistinctFieldsOfTheRightKind)
{
    TZEVO_Inc rec;
    std::set<const void*> seen;
    for (const TParamLetter& p : ParamLetters) {
        SCOPED_TRACE(p.query);
        for (char letter : {p.query, p.set}) {
            double* real = RealField(rec, letter);
            int32_t* whole = IntField(rec, letter);
            if (p.kind == TFieldKind::Real) {
                ASSERT_NE(real, nullptr);
                EXPECT_EQ(whole, nullptr);
                seen.insert(real);
            } else {
                ASSERT_NE(whole, nullptr);
                EXPECT_EQ(real, nullptr);
                seen.insert(whole);
            }
        }
    }
    // Twenty rows with two letters make forty inserts. Twenty distinct addresses remain only if
    // both letters of a row reach the same field and no two rows share one.
    EXPECT_EQ(seen.size(), 20u);
    // The field really is the named one.
    *IntField(rec, 'v') = 120;
    *RealField(rec, 'D') = -1.5;
    EXPECT_EQ(rec.IntervalExternalAlarm, 120);
    EXPECT_EQ(rec.TempOffset, -1.5);
}

TEST(ParamLettersTest, LettersThatAreNoParameterGiveNothing)
{
    TZEVO_Inc rec;
    for (char letter : {'Z', 'z', 'N', 'O', 'U', 'W', 'X', '#', '\0'}) {
        SCOPED_TRACE(letter);
        EXPECT_EQ(RealField(rec, letter), nullptr);
        EXPECT_EQ(IntField(rec, letter), nullptr);
    }
}

} // namespace
} // namespace tepora
