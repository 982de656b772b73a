#include "monitoring/StatusListeners.h"

#include <algorithm>
#include <atomic>

#include "monitoring/DataLogging.h"
#include "monitoring/StatusDecoder.h"
#include "monitoring/StatusView.h"
#include "monitoring/TrendFeed.h"
#include "platform/Clock.h"
#include "serial/LinkHealth.h"

namespace tepora {

namespace {

// The list whose event this thread is handing out, if any (a listener that removes
// itself must not wait for its own call).
thread_local const TStatusListeners* DeliveringList = nullptr;

} // namespace

void TStatusListeners::Add(IStatusListener* listener, int slot)
{
    if (!listener)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    List list = *list_;
    const auto at = std::upper_bound(list.begin(), list.end(), slot,
                                     [](int s, const Entry& e) { return s < e.slot; });
    list.insert(at, Entry{listener, slot});
    list_ = std::make_shared<const List>(std::move(list));
    ++generation_;
}

void TStatusListeners::Remove(IStatusListener* listener)
{
    std::unique_lock<std::mutex> lock(mutex_);
    List list = *list_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Entry& e) { return e.listener == listener; }),
               list.end());
    list_ = std::make_shared<const List>(std::move(list));
    const unsigned long long removedAt = ++generation_;
    if (DeliveringList == this)
        return;
    // Calls that started before now use a list that may hold the listener.
    ended_.wait(lock, [&] { return running_.empty() || running_.front().first >= removedAt; });
}

size_t TStatusListeners::Size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return list_->size();
}

template <typename F> void TStatusListeners::Deliver(F&& call)
{
    std::shared_ptr<const List> list;
    unsigned long long generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        list = list_;
        generation = generation_;
        if (running_.empty() || running_.back().first != generation)
            running_.emplace_back(generation, 0);
        ++running_.back().second;
    }
    struct End {
        TStatusListeners& self;
        unsigned long long generation;
        const TStatusListeners* outer;
        ~End()
        {
            DeliveringList = outer;
            std::lock_guard<std::mutex> lock(self.mutex_);
            const auto at = std::find_if(self.running_.begin(), self.running_.end(),
                                         [&](const auto& r) { return r.first == generation; });
            if (at != self.running_.end() && --at->second == 0) {
                self.running_.erase(at);
                self.ended_.notify_all();
            }
        }
    } end{*this, generation, DeliveringList};
    DeliveringList = this;
    for (const Entry& e : *list)
        call(*e.listener);
}

void TStatusListeners::Answer(const TStatusValues& values)
{
    Deliver([&](IStatusListener& l) { l.OnAnswer(values); });
}

void TStatusListeners::NoAnswer(double time)
{
    Deliver([&](IStatusListener& l) { l.OnNoAnswer(time); });
}

void TStatusListeners::LinkState(TLinkState state, double time)
{
    Deliver([&](IStatusListener& l) { l.OnLinkState(state, time); });
}

namespace {

// The built-in stages of the program's list.
class TMonitorsStage final : public IStatusListener {
public:
    void OnAnswer(const TStatusValues& values) override { DecodeStatusValues(values); }
};

class TSampleStage final : public IStatusListener {
public:
    void OnAnswer(const TStatusValues& values) override { WriteSampleRecord(values); }
};

class TTrendStage final : public IStatusListener {
public:
    void OnAnswer(const TStatusValues& values) override { FeedTrend(values); }
    void OnNoAnswer(double time) override { FeedTrendNoAnswer(time); }
};

// The decoder has recorded the answer's changes in the view; this hands them over (at
// the pacer's rate). A poll without an answer hands over what was held.
class TStatusViewStage final : public IStatusListener {
public:
    void OnAnswer(const TStatusValues&) override { CommitStatusAnswer(StatusView(), Clock().Now()); }
    void OnNoAnswer(double time) override { FlushStatus(time); }
};

// The program's list with its stages. It is never destroyed: the exit handler of the
// start-up (an exit() while the message loop runs) still removes listeners after the
// static objects are gone.
struct TProgramList {
    TMonitorsStage monitors;
    TSampleStage sample;
    TTrendStage trend;
    TStatusViewStage view;
    TStatusListeners list;
};
std::atomic<TProgramList*> ProgramList{nullptr};

TProgramList* MakeProgramList()
{
    auto* p = new TProgramList;
    p->list.Add(&p->monitors, statusslot::Monitors);
    p->list.Add(&p->sample, statusslot::DataLogging);
    p->list.Add(&p->trend, statusslot::Trend);
    p->list.Add(&p->view, statusslot::StatusView);
    // Registered for the program's life; the health monitor keeps its listeners.
    (void)AddLinkListener([p](TLinkState state) { p->list.LinkState(state, Clock().Now()); });
    ProgramList = p;
    return p;
}

} // namespace

TStatusListeners& StatusListeners()
{
    static TProgramList* const p = MakeProgramList();
    return p->list;
}

void AddStatusListener(IStatusListener* listener, int slot)
{
    StatusListeners().Add(listener, slot);
}

void RemoveStatusListener(IStatusListener* listener)
{
    // A list not made yet holds no listener (and is not made now: the health monitor,
    // which it would join, may be gone at exit).
    if (TProgramList* p = ProgramList.load())
        p->list.Remove(listener);
}

} // namespace tepora
