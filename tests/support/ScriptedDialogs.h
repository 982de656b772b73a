#pragma once
// Dialogs for tests: records every box with its kind and text, and answers from a
// script (Yes/No answers, input texts, file names), defaulting to No / Cancel.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace tepora::testing {

struct DialogCall {
    std::string kind; // "message", "warning", "yesno", "input", "save", "cursor"
    std::string text; // the box's text, the input prompt, the save title, "busy"/"normal"
    SaveDialogOptions save; // for "save"
    bool defaultNo = false; // for "yesno": No was the default button
};

class ScriptedDialogs final : public IDialogs {
public:
    void ShowMessage(const std::string& text) override { Record({"message", text, {}}); }
    void WarningOk(const std::string& text) override { Record({"warning", text, {}}); }
    bool WarningYesNo(const std::string& text) override;
    bool WarningYesNoDefaultNo(const std::string& text) override;
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& defaultText) override;
    bool SaveFile(const SaveDialogOptions& options, std::string& fileName) override;
    void SetBusyCursor(bool busy) override { Record({"cursor", busy ? "busy" : "normal", {}}); }

    // Script
    void AnswerYesNo(bool yes);
    void AnswerInput(const std::string& text, bool ok = true);
    void AnswerSave(const std::string& fileName); // empty: cancel

    std::vector<DialogCall> Calls();
    // Texts of the calls of one kind, in order.
    std::vector<std::string> Texts(const std::string& kind);
    void Clear();

private:
    void Record(DialogCall call);
    bool NextYesNo();
    std::mutex mutex_;
    std::vector<DialogCall> calls_;
    std::deque<bool> yesNo_;
    std::deque<std::pair<std::string, bool>> inputs_;
    std::deque<std::string> saves_;
};

// Installs a ScriptedDialogs for the lifetime of the object.
class ScopedDialogs {
public:
    ScopedDialogs() { SetDialogs(&dialogs); }
    ~ScopedDialogs() { SetDialogs(nullptr); }
    ScriptedDialogs dialogs;
};

} // namespace tepora::testing
