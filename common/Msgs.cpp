#include "common/Msgs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <mutex>

#include "common/NumTools.h"
#include "common/StringTools.h"
#include "common/StringList.h"
#include "platform/Clock.h"
#include "platform/LineFile.h"
#include "platform/Regional.h"
#include "platform/SystemInfo.h"
#include "values/ProgramValues.h"

namespace tepora {

std::string UserName = ReadUserName();

namespace {

// Message log and list: one lock covers the time stamp, the file write and the list
// update, so the file and the list hold the lines in the same order.
struct MsgState {
    std::mutex mutex;
    LineFile file;
    std::array<std::string, MsgListSize + 1> list; // positions 1..500
    int index = 0;
    int count = 0;
    bool changed = false;
};

struct DbgState {
    std::mutex mutex;
    LineFile file;
};

MsgState& Msg()
{
    static MsgState state;
    return state;
}

DbgState& Dbg()
{
    static DbgState state;
    return state;
}

std::mutex& HookMutex()
{
    static std::mutex m;
    return m;
}

std::function<void()>& Hook()
{
    static std::function<void()> hook;
    return hook;
}

void CallRefreshHook()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        hook = Hook();
    }
    if (hook)
        hook();
}

std::string MsgTimeStamp(double now)
{
    int year, month, day, hour, minute, second, ms;
    DecodeDateTime(now, year, month, day, hour, minute, second, ms);
    std::string stamp = ShortDateText(now);
    if (hour != 0 || minute != 0 || second != 0)
        stamp += " " + LongTimeText(now);
    return stamp;
}

void PutInListLocked(MsgState& s, std::string line)
{
    ++s.count;
    if (++s.index > MsgListSize)
        s.index = 1;
    s.list[static_cast<size_t>(s.index)] = std::move(line);
    s.changed = true;
}

// Writes the line and returns it as the list now holds it.
const std::string& WriteMsgLocked(MsgState& s, const std::string& text)
{
    std::string line = MsgTimeStamp(Clock().Now()) + "  [" + UserName + "]  " + EscapeControlChars(text);
    s.file.WriteLine(line);
    PutInListLocked(s, std::move(line));
    return s.list[static_cast<size_t>(s.index)];
}

std::function<void(const std::string&, const std::string&)>& Observer()
{
    static std::function<void(const std::string&, const std::string&)> observer;
    return observer;
}

void ClearListLocked(MsgState& s)
{
    for (std::string& entry : s.list)
        std::string().swap(entry);
    s.index = 0;
    s.count = 0;
}

// Reading the message log at start-up. The log may be large: its lines are counted
// with memchr over a fixed buffer, then only the last MsgListSize lines are read.
class LogReader {
public:
    static constexpr size_t BufferSize = 1 << 20;

    explicit LogReader(int fd) : fd_(fd), buf_(new char[BufferSize]) {}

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

void OpenDbgFile(const std::string& path)
{
    DbgState& d = Dbg();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.file.OpenAppend(path);
}

void CloseDbgFile()
{
    DbgState& d = Dbg();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.file.Close();
}

void OpenMsgFile(const std::string& path)
{
    MsgState& s = Msg();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.file.OpenAppend(path);
}

void CloseMsgFile()
{
    MsgState& s = Msg();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.file.Close();
}

void WriteMsg(const std::string& text, bool refresh)
{
    std::function<void(const std::string&, const std::string&)> observer;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        observer = Observer();
    }
    std::string line;
    {
        MsgState& s = Msg();
        std::lock_guard<std::mutex> lock(s.mutex);
        const std::string& written = WriteMsgLocked(s, text);
        if (observer)
            line = written;
    }
    if (observer)
        observer(EscapeControlChars(text), line);
    if (refresh)
        CallRefreshHook();
}

void WriteDbg(const std::string& text)
{
    {
        DbgState& d = Dbg();
        std::lock_guard<std::mutex> lock(d.mutex);
        std::string line = DateTimeText(Clock().Now()) + "  [" + UserName + "]  " + EscapeControlChars(text);
        d.file.WriteLine(line);
    }
    if (DebugDisplay)
        WriteMsg(text, true);
}

