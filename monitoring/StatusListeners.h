#pragma once
// Who hears of the incubator's status: a list of listeners, each in a slot that fixes
// its place in the order of calls. The polling cycle parses each answer once
// (monitoring/StatusAnswer.h) and hands the values to every listener in slot order; a
// poll that read no answer and each change of the link state go the same way.
//
// The program's order (the slots below): the monitors (the decoder: the incubator
// record, its message lines, the display's values), the sample line, the trend, the
// alarms, the status view's hand-over to the window thread, the headless status line,
// then the exporters. Listeners of one slot are called in the order they were added.
//
// A listener only hands over. On the polling thread it runs inside the polling step
// with the port held: it may copy the values into a mailbox that keeps the latest (or a
// bounded queue) and wake its own thread; it never waits, never takes the port and
// writes no file (the sample line, a built-in stage, is the one exception). OnLinkState
// comes on the thread that changed the state (the polling thread, an exchange, the
// reconnect worker, the window thread) with the health monitor's lock held: it hands
// the change over too and never calls into serial/LinkHealth.h.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "monitoring/LatestMailbox.h"
#include "monitoring/StatusAnswer.h"
#include "values/LinkState.h"

namespace tepora {

class IStatusListener {
public:
    virtual ~IStatusListener() = default;
    // Each decoded answer, on the polling thread, inside its step.
    virtual void OnAnswer(const TStatusValues&) {}
    // A read step that brought no recognised answer (date-time of the poll).
    virtual void OnNoAnswer(double /*time*/) {}
    // A change of the link state, on the thread that made it (date-time of the change).
    virtual void OnLinkState(TLinkState /*state*/, double /*time*/) {}
};

// The slots, in the order of calls. The gaps leave room; an exporter takes Exporters or
// a later slot.
namespace statusslot {
inline constexpr int Monitors = 100;
inline constexpr int DataLogging = 200;
inline constexpr int Trend = 300;
inline constexpr int Alarms = 400;
inline constexpr int StatusView = 500;
inline constexpr int StatusLine = 600;
inline constexpr int Exporters = 1000;
} // namespace statusslot

// A list of listeners. Add and Remove may be called on any thread at any time, also
// while another thread hands out an event; a call that starts after Add has returned
// reaches the new listener.
class TStatusListeners {
public:
    void Add(IStatusListener* listener, int slot);
    // When Remove returns, no call to the listener is running on another thread and none
    // will come, so the caller may destroy it. It waits for a call in progress: never
    // call it from a listener of another list event in progress, nor while holding a
    // lock that a listener takes. A listener that removes itself from its own call is
    // not waited for.
    void Remove(IStatusListener* listener);

    void Answer(const TStatusValues& values);
    void NoAnswer(double time);
    void LinkState(TLinkState state, double time);

    // How many listeners are in the list (tests).
    size_t Size() const;

private:
    struct Entry {
        IStatusListener* listener;
        int slot;
    };
    using List = std::vector<Entry>;
    template <typename F> void Deliver(F&& call);

    mutable std::mutex mutex_; // the list lock: the list and the calls in progress
    std::condition_variable ended_;
    std::shared_ptr<const List> list_ = std::make_shared<const List>();
    unsigned long long generation_ = 0; // of list_; one more for each Add and Remove
    // Calls in progress per generation of the list they use, oldest first.
    std::vector<std::pair<unsigned long long, int>> running_;
};

// The program's list. It holds the built-in stages from the start (the decoder in
// Monitors, the sample writer in DataLogging, the trend feed in Trend, the status view's
// commit in StatusView) and hears the link monitor's changes (serial/LinkHealth.h).
TStatusListeners& StatusListeners();
void AddStatusListener(IStatusListener* listener, int slot);
void RemoveStatusListener(IStatusListener* listener);

// Adds a listener to the program's list for the scope's life.
class TStatusListenerScope {
public:
    TStatusListenerScope(IStatusListener& listener, int slot) : listener_(listener)
    {
        AddStatusListener(&listener_, slot);
    }
    ~TStatusListenerScope() { RemoveStatusListener(&listener_); }
    TStatusListenerScope(const TStatusListenerScope&) = delete;
    TStatusListenerScope& operator=(const TStatusListenerScope&) = delete;

private:
    IStatusListener& listener_;
};

// A listener that keeps the newest answer for a thread of its own (or a timer of the
// window thread): the polling thread's call only copies the values into the mailbox.
class TStatusMailbox : public IStatusListener {
public:
    void OnAnswer(const TStatusValues& values) override { mailbox_.Put(values); }
    // The consumer's side (one thread).
    bool Take(TStatusValues& out) { return mailbox_.Take(out); }
    bool Wait() { return mailbox_.Wait(); }
    void Close() { mailbox_.Close(); }

private:
    TLatestMailbox<TStatusValues> mailbox_;
};

} // namespace tepora
