#pragma once
// The incubator configuration dialog: shows the record, checks the operator's entries
// and writes them to the device. What it decides lives in incubator/ConfigForm.h; the
// window copies its controls in and out of a TConfigFormValues.
#include <QDialog>
#include <QGroupBox>
#include <QStringList>
#include <vector>

#include "incubator/ConfigForm.h"
#include "platform/qt/RadioGroup.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QButtonGroup;

namespace tepora {

// The configuration dialog's radio groups: the kit's group with its items one below
// the other in a layout, each as wide as its text; an index outside the choices (a
// value the device should not hold) marks no item.
class TRadioGroup : public TRadioGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, int itemWidth, QWidget* parent);
};

class TfConfiguration_Inc : public QDialog {
    Q_OBJECT
public:
    TfConfiguration_Inc();

    // FormShow, then the modal run; every way of closing gives QDialog::Accepted.
    int ShowModal();

    // Event handlers.
    void FormShow();
    void btnGetConfigClick();
    void btnSetConfigClick();

    // The controls' contents as plain values, and back (txtDevice included).
    TConfigFormValues FormValues() const;
    void ShowFormValues(const TConfigFormValues& values);

    // "Close", Enter, Escape and the window's close button close with result OK; with
    // values typed but not sent, after the question "Discard the changed values?"
    // (No keeps the dialog open). While the program is ending nothing is asked.
    void accept() override;
    void reject() override;

    QLabel* Label1;
    QLineEdit* txtDevice;
    QGroupBox* gbTemp;
    QLineEdit* txtTempSetpoint;
    TRadioGroup* rgTempAlarm;
    QLineEdit* txtTempAlarm;
    QLineEdit* txtTempOffset;
    TRadioGroup* rgDoorAlarm;
    TRadioGroup* rgAgitAlarm;
    QGroupBox* gbDelays;
    QLineEdit* txtSuppressAlarms;
    QLineEdit* txtDelayDoorAlarm;
    QLineEdit* txtCoolerOnAfterOff;
    QLineEdit* txtDelayExternalAlarm;
    QLineEdit* txtIntervalExternalAlarm;
    QGroupBox* gbAgitator;
    QLineEdit* txtUMin;
    QLineEdit* txtUMinDelta;
    QGroupBox* gbTimerControl;
    QLineEdit* txtTimerConstant;
    QGroupBox* gbPWMA;
    QLineEdit* txtPWMA_low;
    QLineEdit* txtPWMA_medium;
    QLineEdit* txtPWMA_high;
    QGroupBox* gbPWMB;
    QLineEdit* txtPWMB_low;
    QLineEdit* txtPWMB_medium;
    QLineEdit* txtPWMB_high;
    QFrame* fConfiguration_CO2;
    QCheckBox* cbSave2EEPROM;
    QPushButton* btnGetConfig;
    QPushButton* btnSetConfig;
    QPushButton* btnClose;

private:
    void FocusControl(const std::string& name);
    // Read the configuration on the exchange worker (after a one-second pause when
    // the dialog is being shown), then show it.
    void GetConfig(bool pauseFirst);
    bool MayClose();
    // What the boxes showed after the last get, or held at the last set.
    TConfigFormValues shown_ = InitialConfigForm();
};

} // namespace tepora
