#include "platform/LineFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/OwnFile.h"

namespace tepora {

namespace {

// Opens path without waiting (a FIFO without a reader, a device) and keeps it only
// when it is a regular file; -1 with errno otherwise.
int OpenRegular(const std::string& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = e;
        return -1;
    }
    // A regular file never waits; the flag is cleared all the same.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

} // namespace

LineFile::~LineFile()
{
    Close();
}

bool LineFile::OpenAppend(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    partial_ = false;
    lost_ = 0;
    path_ = path;
    OpenLocked();
    if (fd_ < 0)
        errno = openError_;
    return fd_ >= 0;
}

void LineFile::OpenLocked()
{
    openRefusal_.clear();
    // A link is followed only when it and its file are the user's own; any other link
    // (another user's, in a folder others can write) is refused. A new file is the
    // user's alone, whatever the umask.
    struct stat st{};
    const bool ownLink = ::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !RefusedLink(path_, openRefusal_);
    if (!openRefusal_.empty()) {
        openError_ = ELOOP;
        return;
    }
    fd_ = OpenRegular(path_, O_WRONLY | O_APPEND | O_CREAT | (ownLink ? 0 : O_NOFOLLOW), 0600);
    openError_ = fd_ < 0 ? errno : 0;
}

LineFile::Follow LineFile::FollowPath()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty())
        return Follow::Same;
    if (fd_ >= 0) {
        // Still the file of that name: linked, and the name leads to it. A name that
        // cannot be looked up for another reason (a folder closed to us) keeps the file.
        struct stat open{}, named{};
        if (::fstat(fd_, &open) != 0)
            return Follow::Same;
        if (open.st_nlink > 0) {
            if (::stat(path_.c_str(), &named) == 0) {
                if (named.st_dev == open.st_dev && named.st_ino == open.st_ino)
                    return Follow::Same;
            } else if (errno != ENOENT && errno != ENOTDIR) {
                return Follow::Same;
            }
        }
        ::close(fd_);
        fd_ = -1;
        partial_ = false;
        OpenLocked();
        return fd_ >= 0 ? Follow::Replaced : Follow::Failed;
    }
    partial_ = false;
    OpenLocked();
    return fd_ >= 0 ? Follow::Opened : Follow::Failed;
}

bool LineFile::WriteLine(const std::string& text, LineWriteReport* report)
{
    LineWriteReport dummy;
    LineWriteReport& r = report ? *report : dummy;
    r = LineWriteReport();
    std::string line;
    line.reserve(text.size() + 4);
    std::lock_guard<std::mutex> lock(mutex_);
    auto lose = [this, &r](int error) {
        if (path_.empty())
            return false; // closed: nothing to note
        r.lossBegins = lost_ == 0;
        r.error = error;
        if (fd_ < 0)
            r.reason = openRefusal_;
        ++lost_;
        return false;
    };
    if (fd_ < 0)
        return lose(openError_);
    if (partial_)
        line += "\r\n";
    line += text;
    line += "\r\n";
    // Normally one write() takes the whole line; a short write is carried on while it
    // makes progress. When it stops part-way, what it wrote is cut off again.
    const char* data = line.data();
    size_t left = line.size();
    size_t wrote = 0;
    while (left > 0) {
        ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            if (wrote > 0) {
                const off_t end = ::lseek(fd_, 0, SEEK_CUR);
                if (end < static_cast<off_t>(wrote) || ::ftruncate(fd_, end - static_cast<off_t>(wrote)) != 0)
                    partial_ = true;
            }
            return lose(error);
        }
        wrote += static_cast<size_t>(n);
        data += n;
        left -= static_cast<size_t>(n);
    }
    partial_ = false;
    r.written = true;
    r.lostBefore = lost_;
    lost_ = 0;
    return true;
}

bool LineFile::Truncate()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0)
        return false;
    partial_ = false;
    return true;
}

void LineFile::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    partial_ = false;
    lost_ = 0;
    path_.clear();
}

bool LineFile::IsOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fd_ >= 0;
}

std::string LineFile::OpenRefusal() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return openRefusal_;
}

std::string LineFile::Path() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

namespace {

// The log may be large: its lines are counted with memchr over a fixed buffer, then
// only the last ones are read.
class TailReader {
public:
    static constexpr size_t BufferSize = 1 << 20;

    explicit TailReader(int fd) : fd_(fd), buf_(new char[BufferSize]) {}

