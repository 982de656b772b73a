// Notifications and the sleep inhibitor where the desktop has no such service: nothing
// is shown, nothing waits, and one debug line says so for each.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qt/DesktopBus.h"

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
    notifier.Notify(QStringLiteral("Alarm: Agitator TL offline"), QStringLiteral("INC-6"), true);
    notifier.Notify(QStringLiteral("Alarm cleared: Agitator TL offline"), QStringLiteral("INC-6"), false);
    EXPECT_TRUE(notifier.GaveUp());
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
        inhibitor.Hold(true); // given up: no second try, no second line
        QCoreApplication::processEvents();
        EXPECT_EQ(lines.size(), 1u);
    }
}

} // namespace
} // namespace tepora::testing
