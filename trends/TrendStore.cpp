#include "trends/TrendStore.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/Clock.h"

namespace tepora {

TrendTime TrendTimeOf(double dateTime)
{
    return static_cast<TrendTime>(std::llround(dateTime * static_cast<double>(TrendDay)));
}

double DateTimeOfTrend(TrendTime t)
{
    return static_cast<double>(t) / static_cast<double>(TrendDay);
}

// An append-only sequence in blocks. Entries are numbered from 0 for the store's
// life ("global index"); [begin, end) are kept. The writer fills the slot at end
// outside the mutex and publishes it by raising end under the mutex; readers only
// read below the end they copied, so a written entry is never read while written.
template <typename T> struct TrendStore::Log {
    static constexpr size_t BlockSize = 4096;
    struct Block {
        T items[BlockSize];
    };
    using BlockPtr = std::shared_ptr<Block>;

    // Guarded by the store's mutex.
    std::vector<BlockPtr> blocks;
    size_t base = 0;  // global index of blocks[0]->items[0]
    size_t begin = 0; // first kept entry
    size_t end = 0;   // one past the last published entry

    // Writer only: a block ready for the next one needed, so that no allocation
    // happens under the mutex.
    BlockPtr spare;

    // Writer: the slot for entry `end`; a new block is added under the caller's lock
    // when needed (AddBlockLocked).
    bool NeedsBlock() const { return end - base >= blocks.size() * BlockSize; }
    T& Slot()
    {
        const size_t i = end - base;
        return blocks[i / BlockSize]->items[i % BlockSize];
    }
    void PrepareSpare()
    {
        if (!spare)
            spare = std::make_shared<Block>();
    }
    void AddBlockLocked()
    {
        blocks.push_back(spare ? std::move(spare) : std::make_shared<Block>());
    }
    // Drop the blocks wholly before begin; a block that no reader holds is kept as
    // the spare, the others are handed back to be released outside the lock.
    void TrimLocked(std::vector<BlockPtr>& released)
    {
        while (!blocks.empty() && begin - base >= BlockSize) {
            BlockPtr b = std::move(blocks.front());
            blocks.erase(blocks.begin());
            base += BlockSize;
            if (!spare && b.use_count() == 1)
                spare = std::move(b);
            else
                released.push_back(std::move(b));
        }
    }
    void ClearLocked(std::vector<BlockPtr>& released)
    {
        for (BlockPtr& b : blocks)
            released.push_back(std::move(b));
        blocks.clear();
        base = begin = end = 0;
    }
    // Writer: write item into the next slot without the lock, then publish it. lock
    // (of the store's mutex) is not held on entry and is held on return.
    void Push(std::unique_lock<std::mutex>& lock, const T& item)
    {
        if (NeedsBlock()) {
            lock.lock();
            AddBlockLocked();
            lock.unlock();
        }
        Slot() = item;
        lock.lock();
        ++end;
    }
    // Writer of a log that no reader sees yet (a store being built): no lock.
    void PushUnshared(const T& item)
    {
        if (NeedsBlock())
            AddBlockLocked();
        Slot() = item;
        ++end;
    }
    size_t BytesLocked() const { return (blocks.size() + (spare ? 1 : 0)) * sizeof(Block); }

    // A reader's copy.
    struct View {
        std::vector<BlockPtr> blocks;
        size_t base = 0, begin = 0, end = 0;
        const T& At(size_t g) const
        {
            const size_t i = g - base;
            return blocks[i / BlockSize]->items[i % BlockSize];
        }
        size_t Size() const { return end - begin; }
    };
    View ViewLocked() const { return View{blocks, base, begin, end}; }
};

struct TrendStore::Snapshot {
    Log<TrendSample>::View raw;
    Log<TrendBucket>::View buckets;
};

// The coarse history and the time from which the answers follow it.
struct CoarseSnapshot {
    bool any = false;
    TrendTime end = 0; // the answers from this time on are not in a published coarse interval
};

namespace {

constexpr size_t MaxMarkers = 100000;
constexpr size_t MaxBands = 10000;
// Answers folded into intervals per append at most: after a long silence the backlog
// is worked off over the following appends instead of all at once.
constexpr int MaxFoldsPerAppend = 8;

constexpr float NaNf = std::numeric_limits<float>::quiet_NaN();

TrendTime FloorTo(TrendTime t, TrendTime step)
{
    TrendTime q = t / step;
    if (t % step != 0 && t < 0)
        --q;
    return q * step;
}

} // namespace

TrendStore::TrendStore(TrendConfig config)
    : config_(config), raw_(std::make_unique<Log<TrendSample>>()),
      buckets_(std::make_unique<Log<TrendBucket>>()), coarse_(std::make_unique<Log<TrendBucket>>())
{
    if (config_.coarseSpan < config_.bucketSpan)
        config_.coarseSpan = config_.bucketSpan;
    if (config_.coarseSpan > 0xFFFFFFFFll)
        config_.coarseSpan = 0xFFFFFFFFll;
    if (config_.bucketSpan < 1)
        config_.bucketSpan = 1;
    if (config_.bucketSpan > 0xFFFFFFFFll)
        config_.bucketSpan = 0xFFFFFFFFll;
    if (config_.rawSpan < 0)
        config_.rawSpan = 0;
    if (config_.maxAge < 0)
        config_.maxAge = 0;
    // Answers older than maxAge are always folded, so eviction needs to look only at
    // the intervals.
    if (config_.maxAge > 0 && config_.rawSpan > config_.maxAge)
        config_.rawSpan = config_.maxAge;
    raw_->PrepareSpare();
    buckets_->PrepareSpare();
    coarse_->PrepareSpare();
}

TrendStore::~TrendStore() = default;

void TrendStore::Append(const TrendSample& input)
{
    std::lock_guard<std::mutex> writer(writerMutex_);
    TrendSample sample = input;
    bool clamped = false;
    if (any_ && sample.time < newest_) {
        sample.time = newest_;
        clamped = true;
    }
    raw_->PrepareSpare();
    buckets_->PrepareSpare();
    std::vector<Log<TrendSample>::BlockPtr> releasedRaw;
    std::vector<Log<TrendBucket>::BlockPtr> releasedBuckets;
    {
        newest_ = sample.time;
        any_ = true;
        // The slot is beyond every reader's end: written without the lock.
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        raw_->Push(lock, sample);
        ++version_;
        if (clamped)
            ++clamped_;
    }
    FoldCoarse(sample);
    FoldOld(newest_, MaxFoldsPerAppend);
    std::vector<Log<TrendBucket>::BlockPtr> releasedCoarse;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        EvictLocked(newest_);
        raw_->TrimLocked(releasedRaw);
        buckets_->TrimLocked(releasedBuckets);
        coarse_->TrimLocked(releasedCoarse);
    }
    // Released blocks (held by no reader any more, or by one that finishes later)
    // are freed here, outside the lock.
}

