#pragma once
// The password dialog: one password box with OK and Cancel. Its captions come from the
// text table when it is created; the box gets the focus when it is shown.
#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tepora {

class TIniFile;

// The box's initial text: [General] Password of the settings file, empty when the key
// is absent or there is no settings file (ini nullptr).
std::string InitialPassword(const TIniFile* ini);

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
