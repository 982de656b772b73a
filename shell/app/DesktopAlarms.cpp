#include "shell/app/DesktopAlarms.h"

#include <algorithm>

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QSystemTrayIcon>

#include "common/Msgs.h"
#include "platform/qt/QtText.h"
#include "shell/app/AlarmBubbles.h"
#include "shell/Windows.h"
#include "shell/uMain.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

TBubble Bubble(const TBubbleText& text, bool alarm)
{
    TBubble b;
    b.summary = ToQString(text.summary);
    b.body = ToQString(text.body);
    b.icon = alarm ? QStringLiteral("dialog-warning") : QStringLiteral("dialog-information");
    b.urgency = alarm ? 2 : 1;
    b.timeoutMs = alarm ? 0 : -1; // the alarm's bubble stays until acknowledged or cleared
    return b;
}

// The program's own icon; while an alarm is active with a red badge in its corner.
QIcon TrayIcon(bool alarm)
{
    QIcon base = QApplication::windowIcon();
    if (base.isNull())
        base = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    if (!alarm)
        return base;
    QIcon badged;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pm = base.pixmap(size, size);
        if (pm.isNull()) {
            pm = QPixmap(size, size);
            pm.fill(Qt::transparent);
        }
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal d = size * 0.6;
        const QRectF r(size - d, size - d, d, d);
        p.setPen(QPen(Qt::white, std::max(1, size / 16)));
        p.setBrush(QColor(204, 0, 0));
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(std::max(6, static_cast<int>(d * 0.8)));
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("!"));
        p.end();
        badged.addPixmap(pm);
    }
    return badged;
}

void ShowMainWindow()
{
    if (fMain) {
        fMain->showNormal();
        fMain->raise();
        fMain->activateWindow();
    }
}

} // namespace

std::string TDesktopAlarms::AlarmKey(const TAlarmId& id)
{
    return "alarm:" + std::to_string(static_cast<int>(id.kind)) + ":" + std::to_string(id.agitator);
}

std::string TDesktopAlarms::ClearKey(const TAlarmId& id)
{
    return "clear:" + std::to_string(static_cast<int>(id.kind)) + ":" + std::to_string(id.agitator);
}

TDesktopAlarms::TDesktopAlarms(bool withTray, std::unique_ptr<DesktopNotifier> notifier)
    : withTray_(withTray),
      notifier_(notifier ? std::move(notifier)
                         : std::make_unique<DesktopNotifier>([](const std::string& line) { WriteDbg(line); }))
{
    if (!withTray)
        return;
    trayLook_.setInterval(static_cast<int>(ServiceLookInterval * 1000));
    trayLook_.setTimerType(Qt::VeryCoarseTimer);
    connect(&trayLook_, &QTimer::timeout, this, [this] { LookForTray(); });
    LookForTray();
}

TDesktopAlarms::~TDesktopAlarms() = default;

void TDesktopAlarms::LookForTray()
{
    if (tray_)
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!trayMissing_)
            WriteDbg("{App} No system tray: the alarm state shows in the main window only");
        trayMissing_ = true;
        if (!trayLook_.isActive())
            trayLook_.start();
        return;
    }
    trayLook_.stop();
    if (trayMissing_)
        WriteDbg("{App} System tray found");
    trayMissing_ = false;
    tray_ = new QSystemTrayIcon(this);
    menu_ = std::make_unique<QMenu>();
    menu_->addAction(QStringLiteral("Show"), [] { ShowMainWindow(); });
    menu_->addAction(QStringLiteral("Acknowledge all..."), [] {
        ShowMainWindow();
        if (fMain)
            fMain->btnAcknowledgeClick();
    });
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Quit"), [] {
        if (fMain)
            fMain->MenuCmd_File_ExitClick();
    });
    tray_->setContextMenu(menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, [](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick)
            ShowMainWindow();
    });
    ShowTrayState();
    tray_->show();
}

void TDesktopAlarms::AlarmChanged(const TAlarmEvent& event)
{
    QMetaObject::invokeMethod(this, [this, event] { OnChanged(event); }, Qt::QueuedConnection);
}

