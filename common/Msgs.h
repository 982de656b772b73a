#pragma once
// The debug log, the message log and the in-memory message list (a ring of the last
// 500 message-log lines).
//
// Both threads write: each call is one whole line, written with one system write and
// never mixed with a line of the other thread; the list update is one step for the
// other thread. Control characters (codes 0..31 and 127) in a caller's text are
// written as \xHH, so one call is always one line.
#include <functional>
#include <string>
#include <vector>

#include "platform/LineFile.h"

namespace tepora {

inline constexpr int MsgListSize = 500;

extern std::string UserName; // taken once at program start

// The logs are moved to the folder Archive beside them (as <name>-<yyyy-mm-ddThh-mm-ss>
// with their extension, the message log with its chain) at the first line of a new
// month and once they have reached this size; the program never removes an archive.
// The new message log begins with "{Information} Messages archived to <path>".
inline constexpr long long DefaultLogArchiveMiB = 64;
inline constexpr long long MaxLogArchiveMiB = 1024 * 1024;
// [Logging] RotateMiB: 1 to MaxLogArchiveMiB; anything else gives the default.
void SetLogArchiveMiB(long long mib);
// The size in bytes (tests).
void SetLogArchiveBytes(long long bytes);

// Open (append, create when absent) and close the two logs. The message log is opened
// with its chain of links (common/MsgChain.h), which each line written extends under
// the log's lock.
void OpenDbgFile(const std::string& path);
void CloseDbgFile();
void OpenMsgFile(const std::string& path);
void CloseMsgFile();

// A line that cannot be written is lost whole; the first loss of a file and its
// recovery are noted once each in the debug log (LostLinesNote).
void WriteMsg(const std::string& text, bool refresh);
void WriteDbg(const std::string& text);
// The debug-log text about lost lines that one write of a file (path) calls for: when
// its first line is lost, and when it is written again; empty otherwise.
std::string LostLinesNote(const LineWriteReport& report, const std::string& path);
// Fill the list from the file MsgFileName: counts its lines, keeps the last 500.
void LoadMsgs();
std::string ReadUserName();

// Called by WriteMsg with refresh on (from either thread). The main window installs a
// hook that brings the grid up to date on the window thread; none until then. It may be
// installed or removed at any time from any thread; the hook runs outside every lock.
void SetMsgRefreshHook(std::function<void()> hook);

// Called by WriteMsg after each line, on the writing thread and outside the log's lock,
// with the text as the log holds it (control characters escaped) and the whole line
// (time stamp and user name included). None until one is installed.
void SetMsgWriteObserver(std::function<void(const std::string& text, const std::string& line)> observer);

// State of the list, for the grid and for tests (taken under the list's lock).
struct MsgListState {
    int index = 0; // position of the newest line, 0 when empty
    int count = 0; // lines put in since the last load or clear
    bool changed = false;
    std::vector<std::string> list; // positions 1..500 (element 0 unused)
};
MsgListState GetMsgListState();

// The grid rows, newest first, when the list has changed since the last call: fills
// rows (resized to 500 when smaller; rows beyond the list's lines are left as they
// are) and clears the changed flag. Returns false and leaves rows alone otherwise.
bool TakeMsgGridRows(std::vector<std::string>& rows);

// Copy the message log to fileName and note it in the log ("Messages saved to ...").
void SaveMsgs(const std::string& fileName);
// Move the message log with its chain to the archive, start it anew, empty the list and
// note both ("Messages deleted", then "{Information} Messages archived to <path>").
// The grid's rows are emptied by the caller (the messages page) before this call's
// notice arrives. A log that cannot be moved stays as it is, and so does the list
// (the grid is filled again): the log then says why, and the result is false.
bool DeleteMsgs();

// Forget everything (tests).
void ResetMsgs();

} // namespace tepora
