#pragma once
// What the desktop offers over D-Bus, used where it exists and skipped quietly where
// not: notifications (the freedesktop notification service on the session bus) and
// the login manager's sleep inhibitor (system bus). Every call is asynchronous, so a
// slow or missing service never holds up the caller. A service that is missing (or
// whose call failed) is looked for again, at most every 30 s: one debug line when it
// goes missing, one when it is found, none for each look that fails.
//
// Main thread only (the thread of the Qt event loop).
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tepora {

// Seconds on a clock that only runs forwards; tests pass their own.
using TSteadySeconds = std::function<double()>;
TSteadySeconds SteadySeconds();

// The pause between two looks for a missing service.
inline constexpr double ServiceLookInterval = 30;

// When to look again for a service (a bus service, the tray) that was missing.
class TServiceLook {
public:
    explicit TServiceLook(TSteadySeconds clock, double interval = ServiceLookInterval);
    // Whether a look may start now: the service was never looked for, or the interval
    // has passed since the last look that failed. A look that starts counts from now.
    bool MayLook();
    // Seconds until MayLook() can say yes (0: now).
    double Wait() const;
    // The outcome of a look or a call. Found: true when the service was not known to be
    // there (the caller writes its line); Missing: true when it was not known to be
    // missing (likewise). A failure counts as a look.
    bool Found();
    bool Missing();
    bool Available() const { return state_ == State::Found; }

private:
    enum class State { Unknown, Found, Missing };
    TSteadySeconds clock_;
    double interval_;
    State state_ = State::Unknown;
    std::optional<double> lastLook_;
};

// The part of a message bus the services use; the real one is a connection of Qt's,
// tests put a fake in its place.
class IDesktopBus {
public:
    virtual ~IDesktopBus() = default;
    // Reaches the bus, connecting anew when it was never reached or was lost; false,
    // with the reason, when it cannot be reached now.
    virtual bool Connect(QString& why) = 0;
    // Sends a method call; done gets the reply (or the error) later, from the event loop,
    // never inside Call. Nothing is called after the bus object is gone.
    virtual void Call(const QDBusMessage& call, std::function<void(const QDBusMessage& reply)> done) = 0;
};

std::unique_ptr<IDesktopBus> SessionDesktopBus();
std::unique_ptr<IDesktopBus> SystemDesktopBus();

// One notification as the service shows it.
struct TBubble {
    QString summary;
    QString body;           // plain text
    QString icon;           // an icon name of the desktop's theme
    unsigned char urgency = 1; // 0 low, 1 normal, 2 critical
    int timeoutMs = -1;     // -1: the service's default; 0: until dismissed
};

class DesktopNotifier final : public QObject {
    Q_OBJECT
public:
    // debugLine: where the lines about the service go. The session bus and the real
    // clock unless given.
    explicit DesktopNotifier(std::function<void(const std::string&)> debugLine,
                             std::unique_ptr<IDesktopBus> bus = nullptr, TSteadySeconds clock = nullptr);
    ~DesktopNotifier() override;

    // Shows the bubble of key, replacing in place the one key shows already. While the
    // service is missing the newest bubble of each key waits and is shown once the
    // service is found.
    void Show(const std::string& key, const TBubble& bubble);
    // Closes the bubble of key (and forgets one still waiting).
    void Close(const std::string& key);
    // Keys with a bubble shown or waiting.
    std::vector<std::string> Keys() const;
    // Looks for a missing service when the pause since the last look has passed; the
    // notifier's own timer calls it while bubbles wait.
    void Retry();
    bool Available() const { return look_.Available(); }

private:
    struct Slot {
        unsigned id = 0;              // the service's number of the bubble shown; 0: none
        bool sending = false;         // a Notify call is on its way
        std::optional<TBubble> wanted; // to be shown
        bool closeWanted = false;     // the bubble shown is to be closed
    };
    void Look();
    void Lost(const QString& why);
    void Pump(const std::string& key);
    void PumpAll();
    std::function<void(const std::string&)> debugLine_;
    TSteadySeconds clock_;
    TServiceLook look_;
    bool looking_ = false;
    std::map<std::string, Slot> slots_;
    QTimer retry_;
    std::unique_ptr<IDesktopBus> bus_; // last: gone first, with its calls on their way
};

// Holds a "sleep" inhibitor lock of the login manager while Hold(true) is in force.
// Hold is called again and again (once a second); a missing login manager is asked
// again at most every 30 s.
class SleepInhibitor final : public QObject {
    Q_OBJECT
public:
    explicit SleepInhibitor(std::function<void(const std::string&)> debugLine, QString why,
                            std::unique_ptr<IDesktopBus> bus = nullptr, TSteadySeconds clock = nullptr);
    ~SleepInhibitor() override;
    void Hold(bool on);
    bool Holding() const { return fd_ >= 0; }

private:
    void Release();
    void Lost(const QString& why);
    std::function<void(const std::string&)> debugLine_;
    QString why_;
    TServiceLook look_;
    bool wanted_ = false;
    bool pending_ = false;
    int fd_ = -1;
    std::unique_ptr<IDesktopBus> bus_; // last: gone first, with its call on its way
};

// True when a session bus can be reached without starting one.
bool SessionBusExists();

} // namespace tepora
