// The read-only outputs of the running program, headless against the simulated
// incubator: the Prometheus exporter scraped over HTTP (and checked by promtool), the
// MQTT feed through Debian's broker, and a fleet of instances scraped by a real
// Prometheus server. Each server is started by the test on a loopback port and ended
// with it; a test skips where its server is not installed.
#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

#include "tests/app/Process.h"
#include "tests/exporters/TestServers.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

// The program's path on PATH; empty when it is not installed.
std::string Which(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string file = dirs.substr(at, end - at) + "/" + program;
        if (access(file.c_str(), X_OK) == 0)
            return file;
        at = end + 1;
    }
    return std::string();
}

bool Installed(const char* program)
{
    return !Which(program).empty();
}

// The body of GET path from a loopback port ("" when nothing answers).
std::string HttpGet(int port, const std::string& path)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            pollfd p{fd, POLLIN, 0};
            char buf[8192];
            while (poll(&p, 1, 10000) > 0) {
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                got.append(buf, static_cast<size_t>(n));
            }
        }
    }
    close(fd);
    const size_t body = got.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : got.substr(body + 4);
}

bool HasLine(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

bool Has(const std::string& file, const std::string& text)
{
    return ReadFileBytes(file).find(text) != std::string::npos;
}

void NoDisplay()
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
}

// One incubator: a simulator and the program headless in a folder of its own.
struct Instance {
    std::string files, msg;
    std::unique_ptr<Process> sim, program;