void TrendStore::AppendNoAnswer(TrendTime time)
{
    TrendSample s;
    s.time = time;
    s.flags = trendflag::NoAnswer;
    Append(s);
}

void TrendStore::PublishBucket()
{
    // Caller holds no lock; the bucket slot is written outside it like an answer's.
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    buckets_->Push(lock, openBucket_);
    // The open interval's answers are now in the bucket; the next interval starts at
    // foldNext_, so the answers before it are no longer needed.
    raw_->begin = foldNext_;
    openFirstRaw_ = foldNext_;
    open_ = false;
}

namespace {

void StartBucket(TrendBucket& b, const TrendSample& s, TrendTime start)
{
    b = TrendBucket{};
    b.start = start;
    b.first = static_cast<uint32_t>(s.time - start);
    for (int k = 0; k < ts_Count; ++k)
        b.min[k] = b.max[k] = std::numeric_limits<float>::quiet_NaN();
}

// One answer into an interval begun with StartBucket; lastTime: the interval's
// previous answer (none for the first).
void AddToBucket(TrendBucket& b, const TrendSample& s, TrendTime& lastTime, TrendTime gapAfter)
{
    const uint32_t offset = static_cast<uint32_t>(s.time - b.start);
    if (offset != b.first && s.time - lastTime > gapAfter)
        b.flags |= trendbucket::GapInside;
    b.last = offset;
    lastTime = s.time;
    if (!s.Answered()) {
        b.flags |= trendbucket::NoAnswer;
    } else {
        if (s.flags & trendflag::Door)
            b.flags |= trendbucket::Door;
        for (int k = 1; k <= TrendAgitators; ++k) {
            if (!(s.flags & trendflag::Online(k)))
                b.flags |= static_cast<uint16_t>(1u << (trendbucket::OfflineShift + k - 1));
            else if (s.flags & trendflag::AgDoor(k))
                b.flags |= static_cast<uint16_t>(1u << (trendbucket::AgDoorShift + k - 1));
        }
    }
    for (int series = 0; series < ts_Count; ++series) {
        if (!s.Valid(series))
            continue;
        const float v = s.Value(series);
        if (std::isnan(b.min[series]) || v < b.min[series])
            b.min[series] = v;
        if (std::isnan(b.max[series]) || v > b.max[series])
            b.max[series] = v;
    }
}

} // namespace

void TrendStore::FoldOld(TrendTime newest, int maxFolds)
{
    const TrendTime limit = newest - config_.rawSpan;
    for (int n = 0; n < maxFolds; ++n) {
        // end and the written slots change only on this thread: read without the lock.
        if (foldNext_ >= raw_->end)
            return;
        // Written by this thread: readable without the lock.
        const size_t i = foldNext_ - raw_->base;
        const TrendSample& s = raw_->blocks[i / Log<TrendSample>::BlockSize]->items[i % Log<TrendSample>::BlockSize];
        if (s.time >= limit)
            return;
        const TrendTime start = FloorTo(s.time, config_.bucketSpan);
        if (open_ && start != openBucket_.start) {
            PublishBucket();
            if (!buckets_->spare)
                buckets_->PrepareSpare();
        }
        if (!open_) {
            StartBucket(openBucket_, s, start);
            open_ = true;
            openFirstRaw_ = foldNext_;
        }
        AddToBucket(openBucket_, s, openLastTime_, config_.gapAfter);
        ++foldNext_;
    }
}

