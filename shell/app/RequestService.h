#pragma once
// The running program's local requests: the socket served beside the window (service
// "local requests"), each request handed over to the window thread and answered there
// (shell/app/Requests.h), and the client commands that call it (--ack, --mute,
// --test-alarm, and --set-password while a program runs on the folder).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app/CommandLine.h"
#include "shell/app/Requests.h"

namespace tepora {

class TLocalServer;

// The socket path of the program's folder (the runtime folder's, or the folder's own).
std::string RequestSocketPathFor(const std::string& folder);

// The program's answers to the requests, on the window thread: the alarms, the
// settings file, the newest values. Mute and the test alarm go through the two
// functions (the alarms' MuteAlarms and SendTestAlarm; empty: answered "not available
// in this build").
class TProgramRequestActions final : public IRequestActions {
public:
    TProgramRequestActions();
    ~TProgramRequestActions() override;

    std::function<std::optional<TRequestMute>(int minutes, const std::string& user, const std::string& reason)> mute;
    std::function<bool(const std::string& user, std::function<void(std::vector<TRequestRoute>)> done)> testAlarm;

    bool CommentRequired() override;
    std::vector<std::string> Acknowledge(const std::string& user, const std::string& comment) override;
    std::optional<TRequestMute> Mute(int minutes, const std::string& user, const std::string& reason) override;
    bool TestAlarm(const std::string& user, std::function<void(std::vector<TRequestRoute>)> done) override;
    std::string SetPasswordHash(const std::string& user, const std::string& hash) override;
    TInstanceStatus Status() override;

private:
    struct TValues;
    std::unique_ptr<TValues> values_; // the newest answer, from a listener of the polling cycle
};

// The service: Start makes the socket of folder and serves it (a failure is one
// message-log line; the program runs on without requests); Stop ends it. Requests are
// handed to the window thread with a queued call and answered there by actions.
class TRequestService {
public:
    TRequestService();
    ~TRequestService();
    void Start(const std::string& folder, IRequestActions& actions);
    void Stop();

private:
    std::unique_ptr<TLocalServer> server_;
};

// --ack, --mute, --test-alarm: sends the request to the program running on the folder of
// --dir (or the usual rule) and prints its answer; the exit code (0 done, 1 not).
int RunClientCommand(const TCommandLine& options);

// --set-password with the hash made: true (with the exit code) when a running program
// took it, false when none runs on folder.
bool SendPasswordHash(const std::string& folder, const std::string& hash, int& exitCode);

} // namespace tepora
