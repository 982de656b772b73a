// Notifications and the sleep inhibitor: where the desktop has no such service nothing
// is shown, nothing waits and one debug line says so; a missing service is looked for
// again every 30 s, and each key has one bubble, replaced in place and closed.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qt/DesktopBus.h"
#include "tests/gui/FakeDesktopBus.h"

namespace tepora::testing {
namespace {

TEST(DesktopBusTest, MissingServicesCostOneDebugLineEach)
{
    // A session bus address that leads nowhere; the system bus of this machine may or
    // may not exist, and its login manager may refuse: either way one line.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tepora-test-bus", 1);
    std::vector<std::string> lines;
    auto note = [&](const std::string& line) { lines.push_back(line); };

    DesktopNotifier notifier(note);
    TBubble bubble;
    bubble.summary = QStringLiteral("Alarm: Agitator TL offline");
    notifier.Show("a", bubble);
    bubble.summary = QStringLiteral("Alarm cleared: Agitator TL offline");
    notifier.Show("b", bubble);
    EXPECT_FALSE(notifier.Available());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("{App} Desktop notifications not available: ", 0), 0u) << lines[0];

    lines.clear();
    SleepInhibitor inhibitor(note, QStringLiteral("test"));
    inhibitor.Hold(true);
    // A reply (or its failure) comes through the event loop; the safety net is long.
    QElapsedTimer t;
    t.start();
    while (lines.empty() && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(lines.size(), 1u);
    if (inhibitor.Holding()) {
        EXPECT_EQ(lines[0], "{App} Sleep inhibitor held: test");
        inhibitor.Hold(false);
        EXPECT_FALSE(inhibitor.Holding());
    } else {
        EXPECT_EQ(lines[0].rfind("{App} Sleep inhibitor not available: ", 0), 0u) << lines[0];
        inhibitor.Hold(false);
        inhibitor.Hold(true); // within the pause: no second try, no second line
        QCoreApplication::processEvents();
        EXPECT_EQ(lines.size(), 1u);
    }
}

struct NotifierFixture : ::testing::Test {
    FakeBusState bus;
    FakeSeconds clock;
    std::vector<std::string> lines;
    std::unique_ptr<DesktopNotifier> notifier;

    void Make()
    {
        notifier = std::make_unique<DesktopNotifier>([this](const std::string& l) { lines.push_back(l); },
                                                     std::make_unique<FakeDesktopBus>(bus), clock.Clock());
    }
    static TBubble B(const char* summary)
    {
        TBubble b;
        b.summary = QString::fromUtf8(summary);
        return b;
    }
    static unsigned ReplacesId(const QDBusMessage& notify) { return notify.arguments().value(1).toUInt(); }
    static QString Summary(const QDBusMessage& notify) { return notify.arguments().value(3).toString(); }
};

TEST_F(NotifierFixture, MissingServiceIsLookedForAgainEvery30sAndItsBubblesFollow)
{
    Make();
    bus.Answer(); // the look at the start fails
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "{App} Desktop notifications not available: The name is not activatable");
    EXPECT_FALSE(notifier->Available());

    notifier->Show("temp", B("first"));
    clock.now += 10;
    notifier->Show("temp", B("second"));
    notifier->Retry();
    clock.now += 19;
    notifier->Retry();
    EXPECT_EQ(bus.Calls("GetServerInformation").size(), 1u) << "looked again before 30 s";
    EXPECT_TRUE(bus.Calls("Notify").empty());

    clock.now += 1; // 30 s since the failed look
    notifier->Retry();
    notifier->Retry(); // a look on its way: no second one
    EXPECT_EQ(bus.Calls("GetServerInformation").size(), 2u);
    bus.Answer(); // still missing: no further line
    EXPECT_EQ(lines.size(), 1u);

    bus.serviceUp = true;
    clock.now += 15;
    notifier->Retry();
    EXPECT_EQ(bus.Calls("GetServerInformation").size(), 2u);
    clock.now += 15;
    notifier->Retry();
    bus.Answer();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "{App} Desktop notifications found: fake-notifier test 1.0");
    EXPECT_TRUE(notifier->Available());
    // Only the newest bubble of the key, once.
    const auto notes = bus.Calls("Notify");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(Summary(notes[0]), "second");
    EXPECT_EQ(ReplacesId(notes[0]), 0u);
}

