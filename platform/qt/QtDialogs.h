#pragma once
// The dialogs interface with Qt: message boxes, the input box, the save dialog and the
// hourglass cursor, with the German texts of the window framework ("Warnung", "&Ja",
// "&Nein", "Abbrechen").
//
// Every box is modal and belongs to the window thread. A call from another thread never
// blocks: ShowMessage and WarningOk are handed over to the window thread and shown
// there; the questions answer No / Cancel at once and note the text on standard error.
#include <QFont>
#include <QString>

#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace tepora {

// The width a window needs to show caption whole in its title bar: the text in the
// title bar's font (taken as at least font's size, bold, as desktops draw it) and
// room for the window icon and three title-bar buttons.
int CaptionWidth(const QString& caption, const QFont& font);

class QtDialogs final : public IDialogs {
public:
    QtDialogs() = default;
    ~QtDialogs() override;
    QtDialogs(const QtDialogs&) = delete;
    QtDialogs& operator=(const QtDialogs&) = delete;

    void ShowMessage(const std::string& text) override;
    void WarningOk(const std::string& text) override;
    bool WarningYesNo(const std::string& text) override;
    bool WarningYesNoDefaultNo(const std::string& text) override;
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& defaultText) override;
    bool SaveFile(const SaveDialogOptions& options, std::string& fileName) override;
    void SetBusyCursor(bool busy) override;

private:
    bool AskYesNo(const std::string& text, bool yesIsDefault);
    bool busy_ = false;
};

// The folder the file dialogs start in: that of the program's files (the settings
// file's), or the working folder while none is known.
QString FileDialogFolder();

// The filter text "description|pattern|description|pattern" as a list of Qt name
// filters ("description (pattern)"). A description that already ends in its pattern in
// parentheses is kept as it is; ";" between patterns becomes a blank, as Qt wants it.
// A description without a pattern is dropped, an empty pattern means "*".
std::vector<std::string> QtNameFilters(const std::string& filter);

} // namespace tepora
