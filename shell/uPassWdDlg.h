#pragma once
// The password dialog: one password box with OK and Cancel. Its captions come from the
// text table when it is created; the box gets the focus when it is shown.
#include <QDialog>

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

} // namespace tepora
