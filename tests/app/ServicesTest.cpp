// The service list: started in order, stopped in reverse, each once, however often and
// from wherever the program's ends call Stop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/app/Services.h"

namespace tepora {
namespace {

class ServicesTest : public ::testing::Test {
protected:
    // Adds a service that notes "start <name>" and "stop <name>"; inside its stop it
    // runs whatever the test gives it.
    void AddNoted(const std::string& name, std::function<void()> insideStop = {})
    {
        services->Add(
            name, [this, name] { seen.push_back("start " + name); },
            [this, name, insideStop] {
                seen.push_back("stop " + name);
                if (insideStop)
                    insideStop();
            });
    }
    std::unique_ptr<TServices> services = std::make_unique<TServices>();
    std::vector<std::string> seen;
};

TEST_F(ServicesTest, StartInOrderAndStopInReverseOnce)
{
    AddNoted("profiles");
    AddNoted("alarms");
    AddNoted("polling");
    services->Stop(); // nothing started yet: nothing to stop
    EXPECT_TRUE(seen.empty());

    services->Start();
    EXPECT_EQ(services->Running(), 3);
    services->Stop();
    services->Stop(); // the quit command, then the shutdown after the loop
    services->Start(); // a stopped service does not come back
    EXPECT_EQ(seen, (std::vector<std::string>{"start profiles", "start alarms", "start polling", "stop polling",
                                              "stop alarms", "stop profiles"}));
    EXPECT_EQ(services->Running(), 0);
    EXPECT_EQ(services->Names(), (std::vector<std::string>{"profiles", "alarms", "polling"}));
}

// A quit that comes back from inside a stop (a signal while a nested event loop runs)
// goes on with the services not yet stopped and stops none twice.
TEST_F(ServicesTest, AStopCalledFromInsideAStopGoesOnWithTheRest)
{
    AddNoted("first");
    AddNoted("second", [this] { services->Stop(); });
    AddNoted("third");
    services->Start();
    services->Stop();
    EXPECT_EQ(seen, (std::vector<std::string>{"start first", "start second", "start third", "stop third",
                                              "stop second", "stop first"}));
}

TEST_F(ServicesTest, TheEndOfTheListStopsWhatStillRuns)
{
    AddNoted("alarms");
    AddNoted("logging");
    services->Add("without a stop", [this] { seen.push_back("start without a stop"); }, {});
    services->Start();
    services.reset();
    EXPECT_EQ(seen, (std::vector<std::string>{"start alarms", "start logging", "start without a stop",
                                              "stop logging", "stop alarms"}));
}

} // namespace
} // namespace tepora
