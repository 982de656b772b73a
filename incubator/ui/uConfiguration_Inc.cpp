#include "incubator/ui/uConfiguration_Inc.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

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

// The window's inner size at least: 407 x 504 outside, less the frame and the caption
// bar. A larger font makes the dialog as large as its layouts need.
constexpr int ClientWidth = 399;
constexpr int ClientHeight = 470;

// The desktop's sans-serif font at the program's size; the layouts grow with it.
QFont ConfigDialogFont(QFont base)
{
    base.setFamily("Sans Serif");
    base.setStyleHint(QFont::SansSerif);
    return base;
}

QString Text(const std::string& s) { return ToQString(s); }
std::string Text(const QLineEdit* edit) { return FromQString(edit->text()); }

// A width drawn for the 13-pixel line of the 11-pixel font, for the font f.
int Scaled(const QFont& f, int pixels) { return std::max(pixels, pixels * QFontMetrics(f).height() / 13); }

// An edit box at least `width` (scaled with the font) wide, showing its own name.
QLineEdit* NamedEdit(QWidget* parent, const char* name, int width)
{
    QLineEdit* edit = MakeNamedEdit(parent, name, 0, 0, width, 21);
    edit->setFixedWidth(Scaled(parent->font(), width));
    return edit;
}

// Caption and box in the next row of the group's grid.
QLineEdit* Row(QGridLayout* grid, QWidget* group, const char* labelName, const QString& caption,
               const char* name, int width)
{
    const int row = grid->count() == 0 ? 0 : grid->rowCount();
    grid->addWidget(MakeLabel(group, labelName, caption, 0, 0), row, 0);
    QLineEdit* edit = NamedEdit(group, name, width);
    grid->addWidget(edit, row, 1, Qt::AlignRight);
    return edit;
}

QGridLayout* GroupGrid(QGroupBox* group)
{
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(8, 4, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(0, 1);
    return grid;
}

} // namespace

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int itemWidth, QWidget* parent)
    : TRadioGroupBox(caption, items, OutOfRange::NoChoice, {itemWidth, 13, 16}, parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 2, 8, 4);
    column->setSpacing(0);
    for (int i = 0; i < Count(); ++i)
        column->addWidget(Item(i));
}

