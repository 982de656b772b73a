// The headless program as a whole against the simulated incubator: each test follows
// one path from the device, the settings file or the command line through the
// program's parts to what its user sees (the message log, the status lines, the alarm
// command, the desktop's services). The parts have tests of their own; these hold the
// wiring between them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/LocalTime.h"
#include "tests/app/Process.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

bool Has(const std::string& file, const std::string& text)
{
    return ReadFileBytes(file).find(text) != std::string::npos;
}

// The texts of a log's lines (what follows the time stamp and the user name).
std::vector<std::string> LogTexts(const std::string& file)
{
    std::vector<std::string> texts;
    for (const std::string& line : Lines(ReadFileBytes(file))) {
        const auto p = line.find("]  ");
        texts.push_back(p == std::string::npos ? line : line.substr(p + 3));
    }
    return texts;
}

long CountOf(const std::vector<std::string>& lines, const std::string& text)
{
    return std::count(lines.begin(), lines.end(), text);
}

// A bus of the test's own (a private dbus-daemon) that stands in for both the session
// bus and the system bus of the program: the desktop's notification service and the
// login manager's sleep inhibitor are answered by the test, which records every call.
// Its calls are handled while the test's thread handles its Qt events (Pump).
class PrivateBus final : public QDBusVirtualObject {
public:
    explicit PrivateBus(const std::string& addressFile)
    {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon"))
            return;
        daemon_ = std::make_unique<Process>("/usr/bin/dbus-daemon",
                                            std::vector<std::string>{"--session", "--nofork", "--print-address=1"},
                                            addressFile);
        if (!WaitUntil([&] { return Has(addressFile, "\n"); }, 30))
            return;
        address_ = Lines(ReadFileBytes(addressFile)).front();
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), Name());
        if (!bus.isConnected() || !bus.registerService(QStringLiteral("org.freedesktop.Notifications")) ||
            !bus.registerService(QStringLiteral("org.freedesktop.login1")) ||
            !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this) ||
            !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), this))
            address_.clear();
    }
    ~PrivateBus() override
    {
        QDBusConnection::disconnectFromBus(Name());
        for (int fd : held_)
            ::close(fd);
    }
    bool Ready() const { return !address_.empty(); }
    // Both buses of the processes started from now on.
    void UseForNewProcesses() const
    {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    }
    // "Notify: <summary>" and "Inhibit: <what>" in the order they came.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    static void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }
    // Handles every call the bus had taken before this one: a round trip to the bus
    // itself, whose answer comes after them, then the calls it delivered before it.
    void Drain()
    {
        QDBusConnection bus(Name());
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        for (int i = 0; i < 5; ++i)
            Pump();
    }

    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.member() == QLatin1String("Notify") && args.size() >= 4) {
            Note("Notify: " + args[3].toString().toStdString());
            connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(Calls().size()))));
            return true;
        }
        if (message.member() == QLatin1String("GetServerInformation")) {
            QDBusMessage reply = message.createReply();
            reply << QStringLiteral("test") << QStringLiteral("tepora tests") << QStringLiteral("1")
                  << QStringLiteral("1.2");
            connection.send(reply);
            return true;
        }
        if (message.member() == QLatin1String("CloseNotification")) {
            Note("Close");
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == QLatin1String("Inhibit") && !args.isEmpty()) {
            Note("Inhibit: " + args[0].toString().toStdString());
            int fds[2];
            if (::pipe(fds) != 0)
                return false;
            held_.push_back(fds[0]);
            connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))));
            ::close(fds[1]);
            return true;
        }
        return false;
    }

private:
    static QString Name() { return QStringLiteral("tepora-test-bus"); }
    void Note(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    std::unique_ptr<Process> daemon_;
    std::string address_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<int> held_;
};

class WiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(files);
        // No display and none of the machine's buses: a test that wants a bus brings its own.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tepora-test-bus", 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tepora-test-bus", 1);
    }

    // The simulated incubator at Link(); waits until its port is ready.
    std::unique_ptr<Process> StartSimulator(std::vector<std::string> args, const std::string& name = "sim")
    {
        args.insert(args.begin(), {"--link", Link()});
        const std::string out = dir.File(name + ".out");
        auto sim = std::make_unique<Process>(BinDir() + "/tepora-sim", args, out);
        EXPECT_TRUE(WaitUntil([&] { return !ReadFileBytes(out).empty(); }, 30)) << name << " did not start";
        return sim;
    }
    // The settings file: COM1 is the simulator's link, then the given sections.
    void Settings(const std::string& text)
    {
        WriteFileBytes(files + "/tepora.Ini", "[Ports]\r\nCOM1=" + Link() + "\r\n" + text);
    }
    std::unique_ptr<Process> StartProgram(std::vector<std::string> args, const std::string& cwd = "")
    {
        args.insert(args.begin(), {"--headless", "--dir", files});
        return std::make_unique<Process>(BinDir() + "/tepora", args, Out(), "", cwd);
    }
    // SIGTERM ends the program with its stop line.
    void Stop(Process& program)
    {
        program.Signal(SIGTERM);
        const int status = program.Wait(60);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(LogTexts(Msg()).back(), "Stop Tepora/Win V1.4.0");
    }
    // An alarm command that appends "<kind>|<message>|<device>" for each call, and the
    // signals it started with ignored ("SigIgn: <mask>") to the file Calls().
    std::string AlarmScript()
    {
        const std::string script = dir.File("alarm.sh");
        WriteFileBytes(script, "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"$2\" \"$4\" >> '" + Calls() +
                                   "'\ngrep '^SigIgn:' /proc/$$/status | tr -d '\\t' >> '" + Calls() + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script;
    }
    std::string Calls() { return dir.File("calls"); }
    std::vector<std::string> StatusLines() { return Lines(ReadFileBytes(Out())); }
    bool AnyStatusLineHas(const std::string& text)
    {
        const std::vector<std::string> lines = StatusLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    std::string Link() { return dir.File("ttyINC"); }
    std::string Msg() { return files + "/tepora.Msg"; }
    std::string Dbg() { return files + "/tepora.Dbg"; }
    std::string Out() { return dir.File("stdout"); }

    TempDir dir;
    std::string files = dir.File("files");
};

// The link alarms reach the alarm command: an incubator that falls silent (no answer
// after [RS232] NoAnswerTimeout) and one whose line is lost. Neither comes with an
// answer, so only the program's once-a-second alarm check can see them. The command
// starts with the default signal actions, though the program itself ignores SIGPIPE.
TEST_F(WiringTest, ASilentOrLostIncubatorRunsTheAlarmCommand)
{
    struct Case {
        const char* name;
        int signal; // what the simulator gets once the program polls it
        std::string call;
    };
    const Case cases[] = {
        // The no-answer alarm names the time of the last answer: "... since <time>".
        {"silent (stopped, its port still open)", SIGSTOP, "alarm|{Warning} ALARM: No answer from the incubator since "},
        {"lost (killed, its port gone)", SIGKILL, "alarm|{Warning} ALARM: Connection to the incubator lost|INC-6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& f : {Msg(), Dbg(), Calls(), Out()})
            std::filesystem::remove(f);
        auto sim = StartSimulator({});
        Settings("[RS232]\r\nNoAnswerTimeout=1\r\nReconnectInterval=0\r\n[Alarms]\r\nCommand=" + AlarmScript() +
                 "\r\n");
        auto program = StartProgram({"--status-every", "1"});
        ASSERT_TRUE(WaitUntil([&] { return Has(Msg(), "is ONLINE"); }, 90)) << ReadFileBytes(Msg());
        sim->Signal(c.signal);
        // The calls of this alarm: its kind and text, and the device's name last.
        auto callsOf = [&](const std::vector<std::string>& lines) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.rfind(c.call, 0) == 0 && l.size() >= 6 && l.compare(l.size() - 6, 6, "|INC-6") == 0;
            });
        };
        ASSERT_TRUE(WaitUntil([&] { return callsOf(Lines(ReadFileBytes(Calls()))) > 0; }, 60))
            << ReadFileBytes(Calls()) << ReadFileBytes(Msg());
        Stop(*program);
        const std::vector<std::string> calls = Lines(ReadFileBytes(Calls()));
        EXPECT_EQ(callsOf(calls), 1) << ReadFileBytes(Calls());
        for (const std::string& line : calls) {
            // The standard signals (1 to 31) start with their default action; glibc's
            // spawn leaves its own two internal signals (32, 33) ignored whatever the
            // caller asks.
            if (line.rfind("SigIgn:", 0) == 0) {
                const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
                EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << line;
                EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << line;
            }
        }
    }
}

