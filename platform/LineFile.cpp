#include "platform/LineFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tepora {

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
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    fd_ = fd;
    return fd_ >= 0;
}

bool LineFile::WriteLine(const std::string& text)
{
    std::string line;
    line.reserve(text.size() + 4);
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        return false;
    if (partial_)
        line += "\r\n";
    line += text;
    line += "\r\n";
    // Normally one write() takes the whole line; a short write (disk nearly full) is
    // carried on while it makes progress.
    const char* data = line.data();
    size_t left = line.size();
    bool wroteSome = false;
    while (left > 0) {
        ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (wroteSome)
                partial_ = true;
            return false;
        }
        wroteSome = true;
        data += n;
        left -= static_cast<size_t>(n);
    }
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
}

bool LineFile::IsOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fd_ >= 0;
}

} // namespace tepora
