#include "platform/OpenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tepora {

std::string FileTypeName(mode_t mode)
{
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

namespace {

std::string Refusal(mode_t mode)
{
    return "it is " + FileTypeName(mode) + ", not a regular file";
}

} // namespace

int OpenRegularFile(const std::string& path, int flags, mode_t mode, std::string& error)
{
    error.clear();
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int e = errno;
        // A FIFO opened for writing without a reader, a socket, a folder opened for
        // writing: named by what the path is rather than by the open's error.
        struct stat st {};
        if ((e == ENXIO || e == EISDIR || e == EOPNOTSUPP) && ::stat(path.c_str(), &st) == 0 &&
            !S_ISREG(st.st_mode)) {
            error = Refusal(st.st_mode);
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return -1;
        }
        error = std::strerror(e);
        errno = e;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        error = std::strerror(e);
        errno = e;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        error = Refusal(st.st_mode);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

int OpenRegularFile(const std::string& path, int flags, std::string& error)
{
    return OpenRegularFile(path, flags, 0, error);
}

bool WriteRegularFile(const std::string& path, const std::string& data, std::string& error)
{
    const int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, error);
    if (fd < 0)
        return false;
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace tepora
