#include "common/Msgs.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "common/MsgChain.h"
#include "common/OutputCounters.h"
#include "common/NumTools.h"
#include "common/StringTools.h"
#include "common/StringList.h"
#include "platform/Clock.h"
#include "platform/Folder.h"
#include "platform/LocalTime.h"
#include "platform/LineFile.h"
#include "platform/Regional.h"
#include "platform/SystemInfo.h"
#include "values/ProgramValues.h"

namespace tepora {

std::string UserName = ReadUserName();

namespace {

std::atomic<long long> archiveBytes{DefaultLogArchiveMiB * 1024 * 1024};

// When a log is moved to the archive: its size, and the month of its last line
// (year * 12 + month - 1; 0 for an empty file), as kept by its writer.
struct ArchiveWatch {
    long long size = 0;
    int month = 0;
    // An archive that failed is not tried again for this file until it is reopened, so
    // that a folder that refuses it does not cost a try per line.
    bool failed = false;
};

// Message log and list: one lock covers the time stamp, the file write, its link in
// the chain and the list update, so the file, the chain and the list hold the lines in
// the same order.
struct MsgState {
    std::mutex mutex;
    LineFile file;
    LineFile chain;
    std::string link = ZeroLink; // the last link written (or due)
    long long unlinked = 0; // lines of a log kept before links: the next line starts the chain
    ArchiveWatch watch;
    std::array<std::string, MsgListSize + 1> list; // positions 1..500
    int index = 0;
    int count = 0;
    bool changed = false;
};

struct DbgState {
    std::mutex mutex;
    LineFile file;
    ArchiveWatch watch;
};

int MonthKey(double dateTime)
{
    int year, month, day, hour, minute, second, ms;
    DecodeDateTime(dateTime, year, month, day, hour, minute, second, ms);
    return year * 12 + month - 1;
}

// Size and month of a log being opened: the month is that of its last change.
ArchiveWatch WatchFile(const std::string& path)
{
    ArchiveWatch w;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        w.size = static_cast<long long>(st.st_size);
        w.month = MonthKey(UtcSecondsToLocal(static_cast<double>(st.st_mtim.tv_sec)));
    }
    return w;
}

// A line written at now is the first of a new month (a file last changed in an earlier
// month, or whose last line was), or the file has reached the archive size.
bool ArchiveDue(const ArchiveWatch& w, double now)
{
    if (w.failed || w.size <= 0)
        return false;
    return MonthKey(now) > w.month || w.size >= archiveBytes.load(std::memory_order_relaxed);
}

void NoteWritten(ArchiveWatch& w, size_t lineBytes, double now)
{
    w.size += static_cast<long long>(lineBytes) + 2;
    w.month = MonthKey(now);
}

// Renames without replacing a file; where the file system has no hard links, a plain
// rename to a name that is free.
bool MoveKeepingOthers(const std::string& from, const std::string& to)
{
    if (RenameFileKeepingOthers(from, to))
        return true;
    if (errno == EEXIST || FileExists(to))
        return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Moves the log at path (and its chain, when it has one) into the folder Archive beside
// it as <name>-<yyyy-mm-ddThh-mm-ss>.<ext>; a name in use gets -2, -3, ... added.
// False with the reason in error when it cannot; nothing is moved then.
bool MoveToArchive(const std::string& path, double now, std::string& archived, std::string& error)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string::size_type dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    const std::string archive = folder + "/Archive";
    if (!MakeFolder(archive)) {
        error = "cannot create " + archive + ": " + LastSystemError();
        return false;
    }
    int year, month, day, hour, minute, second, ms;
    DecodeDateTime(now, year, month, day, hour, minute, second, ms);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d-%02d-%02d", year, month, day, hour, minute, second);
    const std::string chain = ChainFileName(path);
    const bool hasChain = FileExists(chain);
    for (int n = 1; n < 1000; ++n) {
        const std::string target =
            archive + "/" + stem + "-" + stamp + (n == 1 ? std::string() : "-" + std::to_string(n)) + ext;
        if (FileExists(target) || FileExists(ChainFileName(target)))
            continue;
        // The chain goes first, so that a log never lands in the archive without it.
        if (hasChain && !MoveKeepingOthers(chain, ChainFileName(target))) {
            error = "cannot move " + chain + ": " + LastSystemError();
            return false;
        }
        if (!MoveKeepingOthers(path, target)) {
            error = "cannot move " + path + " to " + target + ": " + LastSystemError();
            if (hasChain)
                MoveKeepingOthers(ChainFileName(target), chain);
            return false;
        }
        archived = target;
        return true;
    }
    error = "no free name in " + archive;
    return false;
}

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

// Writes one line and its link, and puts the line in the list. False when the disk
// refused the line (it then gets no link). Notes about lost lines go to notes.
// A log kept before links were gets the line that starts its chain first, written with
// the line in the same write, so that the two are kept or lost together.
bool PutLineLocked(MsgState& s, const std::string& text, double now, std::vector<std::string>& notes)
{
    const std::string prefix = MsgTimeStamp(now) + "  [" + UserName + "]  ";
    std::string line = prefix + EscapeControlChars(text);
    const std::string start = s.unlinked > 0 ? prefix + ChainStartText(s.unlinked) : std::string();
    LineWriteReport report;
    if (!s.file.WriteLine(start.empty() ? line : start + "\r\n" + line, &report) && !s.file.Path().empty())
        ++OutputCounters().messageLinesLost;
    if (std::string note = LostLinesNote(report, s.file.Path()); !note.empty())
        notes.push_back(std::move(note));
    if (report.written) {
        NoteWritten(s.watch, line.size() + (start.empty() ? 0 : start.size() + 2), now);
        std::string links;
        if (!start.empty()) {
            s.link = ChainLink(s.link, start);
            links = s.link + "\r\n";
        }
        s.link = ChainLink(s.link, line);
        links += s.link;
        LineWriteReport chainReport;
        s.chain.WriteLine(links, &chainReport);
        if (std::string note = LostLinesNote(chainReport, s.chain.Path()); !note.empty())
            notes.push_back(std::move(note));
        if (!start.empty()) {
            s.unlinked = 0;
            PutInListLocked(s, start);
        }
    }
    PutInListLocked(s, std::move(line));
    return report.written;
}

// Opens the log and its chain; the chain goes on from its last link. A log without a
// chain (kept before links were) gets one from its next line on.
void OpenMsgLocked(MsgState& s, const std::string& path)
{
    s.file.OpenAppend(path);
    s.watch = WatchFile(path);
    const std::string chainPath = ChainFileName(path);
    long long links = 0;
    std::string last;
    if (FileExists(chainPath))
        ReadLastLines(chainPath, 1, links, [&last](long long, std::string&& line) { last = std::move(line); });
    s.chain.OpenAppend(chainPath);
    s.link = links > 0 ? last : ZeroLink;
    s.unlinked = 0;
    if (links == 0 && s.watch.size > 0) {
        long long lines = 0;
        ReadLastLines(path, 1, lines, [](long long, std::string&&) {});
        s.unlinked = lines;
    }
}

// Moves the log with its chain to the archive and starts both anew. The old log stays
// where it is when it cannot be moved (a debug note says why).
bool ArchiveMsgLocked(MsgState& s, double now, std::string& archived, std::string& error)
{
    const std::string path = s.file.Path();
    if (path.empty()) {
        error = "the message log is not open";
        return false;
    }
    s.file.Close();
    s.chain.Close();
    const bool moved = MoveToArchive(path, now, archived, error);
    OpenMsgLocked(s, path);
    if (!moved)
        s.watch.failed = true;
    return moved;
}

// Writes a line (after the archive it calls for, and the chain's start where due) and
// returns it as the list now holds it.
const std::string& WriteMsgLocked(MsgState& s, const std::string& text, std::vector<std::string>& notes)
{
    const double now = Clock().Now();
    if (ArchiveDue(s.watch, now)) {
        std::string archived, error;
        if (ArchiveMsgLocked(s, now, archived, error))
            PutLineLocked(s, "{Information} Messages archived to " + archived, now, notes);
        else
            notes.push_back("{App} The message log is not archived: " + error);
    }
    PutLineLocked(s, text, now, notes);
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

} // namespace

void SetLogArchiveMiB(long long mib)
{
    archiveBytes = (mib >= 1 && mib <= MaxLogArchiveMiB ? mib : DefaultLogArchiveMiB) * 1024 * 1024;
}

void SetLogArchiveBytes(long long bytes)
{
    archiveBytes = bytes;
}

void OpenDbgFile(const std::string& path)
{
    DbgState& d = Dbg();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.file.OpenAppend(path);
    d.watch = WatchFile(path);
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
    OpenMsgLocked(s, path);
}

void CloseMsgFile()
{
    MsgState& s = Msg();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.file.Close();
    s.chain.Close();
}

std::string LostLinesNote(const LineWriteReport& report, const std::string& path)
{
    if (report.lossBegins)
        return "{App} Cannot write " + path + " (" +
               (report.reason.empty() ? std::generic_category().message(report.error) : report.reason) +
               "): its lines are lost until it can be written again";
    if (report.written && report.lostBefore > 0)
        return "{App} " + path + " is written again; " + std::to_string(report.lostBefore) + " lines were lost";
    return std::string();
}

void WriteMsg(const std::string& text, bool refresh)
{
    std::function<void(const std::string&, const std::string&)> observer;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        observer = Observer();
    }
    std::string line;
    std::vector<std::string> notes;
    {
        MsgState& s = Msg();
        std::lock_guard<std::mutex> lock(s.mutex);
        const std::string& written = WriteMsgLocked(s, text, notes);
        if (observer)
            line = written;
    }
    if (observer)
        observer(EscapeControlChars(text), line);
    for (const std::string& note : notes)
        WriteDbg(note);
    if (refresh)
        CallRefreshHook();
}

