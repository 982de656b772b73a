// The alarm command runner against small scripts in a temporary folder.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "alarms/AlarmCommand.h"
#include "alarms/AlarmRun.h"
#include "platform/LocalTime.h"
#include "common/Msgs.h"
#include "common/SettingsTable.h"
#include "values/ProgramValues.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

// Polls pred for up to 60 s of real time (a safety net; nothing here is timed).
bool WaitFor(const std::function<bool()>& pred)
{
    // 1200 looks with 50 ms between them make up the 60 s. The wait ends at the first look that
    // succeeds, so a generous limit costs time only when a test is about to fail.
    for (int i = 0; i < 1200; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One more look after the last sleep, so that a condition met during that sleep still counts.
    return pred();
}

// Builds an event that is always about an offline agitator; the tests vary the type, the message
// and, where several distinct alarms are needed, the agitator number.
TAlarmEvent Event(TAlarmEvent::Type type, const std::string& message, int agitator = 1)
{
    TAlarmEvent e;
    e.type = type;
    e.id = {TAlarmKind::AgitatorOffline, agitator};
    // Days as a floating-point number: the fraction .25 is a quarter of a day, hence 06:00 local
    // time.
    e.time = 46378.25; // 2026-12-22 06:00
    e.message = message;
    e.device = "INC-6";
    return e;
}

// Gives each test its own folder with a debug log and a message log in it. The tests read both
// back as text, often right after the finished count has risen, so the runner must have written a
// command's log line before it counts that command.
class AlarmCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetMsgs();
        OpenDbgFile(dir.File("test.Dbg"));
        OpenMsgFile(dir.File("test.Msg"));
    }
    void TearDown() override
    {
        // Both logs are closed here because the folder they lie in is a member of the fixture and
        // is destroyed only after TearDown.
        CloseMsgFile();
        CloseDbgFile();
        ResetMsgs();
    }
    // Writes a shell script that its owner may execute and returns its path. Bodies put paths of
    // the test folder between single quotes, so such a path must not contain a single quote
    // itself.
    std::string Script(const std::string& name, const std::string& body)
    {
        const std::string path = dir.File(name);
        WriteFileBytes(path, "#!/bin/sh\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    // The defaults 4 and 30 are the values that ReadAlarmCommandSettings gives for an empty
    // settings file. Label and escalation stay unset unless a test fills them in.
    TAlarmCommandSettings Settings(const std::string& program, int maxRunning = 4, int timeout = 30)
    {
        TAlarmCommandSettings s;
        s.program = program;
        s.maxRunning = maxRunning;
        s.timeoutSeconds = timeout;
        return s;
    }
    std::string Dbg() { return ReadFileBytes(dir.File("test.Dbg")); }
    std::string Msg() { return ReadFileBytes(dir.File("test.Msg")); }
    TempDir dir;
};

TEST_F(AlarmCommandTest, ArgumentsArriveUnchanged)
{
    // The shell's printf repeats its format for each argument, and >> lets the three runs add to
    // one file.
    const std::string out = dir.File("args");
    // Each argument NUL-terminated, so that newlines inside one stay visible.
    const std::string script = Script("args.sh", "printf '%s\\0' \"$@\" >> '" + out + "'\n");
    // Full of characters that mean something to a shell. If one expanded the message on its way,
    // the text would differ and the touch would create the file looked for at the end.
    const std::string tricky = "{Warning} it's \"quoted\"; $(touch " + dir.File("pwned") +
                               ") `id` & | > <\nsecond line $HOME *";
    {
        // One at a time, so that the two commands append in the order of the changes.
        TAlarmCommandSettings settings = Settings(script, 1);
        settings.label = "Incubator 3, room 2.14";
        // Step 2, due after 600 s, with the same script. Nothing waits for those seconds: the test
        // itself calls AlarmCommandDue with the step number.
        settings.escalation = {{2, 600, script}};
        AlarmCommandRunner runner(settings);
        runner.AlarmChanged(Event(TAlarmEvent::Raise, tricky));
        runner.AlarmCommandDue(Event(TAlarmEvent::Raise, tricky), 2);
        runner.AlarmCommandDue(Event(TAlarmEvent::Raise, tricky), 3); // no such step: nothing
        runner.AlarmChanged(Event(TAlarmEvent::Clear, "{Information} Agitator TL is ONLINE"));
        // Four calls, three commands: the raise, step 2 and the clear. Step 3 is not in the
        // settings, so it adds nothing to the started count either.
        ASSERT_TRUE(WaitFor([&] { return runner.GetCounts().finished == 3; }));
        EXPECT_EQ(runner.GetCounts().started, 3u);
    }
    // Argument 2 is the time, after the kind and the message. It is taken from the function itself
    // because its UTC offset depends on the time zone of the machine; only the first 19 characters
    // are the same everywhere.
    const std::string iso = AlarmCommandArguments(Event(TAlarmEvent::Raise, "")).at(2);
    EXPECT_EQ(iso.substr(0, 19), "2026-12-22T06:00:00");
    ASSERT_EQ(iso.size(), 25u) << iso; // +hh:mm
    EXPECT_TRUE(iso[19] == '+' || iso[19] == '-') << iso;
    const std::string label = "Incubator 3, room 2.14";
    // Six arguments per run: kind, message, time, device, step, label. The step is 0 for the main
    // command and 2 for the escalation, which also has the kind "alarm". The leading std::string
    // is needed: "alarm" + '\0' on a bare literal would be pointer arithmetic and append nothing.
    const std::string expected =
        std::string("alarm") + '\0' + tricky + '\0' + iso + '\0' + "INC-6" + '\0' + "0" + '\0' + label + '\0' +
        "alarm" + '\0' + tricky + '\0' + iso + '\0' + "INC-6" + '\0' + "2" + '\0' + label + '\0' +
        "clear" + '\0' + "{Information} Agitator TL is ONLINE" + '\0' + iso + '\0' + "INC-6" + '\0' + "0" +
        '\0' + label + '\0';
    EXPECT_EQ(ReadFileBytes(out), expected);
    EXPECT_FALSE(std::filesystem::exists(dir.File("pwned")));
    EXPECT_NE(Dbg().find("exit code 0"), std::string::npos) << Dbg();
}

// A command that hangs is killed after the time-out, with what it started.
TEST_F(AlarmCommandTest, TimeOutKillsTheCommandAndWhatItStarted)
{
    // The script writes down its own process id ($$) and that of the background sleep ($!), then
    // waits for the sleep, so that without the time-out it would run for 1000 s.
    const std::string pids = dir.File("pids");
    const std::string script =
        Script("hang.sh", "sleep 1000 &\necho $$ $! > '" + pids + "'\necho waiting\nwait\n");
    AlarmCommandRunner runner(Settings(script, 4, 1));
    runner.AlarmChanged(Event(TAlarmEvent::Raise, "{Warning} Agitator TL is OFFLINE"));
    ASSERT_TRUE(WaitFor([&] { return runner.GetCounts().finished == 1; })) << Dbg();
    // Output that arrived before the kill is still reported, here the word the script printed
    // before it began to wait.
    EXPECT_NE(Dbg().find("timed out after 1 s, killed by signal 9, output: waiting"), std::string::npos) << Dbg();
    int shellPid = 0, sleepPid = 0;
    ASSERT_EQ(std::sscanf(ReadFileBytes(pids).c_str(), "%d %d", &shellPid, &sleepPid), 2);
    // Signal 0 sends nothing and only asks whether the process exists. The sleep is polled because
    // it lost its parent with the shell, and another process has to collect it before its id
    // disappears.
    EXPECT_TRUE(WaitFor([&] { return kill(sleepPid, 0) != 0; })) << "the sleep it started still runs";
    // Checked without waiting: an ended child keeps its id until its parent collects it, so the
    // runner must have collected the shell before counting it as finished.
    EXPECT_NE(kill(shellPid, 0), 0);
}

// A command that ends leaves nothing running behind it, and inherits no descriptor of
// the program's (here a file opened without close-on-exec).
TEST_F(AlarmCommandTest, ACommandEndsWholeAndInheritsNoDescriptor)
{
    const std::string marker = dir.File("held-by-the-program");
    const int held = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0600);
    // Numbers 0 to 2 are the standard streams, which a command has in any case, so only a higher
    // number can show an inherited descriptor. A failed open gives -1 and stops here too.
    ASSERT_GE(held, 3);
    const std::string pids = dir.File("pids");
    const std::string fdLink = dir.File("fd");
    // The link in /proc names the file behind the descriptor as the shell has it; if the shell has
    // none of that number, readlink prints nothing and the file stays empty.
    const std::string script = Script("leave.sh", "sleep 1000 &\necho $! > '" + pids + "'\nreadlink /proc/$$/fd/" +
                                                      std::to_string(held) + " > '" + fdLink + "'\nexit 0\n");
    AlarmCommandRunner runner(Settings(script, 4, 30));
    runner.AlarmChanged(Event(TAlarmEvent::Raise, "{Warning} Agitator TL is OFFLINE"));
    // The descriptor stays open in this process until the command has ended; closed any earlier,
    // it might not have been there to inherit.
    ASSERT_TRUE(WaitFor([&] { return runner.GetCounts().finished == 1; })) << Dbg();
    ::close(held);
    // The sleep inherits the script's output and could hold it open for 1000 s. The logged exit
    // code shows that the run ended with the shell and not by the time-out of 30 s.
    EXPECT_NE(Dbg().find("exit code 0"), std::string::npos) << Dbg();
    int sleepPid = 0;
    ASSERT_EQ(std::sscanf(ReadFileBytes(pids).c_str(), "%d", &sleepPid), 1);
    EXPECT_TRUE(WaitFor([&] { return kill(sleepPid, 0) != 0; })) << "the sleep it left still runs";
    // Looks for the marker's path instead of demanding an empty file, since the shell may use the
    // same number for something of its own.
    EXPECT_EQ(ReadFileBytes(fdLink).find(marker), std::string::npos) << ReadFileBytes(fdLink);
}

