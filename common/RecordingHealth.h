#pragma once
// Whether the program's records are being written: the data file and the message log
// each tell the outcome of every line they write, and the alarms ask which of them
// stopped and why. A file counts as stopped from a lost line to the next line written;
// a file never opened (no path) is no record and counts as nothing.
//
// Any thread; one lock of its own that is taken last (nothing is called under it).
#include <optional>
#include <string>

#include "platform/LineFile.h"

namespace tepora {

enum class TRecord { DataFile = 1, MessageLog = 2 };

void NoteRecordWrite(TRecord record, const std::string& path, const LineWriteReport& report);
// A record's file has stopped (closed on purpose): it counts as written again.
void ForgetRecord(TRecord record);

struct TRecordStop {
    std::string path;
    std::string reason; // the system's error text, or "not open"
};
// The stop of a record, none while it is written.
std::optional<TRecordStop> RecordStopped(TRecord record);

} // namespace tepora