TEST_F(NotifierFixture, FailedCallDoesNotSwitchNotificationsOff)
{
    bus.serviceUp = true;
    Make();
    bus.Answer();
    ASSERT_EQ(lines.size(), 1u);

    bus.serviceUp = false; // the service went away
    notifier->Show("temp", B("raised"));
    bus.Answer();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("{App} Desktop notifications not available: ", 0), 0u);
    notifier->Show("door", B("door")); // waits, no call
    EXPECT_EQ(bus.Calls("Notify").size(), 1u);

    bus.serviceUp = true;
    clock.now += 30;
    notifier->Retry();
    bus.Answer();
    EXPECT_EQ(lines.size(), 3u);
    const auto notes = bus.Calls("Notify");
    ASSERT_EQ(notes.size(), 3u);
    std::vector<QString> shown{Summary(notes[1]), Summary(notes[2])};
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<QString>{"door", "raised"}));
}

TEST_F(NotifierFixture, UnreachableBusIsConnectedAgainAfter30s)
{
    bus.reachable = false;
    Make();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "{App} Desktop notifications not available: no bus here");
    notifier->Show("temp", B("raised"));
    EXPECT_EQ(bus.connects, 1);
    bus.reachable = true;
    bus.serviceUp = true;
    clock.now += 30;
    notifier->Retry();
    EXPECT_EQ(bus.connects, 2);
    bus.Answer();
    EXPECT_EQ(bus.Calls("Notify").size(), 1u);
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(NotifierFixture, OneBubblePerKeyReplacedInPlaceAndClosed)
{
    bus.serviceUp = true;
    Make();
    bus.Answer();

    notifier->Show("temp", B("raised"));
    notifier->Show("temp", B("reminder 1")); // the first is on its way: waits for its number
    notifier->Show("temp", B("reminder 2"));
    notifier->Show("door", B("door"));
    bus.Answer();
    auto notes = bus.Calls("Notify");
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(Summary(notes[0]), "raised");
    EXPECT_EQ(ReplacesId(notes[0]), 0u);
    EXPECT_EQ(Summary(notes[1]), "door");
    EXPECT_EQ(Summary(notes[2]), "reminder 2");
    EXPECT_EQ(ReplacesId(notes[2]), 41u);

    notifier->Close("temp");
    bus.Answer();
    auto closes = bus.Calls("CloseNotification");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].arguments().value(0).toUInt(), 41u);
    EXPECT_EQ(notifier->Keys(), (std::vector<std::string>{"door"}));

    // A close while the bubble's Notify is on its way closes it once its number is known.
    notifier->Show("temp", B("raised again"));
    notifier->Close("temp");
    bus.Answer();
    notes = bus.Calls("Notify");
    closes = bus.Calls("CloseNotification");
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(ReplacesId(notes[3]), 0u);
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[1].arguments().value(0).toUInt(), 43u);
    EXPECT_EQ(notifier->Keys(), (std::vector<std::string>{"door"}));
    notifier->Close("nothing"); // no bubble: no call
    EXPECT_EQ(bus.Calls("CloseNotification").size(), 2u);
}

TEST(SleepInhibitorTest, MissingLoginManagerIsAskedAgainEvery30s)
{
    FakeBusState bus;
    FakeSeconds clock;
    std::vector<std::string> lines;
    SleepInhibitor inhibitor([&](const std::string& l) { lines.push_back(l); }, QStringLiteral("logging"),
                             std::make_unique<FakeDesktopBus>(bus), clock.Clock());
    inhibitor.Hold(true);
    bus.Answer();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "{App} Sleep inhibitor not available: The name is not activatable");
    for (int s = 1; s < 30; ++s) { // the once-a-second check
        clock.now += 1;
        inhibitor.Hold(true);
    }
    EXPECT_EQ(bus.Calls("Inhibit").size(), 1u);

    bus.serviceUp = true;
    clock.now += 1;
    inhibitor.Hold(true);
    bus.Answer();
    EXPECT_EQ(bus.Calls("Inhibit").size(), 2u);
    EXPECT_TRUE(inhibitor.Holding());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "{App} Sleep inhibitor held: logging");
    inhibitor.Hold(false);
    EXPECT_FALSE(inhibitor.Holding());
    EXPECT_EQ(lines.back(), "{App} Sleep inhibitor released");
}

} // namespace
} // namespace tepora::testing
