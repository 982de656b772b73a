#include "platform/qt/DesktopBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tepora {

namespace {

const QString NotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString NotifyPath = QStringLiteral("/org/freedesktop/Notifications");

QDBusMessage NotifyCall(const QString& method)
{
    return QDBusMessage::createMethodCall(NotifyService, NotifyPath, NotifyService, method);
}

bool IsError(const QDBusMessage& reply) { return reply.type() != QDBusMessage::ReplyMessage; }

QString ErrorText(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return QStringLiteral("no reply");
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

// A connection of its own, made anew when the bus was not there or went away (Qt's
// shared session connection stays broken once its first connect failed).
class QtDesktopBus final : public QObject, public IDesktopBus {
public:
    QtDesktopBus(QDBusConnection::BusType type, QString name) : type_(type), name_(std::move(name)) {}
    ~QtDesktopBus() override
    {
        if (connection_)
            QDBusConnection::disconnectFromBus(name_);
    }

    bool Connect(QString& why) override
    {
        if (connection_ && connection_->isConnected())
            return true;
        if (connection_) {
            connection_.reset();
            QDBusConnection::disconnectFromBus(name_);
        }
        if (type_ == QDBusConnection::SessionBus && !SessionBusExists()) {
            why = QStringLiteral("no session bus");
            return false;
        }
        QDBusConnection c = QDBusConnection::connectToBus(type_, name_);
        if (!c.isConnected()) {
            why = c.lastError().message();
            if (why.isEmpty())
                why = QStringLiteral("the bus cannot be reached");
            QDBusConnection::disconnectFromBus(name_);
            return false;
        }
        connection_ = c;
        return true;
    }

    void Call(const QDBusMessage& call, std::function<void(const QDBusMessage&)> done) override
    {
        if (!connection_) {
            QMetaObject::invokeMethod(
                this, [call, done] { done(call.createErrorReply(QDBusError::Disconnected, "not connected")); },
                Qt::QueuedConnection);
            return;
        }
        auto* watcher = new QDBusPendingCallWatcher(connection_->asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            done(w->reply());
        });
    }

private:
    QDBusConnection::BusType type_;
    QString name_;
    std::optional<QDBusConnection> connection_;
};

} // namespace

TSteadySeconds SteadySeconds()
{
    return [] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    };
}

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

std::unique_ptr<IDesktopBus> SessionDesktopBus()
{
    return std::make_unique<QtDesktopBus>(QDBusConnection::SessionBus, QStringLiteral("tepora-session"));
}

std::unique_ptr<IDesktopBus> SystemDesktopBus()
{
    return std::make_unique<QtDesktopBus>(QDBusConnection::SystemBus, QStringLiteral("tepora-system"));
}

// --- TServiceLook ---------------------------------------------------------------------

TServiceLook::TServiceLook(TSteadySeconds clock, double interval)
    : clock_(clock ? std::move(clock) : SteadySeconds()), interval_(interval)
{
}

bool TServiceLook::MayLook()
{
    if (state_ == State::Missing && Wait() > 0)
        return false;
    lastLook_ = clock_();
    return true;
}

double TServiceLook::Wait() const
{
    if (state_ != State::Missing || !lastLook_)
        return 0;
    const double left = *lastLook_ + interval_ - clock_();
    return left > 0 ? left : 0;
}

bool TServiceLook::Found()
{
    const bool news = state_ != State::Found;
    state_ = State::Found;
    return news;
}

bool TServiceLook::Missing()
{
    const bool news = state_ != State::Missing;
    state_ = State::Missing;
    lastLook_ = clock_();
    return news;
}

// --- DesktopNotifier ------------------------------------------------------------------

DesktopNotifier::DesktopNotifier(std::function<void(const std::string&)> debugLine,
                                 std::unique_ptr<IDesktopBus> bus, TSteadySeconds clock)
    : debugLine_(std::move(debugLine)), clock_(clock ? std::move(clock) : SteadySeconds()), look_(clock_),
      bus_(bus ? std::move(bus) : SessionDesktopBus())
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] { Retry(); });
    Look();
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::Show(const std::string& key, const TBubble& bubble)
{
    Slot& s = slots_[key];
    s.wanted = bubble;
    Pump(key);
}

void DesktopNotifier::Close(const std::string& key)
{
    auto it = slots_.find(key);
    if (it == slots_.end())
        return;
    it->second.wanted.reset();
    it->second.closeWanted = it->second.id != 0 || it->second.sending;
    Pump(key);
}

std::vector<std::string> DesktopNotifier::Keys() const
{
    std::vector<std::string> keys;
    for (const auto& [key, s] : slots_)
        if (s.id != 0 || s.sending || s.wanted)
            keys.push_back(key);
    return keys;
}

void DesktopNotifier::Retry()
{
    if (!look_.Available())
        Look();
}

