#include "platform/Dialogs.h"

#include <atomic>
#include <cstdio>

namespace tepora {

namespace {

// Until the program installs its windows' dialogs: every box is answered with OK, No
// or Cancel, and its text goes to standard error so that nothing is lost silently.
class QuietDialogs final : public IDialogs {
public:
    void ShowMessage(const std::string& text) override { Note("message", text); }
    void WarningOk(const std::string& text) override { Note("warning", text); }
    bool WarningYesNo(const std::string& text) override
    {
        Note("question (answered No)", text);
        return false;
    }
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& defaultText) override
    {
        Note("input (cancelled)", caption + ": " + prompt);
        return defaultText;
    }
    bool SaveFile(const SaveDialogOptions& options, std::string&) override
    {
        Note("save dialog (cancelled)", options.title);
        return false;
    }
    void SetBusyCursor(bool) override {}

private:
    static void Note(const char* kind, const std::string& text)
    {
        std::string line = std::string("Tepora/Win ") + kind + ": " + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
};

QuietDialogs& Quiet()
{
    static QuietDialogs dialogs;
    return dialogs;
}

std::atomic<IDialogs*> installedDialogs{nullptr};
thread_local IDialogs* threadDialogs = nullptr;

} // namespace

IDialogs& Dialogs()
{
    if (threadDialogs)
        return *threadDialogs;
    IDialogs* d = installedDialogs.load(std::memory_order_acquire);
    return d ? *d : Quiet();
}

void SetDialogs(IDialogs* dialogs)
{
    installedDialogs.store(dialogs, std::memory_order_release);
}

TThreadDialogsScope::TThreadDialogsScope(IDialogs& dialogs) : previous_(threadDialogs)
{
    threadDialogs = &dialogs;
}

TThreadDialogsScope::~TThreadDialogsScope() { threadDialogs = previous_; }

} // namespace tepora
