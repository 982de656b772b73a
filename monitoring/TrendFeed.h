#pragma once
// Feeding the live trend history (trends/TrendStore.h) from the polling cycle: each
// decoded answer becomes one sample; a poll without an answer is recorded as such; the
// temperature band and the warnings the monitors raise and clear become the band and
// the alarm markers of the plot.
namespace tepora {

// After DecodeStatusAnswer, on the polling thread, with the poll's time.
void FeedTrend(double tickTime);
// A read that brought no status answer.
void FeedTrendNoAnswer(double tickTime);
// Forget the warnings seen so far (tests, a new connection).
void ResetTrendFeed();

} // namespace tepora
