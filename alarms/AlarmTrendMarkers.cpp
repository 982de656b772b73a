#include "alarms/AlarmTrendMarkers.h"

#include "trends/TrendStore.h"

namespace tepora {

TAlarmTrendMarkers::TAlarmTrendMarkers()
{
    AddAlarmListener(this);
}

TAlarmTrendMarkers::~TAlarmTrendMarkers()
{
    RemoveAlarmListener(this);
}

void TAlarmTrendMarkers::AlarmChanged(const TAlarmEvent& event)
{
    LiveTrend().AddMarker(TrendTimeOf(event.time), event.type == TAlarmEvent::Raise, AlarmName(event.id));
}

} // namespace tepora