// An incubator that is switched on only after the program started (the port opened, its
// search and identification found nothing) is identified by the next reconnect attempt
// on the port that is still open, and its configuration is read: its temperature alarm
// switch and band (37.0 +/- 0.5 C, the chamber held at 39 C) then give the temperature
// alarm, which no device that was never configured has. The simulator stays silent for
// its first 35 seconds, well beyond the start-up's identification (ten tries of 2 s).
TEST_F(WiringTest, AnIncubatorSwitchedOnLaterIsIdentifiedAndConfiguredByTheNextAttempt)
{
    WriteFileBytes(dir.File("late.scenario"), "at 0 temperature 39\nat 35 silent off\n");
    auto sim = StartSimulator({"--silent", "--scenario", dir.File("late.scenario")});
    Settings("[Common]\r\nDeviceTag=INC-6\r\n[RS232]\r\nReconnectInterval=1\r\n");
    auto program = StartProgram({"--status-every", "1"});
    ASSERT_TRUE(WaitUntil([&] { return Has(Msg(), "]  Device found: "); }, 120)) << ReadFileBytes(Msg());
    ASSERT_TRUE(Has(Msg(), "]  Device found: (unknown) \r\n")) << "the start-up found the device: " << ReadFileBytes(Msg());
    ASSERT_TRUE(WaitUntil([&] { return AnyStatusLineHas("Temperature out of range"); }, 120))
        << ReadFileBytes(Msg()) << ReadFileBytes(Out());
    Stop(*program);
    const std::vector<std::string> msgs = LogTexts(Msg());
    EXPECT_EQ(CountOf(msgs, "{Information} Serial connection restored on COM1 (INC-6 V2.10)"), 1)
        << ReadFileBytes(Msg());
    // The port stayed open: it was never lost.
    EXPECT_FALSE(Has(Msg(), "Serial connection lost")) << ReadFileBytes(Msg());
}

// The device is replaced while the program runs (the line lost, another incubator at the
// same port) and the new one's set point is 30.0 C: once it is reached again, the band
// in force is the new one, so its chamber at 37 C is out of range, as the old band
// (37.0 +/- 0.5 C) never said.
TEST_F(WiringTest, AfterAReconnectTheBandOfTheNewSetPointIsInForce)
{
    auto sim = StartSimulator({"--steady"});
    Settings("[Common]\r\nDeviceTag=INC-6\r\n[RS232]\r\nReconnectInterval=1\r\n");
    auto program = StartProgram({"--status-every", "1"});
    ASSERT_TRUE(WaitUntil([&] { return StatusLines().size() >= 3 && AnyStatusLineHas(" connected T=37.0"); }, 90))
        << ReadFileBytes(Msg()) << ReadFileBytes(Out());
    EXPECT_FALSE(AnyStatusLineHas("Temperature out of range")) << ReadFileBytes(Out());
    sim->Signal(SIGKILL);
    sim->Wait(30);
    ASSERT_TRUE(WaitUntil([&] { return Has(Msg(), "{Warning} Serial connection lost on COM1"); }, 60));

    WriteFileBytes(dir.File("other.state"), "A=300\n");
    WriteFileBytes(dir.File("warm.scenario"), "at 0 temperature 37\n");
    auto other =
        StartSimulator({"--steady", "--state", dir.File("other.state"), "--scenario", dir.File("warm.scenario")},
                       "other");
    ASSERT_TRUE(WaitUntil([&] { return Has(Msg(), "{Information} Serial connection restored on COM1"); }, 60))
        << ReadFileBytes(Msg());
    EXPECT_TRUE(WaitUntil([&] { return Has(Msg(), "{Warning} Temperature is OUT OF VALID RANGE (37.0)"); }, 60))
        << ReadFileBytes(Msg());
    EXPECT_TRUE(WaitUntil([&] { return AnyStatusLineHas("Temperature out of range"); }, 60)) << ReadFileBytes(Out());
    Stop(*program);
}

