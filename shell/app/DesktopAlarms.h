#pragma once
// The alarms on the desktop: a notification for each new alarm, each clearing and each
// reminder, and, with windows, a tray icon that shows whether an alarm is active.
// Where the desktop has no notification service or no tray, nothing is shown and one
// debug line says so.
#include <QObject>

#include <memory>

#include "alarms/Alarms.h"
#include "platform/qt/DesktopBus.h"

class QSystemTrayIcon;

namespace tepora {

class TDesktopAlarms final : public QObject, public IAlarmListener {
    Q_OBJECT
public:
    // On the main thread. withTray: the program has windows.
    explicit TDesktopAlarms(bool withTray);
    ~TDesktopAlarms() override;

    // IAlarmListener: from any thread; handed to the main thread in order.
    void AlarmChanged(const TAlarmEvent& event) override;
    void AlarmReminder(const TActiveAlarm& alarm) override;
    void AlarmsAcknowledged() override;

private:
    void ShowTrayState();
    DesktopNotifier notifier_;
    QSystemTrayIcon* tray_ = nullptr;
};

} // namespace tepora
