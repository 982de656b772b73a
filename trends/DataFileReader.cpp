#include "trends/DataFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Clock.h"
#include "platform/OpenFile.h"
#include "platform/Regional.h"

namespace tepora {

namespace {

constexpr int FieldCount = 26;
constexpr int HeadLines = 100;
constexpr size_t BlockBytes = 4 << 20;
constexpr uint64_t ProgressEvery = 16 << 20;
// A text at least this long is read in parts side by side.
constexpr size_t ParallelBytes = 1 << 20;
// The head kept for choosing the format.
constexpr size_t HeadBytes = 1 << 20;

// A measurement: finite and within the bounds of any quantity the device reports. The
// test comes before the conversion to float, which is undefined beyond its range.
bool Plausible(double v)
{
    return std::isfinite(v) && std::fabs(v) <= MaxDataValue;
}

const char* SkipBlanks(const char* p, const char* e)
{
    while (p < e && *p == ' ')
        ++p;
    return p;
}

// A number as the program writes it ("." as decimal point); blanks around it are
// allowed, an empty field is 0.
bool ReadNumber(const char* b, const char* e, float& out)
{
    b = SkipBlanks(b, e);
    while (e > b && e[-1] == ' ')
        --e;
    if (b == e) {
        out = 0;
        return true;
    }
    if (*b == '+')
        ++b;
    // The usual forms ("-12", "37.2") directly; anything else through from_chars.
    {
        const char* p = b;
        const bool negative = p < e && *p == '-';
        if (negative)
            ++p;
        long long whole = 0, frac = 0, scale = 1;
        int digits = 0;
        while (p < e && *p >= '0' && *p <= '9' && digits < 15) {
            whole = whole * 10 + (*p++ - '0');
            ++digits;
        }
        if (digits > 0 && p < e && *p == '.') {
            ++p;
            int fd = 0;
            while (p < e && *p >= '0' && *p <= '9' && fd < 9) {
                frac = frac * 10 + (*p++ - '0');
                scale *= 10;
                ++fd;
            }
        }
        if (digits > 0 && p == e) {
            const double v = static_cast<double>(whole) + static_cast<double>(frac) / static_cast<double>(scale);
            if (!Plausible(v))
                return false;
            out = static_cast<float>(negative ? -v : v);
            return true;
        }
    }
    double v = 0;
    const auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e || !Plausible(v))
        return false;
    out = static_cast<float>(v);
    return true;
}

bool IsOne(const char* b, const char* e)
{
    return e - b == 1 && *b == '1';
}

int ReadFd(int fd, char* buf, size_t n)
{
    for (;;) {
        const ssize_t r = ::read(fd, buf, n);
        if (r >= 0 || errno != EINTR)
            return static_cast<int>(r);
    }
}

} // namespace

std::vector<DateFormatCandidate> DataFileDateFormats()
{
    std::vector<DateFormatCandidate> list = {
        {"running locale", ShortDateFormat() + " " + LongTimeFormat()},
        {"ISO 8601", "%Y-%m-%d %H:%M:%S"},
        {"German", "%d.%m.%Y %H:%M:%S"},
        {"US English", "%m/%d/%Y %I:%M:%S %p"},
        {"British English", "%d/%m/%y %H:%M:%S"},
        {"C", "%m/%d/%y %H:%M:%S"},
    };
    std::vector<DateFormatCandidate> out;
    std::vector<DateTimePattern> patterns;
    for (const DateFormatCandidate& c : list) {
        DateTimePattern p;
        const bool compiled = p.Compile(c.format);
        bool seen = false;
        for (size_t i = 0; i < out.size(); ++i)
            seen = seen || out[i].format == c.format || (compiled && patterns[i].SameAs(p));
        if (!seen) {
            out.push_back(c);
            patterns.push_back(p);
        }
    }
    return out;
}

