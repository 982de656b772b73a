#pragma once
// The MQTT feed: the incubator's state, its alarms' events and Home Assistant discovery,
// published to a broker. Read-only: it subscribes to nothing but Home Assistant's
// status, and nothing that arrives can change the incubator or the program.
//
// Threads: the feed thread (ours: pacing, building and handing the messages to the
// library) and the library's network thread (mosquitto_loop_start: connecting,
// reconnecting with back-off, sending). The listener of the decoded values only copies
// the newest snapshot into the feed's mailbox and wakes the feed thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "exporters/MetricsText.h"

struct mosquitto;
struct mosquitto_message;

namespace tepora {

struct TMqttSettings {
    std::string host; // empty: no feed
    int port = 1883;
    bool tls = false;
    std::string caFile;
    std::string user;
    std::string passwordFile; // readable by the user alone
    std::string topic;        // empty: tepora/<label, else device tag, else host name>
    int keepAlive = 30;       // seconds
};

// "tepora/<name>" from the first non-empty of label, device tag and host name: lower
// case, every character outside a-z 0-9 . _ - made "-".
std::string MqttTopicBase(const std::string& label, const std::string& deviceTag, const std::string& hostName);

// The retained state document (JSON). The values are left out while the incubator does
// not answer; link is "connected", "no answer" or "disconnected".
std::string MqttStateJson(const TMetricsSnapshot& s, double utcNow, const std::string& link);

// A JSON string: the text in quotes, with the quote, the backslash and control characters escaped.
std::string JsonString(const std::string& s);

// When the state is published: on a change, at most once a second; without one, every
// 60 s.
class TMqttStatePacer {
public:
    bool Due(double now, const std::string& json) const
    {
        if (!published_)
            return true;
        if (json != last_)
            return now - lastTime_ >= 1.0;
        return now - lastTime_ >= 60.0;
    }
    void Published(double now, const std::string& json)
    {
        published_ = true;
        lastTime_ = now;
        last_ = json;
    }
    // Seconds until Due may change for the same document.
    double Wait(double now, bool changed) const
    {
        if (!published_)
            return 0;
        const double gap = changed ? 1.0 : 60.0;
        const double left = lastTime_ + gap - now;
        return left > 0 ? left : 0;
    }

private:
    bool published_ = false;
    double lastTime_ = 0;
    std::string last_;
};

// Home Assistant's discovery messages (topic, retained JSON config) for the base topic.
std::vector<std::pair<std::string, std::string>> HomeAssistantConfigs(const std::string& base,
                                                                      const TMetricsSnapshot& s);

// Reads the password: the file must be a regular file readable by its owner alone
// (mode 0600 or 0400); false with why otherwise. The first line, without its end.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& why);

class TMqttFeed {
public:
    TMqttFeed() = default;
    ~TMqttFeed() { Stop(); }
    TMqttFeed(const TMqttFeed&) = delete;
    TMqttFeed& operator=(const TMqttFeed&) = delete;

    // note receives the message-log lines (one per outage, one when the broker is back).
    bool Start(const TMqttSettings& settings, const std::string& topicBase, std::function<void(const std::string&)> note,
               std::string& why);
    // A clean stop: "offline" on the status topic, then disconnect.
    void Stop();

    // Where the feed thread takes the newest state when poked (before Start): it is
    // called on the feed thread outside the feed lock. Without one, Update hands the
    // state over.
    using TSource = std::function<void(TMetricsSnapshot& s, std::string& link)>;
    void SetSource(TSource source) { source_ = std::move(source); }

    // Any thread, never waits for the broker. Poke: the source has something new.
    void Poke();
    void Update(const TMetricsSnapshot& s, const std::string& link);
    void Event(const std::string& json);

    bool Connected() const;
    long StatesPublished() const;

private:
    void Run();
    void OnConnect(int rc);
    void OnDisconnect(int rc);
    void OnMessage(const mosquitto_message* m);
    void Send(const std::string& topic, const std::string& payload, int qos, bool retain);
    void Fresh(); // under the feed lock: something new to look at

    TMqttSettings settings_;
    TSource source_;
    std::string base_;
    std::function<void(const std::string&)> note_;
    mosquitto* mosq_ = nullptr;
    std::thread thread_;

    mutable std::mutex mutex_; // the feed lock: everything below
    std::condition_variable cv_;
    bool stop_ = false;
    bool haveSnapshot_ = false;
    // Something new since the last look, and when the newest came (steady clock, s).
    // A state is sent no more than once a second: news from nextLook_ on (a second
    // after the last state sent) is looked at at once, news before it at nextLook_ + 1 s
    // at the latest or with the first news after nextLook_.
    bool fresh_ = false;
    double freshAt_ = 0;
    double nextLook_ = 0;
    TMetricsSnapshot snapshot_;
    std::string link_;
    std::deque<std::string> events_;
    bool connected_ = false;
    bool everConnected_ = false;
    bool outageNoted_ = false;
    bool discoveryDue_ = false;
    bool statusDue_ = false;
    long statesPublished_ = 0;
};

} // namespace tepora
