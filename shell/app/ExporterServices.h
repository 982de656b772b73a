#pragma once
// The read-only outputs as services of the running program: the Prometheus exporter of
// [Metrics] and the MQTT feed of [MQTT]. Both serve what one listener of the decoded
// values and of the alarms keeps (exporters/ExportFeed.h); it listens while either runs.
// They start after the polling and stop before it (shell/app/Startup.cpp).
#include <atomic>
#include <memory>

#include "exporters/ExportFeed.h"
#include "exporters/MetricsServer.h"
#include "exporters/MqttFeed.h"

namespace tepora {

class TIniFile;
class TServices;

class TExporterServices {
public:
    TExporterServices() = default;
    ~TExporterServices();
    TExporterServices(const TExporterServices&) = delete;
    TExporterServices& operator=(const TExporterServices&) = delete;

    // [Metrics] Listen set: the exporter listens; a bad address, a port in use or an
    // unreadable password file gives one message-log line and the program runs on.
    void StartMetrics(const TIniFile& ini);
    void StopMetrics();
    // [MQTT] Host set: the feed connects (in the background, with back-off).
    void StartMqtt(const TIniFile& ini);
    void StopMqtt();

    bool MetricsRunning() const { return server_.Running(); }
    int MetricsPort() const { return server_.Port(); }

private:
    void Listen(const TIniFile& ini);
    void Unlisten();

    std::unique_ptr<TExportFeed> feed_;
    int users_ = 0; // the outputs running on feed_
    TMetricsServer server_;
    TMqttFeed mqtt_;
    std::atomic<TMqttFeed*> mqttLive_{nullptr}; // the feed's wake-ups and events go here
};

// The two services, "metrics exporter" and "MQTT feed", in that order.
void AddExporterServices(TServices& services, TExporterServices& exporters);

} // namespace tepora
