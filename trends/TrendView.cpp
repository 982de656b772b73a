#include "trends/TrendView.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/Regional.h"

namespace tepora {

void TrendViewport::SetWindow(TrendTime span)
{
    span = std::clamp(span, MinSpan, MaxSpan);
    all_ = false;
    span_ = span;
}

void TrendViewport::ShowAll()
{
    all_ = true;
    live_ = true;
}

void TrendViewport::GoLive()
{
    live_ = true;
}

TrendRange TrendViewport::Range(TrendTime oldest, TrendTime newest) const
{
    if (all_) {
        const TrendTime from = std::min(oldest, newest - MinSpan);
        return TrendRange{from, newest};
    }
    const TrendTime to = live_ ? newest : end_;
    return TrendRange{to - span_, to};
}

void TrendViewport::Zoom(double factor, TrendTime anchor, TrendTime oldest, TrendTime newest)
{
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    const TrendRange r = Range(oldest, newest);
    const TrendTime span = r.to - r.from;
    const TrendTime newSpan = std::clamp(static_cast<TrendTime>(std::llround(static_cast<double>(span) * factor)), MinSpan, MaxSpan);
    anchor = std::clamp(anchor, r.from, r.to);
    const double share = span > 0 ? static_cast<double>(anchor - r.from) / static_cast<double>(span) : 1.0;
    const TrendTime from = anchor - static_cast<TrendTime>(std::llround(share * static_cast<double>(newSpan)));
    all_ = false;
    live_ = false;
    span_ = newSpan;
    end_ = from + newSpan;
}

void TrendViewport::Pan(TrendTime delta, TrendTime oldest, TrendTime newest)
{
    const TrendRange r = Range(oldest, newest);
    span_ = r.to - r.from;
    all_ = false;
    end_ = r.to + delta;
    live_ = end_ >= newest;
}

void TrendViewport::Select(TrendTime a, TrendTime b)
{
    const TrendTime from = std::min(a, b), to = std::max(a, b);
    if (to - from < MinSpan)
        return;
    all_ = false;
    live_ = false;
    span_ = std::min(to - from, MaxSpan);
    end_ = to;
}

namespace {

TrendTime FloorTo(TrendTime t, TrendTime step)
{
    TrendTime q = t / step;
    if (t % step != 0 && t < 0)
        --q;
    return q * step;
}

std::string Two(long long v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(v));
    return buf;
}

} // namespace

namespace {

TrendTime TickStep(TrendTime from, TrendTime to, int maxTicks)
{
    static const TrendTime steps[] = {
        1 * TrendSecond, 2 * TrendSecond, 5 * TrendSecond, 10 * TrendSecond, 15 * TrendSecond,
        30 * TrendSecond, 1 * TrendMinute, 2 * TrendMinute, 5 * TrendMinute, 10 * TrendMinute,
        15 * TrendMinute, 30 * TrendMinute, 1 * TrendHour, 2 * TrendHour, 3 * TrendHour,
        6 * TrendHour, 12 * TrendHour, 1 * TrendDay, 2 * TrendDay, 7 * TrendDay,
        14 * TrendDay, 28 * TrendDay, 91 * TrendDay, 364 * TrendDay};
    for (TrendTime s : steps)
        if ((to - from) / s <= maxTicks)
            return s;
    return (to - from) / maxTicks + 1;
}

// Ticks at the round times from..to (inclusive) of the writer's clock, placed shift
// later.
void AddTicks(std::vector<TrendTick>& ticks, TrendTime from, TrendTime to, TrendTime step, TrendTime shift)
{
    for (TrendTime t = FloorTo(from, step) + (from % step == 0 ? 0 : step); t <= to; t += step) {
        const TrendTime inDay = ((t % TrendDay) + TrendDay) % TrendDay;
        std::string label;
        if (inDay == 0 && step >= TrendMinute) {
            label = ShortDateText(DateTimeOfTrend(t));
        } else {
            const TrendTime h = inDay / TrendHour, m = inDay / TrendMinute % 60, s = inDay / TrendSecond % 60;
            label = Two(h);
            label += ':';
            label += Two(m);
            if (step < TrendMinute) {
                label += ':';
                label += Two(s);
            }
        }
        ticks.push_back(TrendTick{t + shift, label});
    }
}

} // namespace

std::vector<TrendTick> TimeTicks(TrendTime from, TrendTime to, int maxTicks)
{
    return TimeTicks(from, to, maxTicks, {});
}

std::vector<TrendTick> TimeTicks(TrendTime from, TrendTime to, int maxTicks, const std::vector<TrendClockShift>& shifts)
{
    std::vector<TrendTick> ticks;
    if (to <= from || maxTicks < 1)
        return ticks;
    const TrendTime step = TickStep(from, to, maxTicks);
    if (shifts.empty()) {
        AddTicks(ticks, from, to, step, 0);
        return ticks;
    }
    // Each stretch of one shift on its own clock: across a change to winter time the
    // repeated hour's labels come again.
    for (size_t i = 0; i < shifts.size(); ++i) {
        const TrendTime a = std::max(from, shifts[i].time);
        const TrendTime b = i + 1 < shifts.size() ? std::min(to, shifts[i + 1].time - 1) : to;
        if (a <= b)
            AddTicks(ticks, a - shifts[i].shift, b - shifts[i].shift, step, shifts[i].shift);
    }
    return ticks;
}

