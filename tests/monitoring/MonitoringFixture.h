#pragma once
// Helpers for the monitoring tests: a status view that records what the decoder shows,
// the message-list and debug-log texts without their time stamps, and a fixture that
// gives every value the program's start value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "incubator/IncRecord.h"
#include "monitoring/DataLogging.h"
#include "monitoring/PollingCycle.h"
#include "monitoring/StatusDecoder.h"
#include "monitoring/StatusView.h"
#include "serial/ComPort.h"
#include "serial/LinkHealth.h"
#include "values/ProgramValues.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ProgramState.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {

inline const char* ColorName(TColor c)
{
    switch (c) {
    case TColor::Red: return "red";
    case TColor::White: return "white";
    case TColor::Black: return "black";
    case TColor::Green: return "green";
    case TColor::Yellow: return "yellow";
    case TColor::WindowBackground: return "window";
    }
    return "?";
}

// Keeps the last state of every control and the calls in order.
class RecordingStatusView final : public IStatusView {
public:
    struct State {
        std::string currTemp;
        std::string currTempColor;
        bool doorOpen = false, cooler = false, alarmTune = false, heatingState = false;
        std::string heatingValue;
        std::array<bool, 7> online{};
        std::array<std::string, 7> speedText, speedColor, marker, agitatorText;
    };

    void SetCurrTemp(const std::string& t) override { Put("currTemp=" + t, [&] { s_.currTemp = t; }); }
    void SetCurrTempColor(TColor c) override
    {
        Put(std::string("currTempColor=") + ColorName(c), [&] { s_.currTempColor = ColorName(c); });
    }
    void SetDoorOpen(bool b) override { Put(Flag("DoorOpen", b), [&] { s_.doorOpen = b; }); }
    void SetCooler(bool b) override { Put(Flag("Cooler", b), [&] { s_.cooler = b; }); }
    void SetAlarmTune(bool b) override { Put(Flag("AlarmTune", b), [&] { s_.alarmTune = b; }); }
    void SetHeatingValue(const std::string& t) override
    {
        Put("valHeating=" + t, [&] { s_.heatingValue = t; });
    }
    void SetHeatingState(bool b) override { Put(Flag("HeatingState", b), [&] { s_.heatingState = b; }); }
    void SetAgitatorOnline(int k, bool b) override
    {
        Put(Flag("a" + std::to_string(k), b), [&] { s_.online.at(Index(k)) = b; });
    }
    void SetSpeedText(int k, const std::string& t) override
    {
        Put("a" + std::to_string(k) + "u=" + t, [&] { s_.speedText.at(Index(k)) = t; });
    }
    void SetSpeedColor(int k, TColor c) override
    {
        Put("a" + std::to_string(k) + "u color=" + ColorName(c),
            [&] { s_.speedColor.at(Index(k)) = ColorName(c); });
    }
    void SetMarker(int k, const std::string& t) override
    {
        Put("a" + std::to_string(k) + "c=" + t, [&] { s_.marker.at(Index(k)) = t; });
    }
    void SetAgitatorText(int k, const std::string& t) override
    {
        Put("a" + std::to_string(k) + "t=" + t, [&] { s_.agitatorText.at(Index(k)) = t; });
    }

    void Commit() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++commits_;
    }
    int Commits()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return commits_;
    }
    State Get()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return s_;
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

private:
    static std::string Flag(const std::string& name, bool b) { return name + (b ? "=1" : "=0"); }
    // Agitator numbers outside 1..6 are a fault of the decoder: at() throws.
    static std::size_t Index(int k) { return (k >= 1 && k <= 6) ? static_cast<std::size_t>(k) : 99; }
    template <class F> void Put(std::string call, F set)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
        set();
    }
    std::mutex mutex_;
    State s_;
    std::vector<std::string> calls_;
    int commits_ = 0;
};

inline const char* const TestUser = "tester";

// The text of a log line, without time stamp and user name.
inline std::string LineText(const std::string& line)
{
    const std::string mark = std::string("[") + TestUser + "]  ";
    const auto pos = line.find(mark);
    return pos == std::string::npos ? line : line.substr(pos + mark.size());
}

// The message-list texts in the order they were written (at most the last 500).
inline std::vector<std::string> MsgTexts()
{
    const MsgListState st = GetMsgListState();
    std::vector<std::string> out;
    const int n = st.count < MsgListSize ? st.count : MsgListSize;
    int pos = st.index - n + 1;
    if (pos < 1)
        pos += MsgListSize;
    for (int i = 0; i < n; ++i) {
        out.push_back(LineText(st.list.at(static_cast<std::size_t>(pos))));
        pos = pos % MsgListSize + 1;
    }
    return out;
}

// The texts written since the list held mark texts; mark moves to the end.
inline std::vector<std::string> MsgsSince(std::size_t& mark)
{
    const std::vector<std::string> all = MsgTexts();
    std::vector<std::string> out;
    if (mark < all.size())
        out.assign(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    mark = all.size();
    return out;
}

// The lines of a file without their CR LF, with LineText applied.
inline std::vector<std::string> LogTexts(const std::string& path)
{
    const std::string bytes = ReadFileBytes(path);
    std::vector<std::string> out;
    std::string::size_type start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find("\r\n", start);
        if (end == std::string::npos)
            end = bytes.size();
        out.push_back(LineText(bytes.substr(start, end - start)));
        start = end + 2;
    }
    return out;
}

// Start values of everything the monitoring code reads, a fake clock, a recording view
// and a debug log in a temporary folder.
class MonitoringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLinkHealth(); // the connection-health monitor is program-wide too
        UserName = TestUser;
        StopLogging();
        Closing = false;
        def_UMin = 60;
        def_Temp = NoNumber; // "def_Temp" empty
        ZEVO_Inc = TZEVO_Inc{};
        InitIncRecord();
        ResetStatusDecoder();
        ResetPollingCycle(fake.clock.Now());
        ResetComPort();
        SetStatusRefreshInterval(0);
        SetStatusView(&view);
        OpenDbgFile(DbgPath());
    }
    void TearDown() override
    {
        StopLogging();
        SetStatusView(nullptr);
        ResetLinkHealth();
    }

    std::string DbgPath() const { return dir.File("test.Dbg"); }
    std::vector<std::string> DbgTexts() { return LogTexts(DbgPath()); }

    void SetBands(double setPoint, double alarm, int32_t umin, int32_t delta)
    {
        ZEVO_Inc.TempSetPoint = setPoint;
        ZEVO_Inc.TempAlarm = alarm;
        ZEVO_Inc.UMin = umin;
        ZEVO_Inc.UMinDelta = delta;
    }

    ScopedProgramState state; // first: reset before the others are made, again after they went
    TempDir dir;
    ScopedFakeClock fake;
    RecordingStatusView view;
};

} // namespace tepora::testing
