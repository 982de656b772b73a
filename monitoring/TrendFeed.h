#pragma once
// Feeding the live trend history (trends/TrendStore.h) from the polling cycle: each
// decoded answer becomes one sample with the temperature band in force; a poll without
// an answer is recorded as such. (The alarm markers come from the alarm state's
// listeners.)
#include "monitoring/StatusAnswer.h"

namespace tepora {

// The trend stage of the polling cycle: each decoded answer, at its time.
void FeedTrend(const TStatusValues& values);
// A read that brought no status answer.
void FeedTrendNoAnswer(double tickTime);
// On by default; off, the two above do nothing (the polling benchmark measures the cycle
// with and without the feed).
void SetTrendFeeding(bool on);

} // namespace tepora