TEST_F(AlarmCommandTest, MaxRunningHolds)
{
    const std::string go = dir.File("go");
    // Each command runs until the file "go" exists, so the test decides when places become free.
    const std::string script = Script("wait.sh", "while [ ! -e '" + go + "' ]; do sleep 0.05; done\n");
    AlarmCommandRunner runner(Settings(script, 2));
    // Five different agitators, so these are five separate alarms and not changes of one.
    for (int k = 1; k <= 5; ++k)
        runner.AlarmChanged(Event(TAlarmEvent::Raise, "alarm " + std::to_string(k), k));
    // With room for two, the five raises must settle at 2 started and 3 queued; no command can end
    // yet.
    ASSERT_TRUE(WaitFor([&] {
        const auto c = runner.GetCounts();
        return c.started == 2 && c.queued == 3;
    }));
    EXPECT_EQ(runner.GetCounts().running, 2u);
    WriteFileBytes(go, "");
    ASSERT_TRUE(WaitFor([&] { return runner.GetCounts().finished == 5; }));
    // The highest number ever seen at once also covers the three queued commands, which start
    // while others are ending and which a look at the running count could miss.
    EXPECT_EQ(runner.GetCounts().maxRunningSeen, 2u);
}

// A missing or not executable program: one message-log line per cause, the rest in
// the debug log; the runner goes on.
TEST_F(AlarmCommandTest, ProgramThatCannotStartIsReported)
{
    struct Case {
        std::string program;
        std::string why;
    };
    const std::string notExecutable = dir.File("plain.txt");
    WriteFileBytes(notExecutable, "#!/bin/sh\n");
    // Replaces the permissions by read and write. The file is otherwise a valid script, so the
    // missing execute bit alone makes the start fail, for root as well.
    std::filesystem::permissions(notExecutable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const Case cases[] = {{dir.File("missing"), "No such file or directory"},
                          {notExecutable, "Permission denied"}};
    for (const Case& c : cases) {
        AlarmCommandRunner runner(Settings(c.program));
        runner.AlarmChanged(Event(TAlarmEvent::Raise, "a"));
        // A second failure with the same cause: it must be counted, but must not add a second line
        // to the message log.
        runner.AlarmChanged(Event(TAlarmEvent::Clear, "b"));
        ASSERT_TRUE(WaitFor([&] { return runner.GetCounts().failedToStart == 2; })) << c.program;
        const std::string line = "{Warning} Alarm command cannot be started: " + c.program + ": " + c.why;
        const std::string msg = Msg();
        EXPECT_NE(msg.find(line), std::string::npos) << msg;
        // The first and the last place found are the same only if the line occurs once. The
        // message log keeps growing over both cases, but the program's path keeps their lines
        // apart.
        EXPECT_EQ(msg.find(line), msg.rfind(line)) << "reported twice: " << msg;
        // Skips the 10 characters of "{Warning} ", so the debug log is searched for the bare text.
        EXPECT_NE(Dbg().find(line.substr(10)), std::string::npos);
    }
}

TEST_F(AlarmCommandTest, MegabytesOfOutputAndAnExitCode)
{
    // Five million bytes are far more than a pipe holds, so the script reaches its exit only if
    // the runner goes on reading after it has stopped keeping.
    const std::string script = Script("loud.sh", "head -c 5000000 /dev/zero | tr '\\0' x\nexit 3\n");
    AlarmCommandRunner runner(Settings(script));
    runner.AlarmChanged(Event(TAlarmEvent::Raise, "loud"));
    ASSERT_TRUE(WaitFor([&] { return runner.GetCounts().finished == 1; }));
    const std::string dbg = Dbg();
    EXPECT_NE(dbg.find("exit code 3, output: " + std::string(AlarmCommandRunner::OutputKept, 'x') + " (" +
                       std::to_string(5000000 - AlarmCommandRunner::OutputKept) + " more bytes not kept)"),
              std::string::npos);
    // The log must grow by the part that is kept, not by what the command prints.
    EXPECT_LT(dbg.size(), 10000u);
}

// An alarm that comes and goes faster than the commands run: the queue stays bounded,
// raises are dropped with their clears, and the last word is the clear.
TEST_F(AlarmCommandTest, FlappingAlarmIsBoundedAndEndsCleared)
{
    const std::string out = dir.File("kinds");
    const std::string script = Script("kinds.sh", "echo \"$1 $2\" >> '" + out + "'\n");
    // One command at a time, so the order of lines in the file is the order of the queue.
    AlarmCommandRunner runner(Settings(script, 1));
    // Nothing leaves the queue while paused, which makes the numbers of dropped changes exact.
    runner.Pause(true);
    for (int i = 0; i < 150; ++i) {
        runner.AlarmChanged(Event(TAlarmEvent::Raise, "up " + std::to_string(i)));
        runner.AlarmChanged(Event(TAlarmEvent::Clear, "down " + std::to_string(i)));
        ASSERT_LE(runner.GetCounts().queued, AlarmCommandRunner::QueueLimit);
    }
    auto c = runner.GetCounts();
    // 150 raises and 150 clears make 300 changes; 100 of each are dropped and 100 remain, the
    // pairs 100 to 149.
    EXPECT_EQ(c.queued, AlarmCommandRunner::QueueLimit);
    EXPECT_EQ(c.droppedAlarms, 100u);
    EXPECT_EQ(c.droppedClears, 100u);
    runner.Pause(false);
    ASSERT_TRUE(WaitFor([&] { return runner.GetCounts().finished == 100; }));
    const std::string kinds = ReadFileBytes(out);
    // The oldest pairs went first, so the file starts with raise 100 (13 characters with the
    // newline) and ends with clear 149 (15 characters).
    EXPECT_EQ(kinds.substr(0, 13), "alarm up 100\n");
    EXPECT_EQ(kinds.substr(kinds.size() - 15), "clear down 149\n");
    EXPECT_NE(Msg().find("{Warning} Alarm command: 100 alarm(s) dropped, too many waiting"), std::string::npos);
}

TEST_F(AlarmCommandTest, SettingsKeysAndTheirChecks)
{
    TIniFile ini(dir.File("t.Ini"));
    auto s = ReadAlarmCommandSettings(ini);
    EXPECT_EQ(s.program, "");
    EXPECT_EQ(s.maxRunning, 4);
    EXPECT_EQ(s.timeoutSeconds, 30);
    ini.WriteString("Alarms", "Command", "/usr/local/bin/alarm mail");
    // 64 and, for the time-out, 1 lie on the edge of their ranges and must still be accepted.
    ini.WriteString("Alarms", "MaxRunning", "64");
    ini.WriteString("Alarms", "Timeout", "1");
    ini.WriteString("Common", "Label", "Incubator 3, room 2.14");
    s = ReadAlarmCommandSettings(ini);
    EXPECT_EQ(s.program, "/usr/local/bin/alarm mail"); // one path, blanks and all
    EXPECT_EQ(s.label, "Incubator 3, room 2.14");
    EXPECT_EQ(s.maxRunning, 64);
    EXPECT_EQ(s.timeoutSeconds, 1);
    // 0 is just below the range and "ten" is no number. Both fall back to the default and are not
    // moved to the nearest limit: 0 gives 4, not 1.
    ini.WriteString("Alarms", "MaxRunning", "0");
    ini.WriteString("Alarms", "Timeout", "ten");
    s = ReadAlarmCommandSettings(ini);
    EXPECT_EQ(s.maxRunning, 4);
    EXPECT_EQ(s.timeoutSeconds, 30);
    // The messages name the value that is used instead, so they must agree with what
    // ReadAlarmCommandSettings returns. Comparing the whole list also shows that the label and the
    // program path raise no complaint.
    EXPECT_EQ(SettingsProblems(ini), (std::vector<std::string>{
                                         "[Alarms] MaxRunning=0 is not a whole number from 1 to 64; 4 is used",
                                         "[Alarms] Timeout=ten is not a whole number from 1 to 86400; 30 is used"}));
}

// [AlarmRun] through the settings file: written key by key where it changed, read back
// the same; a value that does not parse is no entry.
TEST_F(AlarmCommandTest, AlarmRunThroughTheSettingsFile)
{
    TIniFile ini(dir.File("t.Ini"));
    // The texts as they stand in the file, filled by reading and handed to the next write, which
    // compares with them; the same map must therefore go through all calls for one file.
    std::map<std::string, std::string> written;
    EXPECT_TRUE(ReadAlarmRun(ini, written).empty());
    const double at = 46377.25;
    // An entry is the alarm, the time of its delivery and the last escalation step run, 0 for
    // none.
    const std::vector<TAlarmRunEntry> entries{{{TAlarmKind::Temperature, 0}, at, 2},
                                              {{TAlarmKind::AgitatorDoor, 3}, at, 0}};
    WriteAlarmRun(ini, entries, written);
    // The key is the kind, followed by the agitator number if the alarm has one; Temperature
    // stands alone. The value is the time and the step with a comma between them.
    EXPECT_EQ(ini.ReadString("AlarmRun", "AgitatorDoor3", ""), Iso8601Text(LocalToUtcSeconds(at)) + ",0");
    EXPECT_EQ(ini.ReadString("AlarmRun", "Temperature", ""), Iso8601Text(LocalToUtcSeconds(at)) + ",2");
    std::map<std::string, std::string> read;
    const std::vector<TAlarmRunEntry> back = ReadAlarmRun(ini, read);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].id, entries[0].id);
    EXPECT_EQ(back[0].lastStep, 2);
    // The tolerance is in days and comes to less than a tenth of a millisecond, so the time must
    // survive the way through text.
    EXPECT_NEAR(back[0].deliveredAt, at, 1e-9);
    EXPECT_EQ(back[1].id, entries[1].id);

    WriteAlarmRun(ini, {entries[1]}, written);
    // The default "?" tells an absent key from an empty one: an entry that is gone leaves its key
    // with an empty value.
    EXPECT_EQ(ini.ReadString("AlarmRun", "Temperature", "?"), "");
    ini.WriteString("AlarmRun", "AgitatorDoor3", "yesterday,1");
    // The time is well formed, so it is the step that is refused: 12, where the steps end at 9.
    ini.WriteString("AlarmRun", "NoAnswer", "2026-12-22T06:00:00+00:00,12");
    EXPECT_TRUE(ReadAlarmRun(ini, read).empty());
}

