// The fleet files in docs/: Prometheus's scrape configuration and alert rules (checked
// by promtool where it is installed) and the Grafana dashboard (read as JSON: Grafana is
// not packaged in Debian). Every metric they name is one the exporter serves.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <fstream>
#include <vector>
#include <set>
#include <sstream>
#include <string>

#include "exporters/MetricsText.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

const std::string Docs = TEPORA_DOCS;

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every family the exporter can serve: a snapshot with every value.
std::set<std::string> ServedNames()
{
    TMetricsSnapshot s;
    s.up = true;
    s.lastAnswerUtc = 1;
    s.temperature = s.setPoint = s.band = s.heating = 1;
    s.doorOpen = s.coolerOn = true;
    s.agitators[0] = {true, false, 1.0, 1.0};
    s.alarms = {{"temperature", false}};
    s.profileStep = 1;
    std::set<std::string> names;
    std::istringstream lines(MetricsText(s));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("# TYPE ", 0) == 0)
            names.insert(line.substr(7, line.find(' ', 7) - 7));
    return names;
}

void ExpectServed(const std::string& text, const std::string& file)
{
    const std::set<std::string> served = ServedNames();
    // Every "tepora_" followed by lower-case letters and "_" in the text.
    std::vector<std::string> found;
    for (size_t at = text.find("tepora_"); at != std::string::npos; at = text.find("tepora_", at + 1)) {
        size_t end = at + 7;
        while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '_'))
            ++end;
        found.push_back(text.substr(at, end - at));
    }
    int seen = 0;
    for (const std::string& n : found) {
        if (n == "tepora_" || n.find("tepora_rules") == 0)
            continue;
        ++seen;
        EXPECT_TRUE(served.count(n)) << file << " names " << n << ", which the exporter does not serve";
    }
    EXPECT_GT(seen, 0) << file;
}

int Promtool(const std::string& args, std::string& said)
{
    TempDir dir;
    const std::string out = dir.File("promtool.out");
    const int rc = std::system(("promtool " + args + " > '" + out + "' 2>&1").c_str());
    said = Read(out);
    return rc;
}

TEST(FleetFilesTest, PrometheusRulesAndConfigurationCheckClean)
{
    const std::string rules = Docs + "/prometheus/tepora-rules.yml";
    ExpectServed(Read(rules), rules);
    for (const char* alert : {"TeporaInstanceGone", "TeporaIncubatorNotAnswering", "TeporaTemperatureOutOfBand",
                              "TeporaAgitatorOffline", "TeporaAlarmUnacknowledged"})
        EXPECT_NE(Read(rules).find("alert: " + std::string(alert) + "\n"), std::string::npos) << alert;
    if (std::system("command -v promtool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    std::string said;
    EXPECT_EQ(Promtool("check rules '" + rules + "'", said), 0) << said;
    EXPECT_NE(said.find("SUCCESS: 5 rules found"), std::string::npos) << said;
    EXPECT_EQ(Promtool("check config '" + Docs + "/prometheus/prometheus.yml'", said), 0) << said;
}

TEST(FleetFilesTest, GrafanaDashboardIsJsonWithARowPerIncubator)
{
    QFile file(QString::fromStdString(Docs + "/grafana/tepora.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_TRUE(doc.isObject());
    const QJsonArray panels = doc.object().value("panels").toArray();
    ASSERT_FALSE(panels.isEmpty());
    const QJsonObject row = panels.first().toObject();
    EXPECT_EQ(row.value("type").toString(), "row");
    EXPECT_EQ(row.value("repeat").toString(), "instance") << "one row per incubator";
    std::string exprs;
    for (const QJsonValue& p : panels)
        for (const QJsonValue& t : p.toObject().value("targets").toArray())
            exprs += t.toObject().value("expr").toString().toStdString() + "\n";
    for (const char* needed : {"tepora_temperature_celsius", "tepora_temperature_setpoint_celsius",
                               "tepora_temperature_band_celsius", "tepora_agitator_speed_rpm", "tepora_alarm_active"})
        EXPECT_NE(exprs.find(needed), std::string::npos) << needed;
    ExpectServed(exprs, "tepora.json");
}

} // namespace
} // namespace tepora::testing
