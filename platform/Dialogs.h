#pragma once
// Message boxes, the input box, file dialogs and the mouse cursor, behind one small
// interface. The program installs the Qt implementation (platform/qt); tests install a
// scripted one that records each text and answers as told.
#include <string>

namespace tepora {

struct SaveDialogOptions {
    std::string title;
    std::string defaultExtension; // without the dot, e.g. "Csv"
    std::string filter;           // "description|pattern|description|pattern"
    std::string initialFileName;
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // Plain message box captioned with the application title, one OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // Warning box ("Warnung") with an OK button.
    virtual void WarningOk(const std::string& text) = 0;
    // Warning box with "&Ja" and "&Nein"; true for Yes.
    virtual bool WarningYesNo(const std::string& text) = 0;
    // The same box with No as its default button, so that Enter answers No: for a
    // question whose Yes cannot be taken back lightly. Dialogs that have no default
    // button answer it as WarningYesNo.
    virtual bool WarningYesNoDefaultNo(const std::string& text) { return WarningYesNo(text); }
    // One-line input box with "OK" and "Abbrechen"; returns the text, or
    // defaultText on cancel.
    virtual std::string InputBox(const std::string& caption, const std::string& prompt,
                                 const std::string& defaultText) = 0;
    // Save dialog that asks before overwriting and wants an existing folder; true and
    // the chosen name in fileName when the operator confirms.
    virtual bool SaveFile(const SaveDialogOptions& options, std::string& fileName) = 0;
    // Hourglass cursor on (true) or back to the default (false).
    virtual void SetBusyCursor(bool busy) = 0;
};

// The dialogs in force. Until the program installs its own, a quiet implementation
// answers every box with OK / No / Cancel and writes the texts to standard error.
IDialogs& Dialogs();
// Install the dialogs (nullptr restores the quiet implementation). Call it on the window
// thread while no box is open: the program installs its own first thing at start-up and
// removes it last; the object must outlive every box.
void SetDialogs(IDialogs* dialogs);

// Dialogs() on the calling thread answers with the given dialogs for the lifetime of
// the object, whatever is installed (the exchange worker hands its boxes over to the
// window thread this way).
class TThreadDialogsScope {
public:
    explicit TThreadDialogsScope(IDialogs& dialogs);
    ~TThreadDialogsScope();
    TThreadDialogsScope(const TThreadDialogsScope&) = delete;
    TThreadDialogsScope& operator=(const TThreadDialogsScope&) = delete;

private:
    IDialogs* previous_;
};

} // namespace tepora
