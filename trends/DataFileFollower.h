#pragma once
// Reading a data file into a store of its own and following it while it is written.
//
// The file is read once to its end, then looked at again every second. A look first
// checks that the file under the name is still the one read: the same inode, at least
// the size read, and the same bytes at its start and just before the end of what was
// read. A file emptied or cut short, one cut short and written past its old size
// between two looks, and one replaced by another (a rename over it, a new file under
// the name) are each read again from their start into the cleared store; the status
// text says so. Otherwise the look reads what was added.
//
// TFileFollowing does this on the calling thread; TDataFileFollower runs it on a worker
// thread of its own (platform/WorkerThread.h) and tells what it found through
// callbacks on that thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

#include "platform/WorkerThread.h"
#include "trends/DataFileReader.h"
#include "trends/TrendStore.h"

namespace tepora {

// Why a followed file was read again from its start.
enum class TFileRestart {
    None,
    Truncated, // shorter than what was read
    Rewritten, // cut short and written again past the old size between two looks
    Replaced,  // another file under the name (renamed over it, or removed and made anew)
};

class TFileFollowing {
public:
    // store: the file's store, configured for it (see DataFileReader::StoreConfig);
    // reader: the file's reader, nothing read yet (nullptr: a new one for path).
    TFileFollowing(std::string path, TrendStore& store, std::unique_ptr<DataFileReader> reader = nullptr);

    // The first read, to the file's end.
    DataFileReader::Result Begin(const DataFileReader::Progress& progress = nullptr);

    struct TLook {
        DataFileReader::Result result = DataFileReader::Result::Ok;
        TFileRestart restart = TFileRestart::None; // what this look found
        bool changed = false; // lines read, unreadable ones counted, or read again from the start
    };
    // One look: read the file again from its start when it is no longer the one read
    // (see above), else what was added. A name that leads nowhere, or to something that
    // is not a regular file, leaves everything as it is until it leads to a file again.
    TLook Look(const DataFileReader::Progress& progress = nullptr);

    const DataFileReader& Reader() const { return *reader_; }
    // The last restart's cause (None: the file was read once, from its start).
    TFileRestart LastRestart() const { return lastRestart_; }
    // "<path>: N lines (dates: <format>), M lines could not be read, last line
    // incomplete, read again from its start (the file was replaced)".
    std::string StatusText() const;

private:
    // What was seen of the file at the end of the last read.
    struct Mark {
        bool valid = false;
        dev_t dev = 0;
        ino_t ino = 0;
        uint64_t offset = 0; // bytes read
        std::string head;    // its first bytes
        std::string tail;    // the bytes before offset
    };
    Mark TakeMark(uint64_t offset) const;
    // How the file under the name differs from mark_; *present: whether the name leads
    // to a regular file.
    TFileRestart Compare(bool* present) const;
    void Restart(TFileRestart why);

    std::string path_;
    TrendStore& store_;
    std::unique_ptr<DataFileReader> reader_;
    Mark mark_;
    TFileRestart lastRestart_ = TFileRestart::None;
};

// What the follower tells, on its thread.
struct TFollowerEvents {
    std::function<void(int percent)> progress;               // the first read, at each new percent
    std::function<void(const std::string& status)> read;     // the first read is done
    std::function<void(const std::string& status)> failed;   // the file cannot be read: following ends
    std::function<void(const std::string& status)> changed;  // a look read lines or read the file again
    // The store the worker sized for the file (Start without a store), before the first read.
    std::function<void(std::shared_ptr<TrendStore> store)> sized;
};

class TDataFileFollower {
public:
    explicit TDataFileFollower(std::string path);
    // Stops the worker.
    ~TDataFileFollower();
    TDataFileFollower(const TDataFileFollower&) = delete;
    TDataFileFollower& operator=(const TDataFileFollower&) = delete;

    // The store configuration for the file (DataFileReader::StoreConfig); before Start.
    TrendConfig StoreConfig();
    // Read the file into store on the worker, then look at it every lookMs and at once
    // when woken. Once. Without a store (nullptr) the worker makes one for the file and
    // hands it over through events.sized first.
    void Start(std::shared_ptr<TrendStore> store, TFollowerEvents events, int lookMs = 1000);
    // Look now.
    void Wake();
    // End the worker: a read under way ends at its next block; returns when it has ended.
    void Stop();

private:
    std::string path_;
    std::unique_ptr<DataFileReader> reader_; // until Start hands it to the worker
    TWorkerThread thread_;
};

} // namespace tepora