void WriteDbg(const std::string& text)
{
    {
        DbgState& d = Dbg();
        std::lock_guard<std::mutex> lock(d.mutex);
        const double now = Clock().Now();
        const std::string stamp = DateTimeText(now) + "  [" + UserName + "]  ";
        auto put = [&](const std::string& line) {
            LineWriteReport report;
            if (!d.file.WriteLine(line, &report) && !d.file.Path().empty())
                ++OutputCounters().debugLinesLost;
            if (report.written)
                NoteWritten(d.watch, line.size(), now);
            // The debug log's own loss can only be noted once it is written again.
            if (report.lostBefore > 0) {
                const std::string note = stamp + LostLinesNote(report, d.file.Path());
                if (d.file.WriteLine(note))
                    NoteWritten(d.watch, note.size(), now);
            }
        };
        if (ArchiveDue(d.watch, now)) {
            const std::string path = d.file.Path();
            std::string archived, error;
            d.file.Close();
            const bool moved = MoveToArchive(path, now, archived, error);
            d.file.OpenAppend(path);
            d.watch = WatchFile(path);
            if (moved) {
                put(stamp + "{App} Debug log archived to " + archived);
            } else {
                d.watch.failed = true;
                put(stamp + "{App} The debug log is not archived: " + error);
            }
        }
        put(stamp + EscapeControlChars(text));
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
    // Lines are gathered here first, so that a read error leaves the list empty.
    std::array<std::string, MsgListSize + 1> lines;
    long long total = 0;
    const bool ok = ReadLastLines(path, MsgListSize, total, [&lines](long long number, std::string&& line) {
        lines[static_cast<size_t>((number - 1) % MsgListSize + 1)] = std::move(line);
    });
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
        size = RegularFileSize(source);
    }
    if (size >= 0)
        CopyFilePrefix(source, fileName, size);
    WriteMsg(LookupMsg("uMsgs", "SaveMsgs", "Messages saved to %s", fileName, "", "", ""), true);
}

