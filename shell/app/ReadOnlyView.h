#pragma once
// The read-only view of a program that runs on the folder already: a second copy with
// windows shows the running one's live values, alarms and newest messages, fetched
// through its local socket about once a second by a worker, and may acknowledge its
// alarms through the same socket. It opens no log, writes no file and never touches the
// port: all it knows comes from the answers.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/LocalRequests.h"
#include "shell/app/Requests.h"

class QWidget;

namespace tepora {

// What the view shows of one status, as texts (numbers with "." whatever the locale).
struct TReadOnlyTexts {
    std::string device;                // the running program's caption
    std::vector<std::string> values;   // "Temperature 37.1 °C", "Set point 37.0 °C ± 0.5 °C", "Agitator TL: 120 U/min", ...
    std::vector<std::string> alarms;   // "<name> since <time>[ (pending)| (acknowledged)]"
    bool canAcknowledge = false;       // a delivered alarm waits for its acknowledgement
    std::vector<std::string> messages; // newest first
};
TReadOnlyTexts ReadOnlyTexts(const TInstanceStatus& status, const TDateTimeText& dateTimeText);

// One fetch's result: the status, or why there is none.
struct TFeedUpdate {
    bool ok = false;
    TInstanceStatus status;
    std::string why;
};

// The view's worker: asks for the status every period and hands each result to update,
// and sends the requests given to Send (an acknowledgement) before the next status. Both
// callbacks run on the worker's thread; they only hand over.
class TReadOnlyFeed {
public:
    using TCall = std::function<TLocalCall(const std::string& request)>;
    using TDone = std::function<void(bool ok, const std::string& text)>;
    TReadOnlyFeed(TCall call, std::string folder, std::function<void(const TFeedUpdate&)> update,
                  std::chrono::milliseconds period = std::chrono::milliseconds(1000));
    ~TReadOnlyFeed(); // stops
    TReadOnlyFeed(const TReadOnlyFeed&) = delete;
    TReadOnlyFeed& operator=(const TReadOnlyFeed&) = delete;

    void Start();
    // Ends the worker; a call in progress ends at its own time-out first.
    void Stop();
    void Send(std::string request, TDone done);

private:
    void Run();
    // The answer's text, or why there is none.
    bool Ask(const std::string& request, std::string& text);

    TCall call_;
    std::string folder_;
    std::function<void(const TFeedUpdate&)> update_;
    std::chrono::milliseconds period_;
    std::mutex mutex_; // the view's request lock: the queue and the stop flag
    std::condition_variable wake_;
    std::deque<std::pair<std::string, TDone>> queue_;
    bool stop_ = false;
    std::thread thread_;
};

// The question a window copy asks when the folder is in use.
inline constexpr const char* OpenReadOnlyViewQuestion = "Open a read-only view of it?";

// Shows the view of the program running on folder until its window is closed (or a quit
// signal); the exit code (0).
int RunReadOnlyView(const std::string& folder);
// The view's window (not shown yet); its feed runs from here until the window goes. Its
// parts are named: Device, Values, Alarms, Acknowledge, Messages, State.
std::unique_ptr<QWidget> MakeReadOnlyWindow(const std::string& folder);

} // namespace tepora
