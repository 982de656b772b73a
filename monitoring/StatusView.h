#pragma once
// What the status decoder writes on screen: the controls of the "Current" page. The
// decoder runs on the polling thread; the main window's implementation hands every
// call over to the window thread, in order.
#include <string>

namespace tepora {

enum class TColor { Red, White, Black, Green, Yellow, WindowBackground };

class IStatusView {
public:
    virtual ~IStatusView() = default;
    virtual void SetCurrTemp(const std::string& text) = 0;
    virtual void SetCurrTempColor(TColor color) = 0;
    virtual void SetDoorOpen(bool checked) = 0;
    virtual void SetCooler(bool checked) = 0;
    virtual void SetAlarmTune(bool checked) = 0;
    virtual void SetHeatingValue(const std::string& text) = 0;
    virtual void SetHeatingState(bool checked) = 0;
    // k = 1..6
    virtual void SetAgitatorOnline(int k, bool checked) = 0; // check box a<k>
    virtual void SetSpeedText(int k, const std::string& text) = 0; // a<k>u
    virtual void SetSpeedColor(int k, TColor color) = 0;           // a<k>u background
    virtual void SetMarker(int k, const std::string& text) = 0;    // a<k>c
    virtual void SetAgitatorText(int k, const std::string& text) = 0; // a<k>t
    // Set point and alarm band of the temperature ("37.0 ± 0.5 °C").
    virtual void SetTempBand(const std::string&) {}
    // The end of one answer's changes: a view that hands them over to another thread
    // shows everything set since the last Commit together, so that a control set twice
    // within one answer (to empty, then to its value) changes at most once.
    virtual void Commit() {}
};

// Shows nothing; a view that cares for a few of the values derives from it.
class TNullStatusView : public IStatusView {
public:
    void SetCurrTemp(const std::string&) override {}
    void SetCurrTempColor(TColor) override {}
    void SetDoorOpen(bool) override {}
    void SetCooler(bool) override {}
    void SetAlarmTune(bool) override {}
    void SetHeatingValue(const std::string&) override {}
    void SetHeatingState(bool) override {}
    void SetAgitatorOnline(int, bool) override {}
    void SetSpeedText(int, const std::string&) override {}
    void SetSpeedColor(int, TColor) override {}
    void SetMarker(int, const std::string&) override {}
    void SetAgitatorText(int, const std::string&) override {}
};

// How often an answer's changes reach a view that shows them: at most once per
// interval, the changes of the answers between going together with the next one that
// is shown. A held change waits at most for the next read step: when that brings no
// answer, when a tick stands aside for another user of the port, or when the line is
// gone, it is shown then. Date-times as the clock gives them; an interval of 0 shows
// every answer. The program's pacer, used by the functions below, belongs to the
// polling thread.
class TStatusPacer {
public:
    void SetInterval(double seconds) { interval_ = seconds > 0 ? seconds : 0; }
    // The changes of an answer at now are recorded: true when they are to be shown
    // now, false when they are held for a later answer.
    bool Answer(double now);
    // No answer is to be added for now: true when held changes are to be shown now.
    bool Idle(double now);

private:
    double interval_ = 0; // seconds
    double lastShown_ = 0; // date-time; 0: none shown yet
    bool held_ = false;
};

// [Common] RefreshInterval in seconds: milliseconds in the settings file, default 250,
// below 0 counts as 0 (every answer) and above 1000 as 1000.
double ReadStatusRefreshInterval();
// The program's pacing of the view in force (polling thread; the start-up sets the
// interval before the timer starts, tests leave it at 0).
void SetStatusRefreshInterval(double seconds);
// After an answer's changes: Commit them when they are due.
void CommitStatusAnswer(IStatusView& view, double now);
// No answer is to be added for now: Commit what was held.
void FlushStatus(double now);

// The view in force; a view that ignores everything until the main window installs
// its own.
IStatusView& StatusView();
// Install the view (nullptr restores the view that ignores everything). The main window
// installs itself at its construction and removes itself at its destruction, both while
// the polling timer is not running; tests install theirs before their ticks.
void SetStatusView(IStatusView* view);

} // namespace tepora
