#include "shell/uPassWdDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "common/Msgs.h"
#include "common/SettingsTable.h"
#include "platform/CommandGuard.h"
#include "platform/IniFile.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Widgets.h"
#include "values/ProgramValues.h"

namespace tepora {

TfrmPassWd::TfrmPassWd()
{
    setWindowTitle("frmPassWd");
    setFont(DialogFont());
    setModal(true);
    setFixedSize(351, 114); // client area; the frame cannot be resized
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    Password = MakeLabelledEdit(this, "lblPassword", "Password", 8, 16, "Password", 80, 13, 249, 21,
                                &lblPassword);
    Password->setEchoMode(QLineEdit::Password);
    Password->setStyleSheet("QLineEdit { color: black; lineedit-password-character: 42; }");

    btnOK = MakeButton(this, "btnOK", "OK", 80, 64, 75, 25);
    btnOK->setDefault(true);
    btnCancel = MakeButton(this, "btnCancel", "Cancel", 192, 64, 75, 25);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Esc ends the dialog through reject(): Cancel.

    FormCreate();
}

void TfrmPassWd::FormCreate()
{
    const TPasswordCaptions captions = PasswordCaptions();
    lblPassword->setText(ToQString(captions.lblPassword));
    lblPassword->adjustSize();
    btnOK->setText(ToQString(captions.btnOK));
    btnCancel->setText(ToQString(captions.btnCancel));
}

void TfrmPassWd::FormShow()
{
    Password->setFocus();
}

void TfrmPassWd::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

namespace {

// Each try shows a fresh dialog, captioned with the command (and the try after a wrong
// password).
class DialogPrompt final : public IPasswordPrompt {
public:
    explicit DialogPrompt(const std::string& command) : command_(command) {}
    bool Ask(int try_, std::string& password) override
    {
        TfrmPassWd dlg;
        std::string title = command_;
        if (try_ > 1)
            title += " - wrong password, try " + std::to_string(try_) + " of " + std::to_string(PasswordTries);
        dlg.setWindowTitle(ToQString(title));
        if (dlg.exec() != QDialog::Accepted)
            return false;
        password = FromQString(dlg.Password->text());
        return true;
    }

private:
    std::string command_;
};

} // namespace

bool PasswordGuard(const std::string& command)
{
    const std::string hash = PasswordHashSetting(IniFile.get());
    if (hash.empty())
        return true;
    DialogPrompt prompt(command);
    return GuardWithPassword(hash, command, prompt) == TGuardOutcome::Allowed;
}

void InstallPasswordGuard()
{
    const std::string note = OldPasswordKeyNote(IniFile.get());
    if (!note.empty())
        WriteMsg(note, true);
    SetCommandGuard(PasswordGuard);
}

} // namespace tepora
