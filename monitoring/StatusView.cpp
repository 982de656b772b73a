#include "monitoring/StatusView.h"

#include <atomic>

namespace tepora {

namespace {

// Shows nothing: in force until the main window installs its view, and in tests.
class NullStatusView final : public IStatusView {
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

NullStatusView TheNullView;
std::atomic<IStatusView*> CurrentView{nullptr};

} // namespace

IStatusView& StatusView()
{
    IStatusView* view = CurrentView.load();
    return view ? *view : TheNullView;
}

void SetStatusView(IStatusView* view)
{
    CurrentView = view;
}

} // namespace tepora
