#include "shell/app/AlarmServices.h"

#include <algorithm>
#include <cmath>

#include "alarms/AlarmRun.h"
#include "common/Msgs.h"
#include "common/NumTools.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"

namespace tepora {

namespace {

// Time given to queued and running commands at shutdown.
constexpr int CommandGraceMs = 3000;

} // namespace

TAlarmSettings ReadAlarmSettings(TIniFile& ini, std::vector<std::string>& problems)
{
    TAlarmSettings s;
    s.repeatSeconds = 600;
    const std::string repeat = ini.ReadString("Alarms", "Repeat", "");
    if (!repeat.empty()) {
        const int value = TextToInt(repeat);
        if (IsNumberText(repeat) && value != NoInt && value >= 0 && value <= 86400)
            s.repeatSeconds = value;
        else
            problems.push_back("[Alarms] Repeat=" + repeat +
                               " is not a whole number from 0 to 86400; 600 is used");
    }
    // A key of [Alarms] that is absent keeps def; one out of [0, high] keeps def too,
    // with a note. defText: def as the note says it.
    const auto number = [&](const char* key, double def, const char* defText, double high,
                            const char* range, bool whole) {
        const std::string text = ini.ReadString("Alarms", key, "");
        if (text.empty())
            return def;
        if (whole ? IsIntInRange(text, 0, static_cast<int>(high)) : IsNumberInRange(text, 0, high))
            return TextToNumber(text);
        problems.push_back(std::string("[Alarms] ") + key + "=" + text + " is not a " +
                           (whole ? "whole number" : "number") + " from " + range + "; " + defText +
                           " is used");
        return def;
    };
    s.delaySeconds = static_cast<int>(number("Delay", 60, "60", 86400, "0 to 86400", true));
    s.tempHysteresis = number("TempHysteresis", 0.2, "0.2", 10, "0 to 10", false);
    s.speedHysteresis = number("SpeedHysteresis", 5, "5", 1000, "0 to 1000", false);
    s.commandRepeatSeconds = static_cast<int>(number("CommandRepeat", 0, "0", 86400, "0 to 86400", true));
    s.noAnswerTimeout = std::max(0, ini.ReadInteger("RS232", "NoAnswerTimeout", 10));
    const std::string ack = ini.ReadString("Alarms", "AckComment", "");
    if (ack == "required")
        s.ackComment = TAckComment::Required;
    else if (ack == "off")
        s.ackComment = TAckComment::Off;
    else if (!ack.empty() && ack != "optional")
        problems.push_back("[Alarms] AckComment=" + ack + " is not required, optional or off; optional is used");

    const std::string band = ini.ReadString("Common", "def_TempAlarm", "");
    if (!band.empty()) {
        const double value = TextToNumber(band);
        if (!IsNoNumber(value) && value >= 0 && value <= 100)
            s.defaultBand = value;
        else
            problems.push_back("[Common] def_TempAlarm=" + band +
                               " is not a number from 0 to 100; no default band is used");
    }
    return s;
}

TAlarmServices::~TAlarmServices()
{
    Stop();
}

void TAlarmServices::Start(TIniFile& ini)
{
    std::vector<std::string> problems;
    TAlarmSettings settings = ReadAlarmSettings(ini, problems);
    settings.start = Clock().Now();
    TAlarmCommandSettings command = ReadAlarmCommandSettings(ini, problems);
    for (const std::string& p : problems)
        WriteMsg("{Warning} " + p, true);
    std::vector<std::string> escalationProblems;
    command.escalation = ReadEscalation(ini, escalationProblems);
    for (const std::string& p : escalationProblems)
        WriteMsg("{Settings} " + p, true);
    for (const TEscalationStep& step : command.escalation)
        settings.escalation.push_back({step.step, step.seconds});

    StartAlarms(settings);
    started_ = true;
    ini_ = &ini;
    // The alarms of the run before: a condition that holds again soon after the start
    // is the same episode. Soon: within Delay, and never less than half a minute so that
    // the first answers can come.
    std::vector<TAlarmRunEntry> kept = ReadAlarmRun(ini, runWritten_);
    if (!kept.empty())
        WriteDbg("{Alarms} " + std::to_string(kept.size()) + " alarm(s) of the run before in [AlarmRun]");
    ResumeAlarms(std::move(kept), settings.start + std::max(settings.delaySeconds, 30) / 86400.0);
    if (!command.program.empty() || !command.escalation.empty()) {
        runner_ = std::make_unique<AlarmCommandRunner>(command);
        AddAlarmListener(runner_.get());
        WriteDbg("{Alarms} Command " + command.program + ", MaxRunning=" + std::to_string(command.maxRunning) +
                 ", Timeout=" + std::to_string(command.timeoutSeconds) + ", escalation steps " +
                 std::to_string(command.escalation.size()));
    }
    for (auto& l : listeners_)
        AddAlarmListener(l.get());
    check_ = std::make_unique<QTimer>();
    check_->setInterval(1000);
    // Whole seconds, like the other once-a-second checks: their ticks share one wake-up.
    check_->setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(check_.get(), &QTimer::timeout, [this] {
        AlarmsCheck(Clock().Now());
        KeepAlarmRun();
    });
    check_->start();
}

void TAlarmServices::KeepAlarmRun()
{
    bool changed = false;
    const std::vector<TAlarmRunEntry> run = AlarmRunEntries(changed);
    if (!changed || !ini_)
        return;
    try {
        WriteAlarmRun(*ini_, run, runWritten_);
        runWriteFailed_ = false;
    } catch (const EIniFileException& e) {
        // One line per failing stretch; the next change tries again.
        if (!runWriteFailed_)
            WriteMsg(std::string("{Warning} The alarms' escalation cannot be kept in the settings file: ") + e.what(),
                     true);
        runWriteFailed_ = true;
    }
}

void TAlarmServices::Add(std::unique_ptr<IAlarmListener> listener)
{
    if (started_)
        AddAlarmListener(listener.get());
    listeners_.push_back(std::move(listener));
}

void TAlarmServices::Stop()
{
    if (!started_)
        return;
    started_ = false;
    check_.reset();
    KeepAlarmRun();
    if (runner_) {
        RemoveAlarmListener(runner_.get());
        runner_->Stop(CommandGraceMs);
        runner_.reset();
    }
    for (auto& l : listeners_)
        RemoveAlarmListener(l.get());
    listeners_.clear();
    StopAlarms();
}

} // namespace tepora