std::vector<std::vector<TrendPoint>> SplitAtBreaks(const std::vector<TrendPoint>& points, size_t maxPieces)
{
    // The pieces as index ranges, and the width of the break after each.
    struct Piece {
        size_t begin, end;
    };
    std::vector<Piece> pieces;
    for (size_t i = 0; i < points.size();) {
        while (i < points.size() && points[i].IsBreak())
            ++i;
        const size_t b = i;
        while (i < points.size() && !points[i].IsBreak())
            ++i;
        if (i > b)
            pieces.push_back(Piece{b, i});
    }
    if (maxPieces < 1)
        maxPieces = 1;
    if (pieces.size() > maxPieces) {
        // Keep the widest breaks: the ones the eye can see.
        std::vector<std::pair<TrendTime, size_t>> breaks; // width, index of the piece before
        for (size_t k = 0; k + 1 < pieces.size(); ++k)
            breaks.emplace_back(points[pieces[k + 1].begin].time - points[pieces[k].end - 1].time, k);
        std::sort(breaks.begin(), breaks.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        std::vector<bool> keep(pieces.size(), false);
        for (size_t k = 0; k < maxPieces - 1; ++k)
            keep[breaks[k].second] = true;
        std::vector<Piece> joined;
        Piece current = pieces[0];
        for (size_t k = 0; k + 1 < pieces.size(); ++k) {
            if (keep[k]) {
                joined.push_back(current);
                current = pieces[k + 1];
            } else {
                current.end = pieces[k + 1].end;
            }
        }
        joined.push_back(current);
        pieces.swap(joined);
    }
    std::vector<std::vector<TrendPoint>> out;
    out.reserve(pieces.size());
    for (const Piece& p : pieces) {
        std::vector<TrendPoint> line;
        line.reserve(p.end - p.begin);
        for (size_t i = p.begin; i < p.end; ++i)
            if (!points[i].IsBreak())
                line.push_back(points[i]);
        out.push_back(std::move(line));
    }
    return out;
}

TrendTime LiveRedrawStep(TrendTime span, int columns)
{
    const TrendTime column = columns > 0 ? (span + columns - 1) / columns : 0;
    return std::max(column, span / TrendLiveSteps);
}

bool LiveRedrawDue(TrendTime shownNewest, TrendTime newest, TrendTime span, int columns)
{
    if (newest < shownNewest || columns <= 0)
        return true;
    return newest - shownNewest >= LiveRedrawStep(span, columns);
}

std::vector<TrendColumns> StretchColumns(const std::vector<TrendStretch>& stretches, TrendTime from, TrendTime to,
                                         int width)
{
    std::vector<TrendColumns> out;
    if (width <= 0 || to <= from)
        return out;
    const double perMs = static_cast<double>(width) / static_cast<double>(to - from);
    for (const TrendStretch& s : stretches) {
        if (s.to < from || s.from > to)
            continue;
        const double a = std::floor(static_cast<double>(std::max(s.from, from) - from) * perMs);
        const double b = std::ceil(static_cast<double>(std::min(s.to, to) - from) * perMs);
        const int begin = std::min(static_cast<int>(a), width - 1);
        const int end = std::clamp(static_cast<int>(b), begin + 1, width);
        if (!out.empty() && begin <= out.back().end)
            out.back().end = std::max(out.back().end, end);
        else
            out.push_back(TrendColumns{begin, end});
    }
    return out;
}

std::string IsoTimeText(TrendTime t)
{
    const long long days = FloorTo(t, TrendDay) / TrendDay;
    const TrendTime inDay = t - days * TrendDay;
    // Civil date from days since 1899-12-30 (inverse of DaysFromCivil).
    const long long z = days - 25569 + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char buf[64];
    const int year = static_cast<int>(std::clamp<long long>(y, 0, 9999));
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, static_cast<int>(m), static_cast<int>(d),
                  static_cast<int>(inDay / TrendHour), static_cast<int>(inDay / TrendMinute % 60),
                  static_cast<int>(inDay / TrendSecond % 60), static_cast<int>(inDay % 1000));
    return buf;
}

namespace {

const char* const Positions[TrendAgitators] = {"TL", "TR", "ML", "MR", "BL", "BR"};

// Shortest text that reads back as the same float, "." as decimal point whatever the
// locale.
void Number(std::string& out, double v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
    out.append(buf, r.ptr);
}

} // namespace

