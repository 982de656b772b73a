#pragma once
// The alarms as the running program has them: the alarm state fed by the polling
// cycle, a check every second on the main thread (link state, door delays,
// reminders), and the alarm command of [Alarms]. Used with and without windows.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QTimer>

#include "alarms/AlarmCommand.h"

namespace tepora {

class TIniFile;

class TAlarmServices {
public:
    TAlarmServices() = default;
    ~TAlarmServices();
    TAlarmServices(const TAlarmServices&) = delete;
    TAlarmServices& operator=(const TAlarmServices&) = delete;

    // Reads [Alarms], [RS232] NoAnswerTimeout and [Common] def_TempAlarm and Label through
    // the settings table (a value that is refused keeps its default; the start-up's
    // {Settings} lines name it), starts the alarms and the command runner, and
    // takes up the escalation of the alarms and the mute [AlarmRun] kept from the run
    // before. The once-a-second check keeps [AlarmRun] up to date. On the main thread, before the
    // polling timer starts; ini lives as long as the services.
    void Start(TIniFile& ini);
    // After the polling timer has stopped: the command gets a short grace for what
    // is queued, then the alarms stop.
    void Stop();

    // Extra listeners (notifications) that live as long as the services.
    void Add(std::unique_ptr<IAlarmListener> listener);

private:
    void KeepAlarmRun();

    std::unique_ptr<AlarmCommandRunner> runner_;
    std::vector<std::unique_ptr<IAlarmListener>> listeners_;
    std::unique_ptr<QTimer> check_;
    bool started_ = false;
    TIniFile* ini_ = nullptr;
    std::map<std::string, std::string> runWritten_; // [AlarmRun] as the file has it
    std::string muteWritten_;                        // [AlarmRun] Mute as the file has it
    bool runWriteFailed_ = false;
};

// [Alarms] Repeat, Delay, the hysteresis, CommandRepeat and AckComment, [RS232]
// NoAnswerTimeout and [Common] def_TempAlarm, through the settings table (a refused
// value: its default; a refused band: none).
TAlarmSettings ReadAlarmSettings(const TIniFile& ini);

} // namespace tepora