bool ParseDataLine(const char* b, const char* e, const DateTimePattern& pattern, TrendSample& out,
                   DateTimeCache* cache)
{
    const char* f[FieldCount + 1];
    int n = 0;
    f[n++] = b;
    const char* p = b;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a separator's place is a bit of the mask.
    const __m128i separator = _mm_set1_epi8(';');
    for (; e - p >= 16; p += 16) {
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), separator)));
        while (mask != 0) {
            if (n == FieldCount)
                return false; // too many fields
            f[n++] = p + __builtin_ctz(mask) + 1;
            mask &= mask - 1;
        }
    }
#endif
    for (; p < e; ++p) {
        if (*p != ';')
            continue;
        if (n == FieldCount)
            return false; // too many fields
        f[n++] = p + 1;
    }
    if (n != FieldCount)
        return false;
    auto end = [&](int i) { return i + 1 < FieldCount ? f[i + 1] - 1 : e; };

    TrendSample s;
    if (!pattern.Parse(f[0], end(0), s.time, cache))
        return false;
    const char* tb = SkipBlanks(f[1], end(1));
    if (tb == end(1) || !ReadNumber(f[1], end(1), s.temperature))
        return false;
    if (IsOne(f[2], end(2)))
        s.flags |= trendflag::Door;
    if (!ReadNumber(f[7], end(7), s.heating))
        return false;
    for (int k = 1; k <= TrendAgitators; ++k) {
        if (IsOne(f[7 + k], end(7 + k)))
            s.flags |= trendflag::Online(k);
        if (IsOne(f[13 + k], end(13 + k)))
            s.flags |= trendflag::AgDoor(k);
        if (!ReadNumber(f[19 + k], end(19 + k), s.speed[k - 1]))
            return false;
    }
    out = s;
    return true;
}

namespace {

// Lines of a text (each with its end) as samples; lines that do not read are counted,
// empty ones are no data and no fault.
void ParseLines(const char* p, const char* e, const DateTimePattern& pattern, std::vector<TrendSample>& samples,
                uint64_t& bad)
{
    samples.clear();
    bad = 0;
    DateTimeCache cache;
    TrendSample s;
    while (p < e) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
        const char* next = nl ? nl + 1 : e;
        const char* le = nl ? nl : e;
        if (le > p && le[-1] == '\r')
            --le;
        if (le > p) {
            if (static_cast<size_t>(le - p) <= MaxDataLineBytes && ParseDataLine(p, le, pattern, s, &cache))
                samples.push_back(s);
            else
                ++bad;
        }
        p = next;
    }
}

// Helper threads for reading a large text (the reading thread takes a part too).
size_t ReadHelpers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min<size_t>(cores - 1, 3) : 0;
}

} // namespace

DataFileReader::DataFileReader(std::string path)
    : path_(std::move(path))
{
}

DataFileReader::~DataFileReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void DataFileReader::Reset()
{
    offset_ = 0;
    pending_.clear();
    head_.clear();
    headLines_ = 0;
    chosen_ = false;
    formatName_.clear();
    lines_ = bad_ = outOfOrder_ = 0;
    skipping_ = false;
    haveLast_ = false;
    lastTime_ = lastStep_ = shift_ = repeatUntil_ = 0;
    repeatedHours_.clear();
}

size_t DataFileReader::MemoryBytes() const
{
    size_t bytes = block_.capacity() + pending_.capacity() + head_.capacity() +
                   repeatedHours_.capacity() * sizeof(TrendTime);
    for (const std::vector<TrendSample>& part : partSamples_)
        bytes += part.capacity() * sizeof(TrendSample);
    return bytes;
}

void DataFileReader::NoteMemory()
{
    peakMemory_ = std::max(peakMemory_, MemoryBytes());
}

