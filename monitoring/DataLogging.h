#pragma once
// Data logging: the sample-rate check of the four fields, Start and Stop, and the
// sample writer that appends one line of 26 values per due sample.
#include <atomic>
#include <string>

#include "monitoring/StatusAnswer.h"

namespace tepora {

extern std::atomic<bool> Logging;
// Whether the data file is open (for appending, while Logging is on). The file itself
// is private to data logging: only Start, Stop and the sample writer touch it, under
// the logging lock.
bool DataFileOpen();
// When the next sample line is due (date-time); Start sets it to now.
extern std::atomic<double> NextSampleTime;

// Outcome of checking the four sample-rate field texts (days, hours, minutes, seconds).
struct TSampleRateCheck {
    std::string message;  // empty when the fields are valid
    int focusField = -1;  // 0..3: the field that gets the focus, -1 none
    int seconds = 0;      // the sample rate when message is empty
};
TSampleRateCheck CheckSampleRateFields(const std::string& days, const std::string& hours,
                                       const std::string& minutes, const std::string& seconds);

// Start: the checks with their warning boxes (Dialogs()), open the data file, Logging
// on, schedules reset, "Starting data logging: <file>". False when a check refused.
bool StartLogging();
// Stop: Logging off, then close the data file (waits for a line in progress); when
// logging was on, the message log says so and names the file; note ends that line
// (AskReason's " (reason: ...)").
void StopLogging(const std::string& note = "");

// The data-logging stage of the polling cycle, after each decoded answer (the line's
// time is the answer's): writes a line when logging and a sample is due.
void WriteSampleRecord(const TStatusValues& values);

// The line for one answer (no line end). Control characters from the device (codes
// 0..31 and 127) are written as \xHH, so that a value can never break the line.
std::string SampleLine(const TStatusValues& values);
// The same for a payload (the text between "TZ=" and "#") at a date-time (tests).
std::string SampleLine(double tickTime, const std::string& statusAnswer);

} // namespace tepora
