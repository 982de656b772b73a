// The delivery rule on a fake clock: the conditions of TAlarmState go through
// TAlarmDelivery; each step changes the values, lets time pass, and names what must be
// delivered ("+" an alarm, "-" its clearing) and, where it matters, the alarms shown
// with "(pending)" or "(ack)".
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "alarms/AlarmDelivery.h"
#include "alarms/AlarmState.h"
#include "tests/alarms/AlarmPictures.h"

namespace tepora::testing {
namespace {

constexpr double Start = AlarmStart;
constexpr double Second = AlarmSecond;

using testing::Describe; // the changes' text, beside this one for the alarms shown

std::string Describe(const std::vector<TActiveAlarm>& active)
{
    std::string s;
    for (const auto& a : active)
        s += (s.empty() ? "" : "; ") + AlarmName(a.id) + (a.held ? " (held)" : a.pending ? " (pending)" : "") +
             (a.acknowledged ? " (ack)" : "");
    return s;
}

// The alarms' rules as the program's defaults give them.
struct Rig {
    explicit Rig(int delay = 60, int repeat = 0)
    {
        state.SetRules({0.2, 5, 10, Start});
        TDeliveryRules rules;
        rules.delaySeconds = delay;
        rules.repeatSeconds = repeat;
        delivery.SetRules(rules);
    }
    std::vector<TAlarmEvent> At(double seconds, const TAlarmInputs& in)
    {
        return delivery.Update(state.Update(in, Start + seconds * Second), Start + seconds * Second);
    }
    TAlarmState state;
    TAlarmDelivery delivery;
};

struct Step {
    double atSeconds;
    std::function<void(TAlarmInputs&)> change;
    std::string delivered;
    std::string active = "*";
    bool acknowledgeAfter = false;
};

struct Scenario {
    const char* name;
    int delay;
    std::vector<Step> steps;
};

auto Temp(double t) { return [t](TAlarmInputs& in) { in.temperature = t; }; }
auto Online(int k, bool on) { return [k, on](TAlarmInputs& in) { in.online[k] = on; }; }
auto Door(int k, bool open) { return [k, open](TAlarmInputs& in) { in.doorOpen[k] = open; }; }
auto Link(TLinkState s, bool fresh = true)
{
    return [s, fresh](TAlarmInputs& in) {
        in.link = s;
        in.freshValues = fresh;
    };
}
auto Same() { return [](TAlarmInputs&) {}; }

const Scenario Scenarios[] = {
    {"ShortConditionIsNeverDelivered", 60,
     {{0, Same(), ""},
      {1, Temp(37.6), "", "Temperature out of range (pending)"},
      {30, Temp(37.0), "", ""},
      {200, Same(), "", ""}}},
    {"DeliveredOnceTheDelayHasPassed", 60,
     {{0, Same(), ""},
      {1, Temp(37.6), "", "Temperature out of range (pending)"},
      {60.999, Same(), ""},
      {61, Same(), "+Temperature out of range", "Temperature out of range"},
      {62, Temp(37.4), ""}, // inside, but not by the hysteresis
      {70, Temp(37.0), "-Temperature out of range", ""}}},
    // The delivery comes on the clock alone, between answers too.
    {"DeliveredBetweenAnswers", 60,
     {{0, Temp(38), ""},
      {60, Link(TLinkState::Connected, false), "+Temperature out of range"}}},
    {"DoorKeepsTheDevicesDelayOnTop", 60,
     {{0, Door(1, true), ""},
      {30, Same(), "", "Agitator TL door open (pending)"},
      {89, Same(), ""},
      {90, Same(), "+Agitator TL door open"},
      {91, Door(1, false), "-Agitator TL door open"}}},
    {"ZeroDeliversAtOnce", 0,
     {{0, Same(), ""},
      {1, Temp(37.6), "+Temperature out of range", "Temperature out of range"},
      {2, Temp(37.0), "-Temperature out of range"}}},
    {"LinkAlarmsHaveNoDelay", 60,
     {{0, Same(), ""},
      {1, Link(TLinkState::NoAnswer, false), "+No answer from the incubator"},
      {2, Link(TLinkState::Disconnected, false), "-No answer from the incubator; +Connection to the incubator lost"},
      {3, Link(TLinkState::Connected), "-Connection to the incubator lost"}}},
    {"NoAnswerFromTheStartIsDelivered", 60,
     {{0, Link(TLinkState::Disconnected, false), ""},
      {10, Link(TLinkState::Disconnected, false), "+No answer from the incubator"}}},
    {"AcknowledgeCoversTheDeliveredAlarmsOnly", 60,
     {{0, Same(), ""},
      {1, Online(1, false), ""},
      {61, Temp(38), "+Agitator TL offline", "Agitator TL offline; Temperature out of range (pending)", true},
      {62, Online(2, false), "", "Agitator TL offline (ack); Temperature out of range (pending); Agitator TR offline (pending)"},
      {121, Same(), "+Temperature out of range"},
      {122, Same(), "+Agitator TR offline",
       "Agitator TL offline (ack); Temperature out of range; Agitator TR offline"},
      // A new episode of an acknowledged alarm is not acknowledged.
      {123, Online(1, true), "-Agitator TL offline"},
      {124, Online(1, false), ""},
      {184, Same(), "+Agitator TL offline",
       "Temperature out of range; Agitator TR offline; Agitator TL offline"}}},
};

class AlarmDeliveryScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(AlarmDeliveryScenario, DeliversTheExpectedChanges)
{
    Rig rig(GetParam().delay);
    TAlarmInputs in = Configured();
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        in.freshValues = true;
        step.change(in);
        EXPECT_EQ(Describe(rig.At(step.atSeconds, in)), step.delivered) << "step " << i;
        if (step.active != "*") {
            EXPECT_EQ(Describe(rig.delivery.Active()), step.active) << "step " << i;
        }
        if (step.acknowledgeAfter)
            rig.delivery.Acknowledge();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AlarmDeliveryScenario, ::testing::ValuesIn(Scenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// Ten minutes of a reading flipping at the band's edge, one answer a second: one
// delivery and, once the reading settles inside, one clearing.
TEST(AlarmDelivery, FlippingAtTheBandsEdgeIsOneEpisode)
{
    Rig rig;
    TAlarmInputs in = Configured();
    std::vector<TAlarmEvent> all;
    int t = 0;
    for (; t < 600; ++t) {
        in.temperature = t % 2 == 0 ? 37.6 : 37.5;
        for (const TAlarmEvent& e : rig.At(t, in))
            all.push_back(e);
    }
    in.temperature = 37.0;
    for (; t < 700; ++t)
        for (const TAlarmEvent& e : rig.At(t, in))
            all.push_back(e);
    EXPECT_EQ(Describe(all), "+Temperature out of range; -Temperature out of range");
    ASSERT_EQ(all.size(), 2u);
    // The delivery names the time the condition began.
    EXPECT_DOUBLE_EQ(all[0].time, Start);
    EXPECT_DOUBLE_EQ(all[0].since, Start);
}

TEST(AlarmDelivery, PendingKnowsItsDeliveryTime)
{
    Rig rig;
    TAlarmInputs in = Configured();
    in.temperature = 38;
    rig.At(5, in);
    ASSERT_EQ(rig.delivery.Active().size(), 1u);
    EXPECT_TRUE(rig.delivery.Active()[0].pending);
    EXPECT_NEAR(rig.delivery.Active()[0].deliverAt, Start + 65 * Second, 1e-9);
    EXPECT_FALSE(rig.delivery.AnyDelivered());
    rig.At(65, in);
    EXPECT_TRUE(rig.delivery.AnyDelivered());
    EXPECT_NEAR(rig.delivery.Active()[0].deliveredAt, Start + 65 * Second, 1e-9);
}

TEST(AlarmDelivery, RemindersOfDeliveredAlarmsUntilAcknowledged)
{
    Rig rig(60, 60);
    TAlarmInputs in = Configured();
    rig.At(-1, in);
    in.online[1] = false;
    rig.At(0, in); // pending: no reminders
    EXPECT_TRUE(rig.delivery.DueReminders(Start + 59 * Second).empty());
    rig.At(60, in); // delivered: reminders count from here
    EXPECT_TRUE(rig.delivery.DueReminders(Start + 119 * Second).empty());
    EXPECT_EQ(rig.delivery.DueReminders(Start + 120 * Second).size(), 1u);
    EXPECT_TRUE(rig.delivery.DueReminders(Start + 121 * Second).empty()); // counted from the last
    EXPECT_EQ(rig.delivery.DueReminders(Start + 180 * Second).size(), 1u);
    rig.delivery.Acknowledge();
    EXPECT_TRUE(rig.delivery.DueReminders(Start + 2000 * Second).empty());

    Rig off(0, 0);
    off.At(0, in);
    EXPECT_TRUE(off.delivery.DueReminders(Start + 1000 * Second).empty()); // switched off
}

// The escalation ladder: Command again every CommandRepeat, each step once at its
// seconds after the delivery, until the alarm is acknowledged or clears.
TEST(AlarmDelivery, EscalationLadder)
{
    struct Row {
        double atSeconds;
        std::function<void(TAlarmInputs&)> change;
        std::string due; // "<step>" per program due, "; "-separated
        bool acknowledgeAfter = false;
    };
    struct Case {
        const char* name;
        std::vector<Row> rows;
    };
    // Delay 60; CommandRepeat 300; steps 1 at 120 s, 2 at 600 s, 4 at 600 s too.
    const Case cases[] = {
        {"RunsEachStepOnceAndRepeatsCommand",
         {{0, Temp(38), ""},
          {60, Same(), ""},   // delivered: Command runs on the delivery, nothing due yet
          {179, Same(), ""},
          {180, Same(), "1"},
          {181, Same(), ""},
          {360, Same(), "0"},  // 300 s after the delivery
          {659, Same(), ""},
          {660, Same(), "0; 2; 4"}, // 300 s after the repeat, 600 s after the delivery
          {5000, Same(), "0"}}}, // one repeat however long the gap, no step again
        {"PendingAlarmEscalatesNothing",
         {{0, Temp(38), ""}, {59, Same(), ""}, {59.5, Temp(37), ""}, {2000, Same(), ""}}},
        {"AcknowledgeStopsTheLadder",
         {{0, Temp(38), ""}, {60, Same(), ""}, {180, Same(), "1", true}, {2000, Same(), ""}}},
        {"ClearStopsTheLadderAndANewEpisodeStartsAgain",
         {{0, Temp(38), ""},
          {60, Same(), ""},
          {180, Same(), "1"},
          {200, Temp(37), ""},
          {201, Temp(38), ""},
          {261, Same(), ""}, // delivered again
          {381, Same(), "1"}}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.delivery.SetRules({60, 0, 300, {{1, 120}, {2, 600}, {4, 600}}});
        TAlarmInputs in = Configured();
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const Row& row = c.rows[i];
            in.freshValues = true;
            row.change(in);
            rig.At(row.atSeconds, in);
            std::string due;
            for (const TDueCommand& d : rig.delivery.DueCommands(Start + row.atSeconds * Second)) {
                due += (due.empty() ? "" : "; ") + std::to_string(d.step);
                EXPECT_EQ(d.event.id.kind, TAlarmKind::Temperature);
            }
            EXPECT_EQ(due, row.due) << c.name << " row " << i;
            if (row.acknowledgeAfter)
                rig.delivery.Acknowledge();
        }
    }
}

// A restart in the middle of the ladder: the condition holds again soon after the new
// start, so it is the same episode: no new delivery, no step again, the next on time.
TEST(AlarmDelivery, EscalationGoesOnAfterARestart)
{
    const TDeliveryRules rules{60, 0, 0, {{1, 120}, {2, 600}}};
    TAlarmInputs in = Configured();
    in.temperature = 38;
    std::vector<TAlarmRunEntry> kept;
    {
        Rig before;
        before.delivery.SetRules(rules);
        before.At(0, in);
        EXPECT_EQ(Describe(before.At(60, in)), "+Temperature out of range");
        bool changed = false;
        EXPECT_EQ(before.delivery.RunEntries(changed).size(), 1u);
        EXPECT_TRUE(changed);
        before.delivery.RunEntries(changed);
        EXPECT_FALSE(changed);
        ASSERT_EQ(before.delivery.DueCommands(Start + 180 * Second).size(), 1u); // step 1
        kept = before.delivery.RunEntries(changed);
        EXPECT_TRUE(changed);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].lastStep, 1);
        EXPECT_DOUBLE_EQ(kept[0].deliveredAt, Start + 60 * Second);
    }
    struct Case {
        const char* name;
        double raisedAgainAt; // the restart is at 300, the delivery before at 60
        std::string deliveredADelayLater;
        std::string dueAt660; // 600 s after the first delivery
        std::string dueAt5000;
    };
    const Case cases[] = {
        {"WithinTheDelay: same episode", 310, "", "2", ""},
        {"AfterTheDelay: a new episode", 370, "+Temperature out of range", "1", "2"},
    };
    for (const Case& c : cases) {
        Rig after;
        after.state.SetRules({0.2, 5, 10, Start + 300 * Second});
        after.delivery.SetRules(rules);
        after.delivery.Resume(kept, Start + 360 * Second);
        TAlarmInputs normal = Configured();
        after.At(301, normal);
        EXPECT_EQ(Describe(after.At(c.raisedAgainAt, in)), "") << c.name;
        EXPECT_EQ(Describe(after.At(c.raisedAgainAt + 60, in)), c.deliveredADelayLater) << c.name;
        const auto due = [&](double at) {
            std::string steps;
            for (const TDueCommand& d : after.delivery.DueCommands(Start + at * Second))
                steps += std::to_string(d.step);
            return steps;
        };
        EXPECT_EQ(due(660), c.dueAt660) << c.name;
        EXPECT_EQ(due(5000), c.dueAt5000) << c.name;
    }
}

// A mute: what is held, what goes out at once, and what comes when it ends. Delay 60,
// escalation step 1 at 120 s after the delivery; times in seconds.
TEST(AlarmDelivery, MuteHoldsDeliveriesAndTheLadder)
{
    using Action = std::function<void(TAlarmDelivery&)>;
    const auto mute = [](double from, double until) {
        return [=](TAlarmDelivery& d) { d.Mute(Start + from * Second, Start + until * Second); };
    };
    const auto endAt = [](double at) { return [=](TAlarmDelivery& d) { d.EndMute(Start + at * Second); }; };
    struct Row {
        double atSeconds;
        std::function<void(TAlarmInputs&)> change;
        std::string delivered;
        std::string active = "*";
        std::string due = "*"; // escalation steps due after the update
        Action before = nullptr; // done to the delivery before the update
    };
    struct Case {
        const char* name;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"StillHoldingAtTheEndIsDeliveredThen",
         {{0, Same(), "", "", "*", mute(0, 600)},
          {10, Temp(38), "", "Temperature out of range (pending)"},
          {70, Same(), "", "Temperature out of range (held)"},
          {599, Same(), "", "Temperature out of range (held)", ""},
          {600, Same(), "+Temperature out of range", "Temperature out of range", ""},
          {719, Same(), "", "*", ""},
          {720, Same(), "", "*", "1"}}},
        {"CameAndWentDuringTheMuteLeavesNothing",
         {{0, Same(), "", "", "*", mute(0, 600)},
          {10, Temp(38), ""},
          {200, Temp(37), "", ""},
          {600, Same(), "", ""},
          {2000, Same(), "", "", ""}}},
        {"ClearOfAnAlarmDeliveredBeforeGoesOut",
         {{0, Temp(38), ""},
          {60, Same(), "+Temperature out of range"},
          {61, Same(), "", "Temperature out of range", "", mute(61, 600)},
          {100, Temp(37), "-Temperature out of range", ""}}},
        {"TheLadderOfAnAlarmDeliveredBeforeDoesNotCountTheMute",
         {{0, Temp(38), ""},
          {60, Same(), "+Temperature out of range"},
          {100, Same(), "", "*", "", mute(100, 400)},
          {180, Same(), "", "Temperature out of range", ""}, // step 1 was due here
          {400, Same(), "", "Temperature out of range", ""}, // 40 s of its 120 had passed
          {479, Same(), "", "*", ""},
          {480, Same(), "", "*", "1"}}},
        {"EndedEarlyDeliversWhatIsHeld",
         {{0, Same(), "", "", "*", mute(0, 600)},
          {10, Temp(38), ""},
          {100, Same(), "+Temperature out of range", "Temperature out of range", "", endAt(100)}}},
        {"AConditionNewAtTheEndKeepsItsDelay",
         {{0, Same(), "", "", "*", mute(0, 100)},
          {90, Temp(38), ""},
          {100, Same(), "", "Temperature out of range (pending)"},
          {150, Same(), "+Temperature out of range"}}},
        {"MutedAgainKeepsTheFirstStartAndTakesTheNewEnd",
         {{0, Temp(38), ""},
          {60, Same(), "+Temperature out of range"},
          {100, Same(), "", "*", "", mute(100, 200)},
          {150, Same(), "", "*", "", mute(150, 400)},
          {200, Same(), "", "*", ""},
          {400, Same(), "", "*", ""},
          {479, Same(), "", "*", ""},
          {480, Same(), "", "*", "1"}}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.delivery.SetRules({60, 0, 0, {{1, 120}}});
        TAlarmInputs in = Configured();
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const Row& row = c.rows[i];
            if (row.before)
                row.before(rig.delivery);
            in.freshValues = true;
            row.change(in);
            EXPECT_EQ(Describe(rig.At(row.atSeconds, in)), row.delivered) << c.name << " row " << i;
            if (row.active != "*") {
                EXPECT_EQ(Describe(rig.delivery.Active()), row.active) << c.name << " row " << i;
            }
            std::string due;
            for (const TDueCommand& d : rig.delivery.DueCommands(Start + row.atSeconds * Second))
                due += (due.empty() ? "" : "; ") + std::to_string(d.step);
            if (row.due != "*") {
                EXPECT_EQ(due, row.due) << c.name << " row " << i;
            }
        }
    }
}

// Reminders wait during a mute too, and do not all come at its end.
TEST(AlarmDelivery, RemindersWaitDuringAMute)
{
    Rig rig(0, 60);
    TAlarmInputs in = Configured();
    in.temperature = 38;
    rig.At(0, in); // delivered
    rig.delivery.Mute(Start + 30 * Second, Start + 330 * Second);
    rig.At(90, in);
    EXPECT_TRUE(rig.delivery.DueReminders(Start + 90 * Second).empty());
    rig.At(330, in); // the mute ends; 30 s of the 60 had passed before it
    EXPECT_TRUE(rig.delivery.DueReminders(Start + 330 * Second).empty());
    rig.At(359, in);
    EXPECT_TRUE(rig.delivery.DueReminders(Start + 359 * Second).empty());
    rig.At(360, in);
    EXPECT_EQ(rig.delivery.DueReminders(Start + 360 * Second).size(), 1u);
}

} // namespace
} // namespace tepora::testing
