#pragma once
// The alarms on the desktop: one notification bubble per alarm, shown when it is raised,
// updated in place by its reminders and closed when it is acknowledged or cleared; the
// clearing is an information bubble of its own. With windows, a tray icon (the
// program's icon, with a badge while an alarm is active) and its menu. A missing
// notification service or tray is looked for again every 30 s.
#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <string>

#include "alarms/Alarms.h"
#include "platform/qt/DesktopBus.h"

class QMenu;
class QSystemTrayIcon;

namespace tepora {

class TDesktopAlarms final : public QObject, public IAlarmListener {
    Q_OBJECT
public:
    // On the main thread. withTray: the program has windows. notifier: the session
    // bus's unless given.
    explicit TDesktopAlarms(bool withTray, std::unique_ptr<DesktopNotifier> notifier = nullptr);
    ~TDesktopAlarms() override;

    // IAlarmListener: from any thread; handed to the main thread in order.
    void AlarmChanged(const TAlarmEvent& event) override;
    void AlarmReminder(const TActiveAlarm& alarm) override;
    void AlarmsAcknowledged() override;
    void AlarmMuteChanged(const TMuteState& state) override;
    // A test alarm: a bubble of its own (route "notification") and, with windows, the
    // tray's alarm badge for a few seconds (route "tray").
    void AlarmTest(const TAlarmEvent& event, const std::shared_ptr<ITestAlarmReports>& reports) override;
    static constexpr const char* TestKey = "test";

    // The bubble keys of an alarm and of its clearing.
    static std::string AlarmKey(const TAlarmId& id);
    static std::string ClearKey(const TAlarmId& id);

private:
    void OnChanged(const TAlarmEvent& event);
    void OnReminder(const TActiveAlarm& alarm);
    void OnAcknowledged();
    void OnTest(const TAlarmEvent& event, const std::shared_ptr<ITestAlarmReports>& reports);
    void LookForTray();
    void ShowTrayState();
    const bool withTray_;
    bool testBadge_ = false; // the tray shows a test alarm's badge
    struct Raised {
        std::string detail;
        std::string device;
    };
    std::unique_ptr<DesktopNotifier> notifier_;
    std::map<std::string, Raised> raised_; // by alarm key: what its reminders repeat
    bool trayMissing_ = false;
    QTimer trayLook_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
};

} // namespace tepora
