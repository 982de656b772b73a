#pragma once
// What the desktop offers over D-Bus, used where it exists and skipped quietly where
// not: notifications (the freedesktop notification service on the session bus) and
// the login manager's sleep inhibitor (system bus). Every call is asynchronous, so a
// slow or missing service never holds up the caller; the first failure of each is
// written to the debug log once and the service is not tried again.
//
// Main thread only (the thread of the Qt event loop).
#include <QObject>
#include <QString>

#include <functional>

namespace tepora {

class DesktopNotifier final : public QObject {
    Q_OBJECT
public:
    // debugLine: where the one line about a missing service goes.
    explicit DesktopNotifier(std::function<void(const std::string&)> debugLine);
    // Shows a notification; critical ones stay until dismissed.
    void Notify(const QString& summary, const QString& body, bool critical);
    bool GaveUp() const { return gaveUp_; }

private:
    void GiveUp(const QString& why);
    std::function<void(const std::string&)> debugLine_;
    bool gaveUp_ = false;
};

// Holds a "sleep" inhibitor lock of the login manager while Hold(true) is in force.
class SleepInhibitor final : public QObject {
    Q_OBJECT
public:
    explicit SleepInhibitor(std::function<void(const std::string&)> debugLine, QString why);
    ~SleepInhibitor() override;
    void Hold(bool on);
    bool Holding() const { return fd_ >= 0; }

private:
    void Release();
    std::function<void(const std::string&)> debugLine_;
    QString why_;
    bool wanted_ = false;
    bool pending_ = false;
    bool gaveUp_ = false;
    int fd_ = -1;
};

// True when a session bus can be reached without starting one.
bool SessionBusExists();

} // namespace tepora
