#include "monitoring/StatusView.h"

#include <atomic>

namespace tepora {

namespace {

// In force until the main window installs its view, and in tests.
TNullStatusView TheNullView;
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