TfConfiguration_Inc::TfConfiguration_Inc() : QDialog(nullptr)
{
    setObjectName("fConfiguration_Inc");
    setWindowTitle("Incubator Configuration");
    const QFont f = ConfigDialogFont(font());
    setFont(f);

    QFont bold = f;
    bold.setBold(true);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 6, 8, 8);
    page->setSpacing(6);

    auto* deviceRow = new QHBoxLayout;
    Label1 = MakeLabel(this, "Label1", "Device", 0, 0);
    Label1->setFont(bold);
    Label1->adjustSize();
    deviceRow->addWidget(Label1);
    txtDevice = new QLineEdit("(none)", this);
    txtDevice->setObjectName("txtDevice");
    txtDevice->setEnabled(false);
    txtDevice->setFrame(false);
    txtDevice->setFocusPolicy(Qt::NoFocus);
    txtDevice->setFont(bold);
    txtDevice->setStyleSheet("QLineEdit { background-color: #c0c0c0; color: #000000; }");
    deviceRow->addWidget(txtDevice, 1);
    page->addLayout(deviceRow);

    gbTemp = MakeGroup(this, "gbTemp", "Temperature", 0, 0, 175, 137);
    QGridLayout* temp = GroupGrid(gbTemp);
    txtTempSetpoint = Row(temp, gbTemp, "Label2", QString::fromUtf8("Setpoint (°C)"), "txtTempSetpoint", 65);
    rgTempAlarm = new TRadioGroup("Alarm", {"Off", QString::fromUtf8("On   (+/- °C)")}, 80, gbTemp);
    rgTempAlarm->setObjectName("rgTempAlarm");
    temp->addWidget(rgTempAlarm, 1, 0);
    txtTempAlarm = NamedEdit(gbTemp, "txtTempAlarm", 65); // beside "On"
    temp->addWidget(txtTempAlarm, 1, 1, Qt::AlignRight | Qt::AlignBottom);
    txtTempOffset = Row(temp, gbTemp, "Label3", QString::fromUtf8("Offset  (°C)"), "txtTempOffset", 65);

    rgDoorAlarm = new TRadioGroup("Door Alarm", {"Off", "On"}, 159, this);
    rgDoorAlarm->setObjectName("rgDoorAlarm");
    rgAgitAlarm = new TRadioGroup("Agitator Alarm", {"Off", "On"}, 159, this);
    rgAgitAlarm->setObjectName("rgAgitAlarm");

    gbDelays = MakeGroup(this, "gbDelays", "Delays", 0, 0, 175, 134);
    QGridLayout* delays = GroupGrid(gbDelays);
    txtSuppressAlarms = Row(delays, gbDelays, "Label8", "Alarm Reset (sec)", "txtSuppressAlarms", 28);
    txtDelayDoorAlarm = Row(delays, gbDelays, "Label10", "Door Alarm (sec)", "txtDelayDoorAlarm", 28);
    txtCoolerOnAfterOff = Row(delays, gbDelays, "Label11", "Cooler On after Off (sec)", "txtCoolerOnAfterOff", 28);
    txtDelayExternalAlarm =
        Row(delays, gbDelays, "Label4", "External Alarm Delay (sec)", "txtDelayExternalAlarm", 28);
    txtIntervalExternalAlarm =
        Row(delays, gbDelays, "Label6", "Ext.Alarm Interval (sec)", "txtIntervalExternalAlarm", 28);

    gbAgitator = MakeGroup(this, "gbAgitator", "Agitator", 0, 0, 175, 58);
    QGridLayout* agitator = GroupGrid(gbAgitator);
    txtUMin = Row(agitator, gbAgitator, "Label12", "U/Min Setpoint", "txtUMin", 28);
    txtUMinDelta = Row(agitator, gbAgitator, "Label13", "U/Min range (+/-)", "txtUMinDelta", 28);

    gbTimerControl = MakeGroup(this, "gbTimerControl", "Timer Control", 0, 0, 175, 50);
    QGridLayout* timer = GroupGrid(gbTimerControl);
    txtTimerConstant = Row(timer, gbTimerControl, "Label5", "Timer Constant (def. 2076)", "txtTimerConstant", 42);

    gbPWMA = MakeGroup(this, "gbPWMA", "PWM-A", 0, 0, 175, 85);
    QGridLayout* pwmA = GroupGrid(gbPWMA);
    txtPWMA_low = Row(pwmA, gbPWMA, "Label14", "low  (0..255)", "txtPWMA_low", 65);
    txtPWMA_medium = Row(pwmA, gbPWMA, "Label15", "medium  (0..255)", "txtPWMA_medium", 65);
    txtPWMA_high = Row(pwmA, gbPWMA, "Label16", "high  (0..255)", "txtPWMA_high", 65);

    gbPWMB = MakeGroup(this, "gbPWMB", "PWM-B", 0, 0, 175, 85);
    QGridLayout* pwmB = GroupGrid(gbPWMB);
    txtPWMB_low = Row(pwmB, gbPWMB, "Label17", "low  (0..255)", "txtPWMB_low", 65);
    txtPWMB_medium = Row(pwmB, gbPWMB, "label33", "medium  (0..255)", "txtPWMB_medium", 65);
    txtPWMB_high = Row(pwmB, gbPWMB, "Label18", "high  (0..255)", "txtPWMB_high", 65);

    // Two columns of groups, the PWM groups side by side below them.
    auto* body = new QGridLayout;
    body->setHorizontalSpacing(7);
    body->setVerticalSpacing(6);
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(gbTemp);
    left->addWidget(gbAgitator);
    left->addWidget(gbTimerControl);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(rgDoorAlarm);
    right->addWidget(rgAgitAlarm);
    right->addSpacing(2);
    right->addWidget(gbDelays);
    right->addStretch(1);
    body->addLayout(left, 0, 0);
    body->addLayout(right, 0, 1);
    body->addWidget(gbPWMA, 1, 0);
    body->addWidget(gbPWMB, 1, 1);
    body->setColumnStretch(0, 1);
    body->setColumnStretch(1, 1);
    page->addLayout(body, 1);

    fConfiguration_CO2 = new QFrame(this);
    fConfiguration_CO2->setObjectName("fConfiguration_CO2");
    fConfiguration_CO2->setFixedHeight(9);
    fConfiguration_CO2->setAutoFillBackground(true);
    fConfiguration_CO2->setStyleSheet("QFrame { background-color: #c0c0c0; }");
    page->addWidget(fConfiguration_CO2);

    // The check box above the middle button, the three buttons in a row.
    auto* bottom = new QGridLayout;
    bottom->setHorizontalSpacing(5);
    bottom->setVerticalSpacing(3);
    cbSave2EEPROM = MakeCheckBox(this, "cbSave2EEPROM", "Save to EEPROM", 0, 0, 113, 17);
    cbSave2EEPROM->setChecked(false);
    bottom->addWidget(cbSave2EEPROM, 0, 1);
    btnGetConfig = MakeButton(this, "btnGetConfig", "Get configuration", 0, 0, 115, 25);
    btnSetConfig = MakeButton(this, "btnSetConfig", "Set configuration", 0, 0, 115, 25);
    btnClose = MakeButton(this, "btnClose", "Close", 0, 0, 115, 25);
    btnClose->setDefault(true);
    int column = 0;
    for (QPushButton* button : {btnGetConfig, btnSetConfig, btnClose}) {
        button->setMinimumSize(Scaled(f, 115), Scaled(f, 25));
        bottom->addWidget(button, 1, column);
        bottom->setColumnStretch(column++, 1);
    }
    page->addLayout(bottom);

    // The drawn size while everything fits in it, else what the layouts ask for.
    const QSize wanted = page->totalSizeHint();
    setFixedSize(std::max(ClientWidth, wanted.width()), std::max(ClientHeight, wanted.height()));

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
