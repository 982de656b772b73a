#pragma once
// Counts of what the program's files took and lost since the start, for the exporters
// (exporters/ExportFeed.h). Each writer adds to its own counter after its write; any
// thread reads them at any time.
#include <atomic>
#include <cstdint>

namespace tepora {

struct TOutputCounters {
    std::atomic<uint64_t> samplesWritten{0};   // sample lines written to the data file
    std::atomic<uint64_t> dataLinesLost{0};    // sample lines lost (file not open, disk full)
    std::atomic<uint64_t> messageLinesLost{0}; // message-log lines lost
    std::atomic<uint64_t> debugLinesLost{0};   // debug-log lines lost (a file that was opened)
};

inline TOutputCounters& OutputCounters()
{
    static TOutputCounters counters;
    return counters;
}

} // namespace tepora