// The mute in [AlarmRun]: written once when it changes, read back the same (a reason
// with commas too); a value that does not parse is no mute.
TEST_F(AlarmCommandTest, AlarmMuteThroughTheSettingsFile)
{
    TIniFile ini(dir.File("t.Ini"));
    std::string written;
    EXPECT_FALSE(ReadAlarmMute(ini, written).muted);
    TMuteState mute;
    mute.muted = true;
    mute.from = 46377.25;
    // 90 minutes as a fraction of a day, 0.0625, which puts the end at 07:30.
    mute.until = 46377.25 + 90 * 60 / 86400.0;
    mute.user = "anna";
    // Works only because the reason is the last field and takes the rest of the line, commas
    // included.
    mute.reason = "filter change, door open, 1 h";
    WriteAlarmMute(ini, mute, written);
    EXPECT_EQ(ini.ReadString("AlarmRun", "Mute", ""), written);
    std::string read;
    const TMuteState back = ReadAlarmMute(ini, read);
    EXPECT_TRUE(back.muted);
    EXPECT_NEAR(back.from, mute.from, 1e-9);
    EXPECT_NEAR(back.until, mute.until, 1e-9);
    EXPECT_EQ(back.user, "anna");
    EXPECT_EQ(back.reason, mute.reason);
    // Reading hands back the very text that was written, so a program that has just read the mute
    // can tell that it has not changed.
    EXPECT_EQ(read, written);

    // A default state is not muted; writing it empties the value.
    WriteAlarmMute(ini, TMuteState{}, written);
    EXPECT_EQ(ini.ReadString("AlarmRun", "Mute", "?"), "");
    EXPECT_FALSE(ReadAlarmMute(ini, read).muted);
    const std::string from = Iso8601Text(LocalToUtcSeconds(mute.from));
    const std::string until = Iso8601Text(LocalToUtcSeconds(mute.until));
    // One fault each: a start that is no time, user and reason left out, and an end before the
    // start. The other parts are valid, so nothing else can be the cause.
    for (const std::string& bad : {"yesterday," + until + ",anna,x", from + "," + until, until + "," + from + ",anna,x"}) {
        ini.WriteString("AlarmRun", "Mute", bad);
        EXPECT_FALSE(ReadAlarmMute(ini, read).muted) << bad;
    }
}