bool DataFileReader::TakeTime(TrendSample& s, TrendTime now)
{
    if (s.time > now + TrendDay) {
        ++outOfOrder_;
        return false;
    }
    if (haveLast_) {
        const TrendTime step = s.time - lastTime_;
        // The real interval across a clock change is about the one before it.
        const TrendTime slack = 2 * lastStep_ + 2 * TrendSecond;
        if (step < 0) {
            const TrendTime back = -step;
            const bool repeated = !repeatedHours_.empty() && lastTime_ < repeatUntil_;
            if (back > TrendHour || TrendHour - back > slack || repeated) {
                ++outOfOrder_;
                return false;
            }
            // The clock went back to winter time: the repeated hour follows the first.
            shift_ += TrendHour;
            repeatedHours_.push_back(s.time);
            repeatUntil_ = lastTime_;
            lastStep_ = TrendHour - back;
        } else if (shift_ > 0 && step >= TrendHour && step - TrendHour <= slack) {
            // Forward to summer time again: the store's times go on without a gap.
            shift_ -= TrendHour;
            lastStep_ = step - TrendHour;
        } else {
            lastStep_ = step;
        }
    }
    haveLast_ = true;
    lastTime_ = s.time;
    s.time += shift_;
    return true;
}

bool DataFileReader::ChooseFormat(const std::string& head)
{
    // The lines of the head (complete ones only).
    std::vector<std::pair<const char*, const char*>> lines;
    const char* p = head.data();
    const char* e = p + head.size();
    while (p < e && static_cast<int>(lines.size()) < HeadLines) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
        if (!nl)
            break;
        const char* le = nl;
        if (le > p && le[-1] == '\r')
            --le;
        if (le > p)
            lines.emplace_back(p, le);
        p = nl + 1;
    }
    int bestScore = 0;
    bool bestOrdered = false;
    for (const DateFormatCandidate& c : DataFileDateFormats()) {
        DateTimePattern pattern;
        if (!pattern.Compile(c.format))
            continue;
        int score = 0;
        bool ordered = true;
        TrendTime last = 0;
        TrendSample s;
        for (const auto& [lb, le] : lines) {
            if (!ParseDataLine(lb, le, pattern, s))
                continue;
            if (score > 0 && s.time < last)
                ordered = false;
            last = s.time;
            ++score;
        }
        // Times in order beat any count; then the most lines; then the order of the list.
        if (score > 0 && ((ordered && !bestOrdered) || (ordered == bestOrdered && score > bestScore))) {
            bestScore = score;
            bestOrdered = ordered;
            pattern_ = pattern;
            formatName_ = c.name;
        }
    }
    return bestScore > 0;
}

TrendConfig DataFileReader::StoreConfig()
{
    TrendConfig config;
    config.maxAge = 0;
    config.gapAfter = 0; // set below from the spacing of the lines
    const int fd = OpenRegularFile(path_, O_RDONLY, error_);
    if (fd < 0) {
        config.gapAfter = TrendHour;
        return config;
    }
    struct stat st {};
    (void)::fstat(fd, &st);
    const off_t size = st.st_size;
    std::string head(static_cast<size_t>(std::min<off_t>(size, 64 << 10)), '\0');
    const int hn = head.empty() ? 0 : static_cast<int>(::pread(fd, head.data(), head.size(), 0));
    head.resize(hn > 0 ? static_cast<size_t>(hn) : 0);
    std::string tail(static_cast<size_t>(std::min<off_t>(size, 4096)), '\0');
    const int tn = tail.empty() ? 0 : static_cast<int>(::pread(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())));
    tail.resize(tn > 0 ? static_cast<size_t>(tn) : 0);
    ::close(fd);

    if (!chosen_ && ChooseFormat(head))
        chosen_ = true;
    // First and second line's times: the spacing of samples; last complete line: the span.
    TrendTime first = 0, second = 0, last = 0;
    bool haveFirst = false, haveSecond = false, haveLast = false;
    TrendSample s;
    const char* p = head.data();
    const char* he = p + head.size();
    while (p < he && !haveSecond) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(he - p)));
        if (!nl)
            break;
        const char* le = (nl > p && nl[-1] == '\r') ? nl - 1 : nl;
        if (chosen_ && ParseDataLine(p, le, pattern_, s)) {
            if (!haveFirst) {
                first = s.time;
                haveFirst = true;
            } else if (s.time > first) {
                second = s.time;
                haveSecond = true;
            }
        }
        p = nl + 1;
    }
    // The last complete line of the tail.
    size_t end = tail.rfind('\n');
    if (end != std::string::npos && chosen_) {
        size_t start = tail.rfind('\n', end == 0 ? 0 : end - 1);
        while (!haveLast) {
            const size_t b = (start == std::string::npos || start >= end) ? 0 : start + 1;
            size_t le = end;
            if (le > b && tail[le - 1] == '\r')
                --le;
            if (ParseDataLine(tail.data() + b, tail.data() + le, pattern_, s)) {
                last = s.time;
                haveLast = true;
            }
            if (b == 0)
                break;
            end = b - 1;
            start = end == 0 ? std::string::npos : tail.rfind('\n', end - 1);
        }
    }
    // Samples are written at least a second apart; a silence of more than three sample
    // intervals is a gap.
    const TrendTime spacing = haveSecond ? std::max<TrendTime>(second - first, TrendSecond) : TrendMinute;
    config.gapAfter = 3 * spacing;
    // At most about 300 000 intervals for the file's span, and never finer than the
    // samples themselves.
    TrendTime bucket = std::max<TrendTime>(spacing, 5 * TrendSecond);
    if (haveFirst && haveLast && last > first)
        bucket = std::max<TrendTime>(bucket, (last - first) / 300000 + 1);
    config.bucketSpan = bucket;
    config.coarseSpan = std::max<TrendTime>(TrendMinute, 12 * bucket);
    config.rawSpan = 6 * TrendHour;
    return config;
}

