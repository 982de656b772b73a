#include "exporters/MetricsText.h"

#include <charconv>
#include <cmath>

namespace tepora {

const std::array<const char*, 6> AgitatorPositions = {"TL", "TR", "ML", "MR", "BL", "BR"};

std::string EscapeLabelValue(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string SampleValue(double v)
{
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "+Inf" : "-Inf";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

namespace {

class Writer {
public:
    // One family: its HELP and TYPE lines, then its samples.
    void Family(const char* name, const char* type, const char* help)
    {
        name_ = name;
        text_ += "# HELP ";
        text_ += name;
        text_ += ' ';
        text_ += help;
        text_ += "\n# TYPE ";
        text_ += name;
        text_ += ' ';
        text_ += type;
        text_ += '\n';
    }
    void Sample(double v, const std::string& labels = std::string())
    {
        text_ += name_;
        if (!labels.empty())
            text_ += "{" + labels + "}";
        text_ += ' ';
        text_ += SampleValue(v);
        text_ += '\n';
    }
    std::string& Text() { return text_; }

private:
    std::string text_;
    const char* name_ = "";
};

std::string Label(const char* name, const std::string& value)
{
    return std::string(name) + "=\"" + EscapeLabelValue(value) + "\"";
}

void Gauge(Writer& w, const char* name, const char* help, const std::optional<double>& v)
{
    if (!v)
        return;
    w.Family(name, "gauge", help);
    w.Sample(*v);
}

void Flag(Writer& w, const char* name, const char* help, const std::optional<bool>& v)
{
    if (!v)
        return;
    w.Family(name, "gauge", help);
    w.Sample(*v ? 1 : 0);
}

} // namespace

std::string MetricsText(const TMetricsSnapshot& s)
{
    Writer w;
    w.Family("tepora_build_info", "gauge", "The program, the incubator it watches and its label.");
    w.Sample(1, Label("version", s.version) + "," + Label("device", s.device) + "," +
                    Label("device_version", s.deviceVersion) + "," + Label("label", s.label));

    w.Family("tepora_incubator_up", "gauge", "1 while the incubator answers, 0 while it does not or the port is lost.");
    w.Sample(s.up ? 1 : 0);
    if (s.lastAnswerUtc) {
        w.Family("tepora_last_answer_timestamp_seconds", "gauge", "When the incubator last answered (Unix time).");
        w.Sample(*s.lastAnswerUtc);
    }

    if (s.up) {
        Gauge(w, "tepora_temperature_celsius", "The chamber temperature.", s.temperature);
        Gauge(w, "tepora_temperature_setpoint_celsius", "The temperature set point in force.", s.setPoint);
        Gauge(w, "tepora_temperature_band_celsius", "The alarm band around the set point (plus or minus).", s.band);
        Gauge(w, "tepora_heating", "The heating value the incubator reports.", s.heating);
        Flag(w, "tepora_door_open", "1 while the chamber door is open.", s.doorOpen);
        Flag(w, "tepora_cooler_on", "1 while the cooler runs.", s.coolerOn);

        w.Family("tepora_agitator_online", "gauge", "1 while the agitator at the position is online.");
        for (size_t i = 0; i < 6; ++i)
            w.Sample(s.agitators[i].online ? 1 : 0, Label("position", AgitatorPositions[i]));
        w.Family("tepora_agitator_door_open", "gauge", "1 while the agitator's door is open.");
        for (size_t i = 0; i < 6; ++i)
            w.Sample(s.agitators[i].doorOpen ? 1 : 0, Label("position", AgitatorPositions[i]));
        bool any = false;
        for (const auto& a : s.agitators)
            any = any || a.speed.has_value();
        if (any) {
            w.Family("tepora_agitator_speed_rpm", "gauge", "The agitator's speed (revolutions per minute).");
            for (size_t i = 0; i < 6; ++i)
                if (s.agitators[i].speed)
                    w.Sample(*s.agitators[i].speed, Label("position", AgitatorPositions[i]));
        }
        any = false;
        for (const auto& a : s.agitators)
            any = any || a.setPoint.has_value();
        if (any) {
            w.Family("tepora_agitator_speed_setpoint_rpm", "gauge", "The agitator's speed set point.");
            for (size_t i = 0; i < 6; ++i)
                if (s.agitators[i].setPoint)
                    w.Sample(*s.agitators[i].setPoint, Label("position", AgitatorPositions[i]));
        }
    }

    if (!s.alarms.empty()) {
        w.Family("tepora_alarm_active", "gauge", "1 for each alarm delivered and not cleared.");
        for (const auto& a : s.alarms)
            w.Sample(1, Label("alarm", a.id));
        w.Family("tepora_alarm_acknowledged", "gauge", "1 for an active alarm that was acknowledged, 0 otherwise.");
        for (const auto& a : s.alarms)
            w.Sample(a.acknowledged ? 1 : 0, Label("alarm", a.id));
    }
    w.Family("tepora_alarms_active", "gauge", "How many alarms are active.");
    w.Sample(static_cast<double>(s.alarms.size()));

    w.Family("tepora_answers_total", "counter", "Status answers decoded since the start.");
    w.Sample(static_cast<double>(s.answers));
    w.Family("tepora_polls_without_answer_total", "counter", "Polls that got no answer since the start.");
    w.Sample(static_cast<double>(s.pollsWithoutAnswer));
    w.Family("tepora_reconnects_total", "counter", "Connections restored since the start.");
    w.Sample(static_cast<double>(s.reconnects));
    w.Family("tepora_samples_written_total", "counter", "Sample lines written to the data file since the start.");
    w.Sample(static_cast<double>(s.samplesWritten));
    w.Family("tepora_lines_lost_total", "counter", "Lines that could not be written, by file.");
    for (const auto& [file, n] : s.linesLost)
        w.Sample(static_cast<double>(n), Label("file", file));
    w.Family("tepora_data_logging", "gauge", "1 while data logging runs.");
    w.Sample(s.dataLogging ? 1 : 0);
    if (s.profileStep) {
        w.Family("tepora_profile_step", "gauge", "The step of the running temperature profile.");
        w.Sample(*s.profileStep);
    }
    return std::move(w.Text());
}

} // namespace tepora
