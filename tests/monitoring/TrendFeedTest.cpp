// Feeding the live trend history from decoded answers: the sample's values and flags,
// missing answers and the band.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitoring/TrendFeed.h"
#include "trends/TrendStore.h"
#include "tests/monitoring/MonitoringFixture.h"

namespace tepora::testing {
namespace {

class TrendFeedTest : public MonitoringTest {
protected:
    void SetUp() override
    {
        MonitoringTest::SetUp();
        LiveTrend().Clear();
        SetBands(37.0, 0.5, 150, 5);
    }
    void TearDown() override
    {
        LiveTrend().Clear();
        MonitoringTest::TearDown();
    }
    void Feed(const std::string& answer, double t)
    {
        TStatusValues values = DecodeStatusAnswer(answer);
        values.time = t;
        FeedTrend(values);
    }
    std::vector<TrendSample> Samples()
    {
        std::vector<TrendSample> out;
        LiveTrend().ForEach(0, TrendTimeOf(100000), [&](const TrendStore::Row& r) {
            if (r.sample)
                out.push_back(*r.sample);
        });
        return out;
    }
};

TEST_F(TrendFeedTest, SamplesAndBandFollowTheAnswers)
{
    const double t0 = EncodeDateTime(2026, 12, 21, 14, 0, 0);
    // TL and TR online, TR's door open.
    Feed("TZ=372;000011;35;110000;010000;150;148;0;0;0;0;2;#", t0);
    // Too warm, chamber door open, TR offline.
    Feed("TZ=390;010000;35;100000;000000;151;0;0;0;0;0;1;#", t0 + OneSecond);
    FeedTrendNoAnswer(t0 + 2 * OneSecond);
    // TR online with its door closed; the set point changed meanwhile.
    SetBands(30.0, 1.0, 150, 5);
    Feed("TZ=371;000000;20;110000;000000;150;149;0;0;0;0;2;#", t0 + 3 * OneSecond);

    const std::vector<TrendSample> s = Samples();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].time, TrendTimeOf(t0));
    EXPECT_FLOAT_EQ(s[0].temperature, 37.2f);
    EXPECT_FLOAT_EQ(s[0].heating, 35);
    EXPECT_TRUE(s[0].SpeedValid(1));
    EXPECT_FLOAT_EQ(s[0].speed[0], 150);
    EXPECT_FALSE(s[0].SpeedValid(2)); // door open: no speed read
    EXPECT_FALSE(s[0].flags & trendflag::Door);
    EXPECT_FLOAT_EQ(s[1].temperature, 39.0f);
    EXPECT_TRUE(s[1].flags & trendflag::Door);
    EXPECT_FALSE(s[1].SpeedValid(2));
    EXPECT_FALSE(s[2].Answered());
    EXPECT_FLOAT_EQ(s[3].heating, 20);
    EXPECT_TRUE(s[3].SpeedValid(2));
    EXPECT_FLOAT_EQ(s[3].speed[1], 149);

    const TrendPlotData d = LiveTrend().Query(TrendTimeOf(t0), TrendTimeOf(t0 + 4 * OneSecond), 400);
    ASSERT_EQ(d.band.size(), 2u);
    EXPECT_EQ(d.band[0].setPoint, 37.0);
    EXPECT_EQ(d.band[0].halfWidth, 0.5);
    EXPECT_EQ(d.band[1].time, TrendTimeOf(t0 + 3 * OneSecond));
    EXPECT_EQ(d.band[1].setPoint, 30.0);
    // The missing answer breaks every line.
    for (int series = 0; series < ts_Speed1 + 1; ++series) {
        int breaks = 0;
        for (const TrendPoint& p : d.series[series])
            breaks += p.IsBreak() ? 1 : 0;
        EXPECT_GE(breaks, 1) << series;
    }
}

} // namespace
} // namespace tepora::testing
