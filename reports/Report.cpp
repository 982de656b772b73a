#include "reports/Report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "common/NumTools.h"
#include "platform/OpenFile.h"
#include "trends/DataFileReader.h"
#include "trends/DateTimePattern.h"

namespace tepora {

namespace {

// The calendar date of a day number (days since 1899-12-30), the inverse of
// DaysFromCivil.
void CivilFromDays(long long days, int& year, int& month, int& day)
{
    // Days since 1970-01-01, then the usual era arithmetic.
    long long z = days - 25569 + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Reads exactly n digits at text[pos].
bool Digits(const std::string& text, size_t& pos, int n, int& out)
{
    if (pos + static_cast<size_t>(n) > text.size())
        return false;
    out = 0;
    for (int i = 0; i < n; ++i) {
        const char c = text[pos + static_cast<size_t>(i)];
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    pos += static_cast<size_t>(n);
    return true;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool EndsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A profile line "<name><event>", or "<name><event> by <user>..." for what the
// operator did (the user and reason that follow are not part of the name).
bool ProfileEvent(const std::string& rest, const std::string& event, std::string& name)
{
    if (EndsWith(rest, event)) {
        name = rest.substr(0, rest.size() - event.size());
        return true;
    }
    const size_t by = rest.find(event + " by ");
    if (by == std::string::npos)
        return false;
    name = rest.substr(0, by);
    return true;
}

// The text after a "{Tag} " at the start.
std::string Untagged(const std::string& text)
{
    if (!text.empty() && text[0] == '{') {
        const size_t close = text.find("} ");
        if (close != std::string::npos)
            return text.substr(close + 2);
    }
    return text;
}

} // namespace

// --- The period -------------------------------------------------------------------

bool ParseReportTime(const std::string& text, TrendTime& out, std::string& error)
{
    error = "\"" + text + "\" is not a date (YYYY-MM-DD) or a local time (YYYY-MM-DDThh:mm[:ss])";
    size_t p = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!Digits(text, p, 4, y) || p >= text.size() || text[p++] != '-' || !Digits(text, p, 2, mo) ||
        p >= text.size() || text[p++] != '-' || !Digits(text, p, 2, d))
        return false;
    if (p < text.size()) {
        if (text[p] != 'T' && text[p] != ' ')
            return false;
        ++p;
        if (!Digits(text, p, 2, h) || p >= text.size() || text[p++] != ':' || !Digits(text, p, 2, mi))
            return false;
        if (p < text.size() && (text[p++] != ':' || !Digits(text, p, 2, s)))
            return false;
        if (p != text.size())
            return false;
    }
    if (y < 1900 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59) {
        error = "\"" + text + "\" names no real date and time";
        return false;
    }
    out = DaysFromCivil(y, mo, d) * TrendDay + h * TrendHour + mi * TrendMinute + s * TrendSecond;
    error.clear();
    return true;
}

std::string CheckReportPeriod(TrendTime from, TrendTime to)
{
    if (to <= from)
        return "the period's end (" + ReportTimeText(to) + ") is not after its start (" + ReportTimeText(from) + ")";
    int y, m, d;
    CivilFromDays(FloorDiv(from, TrendDay), y, m, d);
    const TrendTime yearOn = DaysFromCivil(y + 1, m, std::min(d, DaysInMonth(y + 1, m))) * TrendDay +
                             (from - DayStart(from));
    if (to > yearOn)
        return "a report covers at most a year: " + ReportTimeText(from) + " to " + ReportTimeText(to) +
               " is longer (the latest end is " + ReportTimeText(yearOn) + ")";
    return "";
}

TrendTime DayStart(TrendTime t) { return FloorDiv(t, TrendDay) * TrendDay; }

std::string ReportTimeText(TrendTime t, bool dateOnly)
{
    int y, m, d;
    const TrendTime day = DayStart(t);
    CivilFromDays(day / TrendDay, y, m, d);
    std::string text = std::to_string(y) + "-" + Two(m) + "-" + Two(d);
    const TrendTime rest = t - day;
    if (dateOnly && rest == 0)
        return text;
    const int secs = static_cast<int>(rest / TrendSecond);
    return text + " " + Two(secs / 3600) + ":" + Two(secs / 60 % 60) + ":" + Two(secs % 60);
}

std::string ReportFileStamp(TrendTime t)
{
    std::string text = ReportTimeText(t, true);
    std::replace(text.begin(), text.end(), ' ', 'T');
    std::replace(text.begin(), text.end(), ':', '-');
    return text;
}

std::string DurationText(TrendTime span)
{
    const long long secs = span / TrendSecond;
    const long long h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
    if (h > 0)
        return std::to_string(h) + " h " + Two(static_cast<int>(m)) + " min " + Two(static_cast<int>(s)) + " s";
    if (m > 0)
        return std::to_string(m) + " min " + Two(static_cast<int>(s)) + " s";
    return std::to_string(s) + " s";
}

// --- The message log --------------------------------------------------------------

namespace {

struct LineParts {
    const char* stampB;
    const char* stampE;
    std::string user;
    std::string text;
};

// "<stamp>  [<user>]  <text>"; false for a line of another shape.
bool SplitMsgLine(const char* b, const char* e, LineParts& out)
{
    const std::string_view line(b, static_cast<size_t>(e - b));
    const size_t open = line.find("  [");
    if (open == std::string_view::npos || open == 0)
        return false;
    const size_t close = line.find("]  ", open + 3);
    if (close == std::string_view::npos)
        return false;
    out.stampB = b;
    out.stampE = b + open;
    out.user.assign(line.substr(open + 3, close - open - 3));
    out.text.assign(line.substr(close + 3));
    return true;
}

struct MsgPattern {
    DateTimePattern full, date;
    bool Parse(const char* b, const char* e, TrendTime& t) const
    {
        // A line written at midnight has the date alone.
        return full.Parse(b, e, t) || date.Parse(b, e, t);
    }
};

MsgPattern CompileMsgPattern(const std::string& format)
{
    MsgPattern p;
    p.full.Compile(format);
    p.date.Compile(format.substr(0, format.find(' ')));
    return p;
}

} // namespace

std::vector<MsgLine> ParseMsgLog(const std::string& text, uint64_t* bad)
{
    // The lines, without their ends.
    std::vector<std::pair<const char*, const char*>> lines;
    const char* p = text.data();
    const char* e = p + text.size();
    while (p < e) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
        if (!nl)
            break; // a last line without its end is still being written
        const char* end = (nl > p && nl[-1] == '\r') ? nl - 1 : nl;
        if (end > p)
            lines.emplace_back(p, end);
        p = nl + 1;
    }
    // The date format that reads the most of the first hundred lines.
    MsgPattern best;
    int bestScore = -1;
    for (const DateFormatCandidate& c : DataFileDateFormats()) {
        const MsgPattern pattern = CompileMsgPattern(c.format);
        int score = 0;
        LineParts parts;
        TrendTime t;
        for (size_t i = 0; i < lines.size() && i < 100; ++i)
            if (SplitMsgLine(lines[i].first, lines[i].second, parts) && pattern.Parse(parts.stampB, parts.stampE, t))
                ++score;
        if (score > bestScore) {
            bestScore = score;
            best = pattern;
        }
    }
    std::vector<MsgLine> out;
    out.reserve(lines.size());
    uint64_t unread = 0;
    for (const auto& [lb, le] : lines) {
        LineParts parts;
        MsgLine m;
        if (!SplitMsgLine(lb, le, parts) || !best.Parse(parts.stampB, parts.stampE, m.time)) {
            ++unread;
            continue;
        }
        m.user = std::move(parts.user);
        m.text = std::move(parts.text);
        out.push_back(std::move(m));
    }
    if (bad)
        *bad += unread;
    return out;
}

bool ParseSetPointLine(const std::string& text, std::optional<double>& setPoint, std::optional<double>& band)
{
    static const std::string prefix = "{Information} Set point in force: ";
    if (!StartsWith(text, prefix))
        return false;
    const char* p = text.c_str() + prefix.size();
    char* end = nullptr;
    auto number = [&](const char* from, double& v) {
        // Written with "." whatever the locale: read it the same way.
        bool negative = *from == '-';
        const char* q = from + (negative ? 1 : 0);
        double whole = 0, scale = 1;
        bool digits = false, point = false;
        for (; (*q >= '0' && *q <= '9') || (*q == '.' && !point); ++q) {
            if (*q == '.') {
                point = true;
                continue;
            }
            digits = true;
            if (point) {
                scale /= 10;
                whole += (*q - '0') * scale;
            } else {
                whole = whole * 10 + (*q - '0');
            }
        }
        end = const_cast<char*>(q);
        v = negative ? -whole : whole;
        return digits;
    };
    double sp = 0;
    if (!number(p, sp))
        return false;
    setPoint = sp;
    band.reset();
    static const std::string plusMinus = " \u00B1 ";
    if (std::strncmp(end, plusMinus.c_str(), plusMinus.size()) == 0) {
        double b = 0;
        if (number(end + plusMinus.size(), b))
            band = b;
    }
    return true;
}

namespace {

enum class MsgKind { None, Raise, Deliver, Clear, Acknowledge };

struct Classified {
    MsgKind kind = MsgKind::None;
    std::string subject;
};

// The agitator's part ("Agitator TL") of "Agitator TL <rest>", or empty.
std::string AgitatorOf(const std::string& text, const std::string& rest)
{
    if (!StartsWith(text, "Agitator ") || !StartsWith(text.substr(std::min(text.size(), size_t(12))), rest))
        return "";
    return text.substr(0, 11);
}

// The subject an alarm's name (as "ALARM:" and "Alarm cleared:" lines give it) stands for.
std::string SubjectOfName(const std::string& name)
{
    if (StartsWith(name, "No answer from the incubator"))
        return "No answer from the incubator";
    return name;
}

Classified Classify(const std::string& text)
{
    const std::string body = Untagged(text);
    std::string lower = body;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("acknowledged") != std::string::npos)
        return {MsgKind::Acknowledge, ""};
    if (StartsWith(body, "ALARM: "))
        return {MsgKind::Deliver, SubjectOfName(body.substr(7))};
    // The alarms' own line of a delivery: "{Alarm} <name> delivered".
    if (StartsWith(text, "{Alarm} ") && EndsWith(body, " delivered"))
        return {MsgKind::Deliver, SubjectOfName(body.substr(0, body.size() - 10))};
    if (StartsWith(body, "Alarm cleared: "))
        return {MsgKind::Clear, SubjectOfName(body.substr(15))};
    if (StartsWith(body, "Temperature is OUT OF VALID RANGE"))
        return {MsgKind::Raise, "Temperature out of range"};
    if (StartsWith(body, "Temperature is OK"))
        return {MsgKind::Clear, "Temperature out of range"};
    if (StartsWith(body, "No answer from the incubator for"))
        return {MsgKind::Raise, "No answer from the incubator"};
    if (StartsWith(body, "The incubator answers again after"))
        return {MsgKind::Clear, "No answer from the incubator"};
    if (StartsWith(body, "Serial connection lost on"))
        return {MsgKind::Raise, "Connection to the incubator lost"};
    if (StartsWith(body, "Serial connection restored on"))
        return {MsgKind::Clear, "Connection to the incubator lost"};
    struct AgitatorLine {
        const char* rest;
        MsgKind kind;
        const char* subject;
    };
    static const AgitatorLine agitatorLines[] = {
        {"is OFFLINE", MsgKind::Raise, " offline"},
        {"is ONLINE", MsgKind::Clear, " offline"},
        {"door is OPEN", MsgKind::Raise, " door open"},
        {"door is CLOSED", MsgKind::Clear, " door open"},
        {"U/min is OUT OF RANGE", MsgKind::Raise, " U/min out of range"},
        {"U/min is OK", MsgKind::Clear, " U/min out of range"},
    };
    for (const AgitatorLine& a : agitatorLines) {
        const std::string agitator = AgitatorOf(body, a.rest);
        if (!agitator.empty())
            return {a.kind, agitator + a.subject};
    }
    return {};
}

// The comment of an acknowledgement: "(comment: X)", else what follows "acknowledged: "
// or "acknowledged by <user>: " (the alarms' own line).
std::string AcknowledgementComment(const std::string& text)
{
    size_t at = text.find("comment: ");
    if (at != std::string::npos) {
        std::string c = text.substr(at + 9);
        if (!c.empty() && c.back() == ')')
            c.pop_back();
        return c;
    }
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    at = lower.find("acknowledged by ");
    if (at != std::string::npos) {
        const size_t colon = text.find(": ", at);
        return colon == std::string::npos ? "" : text.substr(colon + 2);
    }
    at = lower.find("acknowledged: ");
    return at == std::string::npos ? "" : text.substr(at + 14);
}

} // namespace

MsgReport AnalyseMsgs(std::vector<MsgLine> lines, TrendTime from, TrendTime to)
{
    std::stable_sort(lines.begin(), lines.end(), [](const MsgLine& a, const MsgLine& b) { return a.time < b.time; });
    MsgReport r;
    std::optional<SetPointChange> before;
    std::vector<AlarmEpisode> episodes;
    std::map<std::string, size_t> open; // subject -> episode
    std::vector<ProfileRun> runs;
    std::map<std::string, size_t> running; // profile name -> run
    for (const MsgLine& m : lines) {
        if (m.time >= to)
            break;
        const bool inPeriod = m.time >= from;
        if (inPeriod)
            ++r.lines;
        if (StartsWith(m.text, "Device found: "))
            r.deviceIdentity = m.text.substr(14);
        SetPointChange sp;
        if (ParseSetPointLine(m.text, sp.setPoint, sp.band)) {
            sp.from = m.time;
            if (inPeriod)
                r.setPoints.push_back(sp);
            else
                before = sp;
            continue;
        }
        if (inPeriod && StartsWith(m.text, "{Information} Configuration written: ")) {
            r.configChanges.push_back({m.time, m.user, m.text.substr(37)});
            continue;
        }
        if (StartsWith(m.text, "{Profile} ")) {
            const std::string rest = m.text.substr(10);
            static const char* const ends[] = {" stopped", " finished"};
            std::string name;
            if (ProfileEvent(rest, " started", name)) {
                running[name] = runs.size();
                runs.push_back({name, m.time, std::nullopt, "", m.user});
                continue;
            }
            const size_t cont = rest.find(" continues after a restart");
            if (cont != std::string::npos) {
                const std::string name = rest.substr(0, cont);
                if (!running.count(name)) {
                    running[name] = runs.size();
                    runs.push_back({name, std::nullopt, std::nullopt, "", m.user});
                }
                continue;
            }
            for (const char* end : ends) {
                if (!ProfileEvent(rest, end, name))
                    continue;
                auto it = running.find(name);
                if (it == running.end()) {
                    it = running.emplace(name, runs.size()).first;
                    runs.push_back({name, std::nullopt, std::nullopt, "", m.user});
                }
                runs[it->second].ended = m.time;
                runs[it->second].how = end + 1;
                running.erase(it);
                break;
            }
            continue;
        }
        const Classified c = Classify(m.text);
        switch (c.kind) {
        case MsgKind::None:
            break;
        case MsgKind::Raise:
        case MsgKind::Deliver: {
            auto it = open.find(c.subject);
            if (it == open.end()) {
                AlarmEpisode a;
                a.subject = c.subject;
                a.raiseText = Untagged(m.text);
                a.raised = m.time;
                it = open.emplace(c.subject, episodes.size()).first;
                episodes.push_back(a);
            }
            if (c.kind == MsgKind::Deliver && !episodes[it->second].delivered)
                episodes[it->second].delivered = m.time;
            break;
        }
        case MsgKind::Clear: {
            auto it = open.find(c.subject);
            if (it != open.end()) {
                episodes[it->second].cleared = m.time;
                open.erase(it);
            }
            break;
        }
        case MsgKind::Acknowledge:
            for (const auto& [subject, index] : open) {
                AlarmEpisode& a = episodes[index];
                if (a.acknowledged)
                    continue;
                a.acknowledged = m.time;
                a.acknowledgedBy = m.user;
                a.comment = AcknowledgementComment(m.text);
            }
            break;
        }
    }
    if (before)
        r.setPoints.insert(r.setPoints.begin(), *before);
    // What touches the period: raised in it, or still open at its start.
    for (AlarmEpisode& a : episodes)
        if (!a.cleared || *a.cleared >= from)
            r.alarms.push_back(std::move(a));
    for (ProfileRun& run : runs)
        if (!run.ended || *run.ended >= from)
            r.profiles.push_back(std::move(run));
    return r;
}

// --- The data file ----------------------------------------------------------------

namespace {

// The lines of a data file, block by block.
class LineSource {
public:
    virtual ~LineSource() = default;
    // Calls f(begin, end) for each line without its end, from the start.
    // f returns false to stop.
    virtual bool ForEach(const std::function<bool(const char*, const char*)>& f, std::string& error) = 0;
};

bool SplitLines(const char* p, const char* e, const std::function<bool(const char*, const char*)>& f)
{
    while (p < e) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
        const char* le = nl ? nl : e;
        const char* end = (le > p && le[-1] == '\r') ? le - 1 : le;
        if (end > p && end - p <= static_cast<long>(MaxDataLineBytes) && !f(p, end))
            return false;
        p = nl ? nl + 1 : e;
    }
    return true;
}

class TextSource final : public LineSource {
public:
    explicit TextSource(const std::string& text) : text_(text) {}
    bool ForEach(const std::function<bool(const char*, const char*)>& f, std::string&) override
    {
        SplitLines(text_.data(), text_.data() + text_.size(), f);
        return true;
    }

private:
    const std::string& text_;
};

class FileSource final : public LineSource {
public:
    explicit FileSource(std::string path) : path_(std::move(path)) {}
    bool ForEach(const std::function<bool(const char*, const char*)>& f, std::string& error) override
    {
        const int fd = OpenRegularFile(path_, O_RDONLY | O_CLOEXEC, error);
        if (fd < 0) {
            error = "cannot read " + path_ + ": " + error;
            return false;
        }
        std::string block;
        std::string carry;
        constexpr size_t BlockBytes = 4 << 20;
        std::vector<char> buffer(BlockBytes);
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error = std::string("cannot read ") + path_ + ": " + std::strerror(errno);
                ::close(fd);
                return false;
            }
            if (n == 0)
                break;
            const char* b = buffer.data();
            const char* e = b + n;
            const char* lastNl = static_cast<const char*>(memrchr(b, '\n', static_cast<size_t>(n)));
            if (!lastNl) {
                carry.append(b, e);
                if (carry.size() > MaxDataLineBytes)
                    carry.clear(); // no data line; its rest is dropped with it
                continue;
            }
            if (!carry.empty()) {
                const char* nl = static_cast<const char*>(std::memchr(b, '\n', static_cast<size_t>(n)));
                carry.append(b, nl + 1);
                const bool more = SplitLines(carry.data(), carry.data() + carry.size(), f);
                carry.clear();
                b = nl + 1;
                if (!more)
                    break;
            }
            if (!SplitLines(b, lastNl + 1, f))
                break;
            carry.assign(lastNl + 1, e);
        }
        ::close(fd);
        // A last line without its end is still being written: it is not taken.
        return true;
    }

