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

// The view in force; a view that ignores everything until the main window installs
// its own.
IStatusView& StatusView();
// Install the view (nullptr restores the view that ignores everything). The main window
// installs itself at its construction and removes itself at its destruction, both while
// the polling timer is not running; tests install theirs before their ticks.
void SetStatusView(IStatusView* view);

} // namespace tepora
