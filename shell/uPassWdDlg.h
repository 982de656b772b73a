#pragma once
// The password dialog: one password box with OK and Cancel. Its captions come from the
// text table when it is created; the box starts empty and gets the focus when it is
// shown. It is the prompt of the password guard below.
#include <QDialog>

#include <string>

#include "shell/PasswordForm.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tepora {

class TfrmPassWd : public QDialog {
    Q_OBJECT
public:
    TfrmPassWd();

    // Runs once, from the constructor: the three captions from the text table.
    void FormCreate();
    // Runs at every showing: the focus goes to the password box.
    void FormShow();

    QLabel* lblPassword;
    QLineEdit* Password;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;
};

// The command guard of the windows (platform/CommandGuard.h): with [Password] Hash set,
// the password dialog asks for the password, up to three times (shell/PasswordForm.h).
bool PasswordGuard(const std::string& command);
// Installs PasswordGuard as the command guard, and writes the line for a settings file
// that still holds [General] Password. Call it once the settings file is known.
void InstallPasswordGuard();

} // namespace tepora