TEST_F(AlarmCommandTest, EscalationLinesAndTheirChecks)
{
    TIniFile ini(dir.File("t.Ini"));
    EXPECT_TRUE(ReadEscalation(ini).empty());
    // Escalation is optional: without any step there is nothing to report.
    EXPECT_TRUE(SettingsProblems(ini).empty());
    ini.WriteString("Alarms", "Escalate1", "600,/usr/local/bin/call duty, with comma");
    ini.WriteString("Alarms", "Escalate2", "ten,/bin/true");
    ini.WriteString("Alarms", "Escalate3", "900");
    ini.WriteString("Alarms", "Escalate4", "1200, "); // the file keeps no trailing blank
    ini.WriteString("Alarms", "Escalate5", "-5,/bin/true");
    ini.WriteString("Alarms", "Escalate9", " 3600 , /bin/pager ");
    ini.WriteString("Alarms", "Escalate10", "7200,/bin/true");
    const std::vector<TEscalationStep> steps = ReadEscalation(ini);
    // Only 1 and 9 are usable. They keep the number of their key and are not renumbered to 1 and
    // 2; blanks around the seconds and the program are removed.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].step, 1);
    EXPECT_EQ(steps[0].seconds, 600);
    EXPECT_EQ(steps[0].program, "/usr/local/bin/call duty, with comma"); // split at the first comma
    EXPECT_EQ(steps[1].step, 9);
    EXPECT_EQ(steps[1].seconds, 3600);
    EXPECT_EQ(steps[1].program, "/bin/pager");
    // One {Settings} line each at the start.
    EXPECT_EQ(SettingsProblems(ini),
              (std::vector<std::string>{
                  "[Alarms] Escalate2=ten,/bin/true has \"ten\" for its seconds, not a whole number from 0 to "
                  "2678400; the step is ignored",
                  "[Alarms] Escalate3=900 has no program after the seconds and a comma; the step is ignored",
                  "[Alarms] Escalate4=1200, has no program after the seconds and a comma; the step is ignored",
                  "[Alarms] Escalate5=-5,/bin/true has \"-5\" for its seconds, not a whole number from 0 to "
                  "2678400; the step is ignored",
                  "[Alarms] Escalate10=7200,/bin/true is beyond the 9 escalation steps; the line is ignored"}));
}