private:
    std::string path_;
};

DataReport Analyse(LineSource& source, TrendTime from, TrendTime to, const std::vector<SetPointChange>& setPoints)
{
    DataReport r;
    const TrendTime firstDay = DayStart(from);
    for (TrendTime d = firstDay; d < to; d += TrendDay)
        r.days.push_back(ReportDay{.start = d});
    r.plotBucket = std::max<TrendTime>(1, (to - from + ReportPlotBuckets - 1) / ReportPlotBuckets);
    r.plot.assign(static_cast<size_t>((to - from + r.plotBucket - 1) / r.plotBucket), PlotBucket{});

    // The date format: the first hundred lines, as the data file's reader chooses it.
    std::vector<std::string> head;
    std::string error;
    source.ForEach(
        [&](const char* b, const char* e) {
            head.emplace_back(b, e);
            return head.size() < 100;
        },
        error);
    if (!error.empty()) {
        r.error = error;
        return r;
    }
    DateTimePattern pattern;
    int bestScore = -1;
    for (const DateFormatCandidate& c : DataFileDateFormats()) {
        DateTimePattern p;
        if (!p.Compile(c.format))
            continue;
        int score = 0;
        TrendSample s;
        for (const std::string& line : head)
            score += ParseDataLine(line.data(), line.data() + line.size(), p, s) ? 1 : 0;
        if (score > bestScore) {
            bestScore = score;
            pattern = p;
            r.dateFormat = c.name;
        }
    }

    // Pass 1: the steps between samples that touch the period.
    std::map<TrendTime, uint64_t> steps; // in 10 ms
    {
        DateTimeCache cache;
        bool have = false;
        TrendTime last = 0;
        source.ForEach(
            [&](const char* b, const char* e) {
                TrendSample s;
                if (!ParseDataLine(b, e, pattern, s, &cache))
                    return true;
                if (have && s.time > last && s.time > from && last < to)
                    ++steps[(s.time - last + 5) / 10];
                if (!have || s.time > last) {
                    last = s.time;
                    have = true;
                }
                return true;
            },
            error);
        uint64_t total = 0;
        for (const auto& [step, n] : steps)
            total += n;
        uint64_t seen = 0;
        for (const auto& [step, n] : steps) {
            seen += n;
            if (2 * seen >= total) {
                r.usualStep = step * 10;
                break;
            }
        }
    }
    const TrendTime gapAfter = 3 * r.usualStep;

    // Pass 2: the figures.
    size_t spIndex = 0;
    auto bandAt = [&](TrendTime t) -> const SetPointChange* {
        while (spIndex + 1 < setPoints.size() && setPoints[spIndex + 1].from <= t)
            ++spIndex;
        if (spIndex < setPoints.size() && setPoints[spIndex].from <= t)
            return &setPoints[spIndex];
        return nullptr;
    };
    auto dayOf = [&](TrendTime t) -> ReportDay& { return r.days[static_cast<size_t>((DayStart(t) - firstDay) / TrendDay)]; };
    auto interval = [&](const TrendSample& a, TrendTime next) {
        const TrendTime start = std::max(a.time, from);
        const TrendTime end = std::min(next, to);
        if (end <= start)
            return;
        const bool gap = gapAfter > 0 && next - a.time > gapAfter;
        int outside = -1; // unknown
        if (!gap) {
            const SetPointChange* sp = bandAt(a.time);
            if (sp && sp->setPoint && sp->band)
                outside = std::fabs(a.temperature - *sp->setPoint) > *sp->band + 1e-6 ? 1 : 0;
        }
        if (gap)
            ++dayOf(start).gaps;
        for (TrendTime t = start; t < end;) {
            const TrendTime pieceEnd = std::min(end, DayStart(t) + TrendDay);
            ReportDay& d = dayOf(t);
            const TrendTime piece = pieceEnd - t;
            if (gap) {
                d.gapTime += piece;
            } else {
                d.covered += piece;
                if (outside == 1)
                    d.outsideBand += piece;
                else if (outside < 0)
                    d.bandUnknown += piece;
                if (a.flags & trendflag::Door)
                    d.doorOpen += piece;
            }
            t = pieceEnd;
        }
    };
    {
        DateTimeCache cache;
        bool have = false;
        TrendSample prev;
        source.ForEach(
            [&](const char* b, const char* e) {
                TrendSample s;
                if (!ParseDataLine(b, e, pattern, s, &cache)) {
                    ++r.badLines;
                    return true;
                }
                if (have && s.time < prev.time)
                    return true; // out of order: its time is not the file's next
                if (have)
                    interval(prev, s.time);
                if (s.time >= from && s.time < to) {
                    ReportDay& d = dayOf(s.time);
                    const double t = s.temperature;
                    if (d.samples == 0 || t < d.minTemp)
                        d.minTemp = t;
                    if (d.samples == 0 || t > d.maxTemp)
                        d.maxTemp = t;
                    d.sumTemp += t;
                    ++d.samples;
                    ++r.samples;
                    PlotBucket& pb = r.plot[static_cast<size_t>((s.time - from) / r.plotBucket)];
                    if (!pb.any || s.temperature < pb.tempMin)
                        pb.tempMin = s.temperature;
                    if (!pb.any || s.temperature > pb.tempMax)
                        pb.tempMax = s.temperature;
                    pb.any = true;
                    for (int k = 1; k <= TrendAgitators; ++k) {
                        if (!s.SpeedValid(k))
                            continue;
                        const uint8_t bit = static_cast<uint8_t>(1u << (k - 1));
                        const float v = s.speed[k - 1];
                        if (!(pb.speeds & bit) || v < pb.speedMin[k - 1])
                            pb.speedMin[k - 1] = v;
                        if (!(pb.speeds & bit) || v > pb.speedMax[k - 1])
                            pb.speedMax[k - 1] = v;
                        pb.speeds |= bit;
                    }
                }
                prev = s;
                have = true;
                return true;
            },
            error);
    }
    if (!error.empty())
        r.error = error;
    return r;
}

