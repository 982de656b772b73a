#include "incubator/ui/uConfiguration_Inc.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "common/AuditReason.h"
#include "common/Caption.h"
#include "incubator/ConfigTransfer.h"
#include "platform/Clock.h"
#include "platform/CommandGuard.h"
#include "platform/Dialogs.h"
#include "platform/Worker.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Widgets.h"
#include "serial/PortUse.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

// The window's inner size: 407 x 504 outside, less the frame and the caption bar.
constexpr int ClientWidth = 399;
constexpr int ClientHeight = 470;

// The desktop's sans-serif font at the largest size, from 11 pixels down (and narrower
// when no size fits), at which the longest labels fit in front of their boxes; the
// layout's positions stay as they are.
QFont ConfigDialogFont(QFont base)
{
    base.setFamily("Sans Serif");
    base.setStyleHint(QFont::SansSerif);
    return DialogFont(base,
                      {{"External Alarm Delay (sec)", 124}, {"Cooler On after Off (sec)", 124}, {"medium  (0..255)", 86}},
                      9, true);
}

QString Text(const std::string& s) { return ToQString(s); }
std::string Text(const QLineEdit* edit) { return FromQString(edit->text()); }

} // namespace

TfConfiguration_Inc::TfConfiguration_Inc() : QDialog(nullptr)
{
    setObjectName("fConfiguration_Inc");
    setWindowTitle("Incubator Configuration");
    const QFont f = ConfigDialogFont(font());
    setFont(f);
    // The group boxes as the fixed positions expect them: the title sits on the frame's
    // top line (half a title's height down) and hides it behind its text, so that the
    // boxes and labels inside start below the line and clear of the title.
    const int half = QFontMetrics(f).height() / 2;
    setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); margin-top: %1px; }"
                                 "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                                 " left: 6px; padding: 0px 2px; background-color: palette(window); }")
                      .arg(half));
    setFixedSize(ClientWidth, ClientHeight);

    QFont bold = f;
    bold.setBold(true);

    Label1 = MakeLabel(this, "Label1", "Device", 8, 8);
    Label1->setFont(bold);
    Label1->adjustSize();
    txtDevice = new QLineEdit("(none)", this);
    txtDevice->setObjectName("txtDevice");
    txtDevice->setGeometry(56, 5, 307, 19);
    txtDevice->setEnabled(false);
    txtDevice->setFrame(false);
    txtDevice->setFocusPolicy(Qt::NoFocus);
    txtDevice->setFont(bold);
    txtDevice->setStyleSheet("QLineEdit { background-color: #c0c0c0; color: #000000; }");

    gbTemp = MakeGroup(this, "gbTemp", "Temperature", 8, 32, 175, 137);
    txtTempSetpoint = MakeNamedLabelledEdit(gbTemp, "Label2", QString::fromUtf8("Setpoint (°C)"), 8, 17, "txtTempSetpoint",
                                        96, 14, 65, 21);
    rgTempAlarm = new TRadioGroup("Alarm", {"Off", QString::fromUtf8("On   (+/- °C)")}, 80, gbTemp);
    rgTempAlarm->setObjectName("rgTempAlarm");
    rgTempAlarm->setGeometry(8, 32, 161, 50);
    txtTempAlarm = MakeNamedEdit(gbTemp, "txtTempAlarm", 96, 57, 65, 21); // beside "On", above the group
    txtTempOffset = MakeNamedLabelledEdit(gbTemp, "Label3", QString::fromUtf8("Offset  (°C)"), 8, 86, "txtTempOffset",
                                        96, 83, 65, 21);

    rgDoorAlarm = new TRadioGroup("Door Alarm", {"Off", "On"}, 159, this);
    rgDoorAlarm->setObjectName("rgDoorAlarm");
    rgDoorAlarm->setGeometry(190, 32, 175, 49);
    rgAgitAlarm = new TRadioGroup("Agitator Alarm", {"Off", "On"}, 159, this);
    rgAgitAlarm->setObjectName("rgAgitAlarm");
    rgAgitAlarm->setGeometry(190, 81, 175, 50);

    gbDelays = MakeGroup(this, "gbDelays", "Delays", 190, 131, 175, 134);
    txtSuppressAlarms = MakeNamedLabelledEdit(gbDelays, "Label8", "Alarm Reset (sec)", 8, 16, "txtSuppressAlarms",
                                        134, 11, 28, 21);
    txtDelayDoorAlarm = MakeNamedLabelledEdit(gbDelays, "Label10", "Door Alarm (sec)", 8, 35, "txtDelayDoorAlarm",
                                        134, 31, 28, 21);
    txtCoolerOnAfterOff = MakeNamedLabelledEdit(gbDelays, "Label11", "Cooler On after Off (sec)", 8, 54, "txtCoolerOnAfterOff",
                                        134, 50, 28, 21);
    txtDelayExternalAlarm = MakeNamedLabelledEdit(gbDelays, "Label4", "External Alarm Delay (sec)", 8, 74, "txtDelayExternalAlarm",
                                        134, 70, 28, 21);
    txtIntervalExternalAlarm = MakeNamedLabelledEdit(gbDelays, "Label6", "Ext.Alarm Interval (sec)", 8, 94, "txtIntervalExternalAlarm",
                                        134, 90, 28, 21);

    gbAgitator = MakeGroup(this, "gbAgitator", "Agitator", 8, 177, 175, 58);
    txtUMin = MakeNamedLabelledEdit(gbAgitator, "Label12", "U/Min Setpoint", 8, 16, "txtUMin",
                                        134, 11, 28, 21);
    txtUMinDelta = MakeNamedLabelledEdit(gbAgitator, "Label13", "U/Min range (+/-)", 8, 36, "txtUMinDelta",
                                        134, 32, 28, 21);

    gbTimerControl = MakeGroup(this, "gbTimerControl", "Timer Control", 8, 241, 175, 50);
    QLabel* label5 = MakeLabel(gbTimerControl, "Label5", "Timer Constant (def. 2076)", 8, 16);
    label5->setWordWrap(true);
    label5->resize(89, 33);
    label5->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    txtTimerConstant = MakeNamedEdit(gbTimerControl, "txtTimerConstant", 120, 11, 42, 21);

    gbPWMA = MakeGroup(this, "gbPWMA", "PWM-A", 8, 299, 175, 85);
    txtPWMA_low = MakeNamedLabelledEdit(gbPWMA, "Label14", "low  (0..255)", 8, 16, "txtPWMA_low",
                                        96, 13, 65, 21);
    txtPWMA_medium = MakeNamedLabelledEdit(gbPWMA, "Label15", "medium  (0..255)", 8, 39, "txtPWMA_medium",
                                        96, 36, 65, 21);
    txtPWMA_high = MakeNamedLabelledEdit(gbPWMA, "Label16", "high  (0..255)", 8, 62, "txtPWMA_high",
                                        96, 58, 65, 21);

    gbPWMB = MakeGroup(this, "gbPWMB", "PWM-B", 190, 299, 175, 85);
    txtPWMB_low = MakeNamedLabelledEdit(gbPWMB, "Label17", "low  (0..255)", 8, 16, "txtPWMB_low",
                                        95, 13, 65, 21);
    txtPWMB_medium = MakeNamedLabelledEdit(gbPWMB, "label33", "medium  (0..255)", 8, 39, "txtPWMB_medium",
                                        95, 36, 65, 21);
    txtPWMB_high = MakeNamedLabelledEdit(gbPWMB, "Label18", "high  (0..255)", 8, 62, "txtPWMB_high",
                                        95, 58, 65, 21);

    fConfiguration_CO2 = new QFrame(this);
    fConfiguration_CO2->setObjectName("fConfiguration_CO2");
    fConfiguration_CO2->setGeometry(0, 384, 377, 9);
    fConfiguration_CO2->setAutoFillBackground(true);
    fConfiguration_CO2->setStyleSheet("QFrame { background-color: #c0c0c0; }");

    cbSave2EEPROM = MakeCheckBox(this, "cbSave2EEPROM", "Save to EEPROM", 130, 397, 113, 17);
    cbSave2EEPROM->setChecked(false);

    btnGetConfig = MakeButton(this, "btnGetConfig", "Get configuration", 8, 417, 115, 25);
    btnSetConfig = MakeButton(this, "btnSetConfig", "Set configuration", 128, 417, 115, 25);
    btnClose = MakeButton(this, "btnClose", "Close", 248, 417, 115, 25);
    btnClose->setDefault(true);

    rgTempAlarm->SetItemIndex(0);
    rgDoorAlarm->SetItemIndex(0);
    rgAgitAlarm->SetItemIndex(0);

    // Tab order: the temperature group, the delays, the agitator, the timer, the two
    // alarm switches, the PWM groups, then the check box and the buttons.
    QWidget* order[] = {
        txtTempSetpoint, rgTempAlarm->Item(0), rgTempAlarm->Item(1), txtTempAlarm, txtTempOffset,
        txtSuppressAlarms, txtDelayDoorAlarm, txtCoolerOnAfterOff, txtDelayExternalAlarm,
        txtIntervalExternalAlarm, txtUMin, txtUMinDelta, txtTimerConstant,
        rgDoorAlarm->Item(0), rgDoorAlarm->Item(1), rgAgitAlarm->Item(0), rgAgitAlarm->Item(1),
        txtPWMA_low, txtPWMA_medium, txtPWMA_high, txtPWMB_low, txtPWMB_medium, txtPWMB_high,
        cbSave2EEPROM, btnGetConfig, btnSetConfig, btnClose,
    };
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    connect(btnGetConfig, &QPushButton::clicked, this, [this] { btnGetConfigClick(); });
    connect(btnSetConfig, &QPushButton::clicked, this, [this] { btnSetConfigClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { accept(); });
}