// The reports of a test alarm's routes, as the runner gives them.
class RecordingReports final : public ITestAlarmReports {
public:
    // Called by the runner while the test polls from its own thread, so each access to the two
    // maps takes the lock.
    void Claim(const std::string& route, int waitSeconds) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        claims_[route] = waitSeconds;
    }
    void Report(const std::string& route, TRouteReport::TResult result, const std::string& why) override
    {
        // Indexed by the value of the result, so the order of the texts must follow that of
        // TResult.
        static const char* names[] = {"delivered", "not available", "failed"};
        std::lock_guard<std::mutex> lock(mutex_);
        reports_[route] = std::string(names[static_cast<int>(result)]) + ": " + why;
    }
    // Returns a copy made under the lock; a reference would be read while the runner may still be
    // writing.
    std::map<std::string, std::string> Reports()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    std::map<std::string, int> Claims()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return claims_;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> reports_;
    std::map<std::string, int> claims_;
};

TEST_F(AlarmCommandTest, TestAlarmRunsCommandAndTheFirstStep)
{
    const std::string out = dir.File("args");
    // Appends only the kind and the step of each run, with a bar after each.
    const std::string ok = Script("ok.sh", "printf '%s|' \"$1\" \"$5\" >> '" + out + "'\n");
    const std::string bad = Script("bad.sh", "printf '%s|' \"$1\" \"$5\" >> '" + out + "'\nexit 4\n");
    const std::string hang = Script("hang.sh", "exec sleep 1000\n");
    struct Case {
        const char* name;
        std::string command;
        std::vector<TEscalationStep> steps;
        int timeout;
        std::string command_report, escalation_report;
    };
    // The first case lists step 3 before step 2, so it is the lowest number that counts and not
    // the first place in the list. The scripts differ in exit code, which shows in the report
    // which of them ran.
    const Case cases[] = {
        {"CommandAndLowestStep", ok, {{3, 900, ok}, {2, 600, bad}}, 30,
         "delivered: exit code 0", "failed: step 2, exit code 4"},
        {"NeitherSet", "", {}, 30, "not available: no [Alarms] Command is set",
         "not available: no [Alarms] Escalate step is set"},
        {"MissingProgram", dir.File("none.sh"), {}, 30,
         "failed: " + dir.File("none.sh") + " cannot be started: No such file or directory",
         "not available: no [Alarms] Escalate step is set"},
        {"Hangs", hang, {}, 1, "failed: timed out after 1 s", "not available: no [Alarms] Escalate step is set"},
    };
    for (const Case& c : cases) {
        TAlarmCommandSettings settings = Settings(c.command, 4, c.timeout);
        settings.escalation = c.steps;
        AlarmCommandRunner runner(settings);
        // Shared with the runner, because reports come in after AlarmTest has returned.
        auto reports = std::make_shared<RecordingReports>();
        runner.AlarmTest(Event(TAlarmEvent::Test, "{Alarm} Test alarm sent by anna"), reports);
        // Both routes must report in every case, also when nothing is set for them; a silent route
        // would leave this waiting.
        ASSERT_TRUE(WaitFor([&] { return reports->Reports().size() == 2; })) << c.name;
        EXPECT_EQ(reports->Reports()["command"], c.command_report) << c.name;
        EXPECT_EQ(reports->Reports()["escalation"], c.escalation_report) << c.name;
        // A command that is set announces how long its result may take, even if it then cannot
        // start: 65 s for a time-out of 30, 7 s for a time-out of 1.
        if (!c.command.empty()) {
            EXPECT_EQ(reports->Claims()["command"], c.timeout * 2 + 5) << c.name;
        }
    }
    // Both ran with the kind "test" and their step.
    const std::string args = ReadFileBytes(out);
    // The two may run at the same time and write in either order, so each piece is looked for by
    // itself. The total length then rules out a third run, such as step 3.
    EXPECT_NE(args.find("test|0|"), std::string::npos) << args;
    EXPECT_NE(args.find("test|2|"), std::string::npos) << args;
    EXPECT_EQ(args.size(), std::string("test|0|test|2|").size()) << args;
}

} // namespace
} // namespace tepora::testing
