#include "platform/IniFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <mutex>
#include <vector>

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

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::string::size_type i = 0; i < a.size(); ++i) {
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

// One line of the file, located by byte offsets into the content.
struct Line {
    std::string::size_type begin = 0; // first byte
    std::string::size_type end = 0;   // one past the last byte before the line end
    std::string::size_type next = 0;  // start of the following line
    bool hasLineEnd = false;
};

std::vector<Line> SplitLines(const std::string& content)
{
    std::vector<Line> lines;
    std::string::size_type pos = 0;
    while (pos < content.size()) {
        Line line;
        line.begin = pos;
        std::string::size_type lf = content.find('\n', pos);
        if (lf == std::string::npos) {
            line.end = content.size();
            line.next = content.size();
        } else {
            line.end = lf;
            line.next = lf + 1;
            line.hasLineEnd = true;
        }
        if (line.end > line.begin && content[line.end - 1] == '\r')
            --line.end;
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

// A section header "[name]": true with the trimmed name.
bool SectionName(const std::string& content, const Line& line, std::string& name)
{
    std::string::size_type p = line.begin;
    while (p < line.end && IsSpace(content[p]))
        ++p;
    if (p >= line.end || content[p] != '[')
        return false;
    std::string::size_type close = content.find(']', p + 1);
    if (close == std::string::npos || close > line.end)
        close = line.end;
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
    std::string::size_type eq = content.find('=', p);
    if (eq == std::string::npos || eq >= line.end)
        return false;
    key = Trim(content, p, eq);
    valueBegin = eq + 1;
    return true;
}

struct Located {
    bool sectionFound = false;
    size_t sectionLine = 0;     // index of the header
    size_t lastContentLine = 0; // last non-blank line of the section (header at least)
    bool keyFound = false;
    size_t keyLine = 0;
    std::string::size_type valueBegin = 0;
};

// The first section of that name, and the first key of that name in it.
Located Locate(const std::string& content, const std::vector<Line>& lines,
               const std::string& section, const std::string& key)
{
    Located at;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        std::string name;
        if (SectionName(content, line, name)) {
            if (inSection)
                break;
            if (!at.sectionFound && SameName(name, section)) {
                at.sectionFound = true;
                at.sectionLine = i;
                at.lastContentLine = i;
                inSection = true;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!Trim(content, line.begin, line.end).empty())
            at.lastContentLine = i;
        std::string k;
        std::string::size_type valueBegin = 0;
        if (!at.keyFound && KeyName(content, line, k, valueBegin) && SameName(k, key)) {
            at.keyFound = true;
            at.keyLine = i;
            at.valueBegin = valueBegin;
        }
    }
    return at;
}

// Whole content of the file. False with errno when it exists but cannot be read;
// a missing file reads as empty with exists = false.
bool ReadWhole(const std::string& path, std::string& content, bool& exists)
{
    content.clear();
    exists = false;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR;
    exists = true;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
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

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    std::lock_guard<std::mutex> lock(IniMutex());
    std::string content;
    bool exists = false;
    if (!ReadWhole(fileName_, content, exists) || !exists)
        return defaultValue;
    const std::vector<Line> lines = SplitLines(content);
    const Located at = Locate(content, lines, section, key);
    if (!at.keyFound)
        return defaultValue;
    std::string value = Trim(content, at.valueBegin, lines[at.keyLine].end);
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
    for (const Line& line : SplitLines(content)) {
        std::string name;
        if (!SectionName(content, line, name))
            continue;
        bool known = false;
        for (const std::string& n : names)
            known = known || SameName(n, name);
        if (!known)
            names.push_back(name);
    }
    return names;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(IniMutex());
    const std::string failure = "nach " + FullPath(fileName_) + " kann nicht geschrieben werden";

    std::string content;
    bool exists = false;
    if (!ReadWhole(fileName_, content, exists))
        throw EIniFileException(failure);

    // Write through a symbolic link to the file it names.
    std::string target = fileName_;
    struct stat st{};
    mode_t mode = 0666;
    bool keepMode = false;
    if (exists) {
        char resolved[PATH_MAX];
        if (::realpath(fileName_.c_str(), resolved))
            target = resolved;
        if (::stat(target.c_str(), &st) == 0) {
            // A file without any write permission is read-only, whoever runs us.
            if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
                throw EIniFileException(failure);
            mode = st.st_mode & 07777;
            keepMode = true;
        }
    }

    const std::string sec = OneLine(section);
    const std::string k = OneLine(key);
    const std::string v = OneLine(value);
    const std::vector<Line> lines = SplitLines(content);
    const Located at = Locate(content, lines, sec, k);

    std::string out;
    out.reserve(content.size() + sec.size() + k.size() + v.size() + 16);
    if (at.keyFound) {
        const Line& line = lines[at.keyLine];
        out.append(content, 0, at.valueBegin);
        out += v;
        out.append(content, line.end, std::string::npos); // its own line end and the rest
    } else if (at.sectionFound) {
        const Line& after = lines[at.lastContentLine];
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

    // The new content goes to a temporary file in the same folder, which then replaces
    // the old one in one step: a crash leaves the old file or the new, never half.
    // Created with O_EXCL and mode 0666, so the umask applies as to any new file.
    std::string::size_type slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1);
    static unsigned counter = 0;
    std::string tmpName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char num[32];
        auto r = std::to_chars(num, num + sizeof num, static_cast<long long>(::getpid()));
        std::string pid(num, r.ptr);
        r = std::to_chars(num, num + sizeof num, ++counter);
        tmpName = folder + "." + base + "." + pid + "-" + std::string(num, r.ptr) + ".tmp";
        fd = ::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw EIniFileException(failure);
    bool ok = WriteAll(fd, out);
    if (ok && keepMode)
        ok = ::fchmod(fd, mode) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpName.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmpName.c_str());
        throw EIniFileException(failure);
    }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    char buf[16];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    WriteString(section, key, std::string(buf, ptr));
}

} // namespace tepora
