#pragma once
// The live trend's history across restarts: a trend store written to its file
// (trends/TrendFile.h) every minute and at the end, and read back at the start.
//
// Start reads the file on a worker of its own (platform/WorkerThread.h) and puts what
// it holds before the store's entries (TrendStore::AddOlder, which takes the store's
// locks only briefly), so that the window never waits for it; the same worker then
// writes the file every interval, and Stop writes it a last time on the calling thread
// once the worker has ended. A file that is damaged, of another version or unreadable
// is set aside (renamed to <file>.bad, replacing an older one) with one note; a failed
// write gives one note until a write succeeds again.
#include <atomic>
#include <functional>
#include <string>

#include "platform/WorkerThread.h"
#include "trends/TrendStore.h"

namespace tepora {

class TTrendHistory {
public:
    using Note = std::function<void(const std::string&)>;

    // store and note outlive the object; note takes one line (the program's debug log).
    TTrendHistory(TrendStore& store, std::string path, Note note);
    // Stops the worker and writes the file once more, when it was read back.
    ~TTrendHistory();
    TTrendHistory(const TTrendHistory&) = delete;
    TTrendHistory& operator=(const TTrendHistory&) = delete;

    // The worker: the file read back as of now (entries after it are left out), then a
    // write every intervalMs.
    void Start(TrendTime now, int intervalMs = 60000);
    // Ends the worker and writes the file; any number of times (once written, a store
    // that did not change is not written again).
    void Stop();

    // The steps themselves, on the calling thread. ReadBack: true when the file's
    // entries went into the store (false: no file, or it was set aside). Write: the
    // store into the file unless nothing changed since the last write; false when the
    // write failed.
    bool ReadBack(TrendTime now);
    bool Write();
    // True once the file was read back, or found missing or set aside: only then is it
    // written, so an early end never replaces a week of history with the seconds since.
    bool ReadDone() const { return readDone_; }

    static std::string SetAsideName(const std::string& path) { return path + ".bad"; }

private:
    void SetAside(const std::string& why);

    TrendStore& store_;
    const std::string path_;
    const Note note_;
    TWorkerThread worker_;
    std::atomic<bool> readDone_{false};
    // The worker's, then (after it has ended) the stopping thread's.
    bool failing_ = false;
    bool written_ = false;
    uint64_t writtenVersion_ = 0;
};

} // namespace tepora