void LoadMsgs()
{
    MsgState& s = Msg();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ClearListLocked(s);
        s.changed = true;
    }
    const std::string path = MsgFileName;
    if (!FileExists(path))
        return;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;

    // Lines are gathered here first, so that a read error leaves the list empty.
    std::array<std::string, MsgListSize + 1> lines;
    long long total = 0;
    bool ok = false;
    {
        LogReader reader(fd);
        long long lineEnds = 0;
        off_t size = 0;
        char lastByte = '\n';
        if (reader.CountLineEnds(lineEnds, size, lastByte)) {
            const bool endsWithLineEnd = lastByte == '\n';
            total = lineEnds + (size > 0 && !endsWithLineEnd ? 1 : 0);
            const long long keep = total < MsgListSize ? total : MsgListSize;
            off_t start = 0;
            if (keep > 0 && reader.TailStart(size, keep, endsWithLineEnd, start)) {
                long long number = total - keep; // line number before the first kept
                ok = reader.ReadLines(start, size, [&](std::string line) {
                    ++number;
                    lines[static_cast<size_t>((number - 1) % MsgListSize + 1)] = std::move(line);
                });
                ok = ok && number == total;
            } else {
                ok = keep == 0;
            }
        }
    }
    ::close(fd);
    if (!ok || total == 0)
        return;

    std::lock_guard<std::mutex> lock(s.mutex);
    s.list = std::move(lines);
    s.count = total > 0x7fffffff ? 0x7fffffff : static_cast<int>(total);
    s.index = static_cast<int>((total - 1) % MsgListSize + 1);
    s.changed = true;
}

std::string ReadUserName()
{
    std::string name;
    if (!SystemUserName(name) || name.empty() || name.size() > 254)
        return "Unknown";
    return name;
}

void SetMsgRefreshHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    Hook() = std::move(hook);
}

void SetMsgWriteObserver(std::function<void(const std::string& text, const std::string& line)> observer)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    Observer() = std::move(observer);
}

MsgListState GetMsgListState()
{
    MsgState& s = Msg();
    std::lock_guard<std::mutex> lock(s.mutex);
    MsgListState state;
    state.index = s.index;
    state.count = s.count;
    state.changed = s.changed;
    state.list.assign(s.list.begin(), s.list.end());
    return state;
}

bool TakeMsgGridRows(std::vector<std::string>& rows)
{
    MsgState& s = Msg();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.changed)
        return false;
    if (rows.size() < static_cast<size_t>(MsgListSize))
        rows.resize(MsgListSize);
    if (s.count <= MsgListSize) {
        for (int r = 0; r < s.count; ++r)
            rows[static_cast<size_t>(r)] = s.list[static_cast<size_t>(s.count - r)];
    } else {
        size_t r = 0;
        for (int i = s.index; i >= 1; --i)
            rows[r++] = s.list[static_cast<size_t>(i)];
        for (int i = MsgListSize; i > s.index; --i)
            rows[r++] = s.list[static_cast<size_t>(i)];
    }
    s.changed = false;
    return true;
}

void SaveMsgs(const std::string& fileName)
{
    // Copy the lines complete at this moment: the size is taken while no line is being
    // written, so a line written meanwhile by the other thread is neither cut nor held
    // up by the copy.
    long long size = -1;
    const std::string source = MsgFileName;
    {
        MsgState& s = Msg();
        std::lock_guard<std::mutex> lock(s.mutex);
        struct stat st{};
        if (::stat(source.c_str(), &st) == 0)
            size = static_cast<long long>(st.st_size);
    }
    if (size >= 0)
        CopyFilePrefix(source, fileName, size);
    WriteMsg(LookupMsg("uMsgs", "SaveMsgs", "Messages saved to %s", fileName, "", "", ""), true);
}

void DeleteMsgs()
{
    {
        MsgState& s = Msg();
        std::lock_guard<std::mutex> lock(s.mutex);
        const std::string path = MsgFileName;
        if (FileExists(path)) {
            s.file.Close();
            DeleteFileAt(path);
            s.file.OpenAppend(path);
        }
        ClearListLocked(s);
        WriteMsgLocked(s, LookupText("uMsgs", "MsgsDeleted", "Messages deleted"));
        s.changed = true;
    }
    CallRefreshHook();
}

void ResetMsgs()
{
    {
        MsgState& s = Msg();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.file.Close();
        ClearListLocked(s);
        s.changed = false;
    }
    {
        DbgState& d = Dbg();
        std::lock_guard<std::mutex> lock(d.mutex);
        d.file.Close();
    }
    SetMsgRefreshHook(nullptr);
}

} // namespace tepora
