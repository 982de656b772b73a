// The alarms on the desktop: the texts of the bubbles and the tray (a table), and one
// bubble per alarm against a bus in memory: raised, updated in place by its reminders,
// closed on acknowledgement and clearing, the clearing a bubble of its own.
#include <QApplication>
#include <QVariantMap>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/NumTools.h"
#include "platform/qt/QtText.h"
#include "shell/app/AlarmBubbles.h"
#include "shell/app/DesktopAlarms.h"
#include "tests/gui/FakeDesktopBus.h"
#include "values/ProgramValues.h"

namespace tepora::testing {
namespace {

// The events and the active alarms below all use this time, so the expected texts can be built
// from DateTimeText(At).
constexpr double At = 46000.5; // a date-time: noon of a day in 2025

// Builds an event with a fixed time and device. Temperature, set point and band stay empty unless
// given, and an empty one means not known. The body of a bubble depends on which of them are
// present, so leaving one out selects another wording.
TAlarmEvent Event(TAlarmEvent::Type type, TAlarmKind kind, int agitator, const std::string& message,
                  std::optional<double> temperature = {}, std::optional<double> setPoint = {},
                  std::optional<double> band = {})
{
    TAlarmEvent e;
    e.type = type;
    // The agitator is part of the alarm's identity. Alarms of the incubator as a whole use 0 here,
    // and 1 shows up as TL in the texts.
    e.id = {kind, agitator};
    e.time = At;
    e.message = message;
    e.device = "INC-6";
    e.temperature = temperature;
    e.setPoint = setPoint;
    e.band = band;
    return e;
}

// An event that carries the alarms' own text, as they write it for alarms without a
// monitor line.
TAlarmEvent OwnText(TAlarmEvent e)
{
    // Written from the event itself, so kind and agitator must be set before. It replaces whatever
    // message the event had.
    e.message = OwnAlarmMessage(e);
    return e;
}

// Checks the pure text functions, without a bus or a notifier.
TEST(AlarmBubblesTest, TextsNameTheIncubatorCarryNoMarkupAndGiveTheBand)
{
    using K = TAlarmKind;
    const auto R = TAlarmEvent::Raise;
    const auto C = TAlarmEvent::Clear;
    const std::string when = DateTimeText(At);
    struct Case {
        TAlarmEvent event;
        std::string label;
        std::string summary;
        std::string body;
    };
    // The body takes the best detail it has: value, set point and band; else the value alone; else
    // the monitor's text. Numbers are rounded to one decimal, so 37.24 reads 37.2, 34.96 reads
    // 35.0 and a band of 0.25 reads 0.3. A raise says "outside" and "since", a clearing "back
    // inside" and just the time. A label is put in brackets before the summary, and an empty one
    // leaves no brackets.
    const Case cases[] = {
        {Event(R, K::Temperature, 0, "{Warning} Temperature is OUT OF VALID RANGE (37.6)", 37.6, 37.0, 0.5),
         "Incubator 3, room 2.14", "[Incubator 3, room 2.14] Alarm: Temperature out of range",
         "Temperature 37.6 \u00B0C outside 37.0 \u00B1 0.5 \u00B0C\nINC-6, since " + when},
        {Event(C, K::Temperature, 0, "{Information} Temperature is OK (37.2)", 37.24, 37.0, 0.5),
         "Incubator 3, room 2.14", "[Incubator 3, room 2.14] Alarm cleared: Temperature out of range",
         "Temperature 37.2 \u00B0C back inside 37.0 \u00B1 0.5 \u00B0C\nINC-6, " + when},
        // Below the band, a band with two decimals shown with one, as the log does.
        {Event(R, K::Temperature, 0, "{Warning} Temperature is OUT OF VALID RANGE (35.0)", 34.96, 37.0, 0.25), "",
         "Alarm: Temperature out of range",
         "Temperature 35.0 \u00B0C outside 37.0 \u00B1 0.3 \u00B0C\nINC-6, since " + when},
        // Band not known (a change from the periodic check): the value alone.
        {Event(R, K::Temperature, 0, "{Warning} Temperature is OUT OF VALID RANGE (37.6)", 37.6), "",
         "Alarm: Temperature out of range", "Temperature 37.6 \u00B0C\nINC-6, since " + when},
        // No values at all: the monitor's text without its markup.
        {Event(R, K::Temperature, 0, "{Warning} Temperature is OUT OF VALID RANGE (37.6)"), "",
         "Alarm: Temperature out of range", "Temperature is OUT OF VALID RANGE (37.6)\nINC-6, since " + when},
        {Event(R, K::AgitatorOffline, 1, "{Warning} Agitator TL is OFFLINE"), "Bay 4",
         "[Bay 4] Alarm: Agitator TL offline",
         "Agitator TL is OFFLINE\nINC-6, since " + when},
        {Event(C, K::AgitatorDoor, 1, "{Information} Agitator TL door is CLOSED"), "",
         "Alarm cleared: Agitator TL door open", "Agitator TL door is CLOSED\nINC-6, " + when},
        // The alarms' own text only repeats the name: left out.
        {OwnText(Event(R, K::NoAnswer, 0, "")), "Bay 4",
         "[Bay 4] Alarm: No answer from the incubator", "INC-6, since " + when},
        {OwnText(Event(C, K::ConnectionLost, 0, "")), "",
         "Alarm cleared: Connection to the incubator lost", "INC-6, " + when},
    };
    for (const Case& c : cases) {
        // Raising and clearing have functions of their own, so the event's type picks the one to
        // test.
        const TBubbleText t = c.event.type == TAlarmEvent::Raise ? RaiseBubbleText(c.event, c.label)
                                                                 : ClearBubbleText(c.event, c.label);
        EXPECT_EQ(t.summary, c.summary) << c.event.message;
        EXPECT_EQ(t.body, c.body) << c.event.message;
        // Looks for a brace separately, so markup left in a text is reported as such.
        EXPECT_EQ(t.summary.find('{'), std::string::npos);
        EXPECT_EQ(t.body.find('{'), std::string::npos);
    }

    // Markup is only a "{Word} " at the start.
    EXPECT_EQ(WithoutMarkup("{Warning} A"), "A");
    // The blank after the brace is not required: markup alone leaves an empty text.
    EXPECT_EQ(WithoutMarkup("{Warning}"), "");
    // A blank inside the braces, or nothing between them as below, means it is not markup and the
    // text stays whole.
    EXPECT_EQ(WithoutMarkup("{x y} A"), "{x y} A");
    EXPECT_EQ(WithoutMarkup("A {Warning} B"), "A {Warning} B");
    EXPECT_EQ(WithoutMarkup("{} A"), "{} A");

    // A reminder repeats the raise's detail.
    TActiveAlarm active{{TAlarmKind::Temperature, 0}, At, false};
    // An active alarm carries no temperature or band, so the detail line and the device have to be
    // passed in by a caller that kept them from the raise.
    const TBubbleText reminder =
        ReminderBubbleText(active, "Temperature 37.6 \u00B0C outside 37.0 \u00B1 0.5 \u00B0C", "INC-6", "Bay 4");
    EXPECT_EQ(reminder.summary, "[Bay 4] Alarm still active: Temperature out of range");
    EXPECT_EQ(reminder.body, "Temperature 37.6 \u00B0C outside 37.0 \u00B1 0.5 \u00B0C\nINC-6, since " + when +
                                 ", not acknowledged");

    EXPECT_EQ(TrayToolTip({}, ""), "Tepora/Win: no alarm");
    EXPECT_EQ(TrayToolTip({}, "Bay 4"), "Tepora/Win [Bay 4]: no alarm");
    // The last field marks the alarm as acknowledged, which the tray shows behind its name. It
    // stays in the list because it is still active.
    TActiveAlarm door{{TAlarmKind::AgitatorDoor, 2}, At, true};
    // The title comes first, then one line for each alarm in the order given.
    EXPECT_EQ(TrayToolTip({active, door}, "Bay 4"),
              "Tepora/Win [Bay 4]\nTemperature out of range\n" + AlarmName(door.id) + " (acknowledged)");
}

// Runs TDesktopAlarms with a real DesktopNotifier, replacing only the bus and the clock. Members
// are destroyed in reverse order, so desktop goes before the bus state and the clock its notifier
// was built with. Keep it declared last.
struct DesktopAlarmsFixture : ::testing::Test {
    // Shared with the FakeDesktopBus inside the notifier: the tests read the recorded calls here
    // after the bus object itself has been handed over.
    FakeBusState bus;
    FakeSeconds clock;
    std::unique_ptr<TDesktopAlarms> desktop;