DataFileReader::Result DataFileReader::ReadMore(TrendStore& store, const Progress& progress)
{
    if (fd_ < 0) {
        fd_ = OpenRegularFile(path_, O_RDONLY, error_);
        if (fd_ < 0)
            return Result::Failed;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        error_ = std::strerror(errno);
        return Result::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = "not a regular file";
        return Result::Failed;
    }
    Result result = Result::Ok;
    if (static_cast<uint64_t>(st.st_size) < offset_) {
        // Shorter than what was read: a new file under the same name.
        Reset();
        store.Clear();
        result = Result::Restarted;
    }
    const uint64_t total = static_cast<uint64_t>(st.st_size);
    if (::lseek(fd_, static_cast<off_t>(offset_), SEEK_SET) < 0) {
        error_ = std::strerror(errno);
        return Result::Failed;
    }

    // The block is given back at the end of the read (a followed file is looked at
    // for a few lines at a time).
    struct FreeBlock {
        std::string& block;
        ~FreeBlock() { std::string().swap(block); }
    } freeBlock{block_};
    block_.resize(BlockBytes);
    uint64_t sinceProgress = 0;
    for (;;) {
        const int n = ReadFd(fd_, block_.data(), block_.size());
        if (n < 0) {
            error_ = std::strerror(errno);
            return Result::Failed;
        }
        if (n == 0)
            break;
        offset_ += static_cast<uint64_t>(n);
        const char* p = block_.data();
        const char* e = p + n;
        if (!chosen_) {
            // The head is kept until it holds enough lines to choose the format.
            const char* q = p + std::min<size_t>(static_cast<size_t>(e - p), HeadBytes - head_.size());
            head_.append(p, q);
            for (; p < q; ++p)
                headLines_ += *p == '\n' ? 1 : 0;
            if (headLines_ >= HeadLines || head_.size() >= HeadBytes)
                TakeHead(store, true);
        }
        if (chosen_ && p < e)
            ProcessText(p, e, store);
        NoteMemory();
        sinceProgress += static_cast<uint64_t>(n);
        if (progress && sinceProgress >= ProgressEvery) {
            sinceProgress = 0;
            if (!progress(offset_, std::max(total, offset_)))
                return Result::Cancelled;
        }
    }
    // A file of fewer lines than the head: choose from what there is.
    if (!chosen_ && headLines_ > 0)
        TakeHead(store, false);
    if (progress)
        progress(offset_, std::max(total, offset_));
    return result;
}

