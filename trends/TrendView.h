#pragma once
// The arithmetic of the trend plot, without a screen: which time range is shown
// (a window following the newest value, or a range the operator zoomed or panned to),
// the time axis's ticks and labels, and splitting a line at its gaps into a bounded
// number of pieces.
#include <cstddef>
#include <string>
#include <vector>

#include "trends/TrendStore.h"

namespace tepora {

struct TrendRange {
    TrendTime from = 0, to = 0;
};

class TrendViewport {
public:
    static constexpr TrendTime MinSpan = 10 * TrendSecond;
    static constexpr TrendTime MaxSpan = 3660 * TrendDay;

    // A window of this length; following the newest value it keeps doing so, else it
    // keeps the range's right end.
    void SetWindow(TrendTime span);
    // Everything from the oldest to the newest value, following the newest.
    void ShowAll();
    // Follow the newest value with the current window.
    void GoLive();
    // factor < 1 zooms in, > 1 out, around anchor (which stays where it is on screen).
    void Zoom(double factor, TrendTime anchor, TrendTime oldest, TrendTime newest);
    // Move the range by delta (positive: later). Reaching the newest value follows it.
    void Pan(TrendTime delta, TrendTime oldest, TrendTime newest);
    // Show the range between two times (a dragged range); shorter than MinSpan: ignored.
    void Select(TrendTime a, TrendTime b);

    bool Live() const { return live_; }
    bool All() const { return all_; }
    TrendTime Span() const { return span_; }
    // The range shown for a history from oldest to newest (newest: the right end
    // while following, e.g. now).
    TrendRange Range(TrendTime oldest, TrendTime newest) const;

private:
    bool live_ = true;
    bool all_ = false;
    TrendTime span_ = TrendHour;
    TrendTime end_ = 0; // right end when not following
};

struct TrendTick {
    TrendTime time;
    std::string label;
};
// Ticks at round times (multiples of 1 s .. 1 d and more on the local clock), at most
// maxTicks of them; labels "HH:MM:SS", "HH:MM", or the regional date at midnight.
std::vector<TrendTick> TimeTicks(TrendTime from, TrendTime to, int maxTicks);
// The same for a store with clock shifts (TrendStore::ClockShifts(from, to)): the ticks
// at round times of the writer's clock, labelled as that clock read.
std::vector<TrendTick> TimeTicks(TrendTime from, TrendTime to, int maxTicks, const std::vector<TrendClockShift>& shifts);

// The unbroken pieces of a line (breaks are NaN points). More than maxPieces: the
// pieces on both sides of the shortest breaks are joined until maxPieces remain, so a
// plot can draw any line with a fixed number of series.
std::vector<std::vector<TrendPoint>> SplitAtBreaks(const std::vector<TrendPoint>& points, size_t maxPieces);

// The pixel columns [begin, end) of a plot `width` columns wide showing from..to that
// stretches cover: each at least one column wide, so that a stretch shorter than a
// column still shows; touching or overlapping ones merged, in order.
struct TrendColumns {
    int begin, end;
    bool operator==(const TrendColumns&) const = default;
};
std::vector<TrendColumns> StretchColumns(const std::vector<TrendStretch>& stretches, TrendTime from, TrendTime to,
                                         int width);

// While a plot `columns` wide follows live data over `span`, it moves on in steps of
// span/TrendLiveSteps (at the default hour, a minute), or of one pixel column where
// that is longer. A redraw of the charts costs the same however little has moved, tens
// of milliseconds with a full hour in view (bench_trendfollow): redrawing at every
// column (at an hour, every 4 to 5 s) took more of the processor than the rest of the
// program together. A step is due once the newest time has moved on by it since the
// picture shown, and at once when the newest time went back (a clock set back) or when
// no columns are known.
inline constexpr int TrendLiveSteps = 60;
TrendTime LiveRedrawStep(TrendTime span, int columns);
bool LiveRedrawDue(TrendTime shownNewest, TrendTime newest, TrendTime span, int columns);

// "2026-12-21T14:05:09.150" (local time, as the program's clock).
std::string IsoTimeText(TrendTime t);

// The columns of the CSV export, in order.
std::vector<std::string> TrendCsvColumns();
// Every kept entry from..to as CSV lines (header first, "\r\n" line ends): ISO 8601
// times, "," between values, "." as decimal point; an empty value where nothing was
// measured; times as the writer's clock read them (TrendStore::ClockTime). withBand: the
// set point and band columns are filled (live data).
std::string TrendCsv(const TrendStore& store, TrendTime from, TrendTime to, bool withBand);

// Where exported values come from, so that an export names them on its own.
struct TrendExportSource {
    std::string label;  // the program's label ([Common] Label); empty: none
    std::string device; // the incubator's name; empty: not known
    std::string file;   // the data file shown; empty: the live values
};
// The title line of an exported picture: "label | device | file or live | from – to",
// empty parts left out; the end's date only when it is not the start's. The dates and
// times come formatted (the regional formats).
std::string TrendExportTitle(const TrendExportSource& source, const std::string& fromDate,
                             const std::string& fromTime, const std::string& toDate, const std::string& toTime);
// The proposed name of an export: "<label or device>-<from>-<to>.<extension>", the times
// as 20261221T140509 (the plot's clock), characters that a file name should not hold
// (path separators, blanks, controls, shell and other systems' reserved ones) as "_";
// "trend" when neither label nor device is known.
std::string TrendExportFileName(const TrendExportSource& source, TrendTime from, TrendTime to,
                                const std::string& extension);

} // namespace tepora
