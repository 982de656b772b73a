#include "shell/app/ExporterServices.h"

#include <unistd.h>

#include "common/Msgs.h"
#include "common/SettingsTable.h"
#include "monitoring/DataLogging.h"
#include "platform/IniFile.h"
#include "profiles/ProfileRun.h"
#include "shell/app/AlarmServices.h"
#include "shell/app/Services.h"
#include "values/LinkState.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

} // namespace

TExporterServices::~TExporterServices()
{
    StopMqtt();
    StopMetrics();
}

void TExporterServices::Listen(const TIniFile& ini)
{
    if (users_++ > 0)
        return;
    const TAlarmSettings alarmSettings = ReadAlarmSettings(ini);
    TExportSources sources;
    sources.utcNow = [] { return NowUtc(); };
    sources.activeAlarms = [] { return ActiveAlarms(); };
    sources.dataLogging = [] { return Logging.load(); };
    sources.profileStep = []() -> std::optional<int> {
        const TRunStatus run = ProfileRun().Status();
        if (!run.active || run.position.state != TRunPosition::State::Running)
            return std::nullopt;
        return run.position.step + 1;
    };
    sources.userName = [] { return UserName; };
    feed_ = std::make_unique<TExportFeed>(SettingText(&ini, "Common", "Label"), std::move(sources),
                                          [alarmSettings](const TStatusValues& v) {
                                              return ExportValuesFromRecord(v, alarmSettings);
                                          });
    feed_->SetWake([this] {
        if (TMqttFeed* m = mqttLive_.load())
            m->Poke();
    });
    feed_->SetEventSink([this](const std::string& json) {
        if (TMqttFeed* m = mqttLive_.load())
            m->Event(json);
    });
    feed_->OnLinkState(LinkState.load(), 0);
    AddStatusListener(feed_.get(), statusslot::Exporters);
    AddAlarmListener(feed_.get());
}

void TExporterServices::Unlisten()
{
    if (users_ == 0 || --users_ > 0)
        return;
    RemoveAlarmListener(feed_.get());
    RemoveStatusListener(feed_.get());
}

void TExporterServices::StartMetrics(const TIniFile& ini)
{
    const std::string listen = SettingText(&ini, "Metrics", "Listen");
    if (listen.empty() || server_.Running())
        return;
    TMetricsServerOptions options;
    options.listen = listen;
    options.basicAuthUser = SettingText(&ini, "Metrics", "BasicAuthUser");
    options.certFile = SettingText(&ini, "Metrics", "CertFile");
    options.keyFile = SettingText(&ini, "Metrics", "KeyFile");
    std::string why;
    if (!options.basicAuthUser.empty()) {
        const std::string file = SettingText(&ini, "Metrics", "PasswordFile");
        if (file.empty())
            why = "[Metrics] BasicAuthUser needs a PasswordFile";
        else
            ReadPasswordFile(file, options.password, why);
        if (!why.empty()) {
            WriteMsg("{Warning} Metrics exporter not started: " + why, true);
            return;
        }
    }
    Listen(ini);
    if (!server_.Start(options, why)) {
        Unlisten();
        WriteMsg("{Warning} Metrics exporter not started: " + listen + ": " + why, true);
        return;
    }
    TExportFeed* feed = feed_.get();
    server_.SetBeforeScrape([this, feed] { server_.Publish(MetricsText(feed->Snapshot())); });
    std::string host;
    int port = 0;
    ParseListenAddress(listen, host, port, why);
    const bool tls = !options.certFile.empty();
    const bool auth = !options.basicAuthUser.empty();
    if (!IsLoopbackHost(host) && !(tls && auth))
        WriteMsg("{Warning} Metrics exporter on " + listen + " is open to the network without " +
                     (!auth && !tls ? "a password and TLS" : !auth ? "a password" : "TLS") +
                     " ([Metrics] BasicAuthUser, PasswordFile, CertFile, KeyFile)",
                 true);
    WriteDbg("{Metrics} Listening on " + listen + " (port " + std::to_string(server_.Port()) + ")");
}

void TExporterServices::StopMetrics()
{
    if (!server_.Running())
        return;
    server_.Stop();
    Unlisten();
}

void TExporterServices::StartMqtt(const TIniFile& ini)
{
    TMqttSettings s;
    s.host = SettingText(&ini, "MQTT", "Host");
    if (s.host.empty() || mqttLive_.load())
        return;
    s.port = SettingWhole(&ini, "MQTT", "Port");
    s.tls = SettingFlag(&ini, "MQTT", "TLS");
    s.caFile = SettingText(&ini, "MQTT", "CAFile");
    s.user = SettingText(&ini, "MQTT", "User");
    s.passwordFile = SettingText(&ini, "MQTT", "PasswordFile");
    s.topic = SettingText(&ini, "MQTT", "Topic");
    s.keepAlive = SettingWhole(&ini, "MQTT", "KeepAlive");
    const std::string base = !s.topic.empty()
                                 ? s.topic
                                 : MqttTopicBase(SettingText(&ini, "Common", "Label"),
                                                 SettingText(&ini, "Common", "DeviceTag"), HostName());
    Listen(ini);
    TExportFeed* feed = feed_.get();
    mqtt_.SetSource([feed](TMetricsSnapshot& snapshot, std::string& link) { snapshot = feed->Snapshot(&link); });
    std::string why;
    if (!mqtt_.Start(s, base, [](const std::string& line) { WriteMsg(line, true); }, why)) {
        Unlisten();
        WriteMsg("{Warning} MQTT feed not started: " + why, true);
        return;
    }
    mqttLive_ = &mqtt_;
    mqtt_.Poke();
    WriteDbg("{MQTT} Feed to " + s.host + ":" + std::to_string(s.port) + " under " + base);
}

void TExporterServices::StopMqtt()
{
    if (!mqttLive_.exchange(nullptr))
        return;
    mqtt_.Stop();
    Unlisten();
}

void AddExporterServices(TServices& services, TExporterServices& exporters)
{
    services.Add(
        "metrics exporter", [&exporters] { exporters.StartMetrics(*IniFile); },
        [&exporters] { exporters.StopMetrics(); });
    services.Add(
        "MQTT feed", [&exporters] { exporters.StartMqtt(*IniFile); }, [&exporters] { exporters.StopMqtt(); });
}

} // namespace tepora