int TfConfiguration_Inc::ShowModal()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
    // A quit during the read: the program is ending, the dialog does not appear.
    if (ExchangesQuitting())
        return QDialog::Accepted;
    return exec();
}

void TfConfiguration_Inc::FormShow()
{
    if (PortHandle() >= 0)
        GetConfig(true);
}

void TfConfiguration_Inc::btnGetConfigClick() { GetConfig(false); }

void TfConfiguration_Inc::GetConfig(bool pauseFirst)
{
    // The read runs on the exchange worker; this thread shows its progress meanwhile.
    const TWorkEnd end = RunExchange(ReadProgressText(0), [pauseFirst] {
        if (pauseFirst)
            Clock().Sleep(1000);
        ReadConfig();
    });
    if (end == TWorkEnd::Quit)
        return;
    UpdateTitle();
    ShowFormValues(ConfigFormFromRecord(ZEVO_Inc));
}

void TfConfiguration_Inc::btnSetConfigClick()
{
    const TConfigFormValues values = FormValues();
    const TConfigCheck check = CheckConfigForm(values);
    if (!check.ok) {
        Dialogs().ShowMessage(check.message);
        FocusControl(check.control);
        return;
    }
    if (!CommandAllowed("Set configuration"))
        return;
    const TReasonAnswer reason = AskReason("Set configuration");
    if (!reason.go)
        return;
    const bool save = cbSave2EEPROM->isChecked();
    const TWorkEnd end = RunExchange(WriteProgressText(0), [values, save, suffix = reason.suffix] {
        SetConfigFromForm(values, save, suffix);
    });
    // Sent (or at least tried): closing no longer asks about them.
    if (end == TWorkEnd::Done)
        shown_ = values;
}