// A run started with --profile and a path relative to the folder the program started in
// goes on after a restart from another folder, and writes its set point again.
TEST_F(WiringTest, AProfileGivenWithARelativePathGoesOnAfterARestart)
{
    const std::string work = dir.File("work");
    std::filesystem::create_directory(work);
    WriteFileBytes(work + "/Demo.Ini", "[Profile]\r\nName=Demo\r\n[Step1]\r\nName=Warm\r\nActive=1\r\n"
                                       "Duration=0 01:00:00\r\nTemperature=30,5\r\n");
    auto sim = StartSimulator({});
    Settings("");
    const std::string step = "{Profile} step 1 'Warm': set point 30.5 \u00B0C for 0 01:00:00";
    auto steps = [&] { return CountOf(LogTexts(Msg()), step); };
    {
        auto program = StartProgram({"--profile", "Demo.Ini"}, work);
        ASSERT_TRUE(WaitUntil([&] { return steps() == 1; }, 90)) << ReadFileBytes(Msg());
        Stop(*program);
    }
    EXPECT_TRUE(Has(files + "/tepora.Ini", "File=" + work + "/Demo.Ini\r\n")) << ReadFileBytes(files + "/tepora.Ini");
    {
        auto program = StartProgram({}, "/");
        ASSERT_TRUE(WaitUntil([&] { return steps() == 2; }, 90)) << ReadFileBytes(Msg());
        Stop(*program);
    }
    const std::vector<std::string> msgs = LogTexts(Msg());
    EXPECT_EQ(CountOf(msgs, "{Profile} Demo started"), 1);
    EXPECT_TRUE(std::any_of(msgs.begin(), msgs.end(), [](const std::string& m) {
        return m.rfind("{Profile} Demo continues after a restart (started ", 0) == 0;
    })) << ReadFileBytes(Msg());
    EXPECT_FALSE(Has(Msg(), "cannot continue"));
}

// Without data logging a headless program still keeps the PC from suspending: it holds
// the login manager's sleep inhibitor, or says in the debug log why it cannot.
TEST_F(WiringTest, AHeadlessRunWithoutLoggingHoldsTheSleepInhibitor)
{
    auto sim = StartSimulator({});
    Settings("");
    {
        SCOPED_TRACE("no system bus");
        auto program = StartProgram({});
        EXPECT_TRUE(WaitUntil([&] { return Has(Dbg(), "{App} Sleep inhibitor not available: "); }, 60))
            << ReadFileBytes(Dbg());
        Stop(*program);
    }
    int argc = 1;
    char name[] = "wiring_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    PrivateBus bus(dir.File("bus.address"));
    if (!bus.Ready())
        GTEST_SKIP() << "needs dbus-daemon (package dbus-daemon) for a bus with a login manager of the test's";
    bus.UseForNewProcesses();
    std::filesystem::remove(Dbg());
    auto program = StartProgram({});
    EXPECT_TRUE(WaitUntil(
        [&] {
            PrivateBus::Pump();
            return Has(Dbg(), "{App} Sleep inhibitor held: Watching an incubator\r\n");
        },
        60))
        << ReadFileBytes(Dbg());
    Stop(*program);
    const std::vector<std::string> calls = bus.Calls();
    EXPECT_EQ(CountOf(calls, "Inhibit: sleep"), 1);
    EXPECT_TRUE(Has(Dbg(), "{App} Sleep inhibitor released\r\n"));
}