void TrendStore::FoldCoarse(const TrendSample& s)
{
    const TrendTime start = FloorTo(s.time, config_.coarseSpan);
    if (coarseOpen_ && start != coarseBucket_.start) {
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        coarse_->Push(lock, coarseBucket_);
        coarseOpen_ = false;
        lock.unlock();
        coarse_->PrepareSpare();
    }
    if (!coarseOpen_) {
        StartBucket(coarseBucket_, s, start);
        coarseOpen_ = true;
    }
    AddToBucket(coarseBucket_, s, coarseLastTime_, config_.gapAfter);
}

void TrendStore::EvictLocked(TrendTime newest)
{
    if (config_.maxAge <= 0)
        return;
    const TrendTime cutoff = newest - config_.maxAge;
    // Bucket slots below end are written and no longer change.
    while (buckets_->begin < buckets_->end) {
        const size_t i = buckets_->begin - buckets_->base;
        const TrendBucket& b = buckets_->blocks[i / Log<TrendBucket>::BlockSize]->items[i % Log<TrendBucket>::BlockSize];
        if (b.start + config_.bucketSpan > cutoff)
            break;
        ++buckets_->begin;
    }
    while (coarse_->begin < coarse_->end) {
        const size_t i = coarse_->begin - coarse_->base;
        const TrendBucket& b = coarse_->blocks[i / Log<TrendBucket>::BlockSize]->items[i % Log<TrendBucket>::BlockSize];
        if (b.start + config_.coarseSpan > cutoff)
            break;
        ++coarse_->begin;
    }
    while (markersFirst_ < markers_.size() && markers_[markersFirst_].time < cutoff)
        ++markersFirst_;
    if (markersFirst_ > 0 && markersFirst_ * 2 >= markers_.size()) {
        markers_.erase(markers_.begin(), markers_.begin() + static_cast<std::ptrdiff_t>(markersFirst_));
        markersFirst_ = 0;
    }
    // Bands: keep the one in force at the cutoff.
    size_t drop = 0;
    while (drop + 1 < bands_.size() && bands_[drop + 1].time <= cutoff)
        ++drop;
    if (drop > 0)
        bands_.erase(bands_.begin(), bands_.begin() + static_cast<std::ptrdiff_t>(drop));
}

void TrendStore::SetBand(TrendTime time, double setPoint, double halfWidth)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!bands_.empty()) {
        const TrendBand& last = bands_.back();
        if (last.setPoint == setPoint && last.halfWidth == halfWidth)
            return;
        time = std::max(time, last.time);
        if (last.time == time) {
            bands_.back() = TrendBand{time, setPoint, halfWidth};
            ++version_;
            return;
        }
    }
    if (bands_.size() >= MaxBands)
        bands_.erase(bands_.begin());
    bands_.push_back(TrendBand{time, setPoint, halfWidth});
    ++version_;
}

void TrendStore::AddMarker(TrendTime time, bool raised, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (markersFirst_ < markers_.size())
        time = std::max(time, markers_.back().time);
    if (markers_.size() - markersFirst_ >= MaxMarkers)
        ++markersFirst_;
    if (markersFirst_ > 0 && markersFirst_ * 2 >= markers_.size()) {
        markers_.erase(markers_.begin(), markers_.begin() + static_cast<std::ptrdiff_t>(markersFirst_));
        markersFirst_ = 0;
    }
    markers_.push_back(TrendMarker{time, raised, text});
    ++version_;
}

void TrendStore::Clear()
{
    std::lock_guard<std::mutex> writer(writerMutex_);
    std::vector<Log<TrendSample>::BlockPtr> releasedRaw;
    std::vector<Log<TrendBucket>::BlockPtr> releasedBuckets;
    std::lock_guard<std::mutex> lock(mutex_);
    raw_->ClearLocked(releasedRaw);
    buckets_->ClearLocked(releasedBuckets);
    std::vector<Log<TrendBucket>::BlockPtr> releasedCoarse;
    coarse_->ClearLocked(releasedCoarse);
    coarseOpen_ = false;
    markers_.clear();
    markersFirst_ = 0;
    bands_.clear();
    shifts_.clear();
    open_ = false;
    foldNext_ = openFirstRaw_ = 0;
    newest_ = 0;
    any_ = false;
    clamped_ = 0;
    ++version_;
}

uint64_t TrendStore::Version() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

TrendStore::Snapshot TrendStore::Take() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Snapshot{raw_->ViewLocked(), buckets_->ViewLocked()};
}

bool TrendStore::Empty() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return raw_->begin == raw_->end && buckets_->begin == buckets_->end;
}

TrendTime TrendStore::FirstTime() const
{
    const Snapshot s = Take();
    if (s.buckets.Size() > 0) {
        const TrendBucket& b = s.buckets.At(s.buckets.begin);
        return b.start + b.first;
    }
    if (s.raw.Size() > 0)
        return s.raw.At(s.raw.begin).time;
    return 0;
}

TrendTime TrendStore::LastTime() const
{
    const Snapshot s = Take();
    if (s.raw.Size() > 0)
        return s.raw.At(s.raw.end - 1).time;
    if (s.buckets.Size() > 0) {
        const TrendBucket& b = s.buckets.At(s.buckets.end - 1);
        return b.start + b.last;
    }
    return 0;
}

size_t TrendStore::RawCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return raw_->end - raw_->begin;
}

size_t TrendStore::BucketCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return buckets_->end - buckets_->begin;
}

size_t TrendStore::MarkerCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return markers_.size() - markersFirst_;
}

