#pragma once
// The Prometheus exporter's HTTP endpoint: /metrics in the text exposition format and a
// short landing page at /. Read-only: it answers GET and HEAD and nothing else, and it
// serves the last text handed to it, so a scrape never waits for the incubator.
//
// Threads: the server's own (at most MaxConnections), started by Start and joined by
// Stop; they read the text under the exporter lock and nothing else of the program.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

struct mg_context;
struct mg_connection;

namespace tepora {

struct TMetricsServerOptions {
    std::string listen;        // 127.0.0.1:PORT, [::1]:PORT or ADDRESS:PORT
    std::string basicAuthUser; // empty: no authentication
    std::string password;      // with basicAuthUser
    std::string certFile, keyFile; // both: TLS
};

// The listen address split into host and port; false with why when it is not of the
// forms above (a port 1..65535, an IPv6 address in brackets).
bool ParseListenAddress(const std::string& listen, std::string& host, int& port, std::string& why);
// True for 127.0.0.0/8, ::1 and localhost.
bool IsLoopbackHost(const std::string& host);

class TMetricsServer {
public:
    static constexpr int MaxConnections = 16;
    static constexpr int RequestTimeoutMs = 5000;
    static constexpr int MaxRequestBytes = 8192;

    TMetricsServer() = default;
    ~TMetricsServer() { Stop(); }
    TMetricsServer(const TMetricsServer&) = delete;
    TMetricsServer& operator=(const TMetricsServer&) = delete;

    // False with why when the address is bad or cannot be bound.
    bool Start(const TMetricsServerOptions& options, std::string& why);
    void Stop();
    bool Running() const { return ctx_ != nullptr; }
    // The port actually bound (useful with port 0).
    int Port() const { return port_; }

    // The text of the next scrapes. Any thread.
    void Publish(std::string text);
    // Called on the server's thread before a scrape is answered (a test's seam and the
    // place to refresh the text); may be empty.
    void SetBeforeScrape(std::function<void()> fn);
    long Scrapes() const { return scrapes_.load(); }

private:
    static int Handle(mg_connection* conn, void* self);
    int Answer(mg_connection* conn);

    mg_context* ctx_ = nullptr;
    int port_ = 0;
    TMetricsServerOptions options_;
    std::mutex mutex_; // the exporter lock: text_ and beforeScrape_
    std::string text_;
    std::function<void()> beforeScrape_;
    std::atomic<long> scrapes_{0};
};

} // namespace tepora
