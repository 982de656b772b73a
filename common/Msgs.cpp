#include "common/Msgs.h"

#include <array>
#include <mutex>
#include <system_error>

#include "common/NumTools.h"
#include "common/RecordingHealth.h"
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

// Writes the line and returns it as the list now holds it. note gets the debug note
// about lost lines of the message log that this line calls for, which the caller
// writes once the list's lock is released.
const std::string& WriteMsgLocked(MsgState& s, const std::string& text, std::string& note)
{
    std::string line = MsgTimeStamp(Clock().Now()) + "  [" + UserName + "]  " + EscapeControlChars(text);
    LineWriteReport report;
    s.file.WriteLine(line, &report);
    NoteRecordWrite(TRecord::MessageLog, s.file.Path(), report);
    note = LostLinesNote(report, s.file.Path());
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
    ForgetRecord(TRecord::MessageLog);
}

std::string LostLinesNote(const LineWriteReport& report, const std::string& path)
{
    if (report.lossBegins)
        return "{App} Cannot write " + path + " (" + std::generic_category().message(report.error) +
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
    std::string line, note;
    {
        MsgState& s = Msg();
        std::lock_guard<std::mutex> lock(s.mutex);
        const std::string& written = WriteMsgLocked(s, text, note);
        if (observer)
            line = written;
    }
    if (observer)
        observer(EscapeControlChars(text), line);
    if (!note.empty())
        WriteDbg(note);
    if (refresh)
        CallRefreshHook();
}

void WriteDbg(const std::string& text)
{
    {
        DbgState& d = Dbg();
        std::lock_guard<std::mutex> lock(d.mutex);
        const std::string stamp = DateTimeText(Clock().Now()) + "  [" + UserName + "]  ";
        LineWriteReport report;
        d.file.WriteLine(stamp + EscapeControlChars(text), &report);
        // The debug log's own loss can only be noted once it is written again.
        if (report.lostBefore > 0)
            d.file.WriteLine(stamp + LostLinesNote(report, d.file.Path()));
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

void DeleteMsgs()
{
    std::string note;
    {
        MsgState& s = Msg();
        std::lock_guard<std::mutex> lock(s.mutex);
        const std::string path = MsgFileName;
        if (FileExists(path)) {
            s.file.Close();
            // A log that cannot be deleted (a folder without write permission) is
            // emptied instead, so that its old lines do not come back at the next start.
            if (!DeleteFileAt(path))
                TruncateFileAt(path);
            s.file.OpenAppend(path);
        }
        ClearListLocked(s);
        WriteMsgLocked(s, LookupText("uMsgs", "MsgsDeleted", "Messages deleted"), note);
        s.changed = true;
    }
    if (!note.empty())
        WriteDbg(note);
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