// The two alarm keys of the settings file: [Alarms] Repeat brings the reminders of an
// alarm nobody acknowledged to the desktop, [Common] def_TempAlarm is the band when the
// device's configuration gives none (its band reads back as -0.5 C). The chamber is
// held at 38 C beside the set point of 37 C.
TEST_F(WiringTest, RepeatAndTheDefaultBandTakeEffect)
{
    int argc = 1;
    char name[] = "wiring_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    PrivateBus bus(dir.File("bus.address"));
    if (!bus.Ready())
        GTEST_SKIP() << "needs dbus-daemon (package dbus-daemon) for a bus with a notification service of the test's";
    bus.UseForNewProcesses();
    struct Case {
        const char* name;
        std::string settings; // after [Common] DeviceTag
        bool alarm;           // the temperature alarm is raised
        bool reminders; // and reminded of
    };
    const Case cases[] = {
        // Delay=0: the alarm is delivered at once, not after the default minute.
        {"band 0.5, reminders every second", "def_TempAlarm=0.5\r\n[Alarms]\r\nDelay=0\r\nRepeat=1\r\n", true, true},
        {"band 0.5, no reminders", "def_TempAlarm=0.5\r\n[Alarms]\r\nDelay=0\r\nRepeat=0\r\n", true, false},
        {"band 2", "def_TempAlarm=2\r\n[Alarms]\r\nDelay=0\r\nRepeat=1\r\n", false, false},
        {"no default band", "[Alarms]\r\nDelay=0\r\nRepeat=1\r\n", false, false},
    };
    WriteFileBytes(dir.File("warm.scenario"), "at 0 temperature 38\n");
    const std::string raised = "Notify: Alarm: Temperature out of range";
    const std::string reminder = "Notify: Alarm still active: Temperature out of range";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& f : {Msg(), Dbg(), Out()})
            std::filesystem::remove(f);
        // What an earlier case's program sent before it ended is not this case's.
        bus.Drain();
        const size_t before = bus.Calls().size();
        auto calls = [&] {
            const std::vector<std::string> all = bus.Calls();
            return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        };
        auto sim = StartSimulator({"--steady", "--readback", "C=-5", "--scenario", dir.File("warm.scenario")});
        Settings("[Common]\r\nDeviceTag=INC-6\r\n" + c.settings);
        auto program = StartProgram({"--status-every", "1"});
        // Some seconds of answers at 38 C with the configuration read.
        ASSERT_TRUE(WaitUntil(
            [&] {
                PrivateBus::Pump();
                const std::vector<std::string> lines = StatusLines();
                return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                           return l.find(" connected T=38.0") != std::string::npos;
                       }) >= 4;
            },
            90))
            << ReadFileBytes(Msg()) << ReadFileBytes(Out());
        if (c.reminders) {
            EXPECT_TRUE(WaitUntil(
                [&] {
                    PrivateBus::Pump();
                    return CountOf(calls(), reminder) >= 2;
                },
                60));
        }
        Stop(*program);
        bus.Drain();
        EXPECT_EQ(AnyStatusLineHas("Temperature out of range"), c.alarm) << ReadFileBytes(Out());
        EXPECT_EQ(CountOf(calls(), raised), c.alarm ? 1 : 0) << ::testing::PrintToString(calls());
        if (!c.reminders) {
            EXPECT_EQ(CountOf(calls(), reminder), 0) << ::testing::PrintToString(calls());
        }
    }
}

// The headless status line comes every --status-every seconds: its time stamps are
// that far apart (to the second they are written in).
TEST_F(WiringTest, TheHeadlessStatusLineComesEverySSeconds)
{
    auto sim = StartSimulator({});
    Settings("");
    const int every = 2;
    auto program = StartProgram({"--status-every", std::to_string(every)});
    ASSERT_TRUE(WaitUntil([&] { return StatusLines().size() >= 5; }, 90)) << ReadFileBytes(Out());
    Stop(*program);
    std::vector<double> times;
    for (const std::string& line : StatusLines()) {
        double t = 0;
        ASSERT_TRUE(ParseIso8601(line.substr(0, line.find(' ')), t)) << line;
        times.push_back(t);
    }
    ASSERT_GE(times.size(), 5u);
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], every - 1) << i;
        EXPECT_LE(times[i] - times[i - 1], every + 1) << i;
    }
    const double span = times.back() - times.front();
    const double intervals = static_cast<double>(times.size() - 1);
    EXPECT_GE(span, intervals * every - 1);
    EXPECT_LE(span, intervals * every + 1);
}

} // namespace
} // namespace tepora::testing
