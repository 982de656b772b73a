#include "shell/uPassWdDlg.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "common/SettingsTable.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Widgets.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

QFont DialogFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    return font;
}

} // namespace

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
    Password->setText(ToQString(InitialPassword(IniFile.get())));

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

} // namespace tepora
