// The exporter's text: the format's rules (checked by Prometheus's own promtool where it
// is installed), no stale values while the incubator does not answer, escaped labels and
// numbers that do not follow the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "exporters/MetricsText.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

TMetricsSnapshot Answering()
{
    TMetricsSnapshot s;
    s.version = "V1.4.0";
    s.device = "INC-6";
    s.deviceVersion = "2.10";
    s.label = "Incubator 3, room \"2.14\"";
    s.up = true;
    s.lastAnswerUtc = 1798185665.25;
    s.temperature = 37.5;
    s.setPoint = 37.0;
    s.band = 0.5;
    s.heating = 12;
    s.doorOpen = false;
    s.coolerOn = true;
    s.agitators[0] = {true, false, 250.0, 250.0};
    s.agitators[3] = {true, true, 0.0, 180.0}; // MR
    s.alarms = {{"temperature", false}, {"agitator_door_MR", true}};
    s.answers = 1234;
    s.pollsWithoutAnswer = 3;
    s.reconnects = 1;
    s.samplesWritten = 40;
    s.linesLost["messages"] = 2;
    s.dataLogging = true;
    s.profileStep = 3;
    return s;
}

bool Has(const std::string& text, const std::string& line)
{
    return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
}

TEST(MetricsTextTest, AnsweringIncubatorIsServedWithAllItsValues)
{
    const std::string text = MetricsText(Answering());
    const char* lines[] = {
        "tepora_build_info{version=\"V1.4.0\",device=\"INC-6\",device_version=\"2.10\","
        "label=\"Incubator 3, room \\\"2.14\\\"\"} 1",
        "tepora_incubator_up 1",
        "tepora_last_answer_timestamp_seconds 1798185665.25",
        "tepora_temperature_celsius 37.5",
        "tepora_temperature_setpoint_celsius 37",
        "tepora_temperature_band_celsius 0.5",
        "tepora_heating 12",
        "tepora_door_open 0",
        "tepora_cooler_on 1",
        "tepora_agitator_online{position=\"TL\"} 1",
        "tepora_agitator_online{position=\"ML\"} 0",
        "tepora_agitator_door_open{position=\"MR\"} 1",
        "tepora_agitator_speed_rpm{position=\"TL\"} 250",
        "tepora_agitator_speed_setpoint_rpm{position=\"MR\"} 180",
        "tepora_alarm_active{alarm=\"temperature\"} 1",
        "tepora_alarm_acknowledged{alarm=\"agitator_door_MR\"} 1",
        "tepora_alarm_acknowledged{alarm=\"temperature\"} 0",
        "tepora_alarms_active 2",
        "tepora_answers_total 1234",
        "tepora_polls_without_answer_total 3",
        "tepora_reconnects_total 1",
        "tepora_samples_written_total 40",
        "tepora_lines_lost_total{file=\"messages\"} 2",
        "tepora_lines_lost_total{file=\"data\"} 0",
        "tepora_data_logging 1",
        "tepora_profile_step 3",
        "# TYPE tepora_answers_total counter",
    };
    for (const char* l : lines)
        EXPECT_TRUE(Has(text, l)) << l << "\n" << text;
    EXPECT_EQ(text.find("tepora_agitator_speed_rpm{position=\"ML\"}"), std::string::npos)
        << "a speed that is not known is left out";
}

TEST(MetricsTextTest, NoValueWhileTheIncubatorDoesNotAnswer)
{
    TMetricsSnapshot s = Answering();
    s.up = false;
    const std::string text = MetricsText(s);
    EXPECT_TRUE(Has(text, "tepora_incubator_up 0"));
    EXPECT_TRUE(Has(text, "tepora_last_answer_timestamp_seconds 1798185665.25"));
    for (const char* gone : {"tepora_temperature_celsius", "tepora_temperature_setpoint_celsius", "tepora_heating",
                             "tepora_door_open", "tepora_agitator_online", "tepora_agitator_speed_rpm"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone << " served while the incubator is silent";
    EXPECT_TRUE(Has(text, "tepora_alarms_active 2")) << "the alarms and counters stay";
}

TEST(MetricsTextTest, LabelsAndNumbersWhateverTheLocale)
{
    struct Row {
        std::string in, out;
    } rows[] = {{"plain", "plain"}, {"a\"b", "a\\\"b"}, {"back\\slash", "back\\\\slash"}, {"two\nlines", "two\\nlines"},
                {"37 °C", "37 °C"}};
    for (const Row& r : rows)
        EXPECT_EQ(EscapeLabelValue(r.in), r.out);
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/deps.sh makes it)";
    EXPECT_EQ(SampleValue(37.25), "37.25");
    EXPECT_EQ(SampleValue(1e-7), "1e-07");
    EXPECT_EQ(SampleValue(-0.5), "-0.5");
    std::setlocale(LC_ALL, saved.c_str());
}

// Prometheus's own checker, from Debian's prometheus package, where it is installed.
TEST(MetricsTextTest, PromtoolFindsNothing)
{
    if (std::system("command -v promtool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    TempDir dir;
    for (bool up : {true, false}) {
        TMetricsSnapshot s = Answering();
        s.up = up;
        const std::string file = dir.File(up ? "up.txt" : "down.txt");
        std::ofstream(file) << MetricsText(s);
        const std::string out = dir.File("promtool.out");
        const int rc = std::system(("promtool check metrics < '" + file + "' > '" + out + "' 2>&1").c_str());
        std::ifstream in(out);
        const std::string said((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(rc, 0) << said;
        EXPECT_EQ(said, "") << said;
    }
}

} // namespace
} // namespace tepora::testing