size_t TrendStore::ClampedTimes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return clamped_;
}

size_t TrendStore::MemoryBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t bytes = raw_->BytesLocked() + buckets_->BytesLocked() + coarse_->BytesLocked();
    bytes += markers_.capacity() * sizeof(TrendMarker) + bands_.capacity() * sizeof(TrendBand);
    for (const TrendMarker& m : markers_)
        bytes += m.text.capacity() > 15 ? m.text.capacity() : 0;
    return bytes;
}

std::vector<TrendMarker> TrendStore::Markers(TrendTime from, TrendTime to) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TrendMarker> out;
    auto it = std::lower_bound(markers_.begin() + static_cast<std::ptrdiff_t>(markersFirst_), markers_.end(),
                               from, [](const TrendMarker& m, TrendTime t) { return m.time < t; });
    for (; it != markers_.end() && it->time <= to; ++it)
        out.push_back(*it);
    return out;
}

void TrendStore::AddClockShift(TrendTime time, TrendTime shift)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!shifts_.empty() && shifts_.back().time >= time) {
        shifts_.back().shift = shift;
    } else {
        const TrendTime before = shifts_.empty() ? 0 : shifts_.back().shift;
        if (shift == before)
            return;
        shifts_.push_back(TrendClockShift{time, shift});
    }
    ++version_;
}

TrendTime TrendStore::ClockTime(TrendTime time) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::upper_bound(shifts_.begin(), shifts_.end(), time,
                               [](TrendTime t, const TrendClockShift& c) { return t < c.time; });
    return it == shifts_.begin() ? time : time - std::prev(it)->shift;
}

std::vector<TrendClockShift> TrendStore::ClockShifts(TrendTime from, TrendTime to) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::upper_bound(shifts_.begin(), shifts_.end(), from,
                               [](TrendTime t, const TrendClockShift& c) { return t < c.time; });
    std::vector<TrendClockShift> out;
    out.push_back(TrendClockShift{from, it == shifts_.begin() ? 0 : std::prev(it)->shift});
    for (; it != shifts_.end() && it->time <= to; ++it)
        out.push_back(*it);
    return out;
}

bool TrendStore::BandAt(TrendTime time, TrendBand& out) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::upper_bound(bands_.begin(), bands_.end(), time,
                               [](TrendTime t, const TrendBand& b) { return t < b.time; });
    if (it == bands_.begin())
        return false;
    out = *(it - 1);
    return true;
}

namespace {

// One entry of the history as the query sees it: an answer or an interval.
struct Entry {
    TrendTime first, last, mid;
    const float* min; // per series, NaN where not valid
    const float* max;
    float single[ts_Count];
    bool valid[ts_Count];
    bool anyInvalid[ts_Count]; // some answer inside had no valid value for the series
    bool door, noAnswer, gapInside;
    bool offline[TrendAgitators];
};

void FromSample(const TrendSample& s, Entry& e)
{
    e.first = e.last = e.mid = s.time;
    for (int k = 0; k < ts_Count; ++k) {
        e.valid[k] = s.Valid(k);
        e.anyInvalid[k] = !e.valid[k];
        e.single[k] = e.valid[k] ? s.Value(k) : NaNf;
    }
    e.min = e.max = e.single;
    e.noAnswer = !s.Answered();
    e.door = s.Answered() && (s.flags & trendflag::Door);
    e.gapInside = false;
    for (int k = 1; k <= TrendAgitators; ++k)
        e.offline[k - 1] = !s.SpeedValid(k);
}

void FromBucket(const TrendBucket& b, Entry& e)
{
    e.first = b.start + b.first;
    e.last = b.start + b.last;
    e.mid = e.first + (e.last - e.first) / 2;
    e.min = b.min;
    e.max = b.max;
    for (int k = 0; k < ts_Count; ++k) {
        e.valid[k] = !std::isnan(b.min[k]);
        e.anyInvalid[k] = !e.valid[k] || (b.flags & trendbucket::NoAnswer);
    }
    for (int k = 1; k <= TrendAgitators; ++k) {
        const bool out = (b.flags & (1u << (trendbucket::OfflineShift + k - 1))) ||
                         (b.flags & (1u << (trendbucket::AgDoorShift + k - 1)));
        e.offline[k - 1] = out || !e.valid[ts_Speed1 + k - 1];
        if (out)
            e.anyInvalid[ts_Speed1 + k - 1] = true;
    }
    e.noAnswer = b.flags & trendbucket::NoAnswer;
    e.door = b.flags & trendbucket::Door;
    e.gapInside = b.flags & trendbucket::GapInside;
}

// Walks the entries of a snapshot in time order: intervals, then answers.
template <typename Snap> class EntryWalk {
public:
    explicit EntryWalk(const Snap& s)
        : s_(s)
    {
    }
    size_t Count() const { return s_.buckets.Size() + s_.raw.Size(); }
    void Get(size_t i, Entry& e) const
    {
        if (i < s_.buckets.Size())
            FromBucket(s_.buckets.At(s_.buckets.begin + i), e);
        else
            FromSample(s_.raw.At(s_.raw.begin + (i - s_.buckets.Size())), e);
    }
    TrendTime FirstTime(size_t i) const
    {
        if (i < s_.buckets.Size()) {
            const TrendBucket& b = s_.buckets.At(s_.buckets.begin + i);
            return b.start + b.first;
        }
        return s_.raw.At(s_.raw.begin + (i - s_.buckets.Size())).time;
    }
    // First entry whose time is not before t.
    size_t LowerBound(TrendTime t) const
    {
        size_t lo = 0, hi = Count();
        while (lo < hi) {
            const size_t m = lo + (hi - lo) / 2;
            if (FirstTime(m) < t)
                lo = m + 1;
            else
                hi = m;
        }
        return lo;
    }

private:
    const Snap& s_;
};

struct ColumnAcc {
    int n = 0;
    double minV = 0, maxV = 0;
    TrendTime minT = 0, maxT = 0;
};

} // namespace

