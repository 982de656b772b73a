#include "monitoring/StatusView.h"

#include <algorithm>
#include <atomic>

#include "platform/Clock.h"
#include "common/SettingsTable.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

// In force until the main window installs its view, and in tests.
TNullStatusView TheNullView;
std::atomic<IStatusView*> CurrentView{nullptr};

TStatusPacer Pacer; // polling thread

} // namespace

bool TStatusPacer::Answer(double now)
{
    // A clock set back shows at once rather than waiting for the old time to come.
    const double since = now - lastShown_;
    if (lastShown_ == 0 || since < 0 || since >= interval_ * OneSecond - 1e-5 * OneSecond) {
        lastShown_ = now;
        held_ = false;
        return true;
    }
    held_ = true;
    return false;
}

bool TStatusPacer::Idle(double now)
{
    if (!held_)
        return false;
    held_ = false;
    lastShown_ = now;
    return true;
}

double ReadStatusRefreshInterval()
{
    return SettingWhole(IniFile.get(), "Common", "RefreshInterval") / 1000.0;
}

void SetStatusRefreshInterval(double seconds)
{
    Pacer = TStatusPacer{};
    Pacer.SetInterval(seconds);
}

void CommitStatusAnswer(IStatusView& view, double now)
{
    if (Pacer.Answer(now))
        view.Commit();
}

void FlushStatus(double now)
{
    if (Pacer.Idle(now))
        StatusView().Commit();
}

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