std::vector<std::string> TrendCsvColumns()
{
    std::vector<std::string> c = {"time", "span_s", "temperature_min_C", "temperature_max_C", "heating_min",
                                  "heating_max"};
    for (const char* p : Positions) {
        c.push_back(std::string("speed_") + p + "_min_rpm");
        c.push_back(std::string("speed_") + p + "_max_rpm");
    }
    c.push_back("door_open");
    for (const char* p : Positions)
        c.push_back(std::string("online_") + p);
    for (const char* p : Positions)
        c.push_back(std::string("door_") + p);
    c.push_back("no_answer");
    c.push_back("set_point_C");
    c.push_back("alarm_band_C");
    return c;
}

std::string TrendCsv(const TrendStore& store, TrendTime from, TrendTime to, bool withBand)
{
    std::string out;
    const std::vector<std::string> columns = TrendCsvColumns();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i)
            out += ',';
        out += columns[i];
    }
    out += "\r\n";
    TrendBand band;
    // The times in order: the shift in force moves on with them.
    const std::vector<TrendClockShift> shifts = store.ClockShifts(from, to);
    size_t shift = 0;
    store.ForEach(from, to, [&](const TrendStore::Row& row) {
        while (shift + 1 < shifts.size() && shifts[shift + 1].time <= row.time)
            ++shift;
        out += IsoTimeText(row.time < from ? store.ClockTime(row.time) : row.time - shifts[shift].shift);
        out += ',';
        Number(out, static_cast<double>(row.span) / 1000.0);
        auto pair = [&](bool valid, double lo, double hi) {
            out += ',';
            if (valid)
                Number(out, lo);
            out += ',';
            if (valid)
                Number(out, hi);
        };
        auto flag = [&](bool v) { out += v ? ",1" : ",0"; };
        if (const TrendSample* s = row.sample) {
            for (int k = 0; k < ts_Count; ++k)
                pair(s->Valid(k), s->Value(k), s->Value(k));
            flag(s->Answered() && (s->flags & trendflag::Door));
            for (int k = 1; k <= TrendAgitators; ++k)
                flag(s->Answered() && (s->flags & trendflag::Online(k)));
            for (int k = 1; k <= TrendAgitators; ++k)
                flag(s->Answered() && (s->flags & trendflag::AgDoor(k)));
            flag(!s->Answered());
        } else {
            const TrendBucket* b = row.bucket;
            for (int k = 0; k < ts_Count; ++k)
                pair(!std::isnan(b->min[k]), b->min[k], b->max[k]);
            flag(b->flags & trendbucket::Door);
            // An interval counts as online when no answer in it found the agitator offline.
            for (int k = 1; k <= TrendAgitators; ++k)
                flag(!(b->flags & (1u << (trendbucket::OfflineShift + k - 1))) && !std::isnan(b->min[ts_Temperature]));
            for (int k = 1; k <= TrendAgitators; ++k)
                flag(b->flags & (1u << (trendbucket::AgDoorShift + k - 1)));
            flag(b->flags & trendbucket::NoAnswer);
        }
        out += ',';
        if (withBand && store.BandAt(row.time, band)) {
            Number(out, band.setPoint);
            out += ',';
            Number(out, band.halfWidth);
        } else {
            out += ',';
        }
        out += "\r\n";
    });
    return out;
}

std::string TrendExportTitle(const TrendExportSource& source, const std::string& fromDate,
                             const std::string& fromTime, const std::string& toDate, const std::string& toTime)
{
    std::string title;
    auto part = [&title](const std::string& text) {
        if (text.empty())
            return;
        if (!title.empty())
            title += " | ";
        title += text;
    };
    part(source.label);
    part(source.device);
    part(source.file.empty() ? std::string("live") : source.file);
    const std::string end = toDate == fromDate ? toTime : toDate + " " + toTime;
    part(fromDate + " " + fromTime + " \xE2\x80\x93 " + end); // an en dash
    return title;
}

namespace {

// "2026-12-21T14:05:09.150" as "20261221T140509".
std::string FileStamp(TrendTime t)
{
    const std::string iso = IsoTimeText(t);
    std::string stamp;
    for (char c : iso.substr(0, 19))
        if (c != '-' && c != ':')
            stamp += c;
    return stamp;
}

std::string FileNamePart(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        const bool bad = c < 0x20 || c == 0x7F || c == ' ' || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) !=
                                                             std::string_view::npos;
        out += bad ? '_' : static_cast<char>(c);
    }
    // No hidden file and no name of dots only.
    if (!out.empty() && out.front() == '.')
        out.front() = '_';
    return out;
}

} // namespace

std::string TrendExportFileName(const TrendExportSource& source, TrendTime from, TrendTime to,
                                const std::string& extension)
{
    std::string name = FileNamePart(!source.label.empty() ? source.label : source.device);
    if (name.empty())
        name = "trend";
    return name + "-" + FileStamp(from) + "-" + FileStamp(to) + "." + extension;
}

} // namespace tepora