TrendPlotData TrendStore::Query(TrendTime from, TrendTime to, int columns) const
{
    TrendPlotData out;
    out.from = from;
    out.to = to;
    out.columns = columns;
    if (columns < 1 || to <= from)
        return out;

    Snapshot snap;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        snap.raw = raw_->ViewLocked();
        // Columns at least as wide as a coarse interval: the coarse history, then the
        // answers after its last published interval.
        if ((to - from) / columns >= config_.coarseSpan && coarse_->end > coarse_->begin) {
            snap.buckets = coarse_->ViewLocked();
            const size_t i = coarse_->end - 1 - coarse_->base;
            const TrendBucket& last = coarse_->blocks[i / Log<TrendBucket>::BlockSize]->items[i % Log<TrendBucket>::BlockSize];
            const TrendTime end = last.start + config_.coarseSpan;
            size_t lo = snap.raw.begin, hi = snap.raw.end;
            while (lo < hi) {
                const size_t m = lo + (hi - lo) / 2;
                if (snap.raw.At(m).time < end)
                    lo = m + 1;
                else
                    hi = m;
            }
            snap.raw.begin = lo;
        } else {
            snap.buckets = buckets_->ViewLocked();
        }
    }
    const EntryWalk<Snapshot> walk(snap);
    const size_t count = walk.Count();
    const double perMs = static_cast<double>(columns) / static_cast<double>(to - from);
    auto columnOf = [&](TrendTime t) -> long {
        if (t < from)
            return -1;
        if (t > to)
            return columns;
        const long c = static_cast<long>(static_cast<double>(t - from) * perMs);
        return std::min<long>(c, columns - 1);
    };

    // One entry before from and one after to, so that lines reach the edges.
    size_t i = walk.LowerBound(from);
    if (i > 0)
        --i;
    const size_t stop = std::min(count, walk.LowerBound(to + 1) + 1);

    ColumnAcc acc[ts_Count];
    bool breakPending[ts_Count] = {};
    long current = -2;
    bool havePrev = false;
    TrendTime prevLast = 0;

    // Stretches run in time from a flagged entry to the next unflagged one (or to the
    // last flagged answer before a silence); stretches closer than a column are one.
    const TrendTime join = std::max<TrendTime>(1, (to - from) / columns);
    auto add = [&](std::vector<TrendStretch>& list, TrendTime a, TrendTime b) {
        a = std::max(a, from);
        b = std::min(b, to);
        if (b < a)
            return;
        if (!list.empty() && a <= list.back().to + join) {
            list.back().to = std::max(list.back().to, b);
            return;
        }
        list.push_back(TrendStretch{a, b});
    };
    struct Open {
        bool open = false;
        TrendTime since = 0;
    };
    constexpr int Flags = 2 + TrendAgitators; // door, no answer, offline 1..6
    Open opened[Flags];
    auto listOf = [&](int f) -> std::vector<TrendStretch>& {
        return f == 0 ? out.door : f == 1 ? out.noAnswer : out.offline[static_cast<size_t>(f - 2)];
    };
    auto closeAll = [&](TrendTime at) {
        for (int f = 0; f < Flags; ++f)
            if (opened[f].open) {
                add(listOf(f), opened[f].since, at);
                opened[f].open = false;
            }
    };

    // A series' points of the column so far; a break pending from before them goes first.
    auto flushSeries = [&](int s) {
        ColumnAcc& a = acc[s];
        if (a.n == 0)
            return;
        std::vector<TrendPoint>& pts = out.series[s];
        if (breakPending[s] && !pts.empty())
            pts.push_back(TrendPoint{a.minT, std::numeric_limits<double>::quiet_NaN()});
        breakPending[s] = false;
        if (a.minV == a.maxV) {
            pts.push_back(TrendPoint{a.minT, a.minV});
        } else if (a.minT <= a.maxT) {
            pts.push_back(TrendPoint{a.minT, a.minV});
            pts.push_back(TrendPoint{a.maxT, a.maxV});
        } else {
            pts.push_back(TrendPoint{a.maxT, a.maxV});
            pts.push_back(TrendPoint{a.minT, a.minV});
        }
        a.n = 0;
    };
    auto flush = [&]() {
        for (int s = 0; s < ts_Count; ++s)
            flushSeries(s);
    };

    Entry e;
    for (; i < stop; ++i) {
        walk.Get(i, e);
        const long c = columnOf(e.mid);
        if (c != current) {
            flush();
            current = c;
        }
        if (havePrev && e.first - prevLast > config_.gapAfter) {
            // The column's points so far came before the gap: they go out before its break.
            flush();
            for (bool& b : breakPending)
                b = true;
            closeAll(prevLast);
            add(out.noAnswer, prevLast, e.first);
        }
        havePrev = true;
        prevLast = e.last;
        for (int s = 0; s < ts_Count; ++s) {
            if (!e.valid[s]) {
                flushSeries(s); // points before the break in the same column stay before it
                breakPending[s] = true;
                continue;
            }
            ColumnAcc& a = acc[s];
            const double lo = e.min[s], hi = e.max[s];
            if (a.n == 0 || lo < a.minV) {
                a.minV = lo;
                a.minT = e.mid;
            }
            if (a.n == 0 || hi > a.maxV) {
                a.maxV = hi;
                a.maxT = e.mid;
            }
            ++a.n;
        }
        for (int f = 0; f < Flags; ++f) {
            const bool on = f == 0 ? e.door : f == 1 ? e.noAnswer : e.offline[f - 2];
            if (on && !opened[f].open) {
                opened[f].open = true;
                opened[f].since = e.first;
            } else if (!on && opened[f].open) {
                add(listOf(f), opened[f].since, e.first);
                opened[f].open = false;
            }
        }
        // A break inside the entry shows after its values.
        for (int s = 0; s < ts_Count; ++s)
            if (e.valid[s] && (e.anyInvalid[s] || e.gapInside))
                breakPending[s] = true;
    }
    flush();
    if (havePrev)
        closeAll(prevLast);

    // Markers and the band, under the lock (both are short lists).
    std::lock_guard<std::mutex> lock(mutex_);
    auto mBegin = markers_.begin() + static_cast<std::ptrdiff_t>(markersFirst_);
    auto it = std::lower_bound(mBegin, markers_.end(), from,
                               [](const TrendMarker& m, TrendTime t) { return m.time < t; });
    long lastRaised = -1, lastCleared = -1;
    for (; it != markers_.end() && it->time <= to; ++it) {
        const long c = columnOf(it->time);
        long& last = it->raised ? lastRaised : lastCleared;
        if (c == last)
            continue;
        last = c;
        out.markers.push_back(*it);
    }
    auto b = std::upper_bound(bands_.begin(), bands_.end(), from,
                              [](TrendTime t, const TrendBand& x) { return t < x.time; });
    if (b != bands_.begin())
        --b;
    for (; b != bands_.end() && b->time <= to; ++b)
        out.band.push_back(*b);
    return out;
}

