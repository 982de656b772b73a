#pragma once
// Boxes that nobody waits for. Work the operator did not start (a reconnect and the
// configuration read after it, a temperature profile's step, a run without windows)
// never stops for a click: what such work would show in a box becomes a line of the
// message log (and of the debug log) instead, with the box's text.
#include <string>

#include "platform/Dialogs.h"

namespace tepora {

// Each text becomes a message-log line and a debug line ("{App} " + text): a warning
// with "{Warning} " before it, a question with " (answered No)" after it and its
// default answer No; an input box takes its default text and a file dialog is
// cancelled, each with a debug line. The busy cursor goes to cursor (none: ignored).
// One text in both logs: the message log as it is, the debug log after "{App} ".
void NoteInBothLogs(const std::string& text);

class TMessageLogDialogs final : public IDialogs {
public:
    explicit TMessageLogDialogs(IDialogs* cursor = nullptr) : cursor_(cursor) {}
    void ShowMessage(const std::string& text) override;
    void WarningOk(const std::string& text) override;
    bool WarningYesNo(const std::string& text) override;
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& defaultText) override;
    bool SaveFile(const SaveDialogOptions& options, std::string& fileName) override;
    void SetBusyCursor(bool busy) override;

private:
    IDialogs* cursor_;
};

// For its lifetime, the boxes of the calling thread go to the message log (as
// TMessageLogDialogs); the busy cursor still goes where it went before. Made by the
// background work itself, on its own thread, around the steps that may report.
class TBackgroundBoxes {
public:
    TBackgroundBoxes() : log_(&Dialogs()), scope_(log_) {}
    TBackgroundBoxes(const TBackgroundBoxes&) = delete;
    TBackgroundBoxes& operator=(const TBackgroundBoxes&) = delete;

private:
    TMessageLogDialogs log_;
    TThreadDialogsScope scope_;
};

} // namespace tepora
