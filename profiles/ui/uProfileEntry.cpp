#include "profiles/ui/uProfileEntry.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include <iterator>

#include "platform/qt/QtText.h"
#include "platform/qt/Widgets.h"
#include "values/ProgramValues.h"

namespace tepora {

// ---- The window -----------------------------------------------------------------------------

namespace {

// The desktop's font at the size the pixel layout was drawn for, made smaller where the
// desktop's font runs wider, so that the longest captions still fit before the boxes
// beside them.
QFont EntryDialogFont()
{
    return DialogFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont),
                      {{"Duration (d hh:mm:ss)", 104}, {"ON for (hh:mm)", 98 - 22}}, 8);
}

// The bold ":" between the duration's boxes.
QLabel* MakeColon(QWidget* parent, const char* name, int left, int top)
{
    QLabel* label = MakeLabel(parent, name, ":", left, top);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->adjustSize();
    return label;
}

// An entry box 21 pixels high with its design-time text.
QLineEdit* MakeBox(QWidget* parent, const char* name, const QString& text, int left, int top, int width)
{
    QLineEdit* box = MakeEdit(parent, name, left, top, width, 21);
    box->setText(text);
    return box;
}

} // namespace

TfProfileEntry::TfProfileEntry()
{
    setWindowTitle("Edit profile entry");
    setFont(EntryDialogFont());
    setModal(true);
    // 400 x 257 with the window frame (4-pixel borders, 19-pixel title bar).
    resize(392, 230);

    Label1 = MakeLabel(this, "Label1", "Name", 8, 8);
    peName = MakeBox(this, "peName", "peName", 115, 4, 262);
    peName->setMaxLength(30);
    peActive = MakeCheckBox(this, "peActive", "Active", 115, 31, 81, 17);

    Label3 = MakeLabel(this, "Label3", "Duration (d hh:mm:ss)", 8, 59);
    peDur_d = MakeBox(this, "peDur_d", "0", 115, 55, 23);
    Label4 = MakeColon(this, "Label4", 166, 59);
    peDur_hh = MakeBox(this, "peDur_hh", "01", 141, 55, 23);
    peDur_mm = MakeBox(this, "peDur_mm", "00", 172, 55, 23);
    Label6 = MakeColon(this, "Label6", 197, 59);
    peDur_ss = MakeBox(this, "peDur_ss", "00", 203, 55, 23);

    Label2 = MakeLabel(this, "Label2", QString::fromUtf8("Temperature (\u00B0C)"), 8, 83);
    peTemp = MakeBox(this, "peTemp", "peTemp", 115, 79, 53);

    lblpeCO2 = new QLabel("CO2 (vol%)", this);
    lblpeCO2->setGeometry(8, 108, 89, 13);
    peCO2 = MakeBox(this, "peCO2", "peCO2", 115, 104, 53);

    lblUVLamp = new QLabel("UV lamp", this);
    lblUVLamp->setGeometry(8, 129, 89, 13);
    cbUVLamp = MakeCheckBox(this, "cbUVLamp", "ON for (hh:mm)", 115, 128, 98, 17);
    peUVLamp_hh = MakeBox(this, "peUVLamp_hh", "00", 215, 127, 23);
    Label7 = MakeColon(this, "Label7", 240, 131);
    peUVLamp_mm = MakeBox(this, "peUVLamp_mm", "00", 246, 127, 23);

    lblErrorMsg = new QLabel(this);
    lblErrorMsg->setGeometry(8, 155, 377, 23);
    lblErrorMsg->setTextFormat(Qt::PlainText);
    QPalette red = lblErrorMsg->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblErrorMsg->setPalette(red);
    lblErrorMsg->setAutoFillBackground(false);

    btnOK = MakeButton(this, "btnOK", "OK", 112, 180, 75, 25);
    btnOK->setAutoDefault(false);
    btnCancel = MakeButton(this, "btnCancel", "Cancel", 192, 180, 75, 25);
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    QWidget* order[] = {peName,   peActive, peTemp,   peDur_d,     peDur_hh,    peDur_mm, peDur_ss,
                        peCO2,    cbUVLamp, peUVLamp_hh, peUVLamp_mm, btnOK,    btnCancel};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    peName->setFocus();
}

TProfileEntryTexts TfProfileEntry::Texts() const
{
    TProfileEntryTexts t;
    t.name = FromQString(peName->text());
    t.temp = FromQString(peTemp->text());
    t.dur_d = FromQString(peDur_d->text());
    t.dur_hh = FromQString(peDur_hh->text());
    t.dur_mm = FromQString(peDur_mm->text());
    t.dur_ss = FromQString(peDur_ss->text());
    t.co2 = FromQString(peCO2->text());
    t.uvLamp = cbUVLamp->isChecked();
    t.uvLamp_hh = FromQString(peUVLamp_hh->text());
    t.uvLamp_mm = FromQString(peUVLamp_mm->text());
    return t;
}

QLineEdit* TfProfileEntry::Box(TProfileEntryBox box) const
{
    switch (box) {
    case TProfileEntryBox::Name: return peName;
    case TProfileEntryBox::Temp: return peTemp;
    case TProfileEntryBox::Dur_d: return peDur_d;
    case TProfileEntryBox::Dur_hh: return peDur_hh;
    case TProfileEntryBox::Dur_mm: return peDur_mm;
    case TProfileEntryBox::Dur_ss: return peDur_ss;
    case TProfileEntryBox::CO2: return peCO2;
    case TProfileEntryBox::None: break;
    }
    return nullptr;
}

bool TfProfileEntry::FormCloseQuery()
{
    const TProfileEntryVerdict verdict = ProfileEntryCloseVerdict(OKClicked, Texts(), DeviceName);
    if (verdict.message.empty())
        return true;
    lblErrorMsg->setText(ToQString(verdict.message));
    if (QLineEdit* box = Box(verdict.focus))
        box->setFocus();
    return false;
}

void TfProfileEntry::btnOKClick()
{
    OKClicked = true;
    accept();
}

void TfProfileEntry::btnCancelClick()
{
    OKClicked = false;
    reject();
}

void TfProfileEntry::accept()
{
    if (FormCloseQuery())
        QDialog::accept();
}

void TfProfileEntry::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event); // ends the dialog with the result Cancel
}

void TfProfileEntry::keyPressEvent(QKeyEvent* event)
{
    // Esc is the "Cancel" button's key.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tepora
