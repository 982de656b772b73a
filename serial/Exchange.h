#pragma once
// One request/answer exchange with the incubator for the window thread: clears stale
// input, sends the request, collects the answer for at most two seconds and cuts the
// value out of it, up to ten tries until a value arrives.
#include <string>

namespace tepora {

struct ComStatus;

inline constexpr int QueryTries = 10;
inline constexpr double QueryTimeoutSeconds = 2.0;

// The framing of an answer: true when prefix (not empty) occurs in answer, not
// preceded by a letter (then it is the tail of a longer prefix: "Z=" in "TZ="), and the
// first "#" of answer lies after the prefix's start; value (when given) then gets the
// characters between the prefix and that "#" (empty when the "#" falls inside the
// prefix or follows it directly).
bool AnswerComplete(const std::string& answer, const std::string& prefix, std::string* value = nullptr);

// The value between prefix and the first "#" of the answer, or empty. Returns empty at
// once when the port is not connected, and as soon as the line reports the device gone
// (no further tries; the connection-health monitor then closes the port, see
// LinkGone). On a thread with a stop signal (platform/StopSignal.h) a stop ends the
// exchange at its next pause, within a few milliseconds, by TWorkStopped. status, when
// given, collects what the line reported (see ComStatus). A recognised answer counts as
// a sign of life (LinkAnswer). The caller holds the port (PortUse) while the polling
// timer runs.
std::string QueryDevice(const std::string& command, const std::string& prefix, ComStatus* status = nullptr);

// The same exchange with what a caller needs to tell a silent or lost line from a
// device that answers badly.
struct TQueryOutcome {
    std::string value;
    // Some byte arrived during the exchange (after the stale input was discarded);
    // false also when the port is not connected.
    bool heard = false;
    // The line reported the device gone.
    bool gone = false;
};
TQueryOutcome QueryDeviceOutcome(const std::string& command, const std::string& prefix,
                                 ComStatus* status = nullptr);

} // namespace tepora
