#pragma once
// The trend store: the recent history of decoded answers for the plot.
//
// One writer (the polling thread, or the data-file reader's worker) appends; readers
// (the window thread) query. An append takes the store's mutex for a few stores into
// preallocated memory, never for a query: a query copies the list of the store's
// blocks under the mutex and reads them afterwards, because written entries are never
// changed again and blocks stay alive while a reader holds them.
//
// Memory stays bounded: every answer is kept for the last hours (rawSpan); older
// answers are folded into intervals (bucketSpan) holding each value's minimum and
// maximum; intervals older than maxAge are dropped.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "trends/TrendSample.h"

namespace tepora {

struct TrendConfig {
    TrendTime rawSpan = 6 * TrendHour;      // every answer kept this long
    TrendTime bucketSpan = 5 * TrendSecond; // interval of the reduced history
    TrendTime maxAge = 7 * TrendDay;        // nothing older than this (0: keep all)
    TrendTime gapAfter = 5 * TrendSecond;   // a longer silence between answers is a gap
    // A second, coarse history of min/max per coarseSpan over everything kept, fed
    // alongside; a query whose pixel columns are at least this wide reads it instead
    // of the fine one (a week on 1000 pixels: 10 080 entries instead of 260 000).
    TrendTime coarseSpan = 60 * TrendSecond;
};

// An older interval: minimum and maximum of each value over its answers.
struct TrendBucket {
    TrendTime start = 0;  // start of the interval (a multiple of bucketSpan)
    uint32_t first = 0;   // ms from start to its first answer
    uint32_t last = 0;    // ms from start to its last answer
    float min[ts_Count];
    float max[ts_Count];  // NaN in both when no answer had a valid value
    uint16_t flags = 0;   // trendbucket bits
};

namespace trendbucket {
inline constexpr uint16_t OfflineShift = 0; // bit k-1: agitator k offline at some answer
inline constexpr uint16_t AgDoorShift = 6;  // bit 6+k-1: agitator k's door open at some answer
inline constexpr uint16_t Door = 1u << 12;
inline constexpr uint16_t NoAnswer = 1u << 13;
inline constexpr uint16_t GapInside = 1u << 14; // a silence longer than gapAfter inside
} // namespace trendbucket

struct TrendMarker {
    TrendTime time = 0;
    bool raised = false; // true: an alarm was raised; false: it cleared
    std::string text;
};

// The temperature set point and half-width of the alarm band from a time on.
struct TrendBand {
    TrendTime time = 0;
    double setPoint = 0;
    double halfWidth = 0;
};

struct TrendPoint {
    TrendTime time;
    double value; // NaN: the line breaks here
    bool IsBreak() const { return std::isnan(value); }
};

struct TrendStretch {
    TrendTime from, to;
};

// From a time of the store on, its times are later by shift than the clock that wrote
// them (a data file across a change to winter time: the repeated hour and what follows
// are kept an hour later, so that the store's times run on evenly).
struct TrendClockShift {
    TrendTime time = 0;
    TrendTime shift = 0;
};

// What a time range looks like on a plot of a given number of pixel columns.
struct TrendPlotData {
    TrendTime from = 0, to = 0;
    int columns = 0;
    // Per series: at most two points (minimum and maximum, in time order) per pixel
    // column, NaN entries where the line breaks, plus the nearest point outside each
    // end so that a line runs to the plot's edges.
    std::array<std::vector<TrendPoint>, ts_Count> series;
    std::vector<TrendStretch> door;                              // chamber door open
    std::array<std::vector<TrendStretch>, TrendAgitators> offline; // no speed measured
    std::vector<TrendStretch> noAnswer;                          // no answer or silence
    std::vector<TrendMarker> markers;                            // at most one of each kind per column
    std::vector<TrendBand> band;                                 // the band in force at from, then changes
};

// What a store keeps, as plain lists in time order: the history file's content.
struct TrendContents {
    std::vector<TrendBucket> buckets; // the reduced history (bucketSpan)
    std::vector<TrendBucket> coarse;  // the coarse history (coarseSpan), published intervals
    std::vector<TrendSample> raw;     // the answers kept (after the last reduced interval)
    std::vector<TrendMarker> markers;
    std::vector<TrendBand> bands;
};

class TrendStore {
public:
    explicit TrendStore(TrendConfig config = TrendConfig());
    ~TrendStore();
    TrendStore(const TrendStore&) = delete;
    TrendStore& operator=(const TrendStore&) = delete;

    const TrendConfig& Config() const { return config_; }

