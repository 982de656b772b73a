#pragma once
// The settings dialog: the three debug flags, the serial port settings and the period
// of the polling timer. OK takes the controls' values into the program; the settings
// command then asks whether to write them to the settings file.
#include <QDialog>
#include <QGroupBox>
#include <QStringList>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/RadioGroup.h"
#include "shell/ConfigurationForm.h"
#include "shell/SettingsPagesForm.h"

#include "platform/SerialDevices.h"
#include "shell/PortDeviceForm.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;

namespace tepora {

// ---- Widgets ----------------------------------------------------------------------------

// The settings dialog's radio groups: the kit's group whose items share its height,
// marking for an index outside the choices what RadioGroupIndex gives.
class TSettingsRadioGroup : public TRadioGroupBox {
    Q_OBJECT
public:
    TSettingsRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
        : TRadioGroupBox(caption, items, OutOfRange::NearestChoice, {}, parent)
    {
    }
};

class TfConfiguration : public QDialog {
    Q_OBJECT
public:
    TfConfiguration();
    ~TfConfiguration() override;

    // Fills the controls from the program's values; runs at every showing.
    void FormShow();
    // Takes the controls' values into the program and ends the dialog with OK.
    void btnOKClick();
    // Ends the dialog with Cancel; nothing changes.
    void btnCancelClick();

    // The controls' contents, and setting them (the radio-group rule applies).
    TConfigurationChoices Choices() const;
    void SetChoices(const TConfigurationChoices& choices);

    QTabWidget* PageControl1;
    QWidget* tsCommon;
    QWidget* tsRS232;
    QGroupBox* GroupBox1;
    QCheckBox* bDebug;
    QCheckBox* bDebug_Rs232;
    QCheckBox* bDebug_Display;
    TSettingsRadioGroup* rs232_COMx;
    TSettingsRadioGroup* rs232_Baudrate;
    TSettingsRadioGroup* rs232_Databits;
    TSettingsRadioGroup* rs232_Stopbits;
    TSettingsRadioGroup* rs232_Parity;
    QLabel* lblmmTimerInt_RS232;
    QLineEdit* mmTimerInt_RS232;
    // The device chooser: the device the marked COM port maps to, and the serial
    // devices present; choosing one maps the port to it when the settings are saved.
    QGroupBox* grpDevice;
    QLabel* lblPortDevice;
    QListWidget* lstDevices;
    // A device path typed in instead (one that is not listed, or not present yet).
    QLineEdit* edtDevicePath;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // The pages of settings-file keys (SettingsPages()), a field per key named
    // "<Section>_<Key>"; on the alarm page the command's test and its result.
    std::vector<QWidget*> settingsPages;
    std::vector<std::vector<QLineEdit*>> settingsFields; // by page, in the page's order
    QPushButton* btnTestCommand = nullptr;
    QLabel* lblTestResult = nullptr;
    // The fields' texts, page by page.
    std::vector<TFieldTexts> FieldTexts() const;
    // Runs the alarm command as typed (a thread of its own; the result comes back to the
    // window thread). testDevice names the device in its arguments.
    void btnTestCommandClick();
    bool TestRunning() const { return testRunning_; }

    // Lists the serial devices present at each showing (tests give their own).
    std::function<std::vector<TSerialDevice>()> listDevices = [] { return PresentSerialDevices(); };
    // Whether a device path exists, for "(not present)" (tests give their own).
    std::function<bool(const std::string&)> devicePresent = DevicePathExists;
    // The device chosen for the marked port; empty while none is.
    const std::string& ChosenDevice() const { return chosenDevice_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowPortDevice(); // the marked port's device in the label and the list
    void BuildSettingsPages();
    bool testRunning_ = false;
    std::thread testThread_; // the alarm command's test (docs/threads.md)
    std::vector<TSerialDevice> devices_;
    std::string chosenDevice_;
    bool settingList_ = false;
};

} // namespace tepora