    Instance(const TempDir& dir, const std::string& name, const std::string& scenario, const std::string& settings)
    {
        const std::string home = dir.File(name);
        std::filesystem::create_directories(home + "/files");
        files = home + "/files";
        msg = files + "/tepora.Msg";
        const std::string link = home + "/ttyINC";
        WriteFileBytes(home + "/scenario", scenario);
        sim = std::make_unique<Process>(BinDir() + "/tepora-sim",
                                        std::vector<std::string>{"--link", link, "--steady", "--scenario",
                                                                 home + "/scenario"},
                                        home + "/sim.out");
        WaitUntil([&] { return !ReadFileBytes(home + "/sim.out").empty(); }, 30);
        WriteFileBytes(files + "/tepora.Ini", "[Ports]\r\nCOM1=" + link +
                                                  "\r\n[RS232]\r\nNoAnswerTimeout=2\r\n" + settings);
        NoDisplay();
        program = std::make_unique<Process>(BinDir() + "/tepora", std::vector<std::string>{"--headless", "--dir", files},
                                            home + "/stdout");
    }
    // SIGTERM and the stop line.
    void Stop()
    {
        program->Signal(SIGTERM);
        const int status = program->Wait(30);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
};

TEST(ExportersProcessTest, MetricsFollowTheSimulatorAndPromtoolFindsNothing)
{
    TempDir dir;
    const int port = FreePort();
    Instance inc(dir, "inc3", "at 0 temperature 33.3\n",
                 "[Common]\r\nLabel=Incubator 3\r\n[Metrics]\r\nListen=127.0.0.1:" + std::to_string(port) + "\r\n");
    std::string text;
    ASSERT_TRUE(WaitUntil(
        [&] {
            text = HttpGet(port, "/metrics");
            return HasLine(text, "tepora_incubator_up 1") && HasLine(text, "tepora_temperature_celsius 33.3");
        },
        90))
        << text << ReadFileBytes(inc.msg);
    EXPECT_TRUE(HasLine(text, "tepora_build_info{version=\"V1.4.0\",device=\"INC-6\",device_version=\"V2.10\","
                              "label=\"Incubator 3\"} 1"))
        << text;
    // The simulator starts with agitators 1 to 4 online.
    EXPECT_TRUE(HasLine(text, "tepora_agitator_online{position=\"MR\"} 1")) << text;
    EXPECT_TRUE(HasLine(text, "tepora_agitator_online{position=\"BL\"} 0")) << text;
    if (Installed("promtool")) {
        WriteFileBytes(dir.File("scrape.txt"), text);
        const std::string out = dir.File("promtool.out");
        const int rc = std::system(("promtool check metrics < '" + dir.File("scrape.txt") + "' > '" + out + "' 2>&1").c_str());
        EXPECT_EQ(rc, 0) << ReadFileBytes(out);
        EXPECT_EQ(ReadFileBytes(out), "");
    }

    // A stopped simulator answers nothing: the values go, up says why, and come back.
    inc.sim->Signal(SIGSTOP);
    ASSERT_TRUE(WaitUntil([&] { return HasLine(text = HttpGet(port, "/metrics"), "tepora_incubator_up 0"); }, 60))
        << text;
    EXPECT_EQ(text.find("tepora_temperature_celsius"), std::string::npos) << text;
    EXPECT_EQ(text.find("tepora_agitator_online"), std::string::npos) << text;
    inc.sim->Signal(SIGCONT);
    EXPECT_TRUE(WaitUntil([&] { return HasLine(text = HttpGet(port, "/metrics"), "tepora_incubator_up 1"); }, 60))
        << text;
    EXPECT_TRUE(HasLine(text, "tepora_temperature_celsius 33.3")) << text;
    inc.Stop();
    if (!Installed("promtool"))
        GTEST_SKIP() << "promtool (Debian package prometheus) is not installed: the scrape was not checked";
}

TEST(ExportersProcessTest, APortInUseIsOneLineAndTheProgramRunsOn)
{
    TempDir dir;
    const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string listen = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    Instance inc(dir, "inc", "", "[Metrics]\r\nListen=" + listen + "\r\n[Logging]\r\nAutoStart=1\r\nSampleRate=1\r\n");
    const std::string line = "{Warning} Metrics exporter not started: " + listen + ": ";
    ASSERT_TRUE(WaitUntil([&] { return Has(inc.msg, line); }, 90)) << ReadFileBytes(inc.msg);
    // Polling and data logging go on.
    ASSERT_TRUE(WaitUntil([&] { return Has(inc.msg, "Starting data logging"); }, 30)) << ReadFileBytes(inc.msg);
    EXPECT_TRUE(inc.program->Running());
    inc.Stop();
    int count = 0;
    for (const std::string& l : Lines(ReadFileBytes(inc.msg)))
        count += l.find("Metrics exporter") != std::string::npos;
    EXPECT_EQ(count, 1) << ReadFileBytes(inc.msg);
    close(taken);
}

TEST(ExportersProcessTest, MqttRetainedStateAndOneAlarmEvent)
{
    if (!HaveBroker())
        GTEST_SKIP() << "mosquitto (Debian package mosquitto) is not installed";
    TempDir dir;
    const int port = FreePort();
    Broker broker(dir, port);
    ASSERT_TRUE(broker.Start());
    Instance inc(dir, "inc3", "at 0 temperature 33.3\nat 8 offline 2\n",
                 "[Common]\r\nLabel=Incubator 3\r\n[MQTT]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\n");
    const std::string base = "tepora/incubator-3";
    {
        Subscriber early(port, base + "/#");
        ASSERT_TRUE(early.WaitFor(base + "/state", "\"temperature\":33.3", 90)) << ReadFileBytes(inc.msg);
    }
    // A subscriber that comes later gets the retained state at once.
    Subscriber sub(port, "#");
    ASSERT_TRUE(sub.WaitFor(base + "/state", "\"link\":\"connected\""));
    bool retained = false;
    for (const auto& m : sub.Got())
        retained = retained || (m.topic == base + "/state" && m.retained);
    EXPECT_TRUE(retained);
    EXPECT_TRUE(sub.WaitFor(base + "/status", "online"));
    ASSERT_TRUE(sub.WaitFor(base + "/event", "\"alarm\":\"agitator_offline_TR\"", 90)) << ReadFileBytes(inc.msg);
    inc.Stop();
    // The clean stop says offline; by then every event has gone out.
    ASSERT_TRUE(sub.WaitFor(base + "/status", "offline"));
    EXPECT_EQ(sub.Count(base + "/event", "\"event\":\"raised\",\"alarm\":\"agitator_offline_TR\""), 1);
}

// The program killed: the broker publishes its last will (at once when it sees the
// connection closed, at the latest 1.5 x KeepAlive after the last packet).
TEST(ExportersProcessTest, MqttLastWillAfterSigkill)
{
    if (!HaveBroker())
        GTEST_SKIP() << "mosquitto (Debian package mosquitto) is not installed";
    TempDir dir;
    const int port = FreePort();
    Broker broker(dir, port);
    ASSERT_TRUE(broker.Start());
    Subscriber sub(port, "tepora/#");
    Instance inc(dir, "inc", "",
                 "[MQTT]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\nTopic=tepora/killed\r\nKeepAlive=5\r\n");
    ASSERT_TRUE(sub.WaitFor("tepora/killed/status", "online", 90)) << ReadFileBytes(inc.msg);
    inc.program->Signal(SIGKILL);
    inc.program->Wait(30);
    EXPECT_TRUE(sub.WaitFor("tepora/killed/status", "offline", 60));
}

// Ten instances, each with its simulator and folder, scraped by Prometheus with a
// file-based discovery; one simulator is stopped and only its instance goes down.
TEST(ExportersProcessTest, FleetOfTenScrapedByPrometheus)
{
    if (!Installed("prometheus"))
        GTEST_SKIP() << "prometheus (Debian package prometheus) is not installed";
    TempDir dir;
    constexpr int Count = 10;
    std::vector<int> ports;
    std::vector<std::unique_ptr<Instance>> fleet;
    std::string targets;
    for (int i = 0; i < Count; ++i) {
        ports.push_back(FreePort());
        fleet.push_back(std::make_unique<Instance>(
            dir, "inc" + std::to_string(i), "",
            "[Common]\r\nLabel=incubator" + std::to_string(i) + "\r\n[Metrics]\r\nListen=127.0.0.1:" +
                std::to_string(ports.back()) + "\r\n"));
        targets += std::string(i ? "," : "") + "\"127.0.0.1:" + std::to_string(ports.back()) + "\"";
    }
    WriteFileBytes(dir.File("targets.json"), "[{\"targets\":[" + targets + "],\"labels\":{\"site\":\"test\"}}]\n");
    WriteFileBytes(dir.File("prometheus.yml"), "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                               "scrape_configs:\n  - job_name: tepora\n    file_sd_configs:\n"
                                               "      - files: ['" + dir.File("targets.json") +
                                                   "']\n        refresh_interval: 1s\n");
    const int web = FreePort();
    Process prometheus(Which("prometheus"),
                       {"--config.file=" + dir.File("prometheus.yml"), "--storage.tsdb.path=" + dir.File("tsdb"),
                        "--web.listen-address=127.0.0.1:" + std::to_string(web)},
                       dir.File("prometheus.out"));
    auto query = [&](const std::string& q) { return HttpGet(web, "/api/v1/query?query=" + q); };
    auto count = [](const std::string& json, const std::string& value) {
        int n = 0;
        for (size_t at = json.find(",\"" + value + "\"]"); at != std::string::npos;
             at = json.find(",\"" + value + "\"]", at + 1))
            ++n;
        return n;
    };
    std::string got;
    ASSERT_TRUE(WaitUntil([&] { return count(got = query("tepora_incubator_up"), "1") == Count; }, 120))
        << got << ReadFileBytes(dir.File("prometheus.out"));
    ASSERT_TRUE(WaitUntil([&] { return count(got = query("up"), "1") == Count; }, 60)) << got;

    fleet[3]->sim->Signal(SIGSTOP);
    const std::string one = "tepora_incubator_up%7Binstance%3D%22127.0.0.1%3A" + std::to_string(ports[3]) + "%22%7D";
    ASSERT_TRUE(WaitUntil([&] { return count(got = query(one), "0") == 1; }, 120)) << got;
    EXPECT_TRUE(WaitUntil([&] { return count(got = query("tepora_incubator_up"), "1") == Count - 1; }, 30)) << got;
    EXPECT_EQ(count(got, "0"), 1) << got;
    // The exporter itself still answers: Prometheus sees all ten targets up.
    EXPECT_EQ(count(got = query("up"), "1"), Count) << got;
    fleet[3]->sim->Signal(SIGCONT);
    for (auto& inc : fleet)
        inc->Stop();
}

} // namespace
} // namespace tepora::testing
