// The exporter's HTTP endpoint over a real socket on loopback: what it serves, what it
// refuses, and that malformed and mutated requests never stop it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "exporters/MetricsServer.h"

namespace tepora::testing {
namespace {

// Sends request and reads the answer until the server closes (or 10 s pass).
std::string Exchange(int port, const std::string& request, bool shutWrite = true)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return "(no connection)";
    }
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    size_t done = 0;
    while (done < request.size()) {
        const ssize_t n = send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (shutWrite)
        shutdown(fd, SHUT_WR);
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
        answer.append(buf, static_cast<size_t>(n));
    close(fd);
    return answer;
}

// The status of an answer whose status line is "HTTP/1.x NNN reason" and nothing else.
int Status(const std::string& answer)
{
    const std::string first = answer.substr(0, answer.find("\r\n"));
    if ((first.rfind("HTTP/1.1 ", 0) != 0 && first.rfind("HTTP/1.0 ", 0) != 0) || first.size() < 13 ||
        first.find_first_not_of("0123456789", 9) != 12)
        return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

std::string Body(const std::string& answer)
{
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

class MetricsServerTest : public ::testing::Test {
protected:
    void SetUp() override { Start({}); }
    void Start(TMetricsServerOptions o)
    {
        server.Stop();
        o.listen = "127.0.0.1:0";
        std::string why;
        ASSERT_TRUE(server.Start(o, why)) << why;
        port = server.Port();
        ASSERT_GT(port, 0);
        server.Publish("tepora_incubator_up 1\n");
    }
    TMetricsServer server;
    int port = 0;
};

TEST_F(MetricsServerTest, RequestsAndTheirAnswers)
{
    const std::string big(9000, 'a');
    struct Row {
        const char* what;
        std::string request;
        int status;      // -1: an error answer (4xx or 5xx) or the connection closed
        bool body;       // the published text is the body
    } rows[] = {
        {"scrape", "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200, true},
        {"scrape with a query", "GET /metrics?x=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200, true},
        {"HTTP/1.0", "GET /metrics HTTP/1.0\r\n\r\n", 200, true},
        {"HEAD", "HEAD /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200, false},
        {"landing page", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200, false},
        {"unknown path", "GET /admin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404, false},
        {"path out of the root", "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404, false},
        {"POST", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc", 405, false},
        {"PUT", "PUT /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 405, false},
        {"DELETE", "DELETE /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405, false},
        {"OPTIONS", "OPTIONS /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405, false},
        {"PATCH", "PATCH /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405, false},
        {"request beyond 8 KiB", "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n", -1, false},
        {"no version", "GET /metrics\r\n\r\n", -1, false},
        {"garbage", std::string("\x00\x01\x02\xff\r\n\r\n", 8), -1, false},
        {"no method", " /metrics HTTP/1.1\r\n\r\n", -1, false},
        {"header smuggled into the version", "GET /metrics HTTP/9.9\rSet-Cookie: evil=1\r\n\r\n", -1, false},
        {"header smuggled into the path", "GET /metrics\rSet-Cookie: evil=1 HTTP/1.1\r\n\r\n", -1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string answer = Exchange(port, r.request);
        const int status = Status(answer);
        EXPECT_EQ(answer.find("Set-Cookie"), std::string::npos) << answer.substr(0, 200);
        if (r.status < 0) {
            EXPECT_TRUE(answer.empty() || (status >= 400 && status < 600)) << answer.substr(0, 200);
            continue;
        }
        EXPECT_EQ(status, r.status) << answer.substr(0, 300);
        if (r.body) {
            EXPECT_EQ(Body(answer), "tepora_incubator_up 1\n");
        }
        if (r.request.rfind("HEAD", 0) == 0) {
            EXPECT_EQ(Body(answer), "");
        }
        if (r.status == 405) {
            EXPECT_NE(answer.find("Allow: GET, HEAD"), std::string::npos);
        }
    }
    EXPECT_NE(Exchange(port, "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                  .find("Content-Type: text/plain; version=0.0.4"),
              std::string::npos);
}

TEST_F(MetricsServerTest, MutatedRequestsNeverStopTheServer)
{
    const std::string valid[] = {"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                 "HEAD / HTTP/1.0\r\nUser-Agent: t\r\n\r\n"};
    std::mt19937 rng(20270101);
    for (int i = 0; i < 300; ++i) {
        std::string r = valid[i % 2];
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits && !r.empty(); ++e) {
            const size_t at = rng() % r.size();
            switch (rng() % 4) {
            case 0: r[at] = static_cast<char>(rng() % 256); break;
            case 1: r.erase(at, 1 + rng() % 4); break;
            case 2: r.insert(at, std::string(1 + rng() % 40, static_cast<char>(rng() % 256))); break;
            default: r.insert(at, r.substr(0, std::min<size_t>(r.size(), 1 + rng() % 64))); break;
            }
        }
        const std::string answer = Exchange(port, r);
        const int status = Status(answer);
        // Nothing of the request comes back in the status line (no header of its choice).
        EXPECT_TRUE(answer.empty() || status == 200 || (status >= 400 && status < 600))
            << "request " << i << " got: " << answer.substr(0, 120);
        if (i % 50 == 49) {
            ASSERT_EQ(Status(Exchange(port, valid[0])), 200) << "after mutated request " << i;
        }
    }
    EXPECT_EQ(Body(Exchange(port, valid[0])), "tepora_incubator_up 1\n");
}

TEST_F(MetricsServerTest, BasicAuthenticationWhenAsked)
{
    TMetricsServerOptions o;
    o.basicAuthUser = "lab";
    o.password = "s3cret";
    Start(o);
    const std::string base = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    EXPECT_EQ(Status(Exchange(port, base + "\r\n")), 401);
    // lab:wrong, lab:s3cret
    EXPECT_EQ(Status(Exchange(port, base + "Authorization: Basic bGFiOndyb25n\r\n\r\n")), 401);
    EXPECT_EQ(Status(Exchange(port, base + "Authorization: Basic bGFiOnMzY3JldA==\r\n\r\n")), 200);
    EXPECT_EQ(Status(Exchange(port, base + "Authorization: Basic !!!!\r\n\r\n")), 401);
}

TEST_F(MetricsServerTest, AnIdleConnectionIsClosed)
{
    // Nothing sent: the server closes the connection after its request time-out
    // (5 s); the client waits up to 10 s, so a server that never closes fails here.
    const std::string answer = Exchange(port, "", false);
    EXPECT_EQ(Status(answer), 0);
    EXPECT_EQ(Status(Exchange(port, "GET /metrics HTTP/1.0\r\n\r\n")), 200);
}

TEST(MetricsListenTest, Addresses)
{
    struct Row {
        const char* listen;
        bool ok;
        const char* host;
        int port;
        bool loopback;
    } rows[] = {
        {"127.0.0.1:9464", true, "127.0.0.1", 9464, true},
        {"[::1]:9464", true, "::1", 9464, true},
        {"0.0.0.0:9464", true, "0.0.0.0", 9464, false},
        // Parsed only, never bound: an address of the documentation range.
        {"192.0.2.20:80", true, "192.0.2.20", 80, false},
        {"localhost:9464", true, "localhost", 9464, true},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:-1", false, "", 0, false},
        {"::1:9464", false, "", 0, false},
        {"[::1:9464", false, "", 0, false},
        {"host name:80", false, "", 0, false},
        {"", false, "", 0, false},
    };
    for (const Row& r : rows) {
        std::string host, why;
        int port = 0;
        EXPECT_EQ(ParseListenAddress(r.listen, host, port, why), r.ok) << r.listen << ": " << why;
        if (r.ok) {
            EXPECT_EQ(host, r.host) << r.listen;
            EXPECT_EQ(port, r.port) << r.listen;
            EXPECT_EQ(IsLoopbackHost(host), r.loopback) << r.listen;
        } else {
            EXPECT_FALSE(why.empty()) << r.listen;
        }
    }
}

} // namespace
} // namespace tepora::testing
