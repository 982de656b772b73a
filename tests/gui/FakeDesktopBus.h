#pragma once
// A message bus in memory for the desktop services: it records each call, answers
// them when the test says so (never inside Call), with the notification service and
// the login manager present or not.
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/qt/DesktopBus.h"

namespace tepora::testing {

struct FakeBusState {
    bool reachable = true; // the bus itself
    bool serviceUp = false; // the service the calls go to
    int connects = 0;
    unsigned nextId = 41;
    std::vector<QDBusMessage> calls;
    std::deque<std::pair<QDBusMessage, std::function<void(const QDBusMessage&)>>> waiting;

    // Answers every call waiting (and those the answers send), as the service stands now.
    void Answer()
    {
        while (!waiting.empty()) {
            auto [call, done] = waiting.front();
            waiting.pop_front();
            done(Reply(call));
        }
    }

    QDBusMessage Reply(const QDBusMessage& call)
    {
        if (!serviceUp)
            return call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
                                         QStringLiteral("The name is not activatable"));
        const QString m = call.member();
        if (m == QLatin1String("GetServerInformation"))
            return call.createReply(QVariantList{QStringLiteral("fake-notifier"), QStringLiteral("test"),
                                                 QStringLiteral("1.0"), QStringLiteral("1.2")});
        if (m == QLatin1String("Notify")) {
            const unsigned replaces = call.arguments().value(1).toUInt();
            return call.createReply(QVariant(replaces != 0 ? replaces : nextId++));
        }
        if (m == QLatin1String("Inhibit")) {
            int p[2];
            if (::pipe(p) != 0)
                return call.createErrorReply(QStringLiteral("test.Error"), QStringLiteral("pipe"));
            QDBusUnixFileDescriptor fd(p[0]); // takes its own copy
            ::close(p[0]);
            ::close(p[1]);
            return call.createReply(QVariant::fromValue(fd));
        }
        return call.createReply();
    }

    // The calls of one method, in order.
    std::vector<QDBusMessage> Calls(const char* member) const
    {
        std::vector<QDBusMessage> out;
        for (const QDBusMessage& c : calls)
            if (c.member() == QLatin1String(member))
                out.push_back(c);
        return out;
    }
};

class FakeDesktopBus final : public IDesktopBus {
public:
    explicit FakeDesktopBus(FakeBusState& state) : s_(state) {}
    ~FakeDesktopBus() override { s_.waiting.clear(); } // nothing answers a bus that is gone
    bool Connect(QString& why) override
    {
        ++s_.connects;
        if (!s_.reachable)
            why = QStringLiteral("no bus here");
        return s_.reachable;
    }
    void Call(const QDBusMessage& call, std::function<void(const QDBusMessage&)> done) override
    {
        s_.calls.push_back(call);
        s_.waiting.emplace_back(call, std::move(done));
    }

private:
    FakeBusState& s_;
};

// A clock the test moves.
struct FakeSeconds {
    double now = 1000;
    TSteadySeconds Clock()
    {
        return [this] { return now; };
    }
};

} // namespace tepora::testing