bool TfConfiguration_Inc::MayClose()
{
    if (ExchangesQuitting() || !EntriesDiffer(FormValues(), shown_))
        return true;
    if (!Dialogs().WarningYesNo("Discard the changed values?"))
        return false;
    ShowFormValues(shown_);
    return true;
}

void TfConfiguration_Inc::accept()
{
    if (MayClose())
        done(QDialog::Accepted);
}

void TfConfiguration_Inc::reject()
{
    if (MayClose())
        done(QDialog::Accepted);
}

TConfigFormValues TfConfiguration_Inc::FormValues() const
{
    TConfigFormValues v;
    v.txtDevice = Text(txtDevice);
    v.txtTempSetpoint = Text(txtTempSetpoint);
    v.rgTempAlarm = rgTempAlarm->ItemIndex();
    v.txtTempAlarm = Text(txtTempAlarm);
    v.txtTempOffset = Text(txtTempOffset);
    v.rgDoorAlarm = rgDoorAlarm->ItemIndex();
    v.rgAgitAlarm = rgAgitAlarm->ItemIndex();
    v.txtUMin = Text(txtUMin);
    v.txtUMinDelta = Text(txtUMinDelta);
    v.txtSuppressAlarms = Text(txtSuppressAlarms);
    v.txtDelayDoorAlarm = Text(txtDelayDoorAlarm);
    v.txtCoolerOnAfterOff = Text(txtCoolerOnAfterOff);
    v.txtDelayExternalAlarm = Text(txtDelayExternalAlarm);
    v.txtIntervalExternalAlarm = Text(txtIntervalExternalAlarm);
    v.txtTimerConstant = Text(txtTimerConstant);
    v.txtPWMA_low = Text(txtPWMA_low);
    v.txtPWMA_medium = Text(txtPWMA_medium);
    v.txtPWMA_high = Text(txtPWMA_high);
    v.txtPWMB_low = Text(txtPWMB_low);
    v.txtPWMB_medium = Text(txtPWMB_medium);
    v.txtPWMB_high = Text(txtPWMB_high);
    return v;
}

