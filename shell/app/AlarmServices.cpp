#include "shell/app/AlarmServices.h"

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
    const TAlarmSettings settings = ReadAlarmSettings(ini);
    const TAlarmCommandSettings command = ReadAlarmCommandSettings(ini);

    StartAlarms(settings);
    started_ = true;
    if (!command.program.empty()) {
        runner_ = std::make_unique<AlarmCommandRunner>(command);
        AddAlarmListener(runner_.get());
        WriteDbg("{Alarms} Command " + command.program + ", MaxRunning=" + std::to_string(command.maxRunning) +
                 ", Timeout=" + std::to_string(command.timeoutSeconds));
    }
    for (auto& l : listeners_)
        AddAlarmListener(l.get());
    check_ = std::make_unique<QTimer>();
    check_->setInterval(1000);
    // Whole seconds, like the other once-a-second checks: their ticks share one wake-up.
    check_->setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(check_.get(), &QTimer::timeout, [] { AlarmsCheck(Clock().Now()); });
    check_->start();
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
