#pragma once
// Reading a data file written by the sample writer into a trend store: lines of 26
// ";"-separated values (date and time, temperature, five status characters, heating,
// six online flags, six door flags, six speeds), dates in whichever regional format
// the program ran under.
//
// The date format is chosen per file from the candidates (the running locale's, ISO,
// German, US English with a 12-hour clock, British English, C): the first that reads
// the most of the first hundred lines with times that never go backwards. A file that
// is still being written can be read again and again: each call reads what was added.
// Lines that do not read are counted, never fatal; a last line without its end is held
// back until it is complete.
//
// What the reader holds beyond the store is bounded whatever the file: a line longer
// than MaxDataLineBytes is not a data line (counted once, skipped up to its end), the
// head kept for choosing the format is at most a MiB, and one block is read at a time.
// Values that are not finite or beyond ±MaxDataValue do not read.
//
// Times are taken as they are, in the file's order. A time that goes back by the
// hour of a clock change to winter time (a step back of an hour less about one
// sample interval) starts the repeated hour: that hour and everything after it go
// into the store an hour later than written, so the store's times run on evenly and
// the repeated hour is drawn after the first one (a step forward by the clock change's
// hour ends that again). The store is told (TrendStore::AddClockShift), so that axis
// labels, the hover text and the export show the times as the file has them. Any other time earlier than the last one taken, and a time
// more than a day beyond the present, is out of order: the line is counted and
// skipped. A step forward is kept as it is (a gap in the plot).
//
// A large read is parsed in parts on a few short-lived helper
// threads (each reads its own part into its own list; the calling thread appends them
// to the store in order), so the store is only ever written by the calling thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "trends/DateTimePattern.h"
#include "trends/TrendStore.h"

namespace tepora {

// A line longer than this is not a data line.
inline constexpr size_t MaxDataLineBytes = 64 << 10;
// A value beyond this (either sign) is not a measurement.
inline constexpr double MaxDataValue = 1e6;

struct DateFormatCandidate {
    std::string name;   // "running locale", "ISO 8601", "German", ...
    std::string format; // strftime, date and time separated by a blank
};
// The candidates in the order they are preferred; the running locale's first, formats
// it shares with a later one only once.
std::vector<DateFormatCandidate> DataFileDateFormats();

// One line (without its end) as a sample; false when it is not a data line. The cache
// (optional) belongs to the pattern: see DateTimePattern::Parse.
bool ParseDataLine(const char* begin, const char* end, const DateTimePattern& pattern, TrendSample& out,
                   DateTimeCache* cache = nullptr);

class DataFileReader {
public:
    explicit DataFileReader(std::string path);
    ~DataFileReader();
    DataFileReader(const DataFileReader&) = delete;
    DataFileReader& operator=(const DataFileReader&) = delete;

    enum class Result {
        Ok,        // read up to the current end
        Cancelled, // progress asked to stop
        Restarted, // the file became shorter (replaced or emptied): read from the start into a cleared store
        Failed,    // cannot be opened or read (Error() says why)
    };
    // done, total in bytes; return false to stop.
    using Progress = std::function<bool(uint64_t done, uint64_t total)>;

    // Read what the file holds beyond what was read before into store.
    Result ReadMore(TrendStore& store, const Progress& progress = nullptr);

    // A store configuration that keeps the whole file within bounded memory: every
    // sample of the last hours, intervals sized to the file's time span, no age limit.
    // Looks at the file's first and last lines; call before the first ReadMore.
    TrendConfig StoreConfig();

    const std::string& Path() const { return path_; }
    std::string Error() const { return error_; }
    // The chosen date format's name; empty until one was chosen.
    std::string FormatName() const { return formatName_; }
    uint64_t Lines() const { return lines_; }     // data lines read
    uint64_t BadLines() const { return bad_; }    // lines that did not read
    uint64_t OutOfOrder() const { return outOfOrder_; } // lines skipped for their time
    // The clock changes to winter time seen (a repeated hour each): the file's time at
    // which the repeated hour starts, in the file's order.
    const std::vector<TrendTime>& RepeatedHours() const { return repeatedHours_; }
    // What the store's times are later than the file's at the last line taken.
    TrendTime TimeShift() const { return shift_; }
    // The present on the file's clock, for telling a date in the future (the local
    // clock by default).
    void SetNow(std::function<TrendTime()> now) { now_ = std::move(now); }
    // Memory the reader holds now beyond the store, and the most it held, in bytes.
    size_t MemoryBytes() const;
    size_t PeakMemoryBytes() const { return peakMemory_; }
    // A last line still without its end.
    bool TornTail() const { return skipping_ || !pending_.empty() || (!chosen_ && !head_.empty() && head_.back() != '\n'); }
    uint64_t BytesRead() const { return offset_; }

private:
    bool ChooseFormat(const std::string& head);
    // Complete lines into the store, a line not yet ended into pending_.
    void ProcessText(const char* b, const char* e, TrendStore& store);
    // Whole lines (each with its end) into the store, counting those that do not read.
    void TakeLines(const char* b, const char* e, TrendStore& store);
    // Choose the format from the head and read it; final: choose even without a line
    // that reads.
    void TakeHead(TrendStore& store, bool final);
    void Reset();
    // Time checks in the file's order: true with the store's time when the sample goes
    // into the store.
    bool TakeTime(TrendSample& s, TrendTime now);
    // A line end ends a line that was too long; true when one was found (p moves past it).
    bool SkipLongLine(const char*& p, const char* e);
    void NoteMemory();

    std::string path_;
    int fd_ = -1;
    uint64_t offset_ = 0;  // bytes taken from the file (complete lines and pending_)
    std::string pending_;  // a line not yet ended
    DateTimePattern pattern_;
    std::string formatName_;
    bool chosen_ = false;
    std::string head_;     // lines kept until the format is chosen
    std::vector<std::vector<TrendSample>> partSamples_; // TakeLines' parts, kept for their room
    int headLines_ = 0;
    uint64_t lines_ = 0, bad_ = 0, outOfOrder_ = 0;
    bool skipping_ = false;      // inside a line that was too long
    std::string block_;          // the block being read
    // The time checks: the last file time taken, the interval before it, the shift.
    bool haveLast_ = false;
    TrendTime lastTime_ = 0, lastStep_ = 0, shift_ = 0;
    TrendTime repeatUntil_ = 0; // the file's time at which the last repeated hour ends
    std::vector<TrendTime> repeatedHours_;
    std::function<TrendTime()> now_;
    size_t peakMemory_ = 0;
    std::string error_;
};

} // namespace tepora
