#include "platform/qt/DesktopBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tepora {

bool SessionBusExists()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    // The usual place of a user's bus; without it Qt would try to start one.
    const std::string path = "/run/user/" + std::to_string(::getuid()) + "/bus";
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

DesktopNotifier::DesktopNotifier(std::function<void(const std::string&)> debugLine)
    : debugLine_(std::move(debugLine))
{
    if (!SessionBusExists())
        GiveUp(QStringLiteral("no session bus"));
    else if (!QDBusConnection::sessionBus().isConnected())
        GiveUp(QDBusConnection::sessionBus().lastError().message());
}

void DesktopNotifier::GiveUp(const QString& why)
{
    if (gaveUp_)
        return;
    gaveUp_ = true;
    if (debugLine_)
        debugLine_("{App} Desktop notifications not available: " + why.toStdString());
}

void DesktopNotifier::Notify(const QString& summary, const QString& body, bool critical)
{
    if (gaveUp_)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(critical ? 2 : 1));
    call << QCoreApplication::applicationName() << 0u << QStringLiteral("dialog-warning") << summary << body
         << QStringList() << hints << (critical ? 0 : -1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        if (w->isError())
            GiveUp(w->error().message());
        w->deleteLater();
    });
}

SleepInhibitor::SleepInhibitor(std::function<void(const std::string&)> debugLine, QString why)
    : debugLine_(std::move(debugLine)), why_(std::move(why))
{
}

SleepInhibitor::~SleepInhibitor()
{
    Release();
}

void SleepInhibitor::Release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        if (debugLine_)
            debugLine_("{App} Sleep inhibitor released");
    }
}

void SleepInhibitor::Hold(bool on)
{
    wanted_ = on;
    if (!on) {
        Release();
        return;
    }
    if (fd_ >= 0 || pending_ || gaveUp_)
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        gaveUp_ = true;
        if (debugLine_)
            debugLine_("{App} Sleep inhibitor not available: no system bus");
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QCoreApplication::applicationName() << why_ << QStringLiteral("block");
    pending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        pending_ = false;
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            gaveUp_ = true;
            if (debugLine_)
                debugLine_("{App} Sleep inhibitor not available: " + reply.error().message().toStdString());
            return;
        }
        const int fd = ::dup(reply.value().fileDescriptor());
        if (fd < 0)
            return;
        if (!wanted_) {
            ::close(fd); // released while the call was on its way
            return;
        }
        fd_ = fd;
        if (debugLine_)
            debugLine_("{App} Sleep inhibitor held: " + why_.toStdString());
    });
}

} // namespace tepora