void TfConfiguration_Inc::ShowFormValues(const TConfigFormValues& v)
{
    shown_ = v;
    txtDevice->setText(Text(v.txtDevice));
    txtTempSetpoint->setText(Text(v.txtTempSetpoint));
    rgTempAlarm->SetItemIndex(v.rgTempAlarm);
    txtTempAlarm->setText(Text(v.txtTempAlarm));
    txtTempOffset->setText(Text(v.txtTempOffset));
    rgDoorAlarm->SetItemIndex(v.rgDoorAlarm);
    rgAgitAlarm->SetItemIndex(v.rgAgitAlarm);
    txtUMin->setText(Text(v.txtUMin));
    txtUMinDelta->setText(Text(v.txtUMinDelta));
    txtSuppressAlarms->setText(Text(v.txtSuppressAlarms));
    txtDelayDoorAlarm->setText(Text(v.txtDelayDoorAlarm));
    txtCoolerOnAfterOff->setText(Text(v.txtCoolerOnAfterOff));
    txtDelayExternalAlarm->setText(Text(v.txtDelayExternalAlarm));
    txtIntervalExternalAlarm->setText(Text(v.txtIntervalExternalAlarm));
    txtTimerConstant->setText(Text(v.txtTimerConstant));
    txtPWMA_low->setText(Text(v.txtPWMA_low));
    txtPWMA_medium->setText(Text(v.txtPWMA_medium));
    txtPWMA_high->setText(Text(v.txtPWMA_high));
    txtPWMB_low->setText(Text(v.txtPWMB_low));
    txtPWMB_medium->setText(Text(v.txtPWMB_medium));
    txtPWMB_high->setText(Text(v.txtPWMB_high));
}

void TfConfiguration_Inc::FocusControl(const std::string& name)
{
    const QString objectName = QString::fromStdString(name);
    if (auto* group = findChild<TRadioGroup*>(objectName)) {
        if (QWidget* item = group->FocusItem())
            item->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (auto* widget = findChild<QWidget*>(objectName))
        widget->setFocus(Qt::OtherFocusReason);
}

} // namespace tepora
