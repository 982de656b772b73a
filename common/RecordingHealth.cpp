#include "common/RecordingHealth.h"

#include <array>
#include <cstring>
#include <mutex>

namespace tepora {

namespace {

struct Health {
    std::mutex mutex;
    std::array<std::optional<TRecordStop>, 3> stops; // by TRecord
};

Health& State()
{
    static Health health;
    return health;
}

} // namespace

void NoteRecordWrite(TRecord record, const std::string& path, const LineWriteReport& report)
{
    Health& h = State();
    std::lock_guard<std::mutex> lock(h.mutex);
    std::optional<TRecordStop>& stop = h.stops[static_cast<size_t>(record)];
    if (report.written || path.empty()) {
        stop.reset();
        return;
    }
    if (!stop)
        stop = TRecordStop{path, report.error != 0 ? std::strerror(report.error) : "not open"};
}

void ForgetRecord(TRecord record)
{
    Health& h = State();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.stops[static_cast<size_t>(record)].reset();
}

std::optional<TRecordStop> RecordStopped(TRecord record)
{
    Health& h = State();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.stops[static_cast<size_t>(record)];
}

} // namespace tepora