    // Writer side (one append at a time: the writer lock). A time earlier than the
    // newest one is taken as the newest (clock set back), so the history stays in order.
    void Append(const TrendSample& sample);
    // A poll that got no valid answer.
    void AppendNoAnswer(TrendTime time);
    // The band from this time on; kept only when it differs from the one in force.
    void SetBand(TrendTime time, double setPoint, double halfWidth);
    void AddMarker(TrendTime time, bool raised, const std::string& text);
    // From time on (not before the newest time), the store's times are later by shift
    // than the writer's clock.
    void AddClockShift(TrendTime time, TrendTime shift);
    // Forget everything.
    void Clear();

    // The history file. Contents copies what is kept (any thread; the lists of blocks
    // under the mutex, the entries outside it). Rebuilt makes a store of its own from
    // contents as of now: entries after now or older than maxAge are left out, and
    // answers older than rawSpan are folded at once. AddOlder (any thread) puts such a
    // store's history (made with this store's config) before this store's own entries:
    // entries of older that are not earlier than this store's first one are left out (a
    // clock set back); the result is kept within maxAge like any other. Appends wait for
    // it only while it copies this store's own entries behind the older ones.
    TrendContents Contents() const;
    static std::unique_ptr<TrendStore> Rebuilt(const TrendConfig& config, const TrendContents& contents,
                                               TrendTime now);
    void AddOlder(std::unique_ptr<TrendStore> older);

    // Reader side (any thread).
    // Changes with every append; a plot that saw the same value need not redraw.
    uint64_t Version() const;
    bool Empty() const;
    TrendTime FirstTime() const; // 0 when empty
    TrendTime LastTime() const;  // 0 when empty
    size_t RawCount() const;     // answers kept at full resolution
    size_t BucketCount() const;  // reduced intervals kept
    size_t MarkerCount() const;
    size_t ClampedTimes() const; // appends whose time went backwards
    // Memory held by the history (blocks allocated), in bytes.
    size_t MemoryBytes() const;

    TrendPlotData Query(TrendTime from, TrendTime to, int columns) const;

    // The entry nearest to a time within maxDistance: the answer itself where kept,
    // else an interval as a sample holding the middle of its minimum and maximum.
    // False when there is none.
    bool SampleNear(TrendTime time, TrendTime maxDistance, TrendSample& out) const;

    // Every kept entry from..to in time order (intervals first, then answers).
    struct Row {
        TrendTime time;
        TrendTime span; // 0 for an answer, else the interval's length
        const TrendSample* sample;  // an answer, or nullptr
        const TrendBucket* bucket;  // an interval, or nullptr
    };
    void ForEach(TrendTime from, TrendTime to, const std::function<void(const Row&)>& fn) const;

    // Every marker from..to, in time order.
    std::vector<TrendMarker> Markers(TrendTime from, TrendTime to) const;

    // The band in force at a time; false when none was set before it.
    bool BandAt(TrendTime time, TrendBand& out) const;

    // A time of the store on the writer's clock (as written, for texts); the same time
    // unless clock shifts were added.
    TrendTime ClockTime(TrendTime time) const;
    // The shift in force at from, then every change up to to.
    std::vector<TrendClockShift> ClockShifts(TrendTime from, TrendTime to) const;

private:
    struct Snapshot;
    Snapshot Take() const;
    void FoldOld(TrendTime newest, int maxFolds);
    void FoldEverything();
    void EvictLocked(TrendTime newest);
    void PublishBucket();
    void FoldCoarse(const TrendSample& s);

    TrendConfig config_;
    // The writer lock: held by every change of the writer-only state below (an append,
    // Clear, AddOlder), so that a history put in front never meets an append. Taken
    // before mutex_.
    std::mutex writerMutex_;
    mutable std::mutex mutex_;

    template <typename T> struct Log;
    std::unique_ptr<Log<TrendSample>> raw_;
    std::unique_ptr<Log<TrendBucket>> buckets_;
    std::unique_ptr<Log<TrendBucket>> coarse_;
    // Writer-only: the coarse interval being filled.
    bool coarseOpen_ = false;
    TrendBucket coarseBucket_{};
    TrendTime coarseLastTime_ = 0;
    std::vector<TrendMarker> markers_;
    size_t markersFirst_ = 0; // markers before it are evicted
    std::vector<TrendBand> bands_;
    std::vector<TrendClockShift> shifts_;

    // Writer-only state: the interval being filled.
    bool open_ = false;
    TrendBucket openBucket_{};
    TrendTime openLastTime_ = 0;
    size_t foldNext_ = 0;      // global index of the first answer not folded
    size_t openFirstRaw_ = 0;  // global index of the open interval's first answer
    TrendTime newest_ = 0;
    bool any_ = false;

    uint64_t version_ = 0;
    size_t clamped_ = 0;
};

// The live history fed by the polling cycle.
TrendStore& LiveTrend();

} // namespace tepora
