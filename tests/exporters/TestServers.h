#pragma once
// Servers and clients the exporters' tests use: a free loopback port, Debian's MQTT
// broker started on one, and a subscriber that keeps what it gets.
#include <mosquitto.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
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

#include "tests/support/TempDir.h"

namespace tepora::testing {

inline int FreePort()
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
    // extraConfig: more lines for its configuration file.
    Broker(const TempDir& dir, int port, const std::string& extraConfig = "") : port_(port)
    {
        conf_ = dir.File("mosquitto.conf");
        std::ofstream(conf_) << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                             << extraConfig;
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

inline bool HaveBroker()
{
    return std::system("command -v mosquitto > /dev/null 2>&1") == 0;
}

} // namespace tepora::testing
