#include "serial/Exchange.h"

#include "platform/Clock.h"
#include "serial/ComPort.h"
#include "serial/LinkHealth.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The first place where prefix stands as an answer's own prefix: not preceded by a
// letter, since then it is the tail of a longer one ("Z=" inside "TZ=").
size_t FindPrefix(const std::string& answer, const std::string& prefix)
{
    for (size_t p = answer.find(prefix); p != std::string::npos; p = answer.find(prefix, p + 1)) {
        if (p == 0 || !IsLetter(answer[p - 1]))
            return p;
    }
    return std::string::npos;
}

} // namespace

bool AnswerComplete(const std::string& answer, const std::string& prefix, std::string* value)
{
    if (value)
        value->clear();
    if (prefix.empty())
        return false;
    const size_t p = FindPrefix(answer, prefix);
    const size_t h = answer.find('#');
    if (p == std::string::npos || h == std::string::npos || h <= p)
        return false;
    const size_t start = p + prefix.size();
    if (value && h > start)
        *value = answer.substr(start, h - start);
    return true;
}

std::string QueryDevice(const std::string& command, const std::string& prefix, ComStatus* status)
{
    return QueryDeviceOutcome(command, prefix, status).value;
}

TQueryOutcome QueryDeviceOutcome(const std::string& command, const std::string& prefix, ComStatus* status)
{
    TQueryOutcome outcome;
    std::string& value = outcome.value;
    if (RS232Port.Connected != 1)
        return outcome;
    ComStatus own;
    ComStatus& line = status ? *status : own;
    const int handle = hWinSIO;
    const double timeout = QueryTimeoutSeconds * OneSecond;
    for (int attempt = 1; attempt <= QueryTries; ++attempt) {
        // Input left over from earlier exchanges is discarded.
        com_Flush(handle, &line);
        (void)com_Read(handle, &line);
        if (line.Gone())
            break;
        com_Write(handle, command, &line);

        std::string answer;
        double t0 = Clock().Now();
        double last = t0;
        for (;;) {
            const std::string got = com_Read(handle, &line);
            if (!got.empty()) {
                outcome.heard = true;
                answer += got;
            }
            if (line.Gone())
                break;
            Clock().Sleep(5); // a stop of the thread ends the exchange here (TWorkStopped)
            const double now = Clock().Now();
            // A clock set back (end of summer time, a time correction) would stretch
            // the limit by the size of the step: move the start back with it.
            if (now < last)
                t0 -= last - now;
            last = now;
            if (now > t0 + timeout || AnswerComplete(answer, prefix))
                break;
        }
        std::string v;
        if (AnswerComplete(answer, prefix, &v)) {
            value = v;
            LinkAnswer();
        }
        if (!v.empty() || line.Gone())
            break;
    }
    outcome.gone = line.Gone();
    if (line.Gone())
        LinkGone(line.error);
    return outcome;
}

} // namespace tepora
