#include "shell/app/AlarmServices.h"

#include <algorithm>
#include <cmath>

#include "alarms/AlarmRun.h"
#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"

namespace tepora {

namespace {

// Time given to queued and running commands at shutdown.
constexpr int CommandGraceMs = 800;

} // namespace

TAlarmSettings ReadAlarmSettings(const TIniFile& ini)
{
    TAlarmSettings s;
    s.repeatSeconds = SettingWhole(&ini, "Alarms", "Repeat");
    s.delaySeconds = SettingWhole(&ini, "Alarms", "Delay");
    s.tempHysteresis = SettingNumber(&ini, "Alarms", "TempHysteresis");
    s.speedHysteresis = SettingNumber(&ini, "Alarms", "SpeedHysteresis");
    s.commandRepeatSeconds = SettingWhole(&ini, "Alarms", "CommandRepeat");
    s.noAnswerTimeout = SettingWhole(&ini, "RS232", "NoAnswerTimeout");
    const std::string ack = SettingText(&ini, "Alarms", "AckComment");
    s.ackComment = ack == "required" ? TAckComment::Required
                   : ack == "off"    ? TAckComment::Off
                                     : TAckComment::Optional;
    const TSettingValue band = ReadSetting(&ini, "Common", "def_TempAlarm");
    if (!band.off && !IsNoNumber(band.number))
        s.defaultBand = band.number;
    return s;
}

TAlarmServices::~TAlarmServices()
{
    Stop();
}

void TAlarmServices::Start(TIniFile& ini)
{
    TAlarmSettings settings = ReadAlarmSettings(ini);
    settings.start = Clock().Now();
    TAlarmCommandSettings command = ReadAlarmCommandSettings(ini);
    command.escalation = ReadEscalation(ini);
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
    // A mute of the run before goes on: a restart during maintenance delivers nothing.
    ResumeAlarmMute(ReadAlarmMute(ini, muteWritten_));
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
    const TMuteState mute = AlarmMute();
    if ((!changed && AlarmMuteValue(mute) == muteWritten_) || !ini_)
        return;
    try {
        WriteAlarmRun(*ini_, run, runWritten_);
        WriteAlarmMute(*ini_, mute, muteWritten_);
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
