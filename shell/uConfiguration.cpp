#include "shell/uConfiguration.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTabWidget>

#include <exception>

#include "common/NumTools.h"
#include "monitoring/PollingCycle.h"
#include "platform/CommandGuard.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Widgets.h"
#include "serial/ComPort.h"
#include "serial/Parity.h"
#include "shell/PortDeviceForm.h"
#include "shell/Settings.h"
#include "shell/Windows.h"
#include "values/ProgramValues.h"

namespace tepora {

// ---- Radio group ------------------------------------------------------------------------

// ---- The dialog ---------------------------------------------------------------------------

TfConfiguration::TfConfiguration()
{
    setWindowTitle("Configuration");
    setFont(DialogFont());
    setModal(true);
    // 696 x 443 with the window frame (4-pixel borders, 19-pixel title bar).
    setFixedSize(688, 416);

    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(0, 0, 665, 353);

    tsCommon = new QWidget();
    PageControl1->addTab(tsCommon, "Common");
    GroupBox1 = new QGroupBox("Debugging options", tsCommon);
    GroupBox1->setGeometry(8, 40, 185, 73);
    bDebug = MakeCheckBox(GroupBox1, "bDebug", "General Debugging", 8, 16, 169, 17);
    bDebug_Rs232 = MakeCheckBox(GroupBox1, "bDebug_Rs232", "RS232 Debugging", 8, 34, 169, 17);
    bDebug_Display = MakeCheckBox(GroupBox1, "bDebug_Display", "Debugging output to msg", 8, 52, 169, 17);

    tsRS232 = new QWidget();
    PageControl1->addTab(tsRS232, "RS232");
    QStringList ports;
    for (int i = 1; i <= ComChoices; ++i)
        ports << QString("COM%1").arg(i);
    QStringList rates;
    for (int rate : BaudRateChoices())
        rates << QString::number(rate);
    rs232_COMx = new TSettingsRadioGroup("COM#", ports, tsRS232);
    rs232_COMx->setGeometry(8, 8, 73, 145);
    rs232_Baudrate = new TSettingsRadioGroup("Baudrate", rates, tsRS232);
    rs232_Baudrate->setGeometry(88, 8, 73, 113);
    rs232_Databits = new TSettingsRadioGroup("Databits", {"5", "6", "7", "8"}, tsRS232);
    rs232_Databits->setGeometry(168, 8, 73, 81);
    rs232_Stopbits = new TSettingsRadioGroup("Stopbits", {"1", "2"}, tsRS232);
    rs232_Stopbits->setGeometry(248, 8, 73, 49);
    QStringList parityNames;
    for (int code = 0; code < ParityCodes; ++code)
        parityNames << QString::fromLatin1(ParityName(code));
    rs232_Parity = new TSettingsRadioGroup("Parity", parityNames, tsRS232);
    rs232_Parity->setGeometry(328, 8, 73, 65);
    // Design-time choice of the baud-rate group; kept while BaudRate is none of the six.
    rs232_Baudrate->SetItemIndex(4);

    lblmmTimerInt_RS232 = new QLabel("RS232 callback (ms)", tsRS232);
    lblmmTimerInt_RS232->move(8, 160);
    mmTimerInt_RS232 = new QLineEdit(tsRS232);
    mmTimerInt_RS232->setGeometry(128, 156, 65, 21);

    grpDevice = new QGroupBox("Device", tsRS232);
    grpDevice->setGeometry(408, 8, 249, 200);
    lblPortDevice = new QLabel(grpDevice);
    lblPortDevice->setGeometry(8, 16, 233, 30);
    lblPortDevice->setWordWrap(true);
    lblPortDevice->setTextFormat(Qt::PlainText); // a path from the settings file
    lstDevices = new QListWidget(grpDevice);
    lstDevices->setGeometry(8, 50, 233, 114);
    edtDevicePath = new QLineEdit(grpDevice);
    edtDevicePath->setGeometry(8, 170, 233, 22);
    edtDevicePath->setPlaceholderText("or type a device path");
    // Typing only (not the text set below for a listed choice): the typed path is the
    // choice; an empty field chooses nothing.
    connect(edtDevicePath, &QLineEdit::textEdited, this, [this](const QString& text) {
        chosenDevice_ = TypedDevicePath(FromQString(text));
        ShowPortDevice();
    });
    for (QRadioButton* port : rs232_COMx->findChildren<QRadioButton*>())
        connect(port, &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                chosenDevice_.clear(); // a choice belongs to the port it was made for
                edtDevicePath->clear();
                ShowPortDevice();
            }
        });
    connect(lstDevices, &QListWidget::currentRowChanged, this, [this](int row) {
        if (settingList_ || row < 0 || row >= static_cast<int>(devices_.size()))
            return;
        chosenDevice_ = devices_[static_cast<size_t>(row)].path;
        edtDevicePath->setText(ToQString(chosenDevice_));
        ShowPortDevice();
    });

    btnOK = MakeButton(this, "btnOK", "OK", 176, 368, 75, 25);
    btnOK->setAutoDefault(false);
    btnCancel = MakeButton(this, "btnCancel", "Cancel", 264, 368, 75, 25);
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    // Esc and the frame's close button end the dialog through reject(): Cancel.

    PageControl1->setCurrentWidget(tsCommon);
}

