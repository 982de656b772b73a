#include "trends/TrendHistory.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <utility>

#include "platform/Folder.h"
#include "platform/OwnFile.h"
#include "trends/TrendFile.h"

namespace tepora {

namespace {

// A week of history is some ten megabytes; a file far larger is none of ours.
constexpr std::size_t MaxFileBytes = 512u * 1024u * 1024u;

} // namespace

TTrendHistory::TTrendHistory(TrendStore& store, std::string path, Note note)
    : store_(store), path_(std::move(path)), note_(std::move(note))
{
}

TTrendHistory::~TTrendHistory()
{
    Stop();
}

void TTrendHistory::Start(TrendTime now, int intervalMs)
{
    worker_.Start([this, now, intervalMs] {
        ReadBack(now);
        while (worker_.Pause(intervalMs))
            Write();
    });
}

void TTrendHistory::Stop()
{
    worker_.Stop();
    Write();
}

void TTrendHistory::SetAside(const std::string& why)
{
    const std::string aside = SetAsideName(path_);
    if (std::rename(path_.c_str(), aside.c_str()) == 0)
        note_("{Trend} The trend history " + path_ + " was set aside as " + aside + ": " + why);
    else
        note_("{Trend} The trend history " + path_ + " is not used (" + why + ") and cannot be set aside: " +
              LastSystemError());
}

bool TTrendHistory::ReadBack(TrendTime now)
{
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = true; }
    } done{readDone_};
    std::string refusal;
    if (RefusedLink(path_, refusal)) {
        SetAside(refusal);
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(path_, bytes, MaxFileBytes)) {
        if (errno != ENOENT)
            SetAside("it cannot be read: " + LastSystemError());
        return false;
    }
    try {
        TrendContents contents;
        std::string why;
        if (DecodeTrendFile(bytes, store_.Config(), contents, why) != TrendFileResult::Read) {
            SetAside(why);
            return false;
        }
        bytes = std::string();
        store_.AddOlder(TrendStore::Rebuilt(store_.Config(), contents, now));
    } catch (const std::bad_alloc&) {
        note_("{Trend} The trend history " + path_ + " is not read back: too little memory");
        return false;
    }
    return true;
}

bool TTrendHistory::Write()
{
    if (!readDone_)
        return false;
    const uint64_t version = store_.Version();
    if (written_ && version == writtenVersion_)
        return true;
    std::string why;
    bool ok = !RefusedLink(path_, why);
    if (ok) {
        const std::string bytes = EncodeTrendFile(store_.Contents(), store_.Config());
        ok = ReplaceFileContent(path_, bytes);
        if (!ok)
            why = LastSystemError();
    }
    if (!ok) {
        if (!failing_)
            note_("{Trend} The trend history cannot be written to " + path_ + ": " + why);
        failing_ = true;
        return false;
    }
    failing_ = false;
    written_ = true;
    writtenVersion_ = version;
    return true;
}

} // namespace tepora
