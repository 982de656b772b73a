// The alarm conditions as sequences of pictures: each step changes the values, lets
// time pass, and names the changes it must give ("+" raised, "-" cleared) and, where it
// matters, the conditions that hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "alarms/AlarmState.h"
#include "tests/alarms/AlarmPictures.h"

namespace tepora::testing {
namespace {

// Runs TAlarmState through tables of timed pictures and compares the events and active alarms it
// gives with expected text. Each scenario gets a fresh state and the configured device. Its steps
// edit one shared picture in turn, so a value set in one step holds until a later one changes it.
// Every step makes a single Update call, and the active list is read only after it. Two separate
// tests check the times carried by alarms and events, which the text leaves out.
constexpr double Start = AlarmStart;
// Times are counted in days, so a second is 1/86400 and a step at 30 lies 30/86400 after the
// start.
constexpr double Second = AlarmSecond;

// Steps depend on those before them: inserting, removing or reordering one changes the picture and
// the history that later steps are judged by.
struct Step {
    double atSeconds;                       // time of the picture after the start
    std::function<void(TAlarmInputs&)> change; // applied to the previous picture
    // Compared as one whole string, so the order of the events counts too. An empty text demands
    // that the step gives no event.
    std::string changes;                    // expected events, "; "-separated
    // An empty text is a real check, that no alarm is active. Only the asterisk leaves the list
    // unchecked.
    std::string active = "*";               // expected active alarms; "*": not checked
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    // The tables fill this by position: temperature hysteresis, speed hysteresis, no-answer
    // time-out in seconds, and the start from which that time-out runs. Scenarios that give none
    // use the value-initialised rules.
    TAlarmRules rules{};
};

using testing::Describe; // the changes' text, beside this one for the alarms shown

// Names only, without signs, because these are conditions that hold and not changes. Declaring
// this overload here would hide the one for events, hence the using declaration above.
std::string Describe(const std::vector<TActiveAlarm>& active)
{
    std::string s;
    for (const auto& a : active)
        s += (s.empty() ? "" : "; ") + AlarmName(a.id);
    return s;
}

// This helper and those below capture by value, since the returned function is stored in the table
// and runs long after the helper's arguments are gone.
auto Temp(double t) { return [t](TAlarmInputs& in) { in.temperature = t; }; }
// In the expected texts index 1 is agitator TL and 2 is TR. Index 3 is not online in the
// configured picture, which the never-online scenario relies on.
auto Online(int k, bool on) { return [k, on](TAlarmInputs& in) { in.online[k] = on; }; }
auto Door(int k, bool open) { return [k, open](TAlarmInputs& in) { in.doorOpen[k] = open; }; }
// Sets only the out-of-band flag. The speed hysteresis scenario writes the measured speed as well,
// because there the flag alone does not decide when the alarm clears.
auto Speed(int k, bool out) { return [k, out](TAlarmInputs& in) { in.speedOutOfBand[k] = out; }; }
// Connected with fresh set to false stands for time passing between answers: the port is open but
// no new values came.
auto Link(TLinkState s, bool fresh = true)
{
    return [s, fresh](TAlarmInputs& in) {
        in.link = s;
        in.freshValues = fresh;
    };
}
// Only the time moves on; the step still counts as a fresh answer with unchanged values.
auto Same() { return [](TAlarmInputs&) {}; }

// Limits are tested from both sides. With speed 100 ± 10 and hysteresis 5, a raised alarm holds at
// 94, which is 6 away, and clears at 95, which is 5 away. A temperature hysteresis of 1.0 on a
// band of 0.5 is capped at 0.25, so 37.26 still holds and 37.25 clears. In the door scenario the
// switch going off and on again raises at once, as the door has been open since 0; closing it at
// 33 and opening it at 34 moves the next raise to 64.
const Scenario Scenarios[] = {
    {"TemperatureRaiseClearRaiseAgain",
     {{0, Same(), ""},
      {1, Temp(37.5), "", ""}, // band edge belongs to the band
      {2, Temp(37.6), "+Temperature out of range", "Temperature out of range"},
      {3, Temp(37.8), "", "Temperature out of range"},
      {4, Temp(37.4), "-Temperature out of range", ""},
      {5, Temp(36.4), "+Temperature out of range", "Temperature out of range"}}},
    {"TemperatureNeedsSwitchSetPointAndBand",
     {{0, [](TAlarmInputs& in) { in.temperature = 40; in.tempAlarmOn = false; }, ""},
      {1, [](TAlarmInputs& in) { in.tempAlarmOn = true; in.tempBand.reset(); }, ""},
      {2, [](TAlarmInputs& in) { in.tempBand = 0.5; in.tempSetPoint.reset(); }, ""},
      {3, [](TAlarmInputs& in) { in.tempSetPoint = 37.0; }, "+Temperature out of range"},
      {4, [](TAlarmInputs& in) { in.tempAlarmOn = false; }, "-Temperature out of range"}}},
    {"AgitatorOfflineClearsItsDoorAndSpeedAlarms",
     {{0, Same(), ""},
      {1, Door(1, true), ""},
      {31, Speed(2, true), "+Agitator TL door open; +Agitator TR U/min out of range"},
      {32, [](TAlarmInputs& in) { in.online[1] = in.online[2] = false; },
       "-Agitator TL door open; -Agitator TR U/min out of range; +Agitator TL offline; +Agitator TR offline"},
      {33, [](TAlarmInputs& in) { in.online[2] = true; in.speedOutOfBand[2] = false; },
       "-Agitator TR offline", "Agitator TL offline"}}},
    {"AgitatorNeverOnlineIsNoAlarm",
     {{0, Online(3, false), ""}, {1, Door(3, true), ""}, {60, Same(), "", ""}}},
    {"DoorAlarmAfterTheDelayWhileTheSwitchIsOn",
     {{0, Door(2, true), ""},
      {29.999, Same(), ""},
      {30, Same(), "+Agitator TR door open"},
      {31, [](TAlarmInputs& in) { in.doorAlarmOn = false; }, "-Agitator TR door open"},
      {32, [](TAlarmInputs& in) { in.doorAlarmOn = true; }, "+Agitator TR door open"},
      {33, Door(2, false), "-Agitator TR door open"},
      // Closing restarts the delay.
      {34, Door(2, true), ""},
      {63, Same(), ""},
      {64, Same(), "+Agitator TR door open"}}},
    {"DoorDelayZeroRaisesAtOnce",
     {{0, [](TAlarmInputs& in) { in.doorAlarmDelay = 0; }, ""},
      {1, Door(1, true), "+Agitator TL door open"}}},
    {"DoorDelayCountsOnBetweenAnswers",
     {{0, Door(1, true), ""},
      {30, Link(TLinkState::Connected, false), "+Agitator TL door open"}}},
    {"SpeedOnlyWhileTheAgitatorAlarmIsOn",
     {{0, [](TAlarmInputs& in) { in.agitatorAlarmOn = false; in.speedOutOfBand[1] = true; }, ""},
      {1, [](TAlarmInputs& in) { in.agitatorAlarmOn = true; }, "+Agitator TL U/min out of range"},
      {2, Speed(1, false), "-Agitator TL U/min out of range"}}},
    {"IncubatorAlarmAndChamberDoor",
     {{0, [](TAlarmInputs& in) { in.incubatorAlarm = true; in.incubatorDoorOpen = true; }, "+Incubator alarm"},
      {30, Same(), "+Incubator door open"},
      {31, [](TAlarmInputs& in) { in.incubatorAlarm = false; in.incubatorDoorOpen = false; },
       "-Incubator alarm; -Incubator door open"}}},
    {"NoAnswerAndLostConnectionKeepTheValueAlarms",
     {{0, Temp(39), "+Temperature out of range"},
      // No new values: the temperature alarm neither clears nor changes.
      {1, [](TAlarmInputs& in) { in.link = TLinkState::NoAnswer; in.freshValues = false; in.temperature = 37; },
       "+No answer from the incubator", "Temperature out of range; No answer from the incubator"},
      {2, Link(TLinkState::Disconnected, false),
       "-No answer from the incubator; +Connection to the incubator lost"},
      {3, Link(TLinkState::Connected), "-Temperature out of range; -Connection to the incubator lost", ""}}},
    {"DisconnectedFromTheStartIsNotALostConnection",
     {{0, Link(TLinkState::Disconnected, false), "", ""},
      {1, Link(TLinkState::Connected), ""},
      {2, Link(TLinkState::Disconnected, false), "+Connection to the incubator lost"}}},
    // Band 37.0 ± 0.5, hysteresis 0.2: a held condition clears within ± 0.3.
    {"TemperatureClearsInsideByTheHysteresis",
     {{0, Same(), ""},
      {1, Temp(37.6), "+Temperature out of range"},
      {2, Temp(37.5), ""},
      {3, Temp(37.6), ""},
      {4, Temp(37.31), ""},
      {5, Temp(37.3), "-Temperature out of range", ""},
      {6, Temp(37.5), ""}, // not held: the band's edge is inside
      {7, Temp(36.4), "+Temperature out of range"},
      {8, Temp(36.69), ""},
      {9, Temp(36.7), "-Temperature out of range"}},
     {0.2, 5}},
    {"HysteresisCappedAtHalfTheBand",
     {{0, Temp(37.6), "+Temperature out of range"},
      {1, Temp(37.26), ""},
      {2, Temp(37.25), "-Temperature out of range"}},
     {1.0, 5}},
    {"SpeedClearsInsideByTheHysteresis",
     {{0, [](TAlarmInputs& in) { in.speedSetPoint = 100; in.speedBand = 10; in.speed[1] = 100; }, ""},
      {1, [](TAlarmInputs& in) { in.speed[1] = 111; in.speedOutOfBand[1] = true; }, "+Agitator TL U/min out of range"},
      {2, [](TAlarmInputs& in) { in.speed[1] = 110; in.speedOutOfBand[1] = false; }, ""},
      {3, [](TAlarmInputs& in) { in.speed[1] = 94; }, ""},
      {4, [](TAlarmInputs& in) { in.speed[1] = 95; }, "-Agitator TL U/min out of range"},
      {5, [](TAlarmInputs& in) { in.speed[1] = 111; in.speedOutOfBand[1] = true; }, "+Agitator TL U/min out of range"},
      // Offline ends the speed condition whatever the hysteresis.
      {6, [](TAlarmInputs& in) { in.online[1] = false; in.speedOutOfBand[1] = false; },
       "-Agitator TL U/min out of range; +Agitator TL offline"}},
     {0.2, 5}},
    // Never an answer since the start: the no-answer condition after the time-out,
    // whether the port is missing or open and silent.
    {"NoAnswerSinceTheStart",
     {{0, Link(TLinkState::Disconnected, false), "", ""},
      {9.999, Link(TLinkState::Disconnected, false), ""},
      {10, Link(TLinkState::Disconnected, false), "+No answer from the incubator"},
      {11, Link(TLinkState::Connected), "-No answer from the incubator"},
      // Once answered, a lost line is the connection-lost condition alone.
      {12, Link(TLinkState::Disconnected, false), "+Connection to the incubator lost"},
      {60, Link(TLinkState::Disconnected, false), "", "Connection to the incubator lost"}},
     {0, 0, 10, Start}},
    {"NoAnswerSinceTheStartWithThePortOpen",
     {{0, Link(TLinkState::Connected, false), ""},
      {10, Link(TLinkState::Connected, false), "+No answer from the incubator"},
      {11, Link(TLinkState::NoAnswer, false), ""}}, // the link's own state: the same condition
     {0, 0, 10, Start}},
};

class AlarmStateScenario : public ::testing::TestWithParam<Scenario> {};

// Mismatches do not stop the loop, so one wrong step can bring further failures after it; the
// first step number reported is the one to look at.
TEST_P(AlarmStateScenario, GivesTheExpectedChanges)
{
    TAlarmState state;
    // Set before the first Update, so that the rules already apply to the picture at time 0.
    state.SetRules(GetParam().rules);
    // Lives outside the loop because each step edits the picture the previous one left.
    TAlarmInputs in = Configured();
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        // Must come before the change: a step without new values sets this back to false itself,
        // and has to do so again in every such step.
        in.freshValues = true;
        step.change(in);
        const double now = Start + step.atSeconds * Second;
        // Update moves the state on, so it is called once per step, and before Active is read
        // below.
        EXPECT_EQ(Describe(state.Update(in, now)), step.changes) << "step " << i;
        if (step.active != "*") {
            EXPECT_EQ(Describe(state.Active()), step.active) << "step " << i;
        }
    }
}

// The scenario's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Table, AlarmStateScenario, ::testing::ValuesIn(Scenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// An alarm that goes on holding must keep the time it was raised at, however many updates follow.
TEST(AlarmState, SinceIsTheTimeOfTheRaise)
{
    TAlarmState state;
    TAlarmInputs in = Configured();
    // Shows the agitator online first; one that was never online gives no offline alarm.
    state.Update(in, Start);
    in.online[1] = false;
    state.Update(in, Start + 5 * Second);
    // Nothing changes at 9 s, so the time must remain 5 s.
    state.Update(in, Start + 9 * Second);
    // Stops the test here if the list is not exactly one long, as the next line indexes into it.
    ASSERT_EQ(state.Active().size(), 1u);
    EXPECT_DOUBLE_EQ(state.Active()[0].since, Start + 5 * Second);
}

// For the no-answer condition the time is when the silence began, not when the alarm was raised.
TEST(AlarmState, NoAnswerHoldsSinceTheStartOrTheLastAnswer)
{
    TAlarmState state;
    state.SetRules({0, 0, 10, Start});
    TAlarmInputs in = Configured();
    in.link = TLinkState::Disconnected;
    in.freshValues = false;
    // The first update already comes at the 10 s limit, so the alarm is raised at 10 s but dated
    // back to the start.
    state.Update(in, Start + 10 * Second);
    ASSERT_EQ(state.Active().size(), 1u);
    EXPECT_DOUBLE_EQ(state.Active()[0].since, Start);

    // Both settings are needed for an answer: an open port without fresh values still counts as
    // silence.
    in.link = TLinkState::Connected;
    in.freshValues = true;
    // Ends the first alarm and makes 20 s the point from which the next silence is dated.
    state.Update(in, Start + 20 * Second); // an answer
    in.link = TLinkState::NoAnswer;
    in.freshValues = false;
    const auto events = state.Update(in, Start + 35 * Second);
    ASSERT_EQ(events.size(), 1u);
    // The event carries both times: silent since 20 s, the last answer, and raised at 35 s, the
    // time of this update.
    EXPECT_DOUBLE_EQ(events[0].since, Start + 20 * Second);
    EXPECT_DOUBLE_EQ(events[0].time, Start + 35 * Second);
}

} // namespace
} // namespace tepora::testing