TConfigurationChoices TfConfiguration::Choices() const
{
    TConfigurationChoices c;
    c.debugCommon = bDebug->isChecked();
    c.debugRS232 = bDebug_Rs232->isChecked();
    c.debugDisplay = bDebug_Display->isChecked();
    c.comIndex = rs232_COMx->ItemIndex();
    c.baudIndex = rs232_Baudrate->ItemIndex();
    c.dataBitsIndex = rs232_Databits->ItemIndex();
    c.stopBitsIndex = rs232_Stopbits->ItemIndex();
    c.parityIndex = rs232_Parity->ItemIndex();
    c.timerText = FromQString(mmTimerInt_RS232->text());
    return c;
}

void TfConfiguration::SetChoices(const TConfigurationChoices& c)
{
    bDebug->setChecked(c.debugCommon);
    bDebug_Rs232->setChecked(c.debugRS232);
    bDebug_Display->setChecked(c.debugDisplay);
    rs232_COMx->SetItemIndex(c.comIndex);
    rs232_Baudrate->SetItemIndex(c.baudIndex);
    rs232_Databits->SetItemIndex(c.dataBitsIndex);
    rs232_Stopbits->SetItemIndex(c.stopBitsIndex);
    rs232_Parity->SetItemIndex(c.parityIndex);
    mmTimerInt_RS232->setText(ToQString(c.timerText));
}

void TfConfiguration::FormShow()
{
    SetChoices(ChoicesFromProgramValues(Choices()));
    devices_ = listDevices ? listDevices() : std::vector<TSerialDevice>{};
    settingList_ = true;
    lstDevices->clear();
    for (const std::string& entry : DeviceEntries(devices_)) {
        lstDevices->addItem(ToQString(entry));
        lstDevices->item(lstDevices->count() - 1)->setToolTip(ToQString(entry)); // long by-id names
    }
    settingList_ = false;
    chosenDevice_.clear();
    edtDevicePath->clear();
    ShowPortDevice();
}

void TfConfiguration::ShowPortDevice()
{
    const int index = rs232_COMx->ItemIndex();
    if (index < 0) {
        lblPortDevice->setText("No port is marked.");
        return;
    }
    const int comNo = index + 1;
    const std::string mapped = ComPortPath("COM" + IntToText(comNo, 0));
    lblPortDevice->setText(ToQString(MappingText(comNo, mapped, chosenDevice_, devicePresent)));
    settingList_ = true;
    lstDevices->setCurrentRow(EntryForPath(devices_, chosenDevice_.empty() ? mapped : chosenDevice_));
    settingList_ = false;
}

void TfConfiguration::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TfConfiguration::btnOKClick()
{
    // Refused or cancelled: the dialog stays open with the choices made.
    if (!CommandAllowed("Settings"))
        return;
    const int index = rs232_COMx->ItemIndex();
    SetPortDeviceChoice(index >= 0 && !chosenDevice_.empty() ? TPortDeviceChoice{index + 1, chosenDevice_}
                                                             : TPortDeviceChoice{});
    ApplyChoicesToProgramValues(Choices());
    // The debug line of the polling ticks takes effect at the next tick.
    WakePolling();
    accept();
}

void TfConfiguration::btnCancelClick()
{
    reject();
}

// ---- The settings command -----------------------------------------------------------------

void sbConfigClick()
{
    if (!fConfiguration)
        return;
    if (fConfiguration->exec() != QDialog::Accepted)
        return;
    if (!Dialogs().WarningYesNo("Save changes to configuration file ?\r\n"
                                "It is recommended to backup the original configuration file "
                                "prior to saving !"))
        return;
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        // The file could not be written: the values taken by OK stay in force.
        Dialogs().ShowMessage(e.what());
    }
}

} // namespace tepora
