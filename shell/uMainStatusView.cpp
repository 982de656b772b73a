#include "shell/uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <utility>

#include "common/Caption.h"
#include "platform/Regional.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Widgets.h"
#include "serial/LinkHealth.h"

namespace tepora {


// ---------------------------------------------------------------------------------
// Status view

void TfMain::ShowLinkState(TLinkState state)
{
    const bool stale = state != TLinkState::Connected;
    QWidget* values[] = {currTemp, DoorOpen, HeatingState, valHeating, Cooler, AlarmTune, Panel2};
    for (QWidget* w : values)
        w->setEnabled(!stale);
    if (stale) {
        const double last = LastAnswerTime();
        const std::string when = last > 0 ? ShortDateText(last) + " " + LongTimeText(last) : "none yet";
        const char* why = state == TLinkState::NoAnswer ? "No answer" : "Disconnected";
        StaleNote->setText(ToQString(std::string(why) + " - last answer: " + when));
    }
    StaleNote->setVisible(stale);
    UpdateTitle();
}

QColor TfMain::ColorOf(TColor color) const
{
    switch (color) {
    case TColor::Red:
        return QColor(255, 0, 0);
    case TColor::White:
        return QColor(255, 255, 255);
    case TColor::Black:
        return QColor(0, 0, 0);
    case TColor::Green:
        return QColor(0, 128, 0);
    case TColor::Yellow:
        return QColor(255, 255, 0);
    case TColor::WindowBackground:
        break;
    }
    // The system's background of text boxes, the colour an edit box has by default.
    return QApplication::palette().color(QPalette::Active, QPalette::Base);
}

void TfMain::SetCurrTemp(const std::string& text)
{
    Post([this, t = ToQString(text)] { SetTextIfDifferent(currTemp, t); });
}

void TfMain::SetCurrTempColor(TColor color)
{
    Post([this, color] { SetBaseColor(currTemp, ColorOf(color)); });
}

void TfMain::SetDoorOpen(bool checked)
{
    Post([this, checked] { DoorOpen->setChecked(checked); });
}

void TfMain::SetCooler(bool checked)
{
    Post([this, checked] { Cooler->setChecked(checked); });
}

void TfMain::SetAlarmTune(bool checked)
{
    Post([this, checked] { AlarmTune->setChecked(checked); });
}

void TfMain::SetHeatingValue(const std::string& text)
{
    Post([this, t = ToQString(text)] { SetTextIfDifferent(valHeating, t); });
}

void TfMain::SetHeatingState(bool checked)
{
    Post([this, checked] { HeatingState->setChecked(checked); });
}

void TfMain::SetAgitatorOnline(int k, bool checked)
{
    if (k < 1 || k > 6)
        return;
    Post([this, k, checked] { a[k]->setChecked(checked); });
}

void TfMain::SetSpeedText(int k, const std::string& text)
{
    if (k < 1 || k > 6)
        return;
    Post([this, k, t = ToQString(text)] { SetTextIfDifferent(au[k], t); });
}

void TfMain::SetSpeedColor(int k, TColor color)
{
    if (k < 1 || k > 6)
        return;
    Post([this, k, color] { SetBaseColor(au[k], ColorOf(color)); });
}

void TfMain::SetMarker(int k, const std::string& text)
{
    if (k < 1 || k > 6)
        return;
    Post([this, k, t = ToQString(text)] {
        if (ac[k]->text() != t)
            ac[k]->setText(t);
    });
}

void TfMain::SetAgitatorText(int k, const std::string& text)
{
    if (k < 1 || k > 6)
        return;
    Post([this, k, t = ToQString(text)] {
        if (at[k]->text() != t)
            at[k]->setText(t);
    });
}

} // namespace tepora