void DesktopNotifier::Look()
{
    if (looking_)
        return;
    if (!look_.MayLook()) {
        if (!retry_.isActive())
            retry_.start(static_cast<int>(std::ceil(look_.Wait())) * 1000);
        return;
    }
    QString why;
    if (!bus_->Connect(why)) {
        Lost(why);
        return;
    }
    looking_ = true;
    bus_->Call(NotifyCall(QStringLiteral("GetServerInformation")), [this](const QDBusMessage& reply) {
        looking_ = false;
        if (IsError(reply)) {
            Lost(ErrorText(reply));
            return;
        }
        if (look_.Found() && debugLine_) {
            std::string server;
            for (const QVariant& v : reply.arguments().mid(0, 3))
                server += " " + v.toString().toStdString();
            debugLine_("{App} Desktop notifications found:" + server);
        }
        PumpAll();
    });
}

void DesktopNotifier::Lost(const QString& why)
{
    if (look_.Missing() && debugLine_)
        debugLine_("{App} Desktop notifications not available: " + why.toStdString());
    bool waiting = false;
    for (const auto& [key, s] : slots_)
        waiting = waiting || s.wanted;
    if (waiting && !retry_.isActive())
        retry_.start(static_cast<int>(std::ceil(look_.Wait())) * 1000);
}

void DesktopNotifier::PumpAll()
{
    std::vector<std::string> keys;
    for (const auto& [key, s] : slots_)
        keys.push_back(key);
    for (const std::string& key : keys)
        Pump(key);
}

void DesktopNotifier::Pump(const std::string& key)
{
    auto it = slots_.find(key);
    if (it == slots_.end())
        return;
    Slot& s = it->second;
    if (s.sending)
        return; // the reply brings the number to replace or close
    if (s.closeWanted && s.id != 0) {
        QDBusMessage call = NotifyCall(QStringLiteral("CloseNotification"));
        call << s.id;
        s.id = 0;
        s.closeWanted = false;
        if (look_.Available())
            bus_->Call(call, [](const QDBusMessage&) {}); // a bubble already gone needs no word
    }
    s.closeWanted = false;
    if (!s.wanted) {
        if (s.id == 0)
            slots_.erase(it);
        return;
    }
    if (!look_.Available()) {
        Look();
        return;
    }
    const TBubble b = *s.wanted;
    s.wanted.reset();
    s.sending = true;
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(b.urgency));
    QDBusMessage call = NotifyCall(QStringLiteral("Notify"));
    call << QCoreApplication::applicationName() << s.id << b.icon << b.summary << b.body << QStringList() << hints
         << b.timeoutMs;
    bus_->Call(call, [this, key, b](const QDBusMessage& reply) {
        auto it = slots_.find(key);
        if (it == slots_.end())
            return;
        Slot& s = it->second;
        s.sending = false;
        if (IsError(reply)) {
            // Shown once the service is back, unless a newer bubble or a close came since.
            if (!s.wanted && !s.closeWanted)
                s.wanted = b;
            if (s.closeWanted && s.id == 0)
                s.closeWanted = false;
            Lost(ErrorText(reply));
            if (!s.wanted && s.id == 0)
                slots_.erase(it);
            return;
        }
        const QList<QVariant> args = reply.arguments();
        if (!args.isEmpty())
            s.id = args.first().toUInt();
        Pump(key);
    });
}

// --- SleepInhibitor -------------------------------------------------------------------

SleepInhibitor::SleepInhibitor(std::function<void(const std::string&)> debugLine, QString why,
                               std::unique_ptr<IDesktopBus> bus, TSteadySeconds clock)
    : debugLine_(std::move(debugLine)), why_(std::move(why)), look_(std::move(clock)),
      bus_(bus ? std::move(bus) : SystemDesktopBus())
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

void SleepInhibitor::Lost(const QString& why)
{
    if (look_.Missing() && debugLine_)
        debugLine_("{App} Sleep inhibitor not available: " + why.toStdString());
}

void SleepInhibitor::Hold(bool on)
{
    wanted_ = on;
    if (!on) {
        Release();
        return;
    }
    if (fd_ >= 0 || pending_ || !look_.MayLook())
        return;
    QString why;
    if (!bus_->Connect(why)) {
        Lost(why.isEmpty() ? QStringLiteral("no system bus") : why);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QCoreApplication::applicationName() << why_ << QStringLiteral("block");
    pending_ = true;
    bus_->Call(call, [this](const QDBusMessage& reply) {
        pending_ = false;
        if (IsError(reply)) {
            Lost(ErrorText(reply));
            return;
        }
        const QList<QVariant> args = reply.arguments();
        const QDBusUnixFileDescriptor lock =
            args.isEmpty() ? QDBusUnixFileDescriptor() : args.first().value<QDBusUnixFileDescriptor>();
        look_.Found();
        if (!lock.isValid())
            return;
        // Not handed on to the alarm commands the program starts.
        const int fd = ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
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
