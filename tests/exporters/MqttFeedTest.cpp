// The MQTT feed: its topic, its state document and pacing as tables, and against a real
// broker (Debian's mosquitto, started on a loopback port by the test): the retained state
// and status, an event once, the last will after the program is killed, and a broker
// that comes late.
#include <gtest/gtest.h>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "exporters/MqttFeed.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

TEST(MqttFeedTest, TopicBaseFromLabelTagOrHost)
{
    struct Row {
        const char *label, *tag, *host, *topic;
    } rows[] = {
        {"Incubator 3, room 2.14", "INC-6", "labpc", "tepora/incubator-3--room-2.14"},
        {"", "INC-6", "labpc", "tepora/inc-6"},
        {"", "", "LabPC.local", "tepora/labpc.local"},
        {"Brut/37°C #1+", "", "", "tepora/brut-37--c--1-"},
        {"", "", "", "tepora/incubator"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MqttTopicBase(r.label, r.tag, r.host), r.topic) << r.label;
}

TMetricsSnapshot Snapshot(bool up)
{
    TMetricsSnapshot s;
    s.version = "V1.4.0";
    s.device = "INC-6";
    s.up = up;
    s.lastAnswerUtc = 1798185600;
    s.temperature = 37.5;
    s.setPoint = 37;
    s.band = 0.5;
    s.doorOpen = false;
    s.agitators[2] = {true, false, 250.0, 250.0}; // ML
    s.alarms = {{"temperature", false}};
    return s;
}

TEST(MqttFeedTest, StateDocumentLeavesValuesOutWhileSilent)
{
    const std::string up = MqttStateJson(Snapshot(true), 1798185601, "connected");
    for (const char* part : {"\"link\":\"connected\"", "\"temperature\":37.5", "\"set_point\":37", "\"band\":0.5",
                             "\"door_open\":false", "{\"position\":\"ML\",\"online\":true,\"door_open\":false,\"speed\":250,\"set_point\":250}",
                             "\"alarms\":[{\"id\":\"temperature\",\"acknowledged\":false}]"})
        EXPECT_NE(up.find(part), std::string::npos) << part << " in " << up;
    const std::string down = MqttStateJson(Snapshot(false), 1798185601, "no answer");
    EXPECT_NE(down.find("\"link\":\"no answer\""), std::string::npos);
    for (const char* gone : {"temperature\":", "set_point", "agitators", "door_open"})
        EXPECT_EQ(down.find(gone), std::string::npos) << gone << " in " << down;
    EXPECT_NE(down.find("\"alarms\":[{"), std::string::npos);
}

TEST(MqttFeedTest, StateIsPacedOncePerSecondOnChangeElseEveryMinute)
{
    TMqttStatePacer p;
    struct Step {
        double t;
        const char* doc;
        bool due;
    } steps[] = {{0, "a", true}, {0.5, "b", false}, {1.0, "b", true}, {1.2, "b", false},
                 {30, "b", false}, {61.0, "b", true}, {61.5, "c", false}, {62.0, "c", true}};
    for (const Step& s : steps) {
        EXPECT_EQ(p.Due(s.t, s.doc), s.due) << "at " << s.t;
        if (p.Due(s.t, s.doc))
            p.Published(s.t, s.doc);
    }
}

TEST(MqttFeedTest, PasswordFileMustBeTheUsersAlone)
{
    TempDir dir;
    const std::string f = dir.File("pw");
    std::ofstream(f) << "s3cret\nignored\n";
    std::string pw, why;
    ASSERT_EQ(chmod(f.c_str(), 0644), 0);
    EXPECT_FALSE(ReadPasswordFile(f, pw, why));
    EXPECT_NE(why.find("chmod 600"), std::string::npos) << why;
    ASSERT_EQ(chmod(f.c_str(), 0600), 0);
    EXPECT_TRUE(ReadPasswordFile(f, pw, why)) << why;
    EXPECT_EQ(pw, "s3cret");
    EXPECT_FALSE(ReadPasswordFile(dir.File("missing"), pw, why));
}

int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Debian's broker on a loopback port of its own, ended with the test.
class Broker {
public:
    Broker(const TempDir& dir, int port) : port_(port)
    {
        conf_ = dir.File("mosquitto.conf");
        std::ofstream(conf_) << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
    }
    ~Broker() { Stop(); }
    bool Start()
    {
        pid_ = fork();
        if (pid_ == 0) {
            execlp("mosquitto", "mosquitto", "-c", conf_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once it accepts a connection.
        for (int i = 0; i < 200; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(fd);
            if (ok)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    int port_;
    std::string conf_;
    pid_t pid_ = -1;
};

// A subscriber of the test's own, keeping every message it gets.
class Subscriber {
public:
    struct Message {
        std::string topic, payload;
        bool retained;
    };
    explicit Subscriber(int port, const std::string& filter)
    {
        mosquitto_lib_init();
        m_ = mosquitto_new(nullptr, true, this);
        filter_ = filter;
        mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, static_cast<Subscriber*>(self)->filter_.c_str(), 1);
        });
        mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard<std::mutex> lock(s->mutex_);
            s->got_.push_back({msg->topic, std::string(static_cast<const char*>(msg->payload),
                                                       static_cast<size_t>(msg->payloadlen)),
                               msg->retain});
        });
        mosquitto_connect(m_, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_);
    }
    ~Subscriber()
    {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, true);
        mosquitto_destroy(m_);
    }
    std::vector<Message> Got()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return got_;
    }
    // Waits up to seconds of real time for a message on topic whose payload holds text.
    bool WaitFor(const std::string& topic, const std::string& text, double seconds = 30)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (Count(topic, text) > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int Count(const std::string& topic, const std::string& text)
    {
        int n = 0;
        for (const Message& m : Got())
            n += m.topic == topic && m.payload.find(text) != std::string::npos;
        return n;
    }

private:
    mosquitto* m_;
    std::string filter_;
    std::mutex mutex_;
    std::vector<Message> got_;
};

