#include "trends/DataFileFollower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tepora {

namespace {

// The bytes compared at each look, at the file's start and before the end of what was
// read: enough to hold a data line's time, so that a file written anew differs.
constexpr uint64_t MarkBytes = 256;

// The file under path, opened without waiting for anything (a FIFO or a terminal put
// there meanwhile must not hold the follower); -1 unless it is a regular file.
int OpenRegular(const std::string& path, struct stat& st)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string ReadAt(int fd, uint64_t from, uint64_t count)
{
    std::string bytes(static_cast<size_t>(count), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

const char* RestartText(TFileRestart why)
{
    switch (why) {
    case TFileRestart::Truncated:
        return "read again from its start (the file was cut short)";
    case TFileRestart::Rewritten:
        return "read again from its start (the file was cut short and written anew)";
    case TFileRestart::Replaced:
        return "read again from its start (the file was replaced)";
    case TFileRestart::None:
        break;
    }
    return "";
}

} // namespace

TFileFollowing::TFileFollowing(std::string path, TrendStore& store, std::unique_ptr<DataFileReader> reader)
    : path_(std::move(path)), store_(store), reader_(reader ? std::move(reader) : std::make_unique<DataFileReader>(path_))
{
}

TFileFollowing::Mark TFileFollowing::TakeMark(uint64_t offset) const
{
    Mark mark;
    struct stat st {};
    const int fd = OpenRegular(path_, st);
    if (fd < 0)
        return mark;
    mark.valid = true;
    mark.dev = st.st_dev;
    mark.ino = st.st_ino;
    mark.offset = offset;
    mark.head = ReadAt(fd, 0, std::min(offset, MarkBytes));
    const uint64_t tail = std::min(offset, MarkBytes);
    mark.tail = ReadAt(fd, offset - tail, tail);
    ::close(fd);
    return mark;
}

TFileRestart TFileFollowing::Compare(bool* present) const
{
    struct stat st {};
    const int fd = OpenRegular(path_, st);
    *present = fd >= 0;
    if (fd < 0)
        return TFileRestart::None;
    TFileRestart why = TFileRestart::None;
    if (!mark_.valid || st.st_dev != mark_.dev || st.st_ino != mark_.ino)
        why = TFileRestart::Replaced;
    else if (static_cast<uint64_t>(st.st_size) < mark_.offset)
        why = TFileRestart::Truncated;
    else if (ReadAt(fd, 0, mark_.head.size()) != mark_.head ||
             ReadAt(fd, mark_.offset - mark_.tail.size(), mark_.tail.size()) != mark_.tail)
        why = TFileRestart::Rewritten;
    ::close(fd);
    return why;
}

void TFileFollowing::Restart(TFileRestart why)
{
    reader_ = std::make_unique<DataFileReader>(path_);
    store_.Clear();
    lastRestart_ = why;
}

DataFileReader::Result TFileFollowing::Begin(const DataFileReader::Progress& progress)
{
    // The mark is taken first: a file replaced during the read then shows as replaced
    // at the first look.
    const Mark before = TakeMark(0);
    const DataFileReader::Result r = reader_->ReadMore(store_, progress);
    mark_ = TakeMark(reader_->BytesRead());
    if (mark_.valid && before.valid && (mark_.dev != before.dev || mark_.ino != before.ino))
        mark_.valid = false;
    return r;
}

TFileFollowing::TLook TFileFollowing::Look(const DataFileReader::Progress& progress)
{
    TLook look;
    const uint64_t lines = reader_->Lines(), bad = reader_->BadLines();
    bool present = false;
    look.restart = Compare(&present);
    if (!present)
        return look; // nothing there to follow for now
    // A second round when the file changed while it was read.
    for (int round = 0; round < 2; ++round) {
        if (look.restart != TFileRestart::None)
            Restart(look.restart);
        look.result = reader_->ReadMore(store_, progress);
        if (look.result == DataFileReader::Result::Restarted) {
            // The reader found it shorter itself (between the check and the read).
            look.restart = TFileRestart::Truncated;
            lastRestart_ = look.restart;
        }
        if (look.result == DataFileReader::Result::Cancelled || look.result == DataFileReader::Result::Failed) {
            // The store was cleared for a restart: the status says so. The next look
            // tries again (the mark is still the old file's).
            look.changed = look.restart != TFileRestart::None;
            return look;
        }
        if (round > 0 || look.restart != TFileRestart::None)
            break;
        look.restart = Compare(&present);
        if (look.restart == TFileRestart::None)
            break;
    }
    mark_ = TakeMark(reader_->BytesRead());
    look.changed = look.restart != TFileRestart::None || reader_->Lines() != lines || reader_->BadLines() != bad;
    return look;
}

std::string TFileFollowing::StatusText() const
{
    const DataFileReader& r = *reader_;
    std::string text = path_ + ": " + std::to_string(r.Lines()) + " lines";
    if (!r.FormatName().empty())
        text += " (dates: " + r.FormatName() + ")";
    if (r.BadLines() > 0)
        text += ", " + std::to_string(r.BadLines()) + " lines could not be read";
    if (r.OutOfOrder() > 0)
        text += ", " + std::to_string(r.OutOfOrder()) + " lines out of order";
    if (r.TornTail())
        text += ", last line incomplete";
    if (lastRestart_ != TFileRestart::None)
        text += std::string(", ") + RestartText(lastRestart_);
    return text;
}

// --- The worker ------------------------------------------------------------------------

TDataFileFollower::TDataFileFollower(std::string path)
    : path_(std::move(path)), reader_(std::make_unique<DataFileReader>(path_))
{
}

TDataFileFollower::~TDataFileFollower() { Stop(); }

TrendConfig TDataFileFollower::StoreConfig()
{
    return reader_ ? reader_->StoreConfig() : TrendConfig();
}

void TDataFileFollower::Start(std::shared_ptr<TrendStore> store, TFollowerEvents events, int lookMs)
{
    if (!reader_ || thread_.Running())
        return;
    // The reader goes to the worker (a holder, since the thread's body is copied).
    auto reader = std::make_shared<std::unique_ptr<DataFileReader>>(std::move(reader_));
    TWorkerThread& thread = thread_;
    (void)thread_.Start([&thread, reader, store, events = std::move(events), lookMs, path = path_]() mutable {
        // Without a store the worker sizes one from the file's first and last lines and
        // hands it over: nothing of the file is read on the caller's thread.
        if (!store) {
            store = std::make_shared<TrendStore>((*reader)->StoreConfig());
            if (events.sized)
                events.sized(store);
        }
        auto following = std::make_shared<TFileFollowing>(path, *store, std::move(*reader));
        const auto going = [&thread](uint64_t, uint64_t) { return !thread.Stopping(); };
        int lastPercent = -1;
        const auto progress = [&](uint64_t done, uint64_t total) {
            const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
            if (percent != lastPercent && events.progress) {
                lastPercent = percent;
                events.progress(percent);
            }
            return going(done, total);
        };
        const DataFileReader::Result r = following->Begin(progress);
        if (r == DataFileReader::Result::Cancelled)
            return;
        if (r == DataFileReader::Result::Failed) {
            if (events.failed)
                events.failed(path + ": " + following->Reader().Error());
            return;
        }
        // Reported once, when the file has been read; following it updates the counts.
        if (events.read)
            events.read(following->StatusText());
        while (thread.Pause(lookMs)) {
            const TFileFollowing::TLook look = following->Look(going);
            if (look.result == DataFileReader::Result::Cancelled)
                return;
            if (look.changed && events.changed)
                events.changed(following->StatusText());
        }
    });
}

void TDataFileFollower::Wake() { thread_.Wake(); }

void TDataFileFollower::Stop() { thread_.Stop(); }

} // namespace tepora