bool DeleteMsgs()
{
    std::vector<std::string> notes;
    bool deleted = true;
    {
        MsgState& s = Msg();
        std::lock_guard<std::mutex> lock(s.mutex);
        const double now = Clock().Now();
        std::string archived, error;
        const bool moved = RegularFileSize(s.file.Path()) > 0 && ArchiveMsgLocked(s, now, archived, error);
        if (moved || error.empty()) {
            ClearListLocked(s);
            PutLineLocked(s, LookupText("uMsgs", "MsgsDeleted", "Messages deleted"), now, notes);
            if (moved)
                PutLineLocked(s, "{Information} Messages archived to " + archived, now, notes);
        } else {
            // Nothing is destroyed: the lines stay in the log and in the list.
            deleted = false;
            s.watch.failed = false;
            PutLineLocked(s, "{Warning} Messages not deleted: " + error, now, notes);
        }
        s.changed = true;
    }
    for (const std::string& note : notes)
        WriteDbg(note);
    CallRefreshHook();
    return deleted;
}

void ResetMsgs()
{
    {
        MsgState& s = Msg();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.file.Close();
        s.chain.Close();
        s.link = ZeroLink;
        s.unlinked = 0;
        s.watch = ArchiveWatch();
        ClearListLocked(s);
        s.changed = false;
    }
    {
        DbgState& d = Dbg();
        std::lock_guard<std::mutex> lock(d.mutex);
        d.file.Close();
        d.watch = ArchiveWatch();
    }
    SetLogArchiveMiB(DefaultLogArchiveMiB);
    SetMsgRefreshHook(nullptr);
}

} // namespace tepora