bool HaveBroker()
{
    return std::system("command -v mosquitto > /dev/null 2>&1") == 0;
}

TEST(MqttBrokerTest, RetainedStateStatusAndOneEvent)
{
    if (!HaveBroker())
        GTEST_SKIP() << "mosquitto (Debian package mosquitto) is not installed";
    TempDir dir;
    const int port = FreePort();
    Broker broker(dir, port);
    ASSERT_TRUE(broker.Start());
    TMqttFeed feed;
    TMqttSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    std::vector<std::string> notes;
    std::string why;
    ASSERT_TRUE(feed.Start(s, "tepora/inc-6", [&](const std::string& l) { notes.push_back(l); }, why)) << why;
    feed.Update(Snapshot(true), "connected");
    {
        // A subscriber that comes later gets the retained status and state.
        Subscriber early(port, "tepora/inc-6/#");
        ASSERT_TRUE(early.WaitFor("tepora/inc-6/state", "\"temperature\":37.5"));
    }
    Subscriber late(port, "#");
    ASSERT_TRUE(late.WaitFor("tepora/inc-6/status", "online"));
    ASSERT_TRUE(late.WaitFor("tepora/inc-6/state", "\"temperature\":37.5"));
    ASSERT_TRUE(late.WaitFor("homeassistant/sensor/tepora_inc-6/temperature/config", "\"unique_id\""));
    feed.Event("{\"kind\":\"delivered\",\"alarm\":\"temperature\"}");
    ASSERT_TRUE(late.WaitFor("tepora/inc-6/event", "delivered"));
    feed.Update(Snapshot(false), "no answer");
    ASSERT_TRUE(late.WaitFor("tepora/inc-6/state", "\"link\":\"no answer\""));
    feed.Stop();
    ASSERT_TRUE(late.WaitFor("tepora/inc-6/status", "offline"));
    EXPECT_EQ(late.Count("tepora/inc-6/event", "delivered"), 1);
    EXPECT_TRUE(notes.empty()) << notes.front();
}

TEST(MqttBrokerTest, LastWillAfterTheProgramIsKilled)
{
    if (!HaveBroker())
        GTEST_SKIP() << "mosquitto (Debian package mosquitto) is not installed";
    TempDir dir;
    const int port = FreePort();
    Broker broker(dir, port);
    ASSERT_TRUE(broker.Start());
    Subscriber sub(port, "tepora/#");
    const pid_t child = fork();
    if (child == 0) {
        TMqttFeed feed;
        TMqttSettings s;
        s.host = "127.0.0.1";
        s.port = port;
        s.keepAlive = 5;
        std::string why;
        if (!feed.Start(s, "tepora/killed", {}, why))
            _exit(2);
        feed.Update(Snapshot(true), "connected");
        for (;;)
            pause();
    }
    ASSERT_TRUE(sub.WaitFor("tepora/killed/status", "online"));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // The broker sends the will once 1.5 x the keep-alive passed without a packet.
    EXPECT_TRUE(sub.WaitFor("tepora/killed/status", "offline", 30));
}

TEST(MqttBrokerTest, ABrokerThatComesLateIsReachedWithOneOutageLine)
{
    if (!HaveBroker())
        GTEST_SKIP() << "mosquitto (Debian package mosquitto) is not installed";
    TempDir dir;
    const int port = FreePort();
    Broker broker(dir, port);
    TMqttFeed feed;
    TMqttSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    std::mutex m;
    std::vector<std::string> notes;
    std::string why;
    ASSERT_TRUE(feed.Start(s, "tepora/late", [&](const std::string& l) {
        std::lock_guard<std::mutex> lock(m);
        notes.push_back(l);
    }, why)) << why;
    feed.Update(Snapshot(true), "connected");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // a few failed tries
    ASSERT_TRUE(broker.Start());
    Subscriber sub(port, "tepora/#");
    EXPECT_TRUE(sub.WaitFor("tepora/late/state", "37.5", 90));
    feed.Stop();
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(notes.size(), 2u) << (notes.empty() ? "" : notes.front());
    EXPECT_NE(notes[0].find("{Warning} MQTT broker 127.0.0.1:" + std::to_string(port) + " is not reached"),
              std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find("is reached again"), std::string::npos) << notes[1];
}

} // namespace
} // namespace tepora::testing