std::string Fixed(double v, int decimals) { return NumberToText(0, decimals, v); }

} // namespace

DataReport AnalyseDataFile(const std::string& path, TrendTime from, TrendTime to,
                           const std::vector<SetPointChange>& setPoints)
{
    FileSource source(path);
    return Analyse(source, from, to, setPoints);
}

DataReport AnalyseDataText(const std::string& text, TrendTime from, TrendTime to,
                           const std::vector<SetPointChange>& setPoints)
{
    TextSource source(text);
    return Analyse(source, from, to, setPoints);
}

std::string DayTableCsv(const DataReport& data)
{
    std::string out = "date,samples,temperature_min_C,temperature_max_C,temperature_mean_C,outside_band_s,"
                      "band_unknown_s,door_open_s,gaps,gap_s\r\n";
    auto secs = [](TrendTime t) { return std::to_string(t / TrendSecond); };
    for (const ReportDay& d : data.days) {
        out += ReportTimeText(d.start, true) + "," + std::to_string(d.samples) + ",";
        if (d.samples)
            out += Fixed(d.minTemp, 1) + "," + Fixed(d.maxTemp, 1) + "," + Fixed(d.MeanTemp(), 2);
        else
            out += ",,";
        out += "," + secs(d.outsideBand) + "," + secs(d.bandUnknown) + "," + secs(d.doorOpen) + "," +
               std::to_string(d.gaps) + "," + secs(d.gapTime) + "\r\n";
    }
    return out;
}

} // namespace tepora
