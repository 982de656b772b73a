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
#include <QCoreApplication>
#include <QFormLayout>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>
#include <string>
#include <thread>

#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "platform/Clock.h"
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

    BuildSettingsPages();

    btnOK = MakeButton(this, "btnOK", "OK", 176, 368, 75, 25);
    btnOK->setAutoDefault(false);
    btnCancel = MakeButton(this, "btnCancel", "Cancel", 264, 368, 75, 25);
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    // Esc and the frame's close button end the dialog through reject(): Cancel.

    PageControl1->setCurrentWidget(tsCommon);
}

void TfConfiguration::BuildSettingsPages()
{
    for (const TSettingsPage& page : SettingsPages()) {
        auto* widget = new QWidget();
        widget->setObjectName(ToQString("ts" + page.title));
        PageControl1->addTab(widget, ToQString(page.title));
        auto* column = new QVBoxLayout(widget);
        auto* form = new QFormLayout();
        column->addLayout(form);
        std::vector<QLineEdit*> fields;
        for (const TSettingsField& f : page.fields) {
            auto* edit = new QLineEdit(widget);
            edit->setObjectName(ToQString(f.section + "_" + f.key));
            edit->setPlaceholderText(ToQString(*f.row->defaultText ? f.row->defaultText : ""));
            const QString hint = ToQString(FieldHint(f));
            edit->setToolTip(hint);
            auto* label = new QLabel(ToQString(FieldLabel(f)), widget);
            label->setToolTip(hint);
            label->setBuddy(edit);
            form->addRow(label, edit);
            fields.push_back(edit);
        }
        if (page.title == "Alarms") {
            btnTestCommand = new QPushButton("Test", widget);
            btnTestCommand->setObjectName("btnTestCommand");
            btnTestCommand->setAutoDefault(false);
            btnTestCommand->setToolTip("Runs the command as typed, with the kind \"test\", and shows its exit code and output");
            lblTestResult = new QLabel(widget);
            lblTestResult->setObjectName("lblTestResult");
            lblTestResult->setTextFormat(Qt::PlainText); // the command's own output
            lblTestResult->setWordWrap(true);
            lblTestResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            lblTestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
            form->addRow(btnTestCommand, lblTestResult);
            connect(btnTestCommand, &QPushButton::clicked, this, [this] { btnTestCommandClick(); });
        }
        auto* note = new QLabel("Saved with the other settings; they take effect at the next start.", widget);
        note->setWordWrap(true);
        column->addWidget(note);
        column->addStretch(1);
        settingsPages.push_back(widget);
        settingsFields.push_back(fields);
    }
}

std::vector<TFieldTexts> TfConfiguration::FieldTexts() const
{
    std::vector<TFieldTexts> texts;
    for (const std::vector<QLineEdit*>& fields : settingsFields) {
        TFieldTexts page;
        for (const QLineEdit* edit : fields)
            page.push_back(FromQString(edit->text().trimmed()));
        texts.push_back(page);
    }
    return texts;
}

void TfConfiguration::btnTestCommandClick()
{
    if (testRunning_)
        return;
    const std::vector<TSettingsPage>& pages = SettingsPages();
    const std::vector<TFieldTexts> texts = FieldTexts();
    std::string program;
    int timeout = 30;
    for (size_t p = 0; p < pages.size(); ++p)
        for (size_t i = 0; i < pages[p].fields.size(); ++i) {
            const TSettingsField& f = pages[p].fields[i];
            if (f.section == "Alarms" && f.key == "Command")
                program = texts[p][i];
            if (f.section == "Alarms" && f.key == "Timeout")
                timeout = CheckSetting(*f.row, texts[p][i]).Whole();
        }
    const std::vector<std::string> args = CommandTestArguments(Clock().UtcNow(), DeviceName);
    testRunning_ = true;
    btnTestCommand->setEnabled(false);
    lblTestResult->setText("Running " + ToQString(program) + " ...");
    // Off the window thread: the command may take up to its time-out. The result is
    // handed back queued; a dialog gone by then drops it.
    QPointer<TfConfiguration> self(this);
    if (testThread_.joinable())
        testThread_.join(); // the last test's thread, ended but for its hand-over
    testThread_ = std::thread([self, program, args, timeout] {
        const TCommandTest t = RunCommandTest(program, args, timeout);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, t] {
                if (!self)
                    return;
                self->testRunning_ = false;
                self->btnTestCommand->setEnabled(true);
                self->lblTestResult->setText(ToQString(t.result + (t.output.empty() ? "" : ":\n" + t.output)));
            },
            Qt::QueuedConnection);
    });
}

TfConfiguration::~TfConfiguration()
{
    // A test still running ends within its time-out.
    if (testThread_.joinable())
        testThread_.join();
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
    const std::vector<TSettingsPage>& pages = SettingsPages();
    for (size_t p = 0; p < pages.size(); ++p) {
        const TFieldTexts texts = FieldTextsFromFile(IniFile.get(), pages[p]);
        for (size_t i = 0; i < texts.size(); ++i)
            settingsFields[p][i]->setText(ToQString(texts[i]));
    }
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
    // The settings pages first: a value the table refuses keeps the dialog open.
    const std::vector<TSettingsPage>& pages = SettingsPages();
    const std::vector<TFieldTexts> texts = FieldTexts();
    std::string problems;
    std::vector<std::pair<TSettingsField, std::string>> pending;
    for (size_t p = 0; p < pages.size(); ++p) {
        for (const std::string& problem : CheckFieldTexts(pages[p], texts[p]))
            problems += problem + "\r\n";
        for (size_t i = 0; i < pages[p].fields.size(); ++i)
            pending.emplace_back(pages[p].fields[i], texts[p][i]);
    }
    if (!problems.empty()) {
        Dialogs().WarningOk("Please correct these values:\r\n" + problems);
        return;
    }
    // Refused or cancelled: the dialog stays open with the choices made.
    if (!CommandAllowed("Settings"))
        return;
    SetPendingSettingsFields(std::move(pending));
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
