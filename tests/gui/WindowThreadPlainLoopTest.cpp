// The window thread's RunUntil on Qt's own event dispatcher: a call posted from a
// worker that makes the condition true ends the wait at once, with no other event to
// come. That dispatcher, unlike the glib one, goes on waiting after it has run the
// posted calls; the start-up's device search once sat there for 30 s, until an
// unrelated timer fired.
#include <QAbstractEventDispatcher>
#include <QTimer>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/qt/QtWorker.h"

namespace tepora::testing {
namespace {

TEST(WindowThreadPlainLoop, RunUntilEndsWhenAPostedCallMakesItTrue)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    ASSERT_EQ(std::string(dispatcher->metaObject()->className()).find("Glib"), std::string::npos)
        << dispatcher->metaObject()->className();

    QtWindowThread windowThread;
    for (int round = 0; round < 3; ++round) {
        bool done = false, timedOut = false;
        // Only a safety net: without it a failing run would wait for ever.
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [&] { timedOut = true; });
        safety.start(20000);
        std::thread worker([&] { windowThread.Post([&] { done = true; }); });
        windowThread.RunUntil([&] { return done || timedOut; });
        worker.join();
        EXPECT_TRUE(done) << round;
        EXPECT_FALSE(timedOut) << round;
    }
}

} // namespace
} // namespace tepora::testing