void TDesktopAlarms::AlarmReminder(const TActiveAlarm& alarm)
{
    QMetaObject::invokeMethod(this, [this, alarm] { OnReminder(alarm); }, Qt::QueuedConnection);
}

void TDesktopAlarms::AlarmsAcknowledged()
{
    QMetaObject::invokeMethod(this, [this] { OnAcknowledged(); }, Qt::QueuedConnection);
}

void TDesktopAlarms::AlarmMuteChanged(const TMuteState&)
{
    QMetaObject::invokeMethod(this, [this] { ShowTrayState(); }, Qt::QueuedConnection);
}

void TDesktopAlarms::AlarmTest(const TAlarmEvent& event, const std::shared_ptr<ITestAlarmReports>& reports)
{
    reports->Claim(TestRouteNotification, 10);
    if (withTray_)
        reports->Claim(TestRouteTray, 10);
    QMetaObject::invokeMethod(this, [this, event, reports] { OnTest(event, reports); }, Qt::QueuedConnection);
}

void TDesktopAlarms::OnTest(const TAlarmEvent& event, const std::shared_ptr<ITestAlarmReports>& reports)
{
    TBubble bubble = Bubble(TestBubbleText(event, IncubatorLabel), true);
    bubble.urgency = 1;
    bubble.timeoutMs = 15000; // no alarm: it goes by itself
    if (notifier_->Available()) {
        notifier_->Show(TestKey, bubble);
        reports->Report(TestRouteNotification, TRouteReport::TResult::Delivered,
                        "handed to the notification service");
    } else {
        reports->Report(TestRouteNotification, TRouteReport::TResult::NotAvailable,
                        "no notification service on the session bus");
    }
    if (!withTray_)
        return;
    if (!tray_) {
        reports->Report(TestRouteTray, TRouteReport::TResult::NotAvailable, "no system tray");
        return;
    }
    testBadge_ = true;
    ShowTrayState();
    QTimer::singleShot(15000, this, [this] {
        testBadge_ = false;
        ShowTrayState();
    });
    reports->Report(TestRouteTray, TRouteReport::TResult::Delivered, "alarm badge shown");
}

void TDesktopAlarms::OnChanged(const TAlarmEvent& event)
{
    const std::string key = AlarmKey(event.id);
    if (event.type == TAlarmEvent::Raise) {
        notifier_->Close(ClearKey(event.id));
        raised_[key] = {AlarmDetail(event), event.device};
        notifier_->Show(key, Bubble(RaiseBubbleText(event, IncubatorLabel), true));
    } else {
        raised_.erase(key);
        notifier_->Close(key);
        notifier_->Show(ClearKey(event.id), Bubble(ClearBubbleText(event, IncubatorLabel), false));
    }
    ShowTrayState();
}

void TDesktopAlarms::OnReminder(const TActiveAlarm& alarm)
{
    const std::string key = AlarmKey(alarm.id);
    const auto it = raised_.find(key);
    const Raised r = it == raised_.end() ? Raised{} : it->second;
    notifier_->Show(key, Bubble(ReminderBubbleText(alarm, r.detail, r.device, IncubatorLabel), true));
}

void TDesktopAlarms::OnAcknowledged()
{
    // In order with the changes: the alarms shown now are those the operator acknowledged.
    for (const std::string& key : notifier_->Keys())
        if (key.rfind("alarm:", 0) == 0)
            notifier_->Close(key);
    ShowTrayState();
}

void TDesktopAlarms::ShowTrayState()
{
    if (!tray_)
        return;
    std::vector<TActiveAlarm> active = ActiveAlarms();
    // A pending alarm has not reached the operator yet: the tray shows delivered ones.
    active.erase(std::remove_if(active.begin(), active.end(), [](const TActiveAlarm& a) { return a.pending; }),
                 active.end());
    const TMuteState mute = AlarmMute();
    tray_->setIcon(TrayIcon(testBadge_ || (!active.empty() && !mute.muted)));
    std::string tip = TrayToolTip(active, IncubatorLabel);
    if (mute.muted)
        tip += "\n" + MuteText(mute);
    if (testBadge_)
        tip += "\nTest alarm";
    tray_->setToolTip(ToQString(tip));
}

} // namespace tepora