    void SetUp() override
    {
        // Set before the notifier is made, so the service is there from its first question on.
        bus.serviceUp = true;
        // This is a value of the whole program and not of the fixture, so TearDown has to empty it
        // again for the tests that follow.
        IncubatorLabel = "Bay 4";
        auto notifier =
            std::make_unique<DesktopNotifier>(nullptr, std::make_unique<FakeDesktopBus>(bus), clock.Clock());
        // The false leaves the tray out, so the notifications on the bus are the only route.
        desktop = std::make_unique<TDesktopAlarms>(false, std::move(notifier));
        // Answers what was asked while starting, so each test begins with a notifier that knows
        // its service.
        bus.Answer();
    }
    void TearDown() override { IncubatorLabel.clear(); }

    // Hands the queued changes over and lets the bus answer.
    void Settle()
    {
        // The order matters: handling the queued changes is what sends the calls, and only then is
        // there something for the bus to answer.
        QCoreApplication::processEvents();
        bus.Answer();
    }
    // The arguments of one Notify call that the tests look at.
    struct Shown {
        unsigned replaces;
        std::string icon, summary, body;
        int urgency, timeout;
    };
    std::vector<Shown> Notified() const
    {
        std::vector<Shown> out;
        // The positions follow the desktop notification interface: 0 program name, 1 bubble to
        // replace, 2 icon, 3 summary, 4 body, 5 actions, 6 hints, 7 timeout. The urgency is not an
        // argument but an entry in the hints.
        for (const QDBusMessage& m : bus.Calls("Notify")) {
            const QList<QVariant> a = m.arguments();
            out.push_back({a[1].toUInt(), FromQString(a[2].toString()), FromQString(a[3].toString()),
                           FromQString(a[4].toString()), a[6].toMap().value("urgency").toInt(), a[7].toInt()});
        }
        return out;
    }
    // The ids of the bubbles asked to close, in the order of the calls.
    std::vector<unsigned> Closed() const
    {
        std::vector<unsigned> out;
        for (const QDBusMessage& m : bus.Calls("CloseNotification"))
            out.push_back(m.arguments().value(0).toUInt());
        return out;
    }
};

// Follows one alarm from its raise through three reminders to its acknowledgement.
TEST_F(DesktopAlarmsFixture, OneBubblePerAlarmUpdatedByRemindersClosedOnAcknowledge)
{
    const TAlarmEvent raise =
        Event(TAlarmEvent::Raise, TAlarmKind::Temperature, 0, "{Warning} Temperature is OUT OF VALID RANGE (37.6)",
              37.6, 37.0, 0.5);
    desktop->AlarmChanged(raise);
    Settle();
    const TActiveAlarm active{raise.id, At, false};
    for (int i = 0; i < 3; ++i) { // three reminders
        desktop->AlarmReminder(active);
        // Settling after each step lets the id of the first bubble arrive before the next reminder
        // needs it.
        Settle();
    }
    auto shown = Notified();
    // One raise and three reminders. It has to stop the test on a mismatch, since the entries are
    // indexed below.
    ASSERT_EQ(shown.size(), 4u);
    // Zero replaces nothing, so a new bubble opens.
    EXPECT_EQ(shown[0].replaces, 0u);
    EXPECT_EQ(shown[0].icon, "dialog-warning");
    // Urgency 2 is critical and a timeout of 0 means that the bubble doesn't expire: an alarm
    // stays until it is closed.
    EXPECT_EQ(shown[0].urgency, 2);
    EXPECT_EQ(shown[0].timeout, 0);
    EXPECT_EQ(shown[0].summary, "[Bay 4] Alarm: Temperature out of range");
    for (int i = 1; i < 4; ++i) {
        // The fake bus numbers its bubbles from 41, so this is the id of the raise. All reminders
        // keep to it and never build on one another.
        EXPECT_EQ(shown[i].replaces, 41u) << "a reminder is a new bubble";
        EXPECT_EQ(shown[i].summary, "[Bay 4] Alarm still active: Temperature out of range");
        // A find that must succeed at position 0 is a test for the start of the text. The reminder
        // was given only the active alarm, so the detail line must have been kept from the raise.
        EXPECT_EQ(shown[i].body.rfind("Temperature 37.6 \u00B0C outside 37.0 \u00B1 0.5 \u00B0C\n", 0), 0u);
    }

    desktop->AlarmsAcknowledged();
    Settle();
    EXPECT_EQ(Closed(), (std::vector<unsigned>{41}));
    // Closing must forget the id, or the same bubble would be closed twice.
    desktop->AlarmsAcknowledged(); // nothing left to close
    Settle();
    EXPECT_EQ(Closed().size(), 1u);
}

// Raises and clears the same alarm twice, so that the second raise meets the bubble of the first
// clearing.
TEST_F(DesktopAlarmsFixture, ClearingClosesTheAlarmsBubbleAndShowsOneOfItsOwn)
{
    const TAlarmEvent raise =
        Event(TAlarmEvent::Raise, TAlarmKind::AgitatorOffline, 1, "{Warning} Agitator TL is OFFLINE");
    const TAlarmEvent clear =
        Event(TAlarmEvent::Clear, TAlarmKind::AgitatorOffline, 1, "{Information} Agitator TL is ONLINE");
    // Two flips: each alarm has at most one bubble, and so has its clearing.
    for (int i = 0; i < 2; ++i) {
        desktop->AlarmChanged(raise);
        Settle();
        desktop->AlarmChanged(clear);
        Settle();
    }
    const auto shown = Notified();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].summary, "[Bay 4] Alarm: Agitator TL offline");
    EXPECT_EQ(shown[1].summary, "[Bay 4] Alarm cleared: Agitator TL offline");
    EXPECT_EQ(shown[1].icon, "dialog-information");
    // Urgency 1 is normal and a timeout of -1 leaves the duration to the notification service,
    // unlike the alarm itself, which stays.
    EXPECT_EQ(shown[1].urgency, 1);
    EXPECT_EQ(shown[1].timeout, -1);
    // The clearing doesn't take over the alarm's bubble, although it belongs to the same alarm.
    EXPECT_EQ(shown[1].replaces, 0u);
    EXPECT_EQ(shown[1].body.rfind("Agitator TL is ONLINE\n", 0), 0u);
    // 41 the alarm, 42 its clearing, 43 the alarm again, 44 the second clearing: each
    // closed when the other comes.
    EXPECT_EQ(Closed(), (std::vector<unsigned>{41, 42, 43}));
}