    // Reads up to n bytes at offset; false on a read error.
    bool ReadAt(off_t offset, size_t n, size_t& got)
    {
        got = 0;
        while (got < n) {
            ssize_t r = ::pread(fd_, buf_.get() + got, n - got, offset + static_cast<off_t>(got));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (r == 0)
                break;
            got += static_cast<size_t>(r);
        }
        return true;
    }

    // Counts the LF bytes of the whole file, reading sequentially until its end; size
    // is the number of bytes seen, lastByte the final one.
    bool CountLineEnds(long long& lineEnds, off_t& size, char& lastByte)
    {
        lineEnds = 0;
        size = 0;
        lastByte = '\n';
        for (;;) {
            ssize_t r = ::read(fd_, buf_.get(), BufferSize);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (r == 0)
                return true;
            const char* p = buf_.get();
            const char* end = p + r;
            while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
                ++lineEnds;
                ++p;
            }
            size += r;
            lastByte = end[-1];
        }
    }

    // Offset at which the last `lines` lines of the first `size` bytes begin.
    bool TailStart(off_t size, long long lines, bool endsWithLineEnd, off_t& start)
    {
        long long needed = endsWithLineEnd ? lines + 1 : lines; // LFs to pass going back
        off_t pos = size;
        while (pos > 0) {
            size_t n = static_cast<size_t>(pos < static_cast<off_t>(BufferSize) ? pos : BufferSize);
            off_t at = pos - static_cast<off_t>(n);
            size_t got = 0;
            if (!ReadAt(at, n, got) || got != n)
                return false;
            const char* base = buf_.get();
            size_t len = n;
            while (len > 0) {
                const void* hit = ::memrchr(base, '\n', len);
                if (!hit)
                    break;
                len = static_cast<size_t>(static_cast<const char*>(hit) - base);
                if (--needed == 0) {
                    start = at + static_cast<off_t>(len) + 1;
                    return true;
                }
            }
            pos = at;
        }
        start = 0;
        return true;
    }

    // Calls take(line) for every line between start and size (line ends removed).
    template <typename Take>
    bool ReadLines(off_t start, off_t size, Take take)
    {
        std::string pending;
        off_t pos = start;
        while (pos < size) {
            size_t n = static_cast<size_t>(size - pos < static_cast<off_t>(BufferSize) ? size - pos : BufferSize);
            size_t got = 0;
            if (!ReadAt(pos, n, got) || got != n)
                return false;
            const char* p = buf_.get();
            const char* end = p + got;
            while (p < end) {
                const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
                if (!lf) {
                    pending.append(p, end);
                    break;
                }
                pending.append(p, lf);
                if (!pending.empty() && pending.back() == '\r')
                    pending.pop_back();
                take(std::move(pending));
                pending.clear();
                p = lf + 1;
            }
            pos += static_cast<off_t>(got);
        }
        if (!pending.empty())
            take(std::move(pending)); // a last line without a line end
        return true;
    }

private:
    int fd_;
    std::unique_ptr<char[]> buf_;
};

} // namespace

bool ReadLastLines(const std::string& path, long long keep, long long& total,
                   const std::function<void(long long number, std::string&& line)>& take)
{
    total = 0;
    const int fd = OpenRegular(path, O_RDONLY);
    if (fd < 0)
        return false;
    bool ok = false;
    {
        TailReader reader(fd);
        long long lineEnds = 0;
        off_t size = 0;
        char lastByte = '\n';
        if (reader.CountLineEnds(lineEnds, size, lastByte)) {
            const bool endsWithLineEnd = lastByte == '\n';
            total = lineEnds + (size > 0 && !endsWithLineEnd ? 1 : 0);
            const long long kept = total < keep ? total : keep;
            off_t start = 0;
            if (kept > 0 && reader.TailStart(size, kept, endsWithLineEnd, start)) {
                long long number = total - kept; // line number before the first kept
                ok = reader.ReadLines(start, size, [&](std::string line) { take(++number, std::move(line)); });
                ok = ok && number == total;
            } else {
                ok = kept == 0;
            }
        }
    }
    ::close(fd);
    return ok;
}

long long RegularFileSize(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

bool IsNonRegularFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool TruncateFileAt(const std::string& path)
{
    const int fd = OpenRegular(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, 0) == 0;
    return (::close(fd) == 0) && ok;
}

} // namespace tepora
