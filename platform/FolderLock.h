#pragma once
// One copy of the program per folder: an exclusive lock on a file of the folder that
// holds the process id of its holder. The kernel releases the lock when the process
// ends in any way, so a crash never blocks the next start.
#include <string>

namespace tepora {

class TFolderLock {
public:
    enum class TResult {
        Taken,  // this process holds the lock
        Held,   // another process holds it (HolderPid names it, 0 when unknown)
        Failed, // the lock file cannot be opened or locked (Error says why)
    };

    TFolderLock() = default;
    ~TFolderLock() { Release(); }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    // Opens (creates, 0600, without following a link) and locks path without waiting.
    TResult Take(const std::string& path);
    void Release();
    bool Held() const { return fd_ >= 0; }
    int HolderPid() const { return holderPid_; }
    const std::string& Error() const { return error_; }

    // The process that holds the lock of path now, from the kernel's list of locks
    // (/proc/locks), without taking it; 0 when none does (or it cannot be told).
    static int Holder(const std::string& path);

private:
    int fd_ = -1;
    int holderPid_ = 0;
    std::string error_;
};

} // namespace tepora
