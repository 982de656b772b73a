#include "platform/IniFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <mutex>
#include <vector>

#include "platform/OwnFile.h"

namespace tepora {

namespace {

constexpr std::string::size_type MaxValueLength = 1023;

// Reads and writes of settings files are serialised within the program, so that a
// read never meets a half-done replace of another thread.
std::mutex& IniMutex()
{
    static std::mutex m;
    return m;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trim(const std::string& s, std::string::size_type begin, std::string::size_type end)
{
    while (begin < end && IsSpace(s[begin]))
        ++begin;
    while (end > begin && IsSpace(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// n characters at a and at b are the same without regard to letter case.
bool SameLetters(const char* a, const char* b, std::string::size_type n)
{
    for (std::string::size_type i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

bool SameName(const std::string& a, const std::string& b)
{
    return SameIniName(a, b);
}

// One line of the file, located by byte offsets into the content.
struct Line {
    std::string::size_type begin = 0; // first byte
    std::string::size_type end = 0;   // one past the last byte before the line end
    std::string::size_type next = 0;  // start of the following line
    bool hasLineEnd = false;
};

// The line that starts at pos (pos < content.size()).
Line LineAt(const std::string& content, std::string::size_type pos)
{
    Line line;
    line.begin = pos;
    const void* lf = std::memchr(content.data() + pos, '\n', content.size() - pos);
    if (!lf) {
        line.end = content.size();
        line.next = content.size();
    } else {
        line.end = static_cast<std::string::size_type>(static_cast<const char*>(lf) - content.data());
        line.next = line.end + 1;
        line.hasLineEnd = true;
    }
    if (line.end > line.begin && content[line.end - 1] == '\r')
        --line.end;
    return line;
}

// First offset of c in [begin, end), or end. Every search stays within its line, so
// reading the file is linear in its size whatever the lines hold.
std::string::size_type FindInLine(const std::string& content, char c, std::string::size_type begin,
                                  std::string::size_type end)
{
    if (begin >= end)
        return end;
    const void* hit = std::memchr(content.data() + begin, c, end - begin);
    return hit ? static_cast<std::string::size_type>(static_cast<const char*>(hit) - content.data()) : end;
}

// A section header "[name]": true with the trimmed name.
bool SectionName(const std::string& content, const Line& line, std::string& name)
{
    std::string::size_type p = line.begin;
    while (p < line.end && IsSpace(content[p]))
        ++p;
    if (p >= line.end || content[p] != '[')
        return false;
    const std::string::size_type close = FindInLine(content, ']', p + 1, line.end);
    name = Trim(content, p + 1, close);
    return true;
}

// A key line "key=value": true with the trimmed key and the offset just after '='.
bool KeyName(const std::string& content, const Line& line, std::string& key,
             std::string::size_type& valueBegin)
{
    std::string::size_type p = line.begin;
    while (p < line.end && IsSpace(content[p]))
        ++p;
    if (p >= line.end || content[p] == ';' || content[p] == '[')
        return false;
    const std::string::size_type eq = FindInLine(content, '=', p, line.end);
    if (eq >= line.end)
        return false;
    key = Trim(content, p, eq);
    valueBegin = eq + 1;
    return true;
}

struct Located {
    bool sectionFound = false;
    Line lastContentLine; // last non-blank line of the section (header at least)
    bool keyFound = false;
    Line keyLine;
    std::string::size_type valueBegin = 0;
};

// The text content[begin, end) with blanks around it removed equals name, without
// regard to letter case; nothing is copied.
bool SameNameAt(const std::string& content, std::string::size_type begin, std::string::size_type end,
                const std::string& name)
{
    while (begin < end && IsSpace(content[begin]))
        ++begin;
    while (end > begin && IsSpace(content[end - 1]))
        --end;
    return end - begin == name.size() && SameLetters(content.data() + begin, name.data(), name.size());
}

// Start of the line that holds pos, looking back no further than floor (a line start).
std::string::size_type LineStartFrom(const std::string& content, std::string::size_type floor,
                                     std::string::size_type pos)
{
    const void* lf = pos > floor ? ::memrchr(content.data() + floor, '\n', pos - floor) : nullptr;
    return lf ? static_cast<std::string::size_type>(static_cast<const char*>(lf) - content.data()) + 1 : floor;
}

// The next section header at or after pos (a line start): a line whose first character
// other than blanks is '['. Its line, or false at the end. Only the '[' characters are
// looked at, and each line at most once, so that lines of any kind cost next to nothing.
bool NextHeader(const std::string& content, std::string::size_type pos, Line& header)
{
    while (pos < content.size()) {
        const void* hit = std::memchr(content.data() + pos, '[', content.size() - pos);
        if (!hit)
            return false;
        const auto bracket = static_cast<std::string::size_type>(static_cast<const char*>(hit) - content.data());
        const std::string::size_type start = LineStartFrom(content, pos, bracket);
        std::string::size_type p = start;
        while (p < bracket && IsSpace(content[p]))
            ++p;
        header = LineAt(content, start);
        if (p == bracket)
            return true;
        pos = header.next; // a '[' inside a line: the rest of that line holds no header
    }
    return false;
}

// The name range of a header line: after '[' up to the first ']' or the line end.
void HeaderName(const std::string& content, const Line& header, std::string::size_type& begin,
                std::string::size_type& end)
{
    std::string::size_type p = header.begin;
    while (p < header.end && content[p] != '[')
        ++p;
    begin = p + 1;
    end = FindInLine(content, ']', begin, header.end);
}

// The first section of that name, and the first key of that name in it. Headers are
// found by their '[', keys by their '=': each search runs once over its part of the
// file, so a lookup is linear in the file's size whatever its lines hold.
Located Locate(const std::string& content, const std::string& section, const std::string& key)
{
    Located at;
    Line header;
    std::string::size_type nameBegin = 0, nameEnd = 0;
    for (std::string::size_type pos = 0;; pos = header.next) {
        if (!NextHeader(content, pos, header))
            return at;
        HeaderName(content, header, nameBegin, nameEnd);
        if (SameNameAt(content, nameBegin, nameEnd, section))
            break;
    }
    at.sectionFound = true;
    const std::string::size_type bodyBegin = header.next;
    Line next;
    const std::string::size_type bodyEnd = NextHeader(content, bodyBegin, next) ? next.begin : content.size();

    // The last line of the section that holds more than blanks.
    std::string::size_type q = bodyEnd;
    while (q > bodyBegin && (IsSpace(content[q - 1]) || content[q - 1] == '\n'))
        --q;
    at.lastContentLine = q > bodyBegin ? LineAt(content, LineStartFrom(content, bodyBegin, q - 1)) : header;

    // Key lines: the lines of the section that hold a '='.
    std::string name;
    for (std::string::size_type p = bodyBegin; p < bodyEnd;) {
        const void* hit = std::memchr(content.data() + p, '=', bodyEnd - p);
        if (!hit)
            break;
        const auto eq = static_cast<std::string::size_type>(static_cast<const char*>(hit) - content.data());
        const Line line = LineAt(content, LineStartFrom(content, p, eq));
        std::string::size_type valueBegin = 0;
        if (KeyName(content, line, name, valueBegin) && SameName(name, key)) {
            at.keyFound = true;
            at.keyLine = line;
            at.valueBegin = valueBegin;
            break;
        }
        p = line.next;
    }
    return at;
}

int OpenNonBlocking(const std::string& path, int flags)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Whole content of the file. False with errno when it exists but cannot be read; a
// missing file reads as empty with exists = false. Only a regular file is read: a FIFO,
// a device or a folder in its place is opened without waiting and then refused, so a
// read can never hang.
bool ReadWhole(const std::string& path, std::string& content, bool& exists)
{
    content.clear();
    exists = false;
    const int fd = OpenNonBlocking(path, O_RDONLY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR;
    exists = true;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (st.st_size > 0)
        content.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (n == 0)
            break;
        content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool WriteAll(int fd, const std::string& data)
{
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::string NumberText(long long n)
{
    char num[32];
    auto r = std::to_chars(num, num + sizeof num, n);
    return std::string(num, r.ptr);
}

// Temporary files of a save are named ".<file name>.<pid>-<number>.tmp".
std::string TemporaryFilePrefix(const std::string& base)
{
    return "." + base + ".";
}

std::string FullPath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return path;
    std::string dir = cwd;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir + path;
}

// Names and values are written on one line: line breaks become blanks.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// Decimal with optional sign, "$" hex, "0x"/"0X" hex (text longer than two
// characters); hex is a 32-bit pattern.
bool ParseInteger(const std::string& t, int& value)
{
    if (t.empty())
        return false;
    std::string::size_type digits = std::string::npos;
    if (t[0] == '$')
        digits = 1;
    else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        digits = 2;
    if (digits != std::string::npos) {
        if (digits >= t.size())
            return false;
        uint64_t v = 0;
        for (std::string::size_type i = digits; i < t.size(); ++i) {
            char c = t[i];
            int h = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (h < 0)
                return false;
            v = (v << 4) | static_cast<uint64_t>(h);
            if (v > 0xFFFFFFFFull)
                return false;
        }
        value = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '-' || *begin == '+')
            return false;
    }
    int32_t v = 0;
    auto [ptr, ec] = std::from_chars(begin, end, v, 10);
    if (ec != std::errc() || ptr != end)
        return false;
    value = v;
    return true;
}

} // namespace

bool SameIniName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && SameLetters(a.data(), b.data(), a.size());
}

bool ParseIniInteger(const std::string& text, int& value)
{
    return ParseInteger(text, value);
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    std::lock_guard<std::mutex> lock(IniMutex());
    std::string content;
    bool exists = false;
    if (!ReadWhole(fileName_, content, exists) || !exists)
        return defaultValue;
    const Located at = Locate(content, section, key);
    if (!at.keyFound)
        return defaultValue;
    std::string value = Trim(content, at.valueBegin, at.keyLine.end);
    if (value.size() > MaxValueLength)
        value.resize(MaxValueLength);
    return value;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    int value = 0;
    if (!ParseInteger(ReadString(section, key, std::string()), value))
        return defaultValue;
    return value;
}

std::vector<std::string> TIniFile::ReadSections() const
{
    std::lock_guard<std::mutex> lock(IniMutex());
    std::vector<std::string> names;
    std::string content;
    bool exists = false;
    if (!ReadWhole(fileName_, content, exists) || !exists)
        return names;
    Line header;
    for (std::string::size_type pos = 0; NextHeader(content, pos, header); pos = header.next) {
        std::string name;
        SectionName(content, header, name);
        bool known = false;
        for (const std::string& n : names)
            known = known || SameName(n, name);
        if (!known)
            names.push_back(name);
    }
    return names;
}

namespace {

// The new content in a temporary file beside the target, which then replaces it in one
// step: a crash leaves the old file or the new, never half. The temporary file gets the
// old file's mode, owner and group before it takes its place; false with created =
// false when no temporary file could be made (the caller then writes in place), and
// false with created = true when one was made but could not take the file's place.
bool ReplaceThroughTemporary(const std::string& target, const std::string& out, const struct stat* old,
                             bool& created)
{
    created = false;
    const std::string::size_type slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1);
    static unsigned counter = 0;
    std::string tmpName;
    int fd = -1;
    // O_EXCL; a new file is the user's alone (an existing one keeps its mode below).
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmpName = folder + TemporaryFilePrefix(base) + NumberText(::getpid()) + "-" + NumberText(++counter) + ".tmp";
        fd = ::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return false;
    created = true;
    bool ok = WriteAll(fd, out);
    if (ok && old) {
        ok = ::fchmod(fd, old->st_mode & 07777) == 0;
        // The file keeps its owner and group (a run under another user, sudo for one,
        // must not take it over); where that cannot be done the file is written in place.
        struct stat mine{};
        if (ok && ::fstat(fd, &mine) == 0 && (mine.st_uid != old->st_uid || mine.st_gid != old->st_gid) &&
            ::fchown(fd, old->st_uid, old->st_gid) != 0)
            created = ok = false;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpName.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(tmpName.c_str());
    return ok;
}

// The new content written over the old file itself, then cut to its length: for a file
// that may be written in a folder that may not.
bool WriteInPlace(const std::string& target, const std::string& out)
{
    const int fd = OpenNonBlocking(target, O_WRONLY);
    if (fd < 0)
        return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    size_t done = 0;
    while (ok && done < out.size()) {
        const ssize_t n = ::pwrite(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = ok && ::ftruncate(fd, static_cast<off_t>(out.size())) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    return ok;
}

} // namespace

TIniFileLock::TIniFileLock(const std::string& fileName)
{
    const std::string::size_type slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    while (::flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
}

TIniFileLock::~TIniFileLock()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(IniMutex());
    const TIniFileLock fileLock(fileName_);
    const std::string failure = "nach " + FullPath(fileName_) + " kann nicht geschrieben werden";

    // A path that is not a regular file (a FIFO, a device, a folder) fails here.
    std::string content;
    bool exists = false;
    if (!ReadWhole(fileName_, content, exists))
        throw EIniFileException(failure);

    // Write through a symbolic link to the file it names, when the link and the file
    // are the user's own; another user's link is refused before anything is written.
    std::string refusal;
    if (RefusedLink(fileName_, refusal))
        throw EIniFileException(failure + ": " + refusal);
    std::string target = fileName_;
    struct stat st{};
    bool haveOld = false;
    if (exists) {
        char resolved[PATH_MAX];
        if (::realpath(fileName_.c_str(), resolved))
            target = resolved;
        if (::stat(target.c_str(), &st) == 0) {
            // A file without any write permission is read-only, whoever runs us.
            if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
                throw EIniFileException(failure);
            haveOld = true;
        }
    }

    const std::string sec = OneLine(section);
    const std::string k = OneLine(key);
    const std::string v = OneLine(value);
    const Located at = Locate(content, sec, k);

    std::string out;
    out.reserve(content.size() + sec.size() + k.size() + v.size() + 16);
    if (at.keyFound) {
        out.append(content, 0, at.valueBegin);
        out += v;
        out.append(content, at.keyLine.end, std::string::npos); // its own line end and the rest
    } else if (at.sectionFound) {
        const Line& after = at.lastContentLine;
        out.append(content, 0, after.next);
        if (!after.hasLineEnd)
            out += "\r\n";
        out += k + "=" + v + "\r\n";
        out.append(content, after.next, std::string::npos);
    } else {
        out = content;
        if (!out.empty() && out.back() != '\n')
            out += "\r\n";
        out += "[" + sec + "]\r\n" + k + "=" + v + "\r\n";
    }

    bool created = false;
    if (ReplaceThroughTemporary(target, out, haveOld ? &st : nullptr, created))
        return;
    if (!created && haveOld && WriteInPlace(target, out))
        return;
    throw EIniFileException(failure);
}

void TIniFile::RemoveStaleTemporaryFiles() const
{
    std::lock_guard<std::mutex> lock(IniMutex());
    std::string target = fileName_;
    char resolved[PATH_MAX];
    if (::realpath(fileName_.c_str(), resolved))
        target = resolved;
    const std::string::size_type slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    const std::string prefix = TemporaryFilePrefix(target.substr(slash == std::string::npos ? 0 : slash + 1));
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // <prefix><pid>-<number>.tmp, left by a save of a process that no longer runs.
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        const char* digits = name.c_str() + prefix.size();
        long long pid = 0;
        auto [ptr, ec] = std::from_chars(digits, name.c_str() + name.size(), pid);
        if (ec != std::errc() || ptr == digits || *ptr != '-' || pid <= 0)
            continue;
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        stale.push_back(name);
    }
    ::closedir(d);
    for (const std::string& name : stale) {
        const std::string path = (folder.back() == '/' ? folder : folder + "/") + name;
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.c_str());
    }
}

namespace {

std::string Capitals(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

TIniText::TIniText(const std::string& content)
{
    // One pass over the lines: headers start a section (a later one of a name already
    // seen is skipped with its keys), key lines of a section count the first time.
    std::string prefix; // "SECTION\n" of the section whose keys count; empty: none
    bool inSection = false;
    std::unordered_map<std::string, bool> seen;
    std::string key;
    for (std::string::size_type pos = 0; pos < content.size();) {
        const Line line = LineAt(content, pos);
        pos = line.next;
        std::string name;
        if (SectionName(content, line, name)) {
            const std::string upper = Capitals(name);
            inSection = seen.emplace(upper, true).second;
            if (inSection) {
                sections_.push_back(name);
                prefix = upper + '\n';
            }
            continue;
        }
        std::string::size_type valueBegin = 0;
        if (!inSection || !KeyName(content, line, key, valueBegin))
            continue;
        std::string value = Trim(content, valueBegin, line.end);
        if (value.size() > MaxValueLength)
            value.resize(MaxValueLength);
        values_.emplace(prefix + Capitals(key), std::move(value));
    }
}

bool TIniText::Find(const std::string& section, const std::string& key, std::string& value) const
{
    const auto it = values_.find(Capitals(section) + '\n' + Capitals(key));
    if (it == values_.end())
        return false;
    value = it->second;
    return true;
}

std::string TIniText::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    std::string value;
    return Find(section, key, value) ? value : defaultValue;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    char buf[16];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    WriteString(section, key, std::string(buf, ptr));
}

} // namespace tepora
