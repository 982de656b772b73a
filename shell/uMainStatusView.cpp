#include "shell/uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>

#include <cmath>
#include <utility>

#include "common/Caption.h"
#include "platform/Regional.h"
#include "platform/qt/QtText.h"
#include "platform/qt/ValueBox.h"
#include "platform/qt/Widgets.h"
#include "serial/LinkHealth.h"

namespace tepora {


// ---------------------------------------------------------------------------------
// Status view

void TfMain::ShowLinkState(TLinkState state)
{
    const bool stale = state != TLinkState::Connected;
    // Every live value: the panel holds the agitators' boxes, markers and texts.
    QWidget* values[] = {currTemp, TempBand, LastAnswer, DoorOpen, HeatingState, valHeating, Cooler, AlarmTune, Panel2};
    for (QWidget* w : values)
        w->setEnabled(!stale);
    if (stale_ != stale) {
        stale_ = stale;
        ApplyLiveColors();
    }
    if (stale) {
        const double last = LastAnswerTime();
        const std::string when = last > 0 ? ShortDateText(last) + " " + LongTimeText(last) : "none yet";
        const char* why = state == TLinkState::NoAnswer ? "No answer" : "Disconnected";
        StaleNote->setText(ToQString(std::string(why) + " - last answer: " + when));
    }
    StaleNote->setVisible(stale);
    ShowLastAnswer();
    UpdateTitle();
}

// While stale, no live value keeps its alarm or OK colour: the boxes show the disabled
// face of the window, the values of the last answer greyed on it.
void TfMain::ApplyLiveColors()
{
    const QColor grey = palette().color(QPalette::Disabled, QPalette::Window);
    auto apply = [&](TValueBox* box, TColor own) { SetBaseColor(box, stale_ ? grey : ColorOf(own)); };
    apply(currTemp, shown_.currTempColor.value_or(TColor::WindowBackground));
    apply(valHeating, TColor::WindowBackground);
    for (int k = 1; k <= 6; ++k)
        apply(au[k], shown_.speedColor[k].value_or(TColor::WindowBackground));
}

// Formatted only when the second shown changes: the page takes several answers a second.
void TfMain::ShowLastAnswer()
{
    const double last = LastAnswerTime();
    const long long second = last > 0 ? static_cast<long long>(std::floor(last * 86400.0)) : -1;
    if (second == shown_.lastAnswerSecond)
        return;
    shown_.lastAnswerSecond = second;
    LastAnswer->setText(last > 0 ? ToQString(LongTimeText(last)) : QString());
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

// The decoder sets some controls twice per answer (a speed box's colour to the window
// colour, then to its own; its text to empty, then to the speed): only the last value
// of each control up to the answer's Commit reaches it, and only when it differs from
// what the control shows, so an unchanged answer repaints nothing. Changes recorded
// after a Commit but before its take-over go with it (they belong to a later answer
// whose own Commit then finds nothing left or posts the rest).
template <typename F> void TfMain::Record(F&& change)
{
    std::lock_guard<std::mutex> lock(statusMutex_);
    change(status_);
}

void TfMain::Commit()
{
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        if (statusPosted_)
            return;
        statusPosted_ = true;
    }
    Post([this] { ApplyStatus(); });
}

namespace {

// shown: the text the box shows, as the decoder made it.
void ApplyText(TValueBox* box, std::string& shown, const std::optional<std::string>& text)
{
    if (!text || *text == shown)
        return;
    shown = *text;
    box->setText(ToQString(shown));
}

// shown: the colour the box shows when its value is live; while stale the box stays
// grey and takes the colour on the next answer.
template <typename ColorOf>
void ApplyColor(TValueBox* box, std::optional<TColor>& shown, const std::optional<TColor>& color, ColorOf colorOf,
                bool stale)
{
    if (!color || color == shown)
        return;
    shown = color;
    if (!stale)
        SetBaseColor(box, colorOf(*color));
}

void ApplyCheck(QCheckBox* box, const std::optional<bool>& checked)
{
    if (checked && box->isChecked() != *checked)
        box->setChecked(*checked);
}

} // namespace

void TfMain::ApplyStatus()
{
    StatusValues values;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        values = std::move(status_);
        status_ = StatusValues();
        statusPosted_ = false;
    }
    ApplyText(currTemp, shown_.currTemp, values.currTemp);
    auto colorOf = [this](TColor color) { return ColorOf(color); };
    ApplyColor(currTemp, shown_.currTempColor, values.currTempColor, colorOf, stale_);
    if (values.tempBand && *values.tempBand != shown_.tempBand) {
        shown_.tempBand = *values.tempBand;
        TempBand->setText(ToQString(shown_.tempBand));
    }
    ShowLastAnswer();
    ApplyCheck(DoorOpen, values.doorOpen);
    ApplyCheck(Cooler, values.cooler);
    ApplyCheck(AlarmTune, values.alarmTune);
    ApplyText(valHeating, shown_.heatingValue, values.heatingValue);
    ApplyCheck(HeatingState, values.heatingState);
    for (int k = 1; k <= 6; ++k) {
        const AgitatorValues& v = values.agitator[k];
        ApplyCheck(a[k], v.online);
        ApplyText(au[k], shown_.speedText[k], v.speedText);
        ApplyColor(au[k], shown_.speedColor[k], v.speedColor, colorOf, stale_);
        ApplyText(ac[k], shown_.marker[k], v.marker);
        ApplyText(at[k], shown_.text[k], v.text);
    }
}

void TfMain::SetCurrTemp(const std::string& text)
{
    Record([&text](StatusValues& v) { v.currTemp = text; });
}

void TfMain::SetTempBand(const std::string& text)
{
    Record([&text](StatusValues& v) { v.tempBand = text; });
}

void TfMain::SetCurrTempColor(TColor color)
{
    Record([color](StatusValues& v) { v.currTempColor = color; });
}

void TfMain::SetDoorOpen(bool checked)
{
    Record([checked](StatusValues& v) { v.doorOpen = checked; });
}

void TfMain::SetCooler(bool checked)
{
    Record([checked](StatusValues& v) { v.cooler = checked; });
}

void TfMain::SetAlarmTune(bool checked)
{
    Record([checked](StatusValues& v) { v.alarmTune = checked; });
}

void TfMain::SetHeatingValue(const std::string& text)
{
    Record([&text](StatusValues& v) { v.heatingValue = text; });
}

void TfMain::SetHeatingState(bool checked)
{
    Record([checked](StatusValues& v) { v.heatingState = checked; });
}

void TfMain::SetAgitatorOnline(int k, bool checked)
{
    if (k < 1 || k > 6)
        return;
    Record([k, checked](StatusValues& v) { v.agitator[k].online = checked; });
}

void TfMain::SetSpeedText(int k, const std::string& text)
{
    if (k < 1 || k > 6)
        return;
    Record([k, &text](StatusValues& v) { v.agitator[k].speedText = text; });
}

void TfMain::SetSpeedColor(int k, TColor color)
{
    if (k < 1 || k > 6)
        return;
    Record([k, color](StatusValues& v) { v.agitator[k].speedColor = color; });
}

void TfMain::SetMarker(int k, const std::string& text)
{
    if (k < 1 || k > 6)
        return;
    Record([k, &text](StatusValues& v) { v.agitator[k].marker = text; });
}

void TfMain::SetAgitatorText(int k, const std::string& text)
{
    if (k < 1 || k > 6)
        return;
    Record([k, &text](StatusValues& v) { v.agitator[k].text = text; });
}

} // namespace tepora
