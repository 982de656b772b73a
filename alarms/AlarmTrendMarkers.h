#pragma once
// The alarm state's raises and clears as markers of the live trend history
// (trends/TrendStore.h), for as long as the object lives: it listens from its
// construction to its destruction. Called under the alarm lock from either thread;
// adding a marker only takes the store's lock.
#include "alarms/Alarms.h"

namespace tepora {

class TAlarmTrendMarkers final : public IAlarmListener {
public:
    TAlarmTrendMarkers();
    ~TAlarmTrendMarkers() override;
    TAlarmTrendMarkers(const TAlarmTrendMarkers&) = delete;
    TAlarmTrendMarkers& operator=(const TAlarmTrendMarkers&) = delete;

    void AlarmChanged(const TAlarmEvent& event) override;
};

} // namespace tepora
