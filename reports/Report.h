#pragma once
// A report of a period: what the data file and the message log say about it, worked
// out without Qt, so that the figures can be checked by table tests and drawn by any
// writer (the PDF writer in ReportPdf.h, the day table's CSV here).
//
// Times are on the program's local date-time scale (TrendTime, milliseconds). The
// period is [from, to): from inclusive, to exclusive.
//
// Data file (26 ";"-separated values a line, see DataFileReader.h): every line of the
// period is a sample. Between one sample and the next, the time belongs to the first
// one's state (temperature outside the band in force, chamber door open), unless the
// step is longer than three times the period's usual step (the median): that time is a
// gap without answers. Times are cut at the period's ends and at midnight, so each day
// gets its own share; a step that starts before the period counts from its start.
//
// Message log ("<date> <time>  [<user>]  <text>" a line): the set point and band in
// force ("Set point in force: 37.0 ± 0.5 °C"; before the first such line, the values of
// the settings), the alarm episodes (raise, delivery, acknowledgement, clearing), the
// configuration writes and the profile runs of the period.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trends/TrendSample.h"

namespace tepora {

// --- The period -------------------------------------------------------------------

// An ISO 8601 local time: "YYYY-MM-DD" (midnight), "YYYY-MM-DDThh:mm" or
// "YYYY-MM-DDThh:mm:ss" (a blank for "T" too). False with a message naming the text.
bool ParseReportTime(const std::string& text, TrendTime& out, std::string& error);
// Empty when [from, to) is a period a report is made of; else why not (TO not after
// FROM; longer than a year: TO later than FROM's date a year on).
std::string CheckReportPeriod(TrendTime from, TrendTime to);
// "2027-01-01 14:05:09" (local, ISO order); "2027-01-01" for a midnight with dateOnly.
std::string ReportTimeText(TrendTime t, bool dateOnly = false);
// The time as a file name's part: "2027-01-01", or "2027-01-01T14-05-09" off midnight.
std::string ReportFileStamp(TrendTime t);
// Midnight of the day that holds t.
TrendTime DayStart(TrendTime t);
// "1 h 02 min 05 s", "12 min 00 s", "7 s", "0 s".
std::string DurationText(TrendTime span);

// --- The message log --------------------------------------------------------------

struct MsgLine {
    TrendTime time = 0;
    std::string user;
    std::string text; // as the log holds it, after the user's name
};

// The lines of message-log texts, each file's date format chosen as the data file's is
// (the one that reads most of its first hundred lines); lines that do not read are
// counted in bad. The lines are in file order, files in the order given.
std::vector<MsgLine> ParseMsgLog(const std::string& text, uint64_t* bad = nullptr);

// The set point and band in force from a time on.
struct SetPointChange {
    TrendTime from = 0;
    std::optional<double> setPoint; // deg C
    std::optional<double> band;     // half-width, deg C
};
// "{Information} Set point in force: 37.0 ± 0.5 °C" (or "... 37.0 °C"); false for any
// other text.
bool ParseSetPointLine(const std::string& text, std::optional<double>& setPoint, std::optional<double>& band);

struct AlarmEpisode {
    std::string subject;            // "Temperature", "Agitator TL offline", ...
    std::string raiseText;          // the first line's text
    TrendTime raised = 0;           // the first line of the episode
    std::optional<TrendTime> delivered; // the "ALARM:" line
    std::optional<TrendTime> acknowledged;
    std::string acknowledgedBy, comment;
    std::optional<TrendTime> cleared;
};

struct ReportEvent {
    TrendTime time = 0;
    std::string user;
    std::string text;
};

struct ProfileRun {
    std::string name;
    std::optional<TrendTime> started; // none: it ran already when the period began
    std::optional<TrendTime> ended;
    std::string how;                  // "finished", "stopped", ...; empty while it runs
    std::string user;
};

struct MsgReport {
    std::vector<SetPointChange> setPoints; // in time order, the period's and the last one before
    std::vector<AlarmEpisode> alarms;      // raised in the period or open at its start
    std::vector<ReportEvent> configChanges;
    std::vector<ProfileRun> profiles;
    std::string deviceIdentity;            // the last "Device found:" text up to the period's end
    uint64_t lines = 0;                    // lines of the period
};

// The message log's lines (in any order; they are taken in time order) for [from, to).
MsgReport AnalyseMsgs(std::vector<MsgLine> lines, TrendTime from, TrendTime to);

// --- The data file ----------------------------------------------------------------

struct ReportDay {
    TrendTime start = 0; // midnight
    uint64_t samples = 0;
    double minTemp = 0, maxTemp = 0, sumTemp = 0;
    double MeanTemp() const { return samples ? sumTemp / static_cast<double>(samples) : 0; }
    TrendTime covered = 0;     // time between samples that was no gap
    TrendTime outsideBand = 0; // of that, with the temperature outside the band in force
    TrendTime bandUnknown = 0; // of that, with no set point or band known
    TrendTime doorOpen = 0;
    int gaps = 0;              // gaps that start on this day
    TrendTime gapTime = 0;
};

// The plots: the period cut into equal buckets, each with the range of its values.
struct PlotBucket {
    bool any = false;
    float tempMin = 0, tempMax = 0;
    uint8_t speeds = 0; // bit k-1: agitator k has a speed in the bucket
    float speedMin[TrendAgitators] = {}, speedMax[TrendAgitators] = {};
};

struct DataReport {
    std::vector<ReportDay> days; // every day of the period, also those without data
    std::vector<PlotBucket> plot;
    TrendTime plotBucket = 0;    // each bucket's span
    TrendTime usualStep = 0;     // the median step between samples
    uint64_t samples = 0, badLines = 0;
    std::string dateFormat;      // the data file's date format's name
    std::string error;           // the file cannot be read (the report says so)
};

inline constexpr int ReportPlotBuckets = 1200;

// Reads the data file's lines for [from, to) (two passes: the usual step, then the
// figures) with the set point and band in force from setPoints (time order).
DataReport AnalyseDataFile(const std::string& path, TrendTime from, TrendTime to,
                           const std::vector<SetPointChange>& setPoints);
// The same for a data file's text (tests).
DataReport AnalyseDataText(const std::string& text, TrendTime from, TrendTime to,
                           const std::vector<SetPointChange>& setPoints);

// The day table as CSV: a header, a line a day; "," between values, "." as decimal
// point, durations in seconds, empty where nothing is known.
std::string DayTableCsv(const DataReport& data);

} // namespace tepora
