#include "platform/FolderLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tepora {

namespace {

int ReadPid(int fd)
{
    char buf[32] = {};
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return 0;
    int pid = 0;
    for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        pid = pid * 10 + (buf[i] - '0');
        if (pid > 1 << 24)
            return 0;
    }
    return pid;
}

} // namespace

TFolderLock::TResult TFolderLock::Take(const std::string& path)
{
    Release();
    holderPid_ = 0;
    error_.clear();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
        error_ = path + ": " + std::strerror(errno);
        return TResult::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        if (e == EWOULDBLOCK) {
            holderPid_ = ReadPid(fd);
            close(fd);
            return TResult::Held;
        }
        error_ = path + ": " + std::strerror(e);
        close(fd);
        return TResult::Failed;
    }
    // The holder's process id, for the message of the copy that finds the lock taken.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        // The lock holds without its note; the other copy then names no process.
    }
    fd_ = fd;
    holderPid_ = getpid();
    return TResult::Taken;
}

int TFolderLock::Holder(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    // "<n>: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"; a waiting
    // lock's line has "->" after the number.
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, file;
        words >> number >> kind;
        if (kind == "->")
            continue;
        words >> mode >> access >> pid >> file;
        if (kind == "FLOCK" && access == "WRITE" && file == id)
            return std::atoi(pid.c_str());
    }
    return 0;
}

void TFolderLock::Release()
{
    if (fd_ < 0)
        return;
    // The file stays: removing it would let a third copy lock a new file while a
    // second one still waits on the old one.
    if (ftruncate(fd_, 0) != 0) {
    }
    close(fd_);
    fd_ = -1;
}

} // namespace tepora