// A test alarm's notification route: a bubble of its own that goes by itself, or not
// available while the service is missing (and no bubble shown later for it).
TEST(DesktopAlarmsTest, TestAlarmBubbleAndItsReport)
{
    // Records the claims and reports as text, so a case can compare result and reason in one
    // string.
    class Reports final : public ITestAlarmReports {
    public:
        void Claim(const std::string& route, int) override { claimed.push_back(route); }
        void Report(const std::string& route, TRouteReport::TResult result, const std::string& why) override
        {
            // Indexed by the value of TResult, so the names must stand in the order of its
            // enumerators.
            static const char* names[] = {"delivered", "not available", "failed"};
            reports.push_back(route + ": " + names[static_cast<int>(result)] + " (" + why + ")");
        }
        std::vector<std::string> claimed, reports;
    };
    struct Case {
        bool serviceUp;
        std::string report;
        size_t bubbles;
    };
    const Case cases[] = {
        {true, "notification: delivered (handed to the notification service)", 1},
        {false, "notification: not available (no notification service on the session bus)", 0},
    };
    IncubatorLabel = "Bay 4";
    for (const Case& c : cases) {
        FakeBusState bus;
        FakeSeconds clock;
        bus.serviceUp = c.serviceUp;
        // Made anew for each case, so neither ids nor a missing service carry over.
        TDesktopAlarms desktop(false, std::make_unique<DesktopNotifier>(nullptr, std::make_unique<FakeDesktopBus>(bus),
                                                                         clock.Clock()));
        bus.Answer();
        TAlarmEvent test = Event(TAlarmEvent::Test, TAlarmKind::Temperature, 0, "{Alarm} Test alarm sent by anna");
        // Shared, because the report comes only after AlarmTest has returned.
        auto reports = std::make_shared<Reports>();
        desktop.AlarmTest(test, reports);
        // Checked before any event is processed: a route is claimed during the call itself, and
        // its result follows later.
        EXPECT_EQ(reports->claimed, std::vector<std::string>{"notification"}); // no tray without windows
        QCoreApplication::processEvents();
        bus.Answer();
        // Comparing the whole list also catches a second report for the same route.
        EXPECT_EQ(reports->reports, std::vector<std::string>{c.report});
        const auto calls = bus.Calls("Notify");
        // With the service missing there must be no call at all, even after the bus has answered.
        // The stop also protects the access to the first call below.
        ASSERT_EQ(calls.size(), c.bubbles);
        if (c.bubbles == 1) {
            const QList<QVariant> a = calls[0].arguments();
            EXPECT_EQ(FromQString(a[3].toString()), "[Bay 4] Test alarm");
            EXPECT_EQ(FromQString(a[4].toString()),
                      "Test alarm sent by anna: no action needed\nINC-6, " + DateTimeText(At));
            // Normal urgency and 15000 milliseconds: a test must not look like a real alarm or
            // stay on the screen, so the bubble goes after 15 seconds.
            EXPECT_EQ(a[6].toMap().value("urgency").toInt(), 1);
            EXPECT_EQ(a[7].toInt(), 15000);
        }
    }
    IncubatorLabel.clear();
}

} // namespace
} // namespace tepora::testing

// The tests need a main of their own, because events are processed only with an application object
// in place.
int main(int argc, char** argv)
{
    // Lets the tests run without a display but respects a platform chosen from outside. It has to
    // come before the QApplication, which reads the variable when it is made.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Lives until all tests have run, since the fixture and the test alarm both depend on its
    // event processing.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