bool TrendStore::SampleNear(TrendTime time, TrendTime maxDistance, TrendSample& out) const
{
    const Snapshot snap = Take();
    const EntryWalk<Snapshot> walk(snap);
    const size_t n = walk.Count();
    if (n == 0)
        return false;
    size_t i = walk.LowerBound(time);
    size_t best = i < n ? i : n - 1;
    if (i > 0 && (i == n || time - walk.FirstTime(i - 1) <= walk.FirstTime(i) - time))
        best = i - 1;
    const TrendTime at = walk.FirstTime(best);
    if ((at > time ? at - time : time - at) > maxDistance)
        return false;
    if (best >= snap.buckets.Size()) {
        out = snap.raw.At(snap.raw.begin + (best - snap.buckets.Size()));
        return true;
    }
    const TrendBucket& b = snap.buckets.At(snap.buckets.begin + best);
    TrendSample s;
    s.time = b.start + b.first;
    auto mid = [&](int k) { return (b.min[k] + b.max[k]) / 2; };
    s.temperature = mid(ts_Temperature);
    s.heating = mid(ts_Heating);
    if (std::isnan(b.min[ts_Temperature]))
        s.flags |= trendflag::NoAnswer;
    if (b.flags & trendbucket::Door)
        s.flags |= trendflag::Door;
    for (int k = 1; k <= TrendAgitators; ++k) {
        s.speed[k - 1] = mid(ts_Speed1 + k - 1);
        if (!std::isnan(b.min[ts_Speed1 + k - 1]))
            s.flags |= trendflag::Online(k);
    }
    out = s;
    return true;
}

void TrendStore::ForEach(TrendTime from, TrendTime to, const std::function<void(const Row&)>& fn) const
{
    const Snapshot snap = Take();
    const EntryWalk<Snapshot> walk(snap);
    const size_t n = walk.Count();
    for (size_t i = walk.LowerBound(from); i < n; ++i) {
        const TrendTime t = walk.FirstTime(i);
        if (t > to)
            break;
        Row row{t, 0, nullptr, nullptr};
        if (i < snap.buckets.Size()) {
            row.bucket = &snap.buckets.At(snap.buckets.begin + i);
            row.span = config_.bucketSpan;
            row.time = row.bucket->start;
        } else {
            row.sample = &snap.raw.At(snap.raw.begin + (i - snap.buckets.Size()));
        }
        fn(row);
    }
}

// --- The history file's side ---------------------------------------------------------------