void DataFileReader::TakeHead(TrendStore& store, bool final)
{
    if (!ChooseFormat(head_)) {
        if (!final)
            return; // wait for lines that read
        // A long head without one readable line: the first candidate, so that the
        // lines are counted as unreadable.
        const DateFormatCandidate first = DataFileDateFormats().front();
        pattern_.Compile(first.format);
        formatName_ = first.name;
    }
    chosen_ = true;
    headLines_ = 0;
    ProcessText(head_.data(), head_.data() + head_.size(), store);
    std::string().swap(head_);
}

bool DataFileReader::SkipLongLine(const char*& p, const char* e)
{
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
    if (!nl) {
        p = e;
        return false;
    }
    skipping_ = false;
    p = nl + 1;
    return true;
}

void DataFileReader::ProcessText(const char* p, const char* e, TrendStore& store)
{
    if (skipping_ && !SkipLongLine(p, e))
        return;
    // A line too long to be a data line is counted once and skipped up to its end.
    auto tooLong = [this] {
        ++bad_;
        std::string().swap(pending_);
    };
    if (!pending_.empty()) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
        const size_t more = static_cast<size_t>((nl ? nl : e) - p);
        if (pending_.size() + more > MaxDataLineBytes + 1) { // + 1: a CR before the LF
            tooLong();
            if (!nl) {
                skipping_ = true;
                return;
            }
        } else if (!nl) {
            pending_.append(p, e);
            return;
        } else {
            pending_.append(p, nl + 1);
            TakeLines(pending_.data(), pending_.data() + pending_.size(), store);
            pending_.clear();
        }
        p = nl + 1;
    }
    const char* last = static_cast<const char*>(::memrchr(p, '\n', static_cast<size_t>(e - p)));
    const char* rest = last ? last + 1 : p;
    if (last)
        TakeLines(p, last + 1, store);
    if (static_cast<size_t>(e - rest) > MaxDataLineBytes + 1) {
        tooLong();
        skipping_ = true;
        return;
    }
    pending_.assign(rest, e);
}

void DataFileReader::TakeLines(const char* b, const char* e, TrendStore& store)
{
    // A large text is read in parts side by side, cut at line ends; the parts' samples
    // go into the store in the file's order, so the result does not depend on the parts.
    const size_t parts = e - b >= static_cast<std::ptrdiff_t>(ParallelBytes) ? 1 + ReadHelpers() : 1;
    std::vector<const char*> cuts = {b};
    for (size_t k = 1; k < parts; ++k) {
        const char* from = std::max(cuts.back(), b + static_cast<std::ptrdiff_t>(static_cast<size_t>(e - b) * k / parts));
        const char* nl = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(e - from)));
        if (nl && nl + 1 < e)
            cuts.push_back(nl + 1);
    }
    cuts.push_back(e);
    const size_t count = cuts.size() - 1;
    if (partSamples_.size() < count)
        partSamples_.resize(count); // kept, so that their room is reused by the next text
    std::vector<uint64_t> bad(count);
    auto parse = [&](size_t k) { ParseLines(cuts[k], cuts[k + 1], pattern_, partSamples_[k], bad[k]); };
    std::vector<std::thread> helpers(count);
    for (size_t k = 1; k < count; ++k) {
        try {
            helpers[k] = std::thread(parse, k);
        } catch (const std::system_error&) {
            parse(k); // no thread to be had: this one reads the part
        }
    }
    parse(0);
    const TrendTime now = now_ ? now_() : TrendTimeOf(Clock().Now());
    // Each part into the store as soon as it is read, while the later ones still are;
    // the times are checked here, in the file's order.
    for (size_t k = 0; k < count; ++k) {
        if (helpers[k].joinable())
            helpers[k].join();
        for (TrendSample& s : partSamples_[k]) {
            const TrendTime shift = shift_;
            if (TakeTime(s, now)) {
                if (shift_ != shift)
                    store.AddClockShift(s.time, shift_); // labels and texts read the file's clock
                store.Append(s);
                ++lines_;
            }
        }
        bad_ += bad[k];
    }
    NoteMemory();
}

} // namespace tepora
