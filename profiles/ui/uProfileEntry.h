#pragma once
// The profile entry dialog: a name, whether the entry is active, a duration, a
// temperature and, for a device whose name holds "CO2", a CO2 level and a UV lamp time.
// Its logic, the check that runs when the operator confirms the entry, lives in
// profiles/ProfileEntryForm.h.
#include <QDialog>

#include "profiles/ProfileEntryForm.h"

class QCheckBox;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tepora {

// ---- The window ----------------------------------------------------------------------------

class TfProfileEntry : public QDialog {
    Q_OBJECT
public:
    TfProfileEntry();

    // "OK": marks OKClicked and asks the window to close with the result OK.
    void btnOKClick();
    // "Cancel": clears OKClicked and closes the window with the result Cancel.
    void btnCancelClick();
    // Whether the window may close: always after "Cancel" or before any "OK";
    // otherwise the check of the boxes' contents against DeviceName. A refusal shows
    // the message in lblErrorMsg and moves the focus.
    bool FormCloseQuery();

    TProfileEntryTexts Texts() const;
    QLineEdit* Box(TProfileEntryBox box) const;

    // Closing by OK goes through FormCloseQuery as well.
    void accept() override;

    bool OKClicked = false;

    QLabel* Label1;
    QLineEdit* peName;
    QCheckBox* peActive;
    QLabel* Label3;
    QLineEdit* peDur_d;
    QLabel* Label4;
    QLineEdit* peDur_hh;
    QLineEdit* peDur_mm;
    QLabel* Label6;
    QLineEdit* peDur_ss;
    QLabel* Label2;
    QLineEdit* peTemp;
    QLabel* lblpeCO2;
    QLineEdit* peCO2;
    QLabel* lblUVLamp;
    QCheckBox* cbUVLamp;
    QLineEdit* peUVLamp_hh;
    QLabel* Label7;
    QLineEdit* peUVLamp_mm;
    QLabel* lblErrorMsg;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace tepora