TrendContents TrendStore::Contents() const
{
    TrendContents out;
    Log<TrendSample>::View raw;
    Log<TrendBucket>::View buckets, coarse;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        raw = raw_->ViewLocked();
        buckets = buckets_->ViewLocked();
        coarse = coarse_->ViewLocked();
        out.markers.assign(markers_.begin() + static_cast<std::ptrdiff_t>(markersFirst_), markers_.end());
        out.bands = bands_;
    }
    // Written entries never change: read outside the lock.
    out.raw.reserve(raw.Size());
    for (size_t g = raw.begin; g < raw.end; ++g)
        out.raw.push_back(raw.At(g));
    out.buckets.reserve(buckets.Size());
    for (size_t g = buckets.begin; g < buckets.end; ++g)
        out.buckets.push_back(buckets.At(g));
    out.coarse.reserve(coarse.Size());
    for (size_t g = coarse.begin; g < coarse.end; ++g)
        out.coarse.push_back(coarse.At(g));
    return out;
}

std::unique_ptr<TrendStore> TrendStore::Rebuilt(const TrendConfig& config, const TrendContents& in, TrendTime now)
{
    auto store = std::make_unique<TrendStore>(config);
    TrendStore& s = *store;
    const TrendConfig& c = s.config_;
    const TrendTime cutoff = c.maxAge > 0 ? now - c.maxAge : std::numeric_limits<TrendTime>::min();
    // Entries in time order only; one out of order, or after now, is left out.
    TrendTime last = std::numeric_limits<TrendTime>::min();
    for (const TrendBucket& b : in.buckets) {
        if (b.start + b.first < last || b.start + b.last > now || b.last < b.first)
            continue;
        if (b.start + c.bucketSpan <= cutoff)
            continue;
        s.buckets_->PushUnshared(b);
        last = b.start + b.last;
        s.newest_ = last;
        s.any_ = true;
    }
    TrendTime coarseLast = std::numeric_limits<TrendTime>::min();
    TrendTime coarseEnd = std::numeric_limits<TrendTime>::min();
    for (const TrendBucket& b : in.coarse) {
        if (b.start + b.first < coarseLast || b.start + b.last > now || b.last < b.first || b.start < coarseEnd)
            continue;
        if (b.start + c.coarseSpan <= cutoff)
            continue;
        s.coarse_->PushUnshared(b);
        coarseLast = b.start + b.last;
        coarseEnd = b.start + c.coarseSpan;
    }
    for (const TrendSample& sample : in.raw) {
        if (sample.time < last || sample.time > now || sample.time < cutoff)
            continue;
        s.raw_->PushUnshared(sample);
        last = sample.time;
        s.newest_ = last;
        s.any_ = true;
        // The coarse interval still open when the file was written comes from its answers.
        if (sample.time >= coarseEnd)
            s.FoldCoarse(sample);
    }
    if (s.coarseOpen_) {
        s.coarse_->PushUnshared(s.coarseBucket_);
        s.coarseOpen_ = false;
    }
    // The answers the time since has made old are folded now, not over the next appends.
    s.FoldOld(now, std::numeric_limits<int>::max());
    for (const TrendMarker& m : in.markers)
        if (m.time >= cutoff && m.time <= now && (s.markers_.empty() || m.time >= s.markers_.back().time))
            s.markers_.push_back(m);
    if (s.markers_.size() > MaxMarkers)
        s.markers_.erase(s.markers_.begin(), s.markers_.end() - static_cast<std::ptrdiff_t>(MaxMarkers));
    for (const TrendBand& b : in.bands)
        if (b.time <= now && (s.bands_.empty() || b.time > s.bands_.back().time))
            s.bands_.push_back(b);
    if (s.bands_.size() > MaxBands)
        s.bands_.erase(s.bands_.begin(), s.bands_.end() - static_cast<std::ptrdiff_t>(MaxBands));
    std::vector<Log<TrendSample>::BlockPtr> releasedRaw;
    std::vector<Log<TrendBucket>::BlockPtr> releasedBuckets, releasedCoarse;
    s.EvictLocked(now);
    s.raw_->TrimLocked(releasedRaw);
    s.buckets_->TrimLocked(releasedBuckets);
    s.coarse_->TrimLocked(releasedCoarse);
    s.raw_->PrepareSpare();
    s.buckets_->PrepareSpare();
    s.coarse_->PrepareSpare();
    return store;
}

void TrendStore::FoldEverything()
{
    FoldOld(std::numeric_limits<TrendTime>::max(), std::numeric_limits<int>::max());
    if (open_)
        PublishBucket();
}

namespace {

// earlier's interval (the same start) joined into later's.
void JoinEarlier(TrendBucket& later, const TrendBucket& earlier, TrendTime gapAfter)
{
    if ((later.start + later.first) - (earlier.start + earlier.last) > gapAfter)
        later.flags |= trendbucket::GapInside;
    later.first = earlier.first;
    later.flags |= earlier.flags;
    for (int k = 0; k < ts_Count; ++k) {
        if (std::isnan(later.min[k]) || earlier.min[k] < later.min[k])
            later.min[k] = earlier.min[k];
        if (std::isnan(later.max[k]) || earlier.max[k] > later.max[k])
            later.max[k] = earlier.max[k];
    }
}

} // namespace

