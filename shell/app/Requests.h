#pragma once
// The requests that other processes of the user send to the running program through
// its local socket (platform/LocalRequests.h): acknowledge the alarms, mute them, send
// a test alarm, take a new password hash, and tell the status the read-only view shows.
//
// A request is one line of fields separated by tabs, each field with backslash escapes
// for the backslash, tab, line breaks and other control characters, so a comment with
// line breaks arrives whole. The first field names the request. An answer is "ok" or
// "error" on its first line, then its text: for the client commands what they print,
// for the status its fields, one "<name>\t<value>" line each (the value escaped).
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tepora {

// Fields of one line, escaped; and back (false for a bad escape).
std::string EncodeFields(const std::vector<std::string>& fields);
bool DecodeFields(const std::string& line, std::vector<std::string>& fields);

struct TRequestAnswer {
    bool ok = false;
    std::string text; // lines, each ended by a line break
};
std::string AnswerToWire(const TRequestAnswer& answer);
// False when wire is not an answer of this protocol.
bool AnswerFromWire(const std::string& wire, TRequestAnswer& answer);

// What a mute request gives back, and a test alarm's result for one route.
struct TRequestMute {
    bool muted = false;
    double until = 0; // date-time
    std::string user, reason;
    std::string error; // a refused mute: why
};
struct TRequestRoute {
    std::string route;
    enum class TResult { Delivered, NotAvailable, Failed } result = TResult::Failed;
    std::string why;
};

// The alarms and values a status request reports.
struct TStatusAlarm {
    std::string name;
    double since = 0;
    bool pending = false;
    bool acknowledged = false;
};
struct TInstanceStatus {
    std::string link; // "connected", "no answer", "disconnected"
    std::optional<double> temperature, setPoint, band; // °C
    std::vector<std::optional<int>> speeds; // U/min of each agitator; none: offline or no value
    std::vector<TStatusAlarm> alarms;
    std::vector<std::string> messages; // the newest message-log lines, newest first
    std::string device;                // the device's name and label as the caption shows them
};
std::string StatusToText(const TInstanceStatus& status);
bool StatusFromText(const std::string& text, TInstanceStatus& status);

// What the requests do in the program. The program calls HandleRequest on its window
// thread, so these run there.
class IRequestActions {
public:
    virtual ~IRequestActions() = default;
    // Whether an acknowledgement needs a comment.
    virtual bool CommentRequired() = 0;
    // Acknowledges the delivered alarms not yet acknowledged as user; their names.
    virtual std::vector<std::string> Acknowledge(const std::string& user, const std::string& comment) = 0;
    // Holds the deliveries for minutes; none when this build cannot.
    virtual std::optional<TRequestMute> Mute(int minutes, const std::string& user, const std::string& reason) = 0;
    // Sends a test alarm through every route; done gets the routes' results (on any
    // thread, later). False when this build cannot.
    virtual bool TestAlarm(const std::string& user, std::function<void(std::vector<TRequestRoute>)> done) = 0;
    // Writes [Password] Hash; empty when written, else why not.
    virtual std::string SetPasswordHash(const std::string& user, const std::string& hash) = 0;
    virtual TInstanceStatus Status() = 0;
};

// The text of a mute that ended or the time of its end, for the answers.
using TDateTimeText = std::function<std::string(double)>;

// Answers one request (the line as received) of user through done, once: at once for
// all but the test alarm, whose answer comes when its routes have reported.
void HandleRequest(IRequestActions& actions, const std::string& request, const std::string& user,
                   const TDateTimeText& dateTimeText, const std::function<void(TRequestAnswer)>& done);

// The requests the client commands send.
std::string AckRequest(const std::string& comment);
std::string MuteRequest(int minutes, const std::string& reason);
std::string TestAlarmRequest();
std::string PasswordHashRequest(const std::string& hash);
std::string StatusRequest();

// The line of a client command that finds no running program for folder.
std::string NoRunningInstance(const std::string& folder);

// A client command's call to the program for folder: 0 (answer's text on out) when the
// program did it, 1 otherwise (the reason on err). noInstance (when given) is called
// instead of the NoRunningInstance line when nobody serves the folder; it gives the
// exit code.
struct TClientCall {
    std::string socketPath;
    std::string folder;
    double timeoutSeconds = 30;
};
int CallInstance(const TClientCall& where, const std::string& request, std::string& out, std::string& err,
                 const std::function<int()>& noInstance = nullptr);

} // namespace tepora
