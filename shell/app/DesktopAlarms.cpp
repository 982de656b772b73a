#include "shell/app/DesktopAlarms.h"

#include <algorithm>

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "platform/qt/QtText.h"
#include "shell/Windows.h"
#include "shell/uMain.h"
#include "values/ProgramValues.h"

namespace tepora {

TDesktopAlarms::TDesktopAlarms(bool withTray)
    : notifier_([](const std::string& line) { WriteDbg(line); })
{
    if (!withTray)
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        WriteDbg("{App} No system tray: the alarm state shows in the main window only");
        return;
    }
    tray_ = new QSystemTrayIcon(this);
    connect(tray_, &QSystemTrayIcon::activated, this, [] {
        if (fMain) {
            fMain->showNormal();
            fMain->raise();
            fMain->activateWindow();
        }
    });
    ShowTrayState();
    tray_->show();
}

TDesktopAlarms::~TDesktopAlarms() = default;

void TDesktopAlarms::AlarmChanged(const TAlarmEvent& event)
{
    const bool raise = event.type == TAlarmEvent::Raise;
    const QString summary = ToQString((raise ? "Alarm: " : "Alarm cleared: ") + AlarmName(event.id));
    const QString body = ToQString(event.device + ": " + event.message);
    QMetaObject::invokeMethod(
        this,
        [this, summary, body, raise] {
            notifier_.Notify(summary, body, raise);
            ShowTrayState();
        },
        Qt::QueuedConnection);
}

void TDesktopAlarms::AlarmReminder(const TActiveAlarm& alarm)
{
    const QString summary = ToQString("Alarm still active: " + AlarmName(alarm.id));
    const QString body = ToQString("since " + DateTimeText(alarm.since));
    QMetaObject::invokeMethod(this, [this, summary, body] { notifier_.Notify(summary, body, true); },
                              Qt::QueuedConnection);
}

void TDesktopAlarms::AlarmsAcknowledged()
{
    QMetaObject::invokeMethod(this, [this] { ShowTrayState(); }, Qt::QueuedConnection);
}

void TDesktopAlarms::ShowTrayState()
{
    if (!tray_)
        return;
    std::vector<TActiveAlarm> active = ActiveAlarms();
    // A pending alarm has not reached the operator yet: the tray shows delivered ones.
    active.erase(std::remove_if(active.begin(), active.end(), [](const TActiveAlarm& a) { return a.pending; }),
                 active.end());
    std::string tip = ProgramTitle;
    if (active.empty())
        tip += ": no alarm";
    for (const TActiveAlarm& a : active)
        tip += "\n" + AlarmName(a.id) + (a.acknowledged ? " (acknowledged)" : "");
    QStyle* style = QApplication::style();
    tray_->setIcon(style->standardIcon(active.empty() ? QStyle::SP_ComputerIcon : QStyle::SP_MessageBoxWarning));
    tray_->setToolTip(ToQString(tip));
}

} // namespace tepora