void TrendStore::AddOlder(std::unique_ptr<TrendStore> older)
{
    if (!older)
        return;
    // Entries not earlier than this store's first one (a clock set back) are cut off,
    // outside the writer lock, which appends wait for; should an append have come
    // meanwhile, the cut is made again to its time.
    auto overlaps = [&] { return !Empty() && !older->Empty() && older->LastTime() >= FirstTime(); };
    std::unique_lock<std::mutex> writer(writerMutex_, std::defer_lock);
    for (;;) {
        if (overlaps()) {
            const TrendTime first = FirstTime();
            TrendContents c = older->Contents();
            auto cut = [first](std::vector<TrendBucket>& list) {
                while (!list.empty() && list.back().start + list.back().last >= first)
                    list.pop_back();
            };
            cut(c.buckets);
            cut(c.coarse);
            while (!c.raw.empty() && c.raw.back().time >= first)
                c.raw.pop_back();
            older = Rebuilt(older->config_, c, first - 1);
        }
        writer.lock();
        if (!overlaps())
            break;
        writer.unlock();
    }
    TrendStore& o = *older;
    if (o.coarseOpen_) {
        o.coarse_->PushUnshared(o.coarseBucket_);
        o.coarseOpen_ = false;
    }
    // This store has begun to fold its answers: the older ones go before in intervals.
    const bool folding = open_ || buckets_->end > 0 || foldNext_ != raw_->begin;
    if (folding)
        o.FoldEverything();

    // This store's entries behind the older ones, in o's logs (seen by no reader yet).
    // The writer state and the published ends do not change while the writer lock is
    // held, and written entries never change.
    const size_t rawShift = o.raw_->end;
    const size_t liveRawBegin = raw_->begin;
    {
        const Log<TrendSample>::View v = raw_->ViewLocked();
        for (size_t g = v.begin; g < v.end; ++g)
            o.raw_->PushUnshared(v.At(g));
    }
    auto appendLog = [](Log<TrendBucket>& into, const Log<TrendBucket>& from, TrendBucket* open, TrendTime gap) {
        const Log<TrendBucket>::View v = from.ViewLocked();
        size_t g = v.begin;
        if (into.end > into.begin) {
            const size_t i = into.end - 1 - into.base;
            const TrendBucket last = into.blocks[i / Log<TrendBucket>::BlockSize]->items[i % Log<TrendBucket>::BlockSize];
            if (g < v.end && v.At(g).start == last.start) {
                TrendBucket joined = v.At(g);
                JoinEarlier(joined, last, gap);
                --into.end;
                into.PushUnshared(joined);
                ++g;
            } else if (g == v.end && open && open->start == last.start) {
                JoinEarlier(*open, last, gap);
                --into.end;
            }
        }
        for (; g < v.end; ++g)
            into.PushUnshared(v.At(g));
    };
    appendLog(*o.buckets_, *buckets_, open_ ? &openBucket_ : nullptr, config_.gapAfter);
    appendLog(*o.coarse_, *coarse_, coarseOpen_ ? &coarseBucket_ : nullptr, config_.gapAfter);
    if (folding) {
        foldNext_ = rawShift + (foldNext_ - liveRawBegin);
        openFirstRaw_ = rawShift + (openFirstRaw_ - liveRawBegin);
    } else {
        foldNext_ = o.foldNext_;
        openFirstRaw_ = o.openFirstRaw_;
        open_ = o.open_;
        openBucket_ = o.openBucket_;
        openLastTime_ = o.openLastTime_;
    }
    if (!any_) {
        newest_ = o.newest_;
        any_ = o.any_;
    }
    o.raw_->PrepareSpare();
    o.buckets_->PrepareSpare();
    o.coarse_->PrepareSpare();

    std::vector<Log<TrendSample>::BlockPtr> releasedRaw;
    std::vector<Log<TrendBucket>::BlockPtr> releasedBuckets, releasedCoarse;
    std::lock_guard<std::mutex> lock(mutex_);
    // This store's old logs go with o (freed after the locks).
    std::swap(raw_, o.raw_);
    std::swap(buckets_, o.buckets_);
    std::swap(coarse_, o.coarse_);
    std::vector<TrendMarker> markers;
    markers.reserve(o.markers_.size() - o.markersFirst_ + markers_.size() - markersFirst_);
    std::merge(o.markers_.begin() + static_cast<std::ptrdiff_t>(o.markersFirst_), o.markers_.end(),
               markers_.begin() + static_cast<std::ptrdiff_t>(markersFirst_), markers_.end(), std::back_inserter(markers),
               [](const TrendMarker& a, const TrendMarker& b) { return a.time < b.time; });
    if (markers.size() > MaxMarkers)
        markers.erase(markers.begin(), markers.end() - static_cast<std::ptrdiff_t>(MaxMarkers));
    markers_ = std::move(markers);
    markersFirst_ = 0;
    std::vector<TrendBand> bands;
    for (const TrendBand& b : o.bands_)
        if (bands_.empty() || b.time < bands_.front().time)
            bands.push_back(b);
    for (const TrendBand& b : bands_)
        if (bands.empty() || bands.back().setPoint != b.setPoint || bands.back().halfWidth != b.halfWidth)
            bands.push_back(b);
    if (bands.size() > MaxBands)
        bands.erase(bands.begin(), bands.end() - static_cast<std::ptrdiff_t>(MaxBands));
    bands_ = std::move(bands);
    EvictLocked(newest_);
    raw_->TrimLocked(releasedRaw);
    buckets_->TrimLocked(releasedBuckets);
    coarse_->TrimLocked(releasedCoarse);
    ++version_;
}

TrendStore& LiveTrend()
{
    static TrendStore store;
    return store;
}

} // namespace tepora
