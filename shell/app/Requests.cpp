#include "shell/app/Requests.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "common/NumTools.h"
#include "common/PasswordHash.h"
#include "platform/LocalRequests.h"
#include "alarms/Alarms.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

const char HexDigits[] = "0123456789abcdef";

std::string Escape(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (const char ch : field) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += HexDigits[c >> 4];
                out += HexDigits[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

// The text of a number with decimals, "." as the point whatever the locale.
std::string Fixed(double x, int decimals)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

bool ParseNumber(const std::string& text, double& x)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ParseWhole(const std::string& text, long long& x)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Blanks, tabs and line breaks off both ends.
std::string Trimmed(const std::string& text)
{
    const char* space = " \t\r\n";
    const std::string::size_type first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

TRequestAnswer Ok(std::string text) { return {true, std::move(text)}; }
TRequestAnswer Error(std::string text) { return {false, std::move(text) + "\n"}; }

const char* RouteResultText(TRequestRoute::TResult r)
{
    switch (r) {
    case TRequestRoute::TResult::Delivered: return "delivered";
    case TRequestRoute::TResult::NotAvailable: return "not available";
    case TRequestRoute::TResult::Failed: return "failed";
    }
    return "failed";
}

} // namespace

std::string EncodeFields(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += '\t';
        line += Escape(fields[i]);
    }
    return line;
}

bool DecodeFields(const std::string& line, std::vector<std::string>& fields)
{
    fields.assign(1, std::string());
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
            continue;
        }
        if (c == '\n' || c == '\r')
            return false; // a line break is always escaped
        if (c != '\\') {
            fields.back() += c;
            continue;
        }
        if (++i >= line.size())
            return false;
        switch (line[i]) {
        case '\\': fields.back() += '\\'; break;
        case 't': fields.back() += '\t'; break;
        case 'n': fields.back() += '\n'; break;
        case 'r': fields.back() += '\r'; break;
        case 'x': {
            const int hi = i + 1 < line.size() ? HexDigitValue(line[i + 1]) : -1;
            const int lo = i + 2 < line.size() ? HexDigitValue(line[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return false;
            fields.back() += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

std::string AnswerToWire(const TRequestAnswer& answer)
{
    return (answer.ok ? "ok\n" : "error\n") + answer.text;
}

bool AnswerFromWire(const std::string& wire, TRequestAnswer& answer)
{
    const std::string::size_type lf = wire.find('\n');
    const std::string head = wire.substr(0, lf);
    if (head != "ok" && head != "error")
        return false;
    answer.ok = head == "ok";
    answer.text = lf == std::string::npos ? std::string() : wire.substr(lf + 1);
    return true;
}

std::string StatusToText(const TInstanceStatus& s)
{
    std::string text;
    const auto line = [&text](std::vector<std::string> fields) { text += EncodeFields(fields) + "\n"; };
    const auto number = [](const std::optional<double>& x) { return x ? Fixed(*x, 1) : std::string(); };
    line({"link", s.link});
    line({"device", s.device});
    line({"temperature", number(s.temperature)});
    line({"setpoint", number(s.setPoint)});
    line({"band", number(s.band)});
    for (const std::optional<int>& speed : s.speeds)
        line({"speed", speed ? std::to_string(*speed) : std::string()});
    for (const TStatusAlarm& a : s.alarms)
        line({"alarm", a.name, Fixed(a.since, 8),
              a.pending ? "pending" : a.acknowledged ? "acknowledged" : "delivered"});
    for (const std::string& m : s.messages)
        line({"message", m});
    return text;
}

bool StatusFromText(const std::string& text, TInstanceStatus& s)
{
    s = TInstanceStatus();
    std::string::size_type pos = 0;
    while (pos < text.size()) {
        std::string::size_type lf = text.find('\n', pos);
        if (lf == std::string::npos)
            lf = text.size();
        std::vector<std::string> f;
        if (!DecodeFields(text.substr(pos, lf - pos), f))
            return false;
        pos = lf + 1;
        const auto number = [](const std::string& t, std::optional<double>& x) {
            double v = 0;
            if (t.empty())
                x.reset();
            else if (ParseNumber(t, v))
                x = v;
            else
                return false;
            return true;
        };
        const std::string& name = f[0];
        const std::string value = f.size() > 1 ? f[1] : std::string();
        if (name == "link") {
            s.link = value;
        } else if (name == "device") {
            s.device = value;
        } else if (name == "temperature") {
            if (!number(value, s.temperature))
                return false;
        } else if (name == "setpoint") {
            if (!number(value, s.setPoint))
                return false;
        } else if (name == "band") {
            if (!number(value, s.band))
                return false;
        } else if (name == "speed") {
            long long v = 0;
            if (value.empty())
                s.speeds.emplace_back();
            else if (ParseWhole(value, v))
                s.speeds.emplace_back(static_cast<int>(v));
            else
                return false;
        } else if (name == "alarm") {
            if (f.size() != 4)
                return false;
            TStatusAlarm a;
            a.name = f[1];
            if (!ParseNumber(f[2], a.since))
                return false;
            a.pending = f[3] == "pending";
            a.acknowledged = f[3] == "acknowledged";
            s.alarms.push_back(a);
        } else if (name == "message") {
            s.messages.push_back(value);
        }
        // A field this side does not know (a newer program's) is passed over.
    }
    return true;
}

void HandleRequest(IRequestActions& actions, const std::string& request, const std::string& user,
                   const TDateTimeText& dateTimeText, const std::function<void(TRequestAnswer)>& done)
{
    std::vector<std::string> f;
    if (!DecodeFields(request, f)) {
        done(Error("bad request: a broken escape or a bare line break"));
        return;
    }
    const std::string& verb = f[0];
    const size_t args = f.size() - 1;
    const auto wrongCount = [&](const std::string& wants) {
        done(Error("bad request: " + verb + " needs " + wants));
    };
    if (verb == "ack") {
        if (args > 1)
            return wrongCount("at most a comment");
        const std::string comment = args == 1 ? Trimmed(f[1]) : std::string();
        if (comment.empty() && actions.CommentRequired()) {
            done(Error("the alarms stay unacknowledged: a comment is required ([Alarms] AckComment=required)"));
            return;
        }
        const std::vector<std::string> names = actions.Acknowledge(user, comment);
        if (names.empty()) {
            done(Ok("No alarm was waiting for an acknowledgement\n"));
            return;
        }
        std::string text;
        for (const std::string& name : names)
            text += "Acknowledged by " + user + ": " + name + "\n";
        done(Ok(text));
        return;
    }
    if (verb == "mute") {
        if (args != 2)
            return wrongCount("the minutes and the reason");
        long long minutes = 0;
        if (!ParseWhole(f[1], minutes) || minutes < 0 || minutes > MaxMuteMinutes) {
            done(Error("the minutes must be a whole number from 0 to " + std::to_string(MaxMuteMinutes) +
                       " (0 ends a mute)"));
            return;
        }
        const std::string reason = Trimmed(f[2]);
        if (reason.empty()) {
            done(Error("the alarms stay as they are: a reason is required"));
            return;
        }
        const std::optional<TRequestMute> mute = actions.Mute(static_cast<int>(minutes), user, reason);
        if (!mute) {
            done(Error("muting the alarms is not available in this build"));
            return;
        }
        if (!mute->error.empty()) {
            done(Error(mute->error));
            return;
        }
        if (!mute->muted) {
            if (minutes == 0)
                done(Ok("Alarms no longer muted\n"));
            else
                done(Error("the alarms are not muted"));
            return;
        }
        done(Ok("Alarms muted until " + dateTimeText(mute->until) + " by " + mute->user + ": " + mute->reason + "\n"));
        return;
    }
    if (verb == "test-alarm") {
        if (args != 0)
            return wrongCount("no value");
        // done is called once: either here (not available) or when the routes report.
        auto once = std::make_shared<std::function<void(TRequestAnswer)>>(done);
        const bool started = actions.TestAlarm(user, [once](std::vector<TRequestRoute> routes) {
            if (!*once)
                return;
            std::string text;
            bool failed = false;
            for (const TRequestRoute& r : routes) {
                text += r.route + ": " + RouteResultText(r.result) + (r.why.empty() ? "" : " (" + r.why + ")") + "\n";
                failed = failed || r.result == TRequestRoute::TResult::Failed;
            }
            if (routes.empty())
                text = "No route reported\n";
            auto fn = std::move(*once);
            *once = nullptr;
            fn({!failed && !routes.empty(), text});
        });
        if (!started && *once) {
            auto fn = std::move(*once);
            *once = nullptr;
            fn(Error("the test alarm is not available in this build"));
        }
        return;
    }
    if (verb == "password-hash") {
        if (args != 1)
            return wrongCount("the hash");
        if (!IsPasswordHash(f[1])) {
            done(Error("bad request: that is no password hash"));
            return;
        }
        const std::string why = actions.SetPasswordHash(user, f[1]);
        if (!why.empty()) {
            done(Error(why));
            return;
        }
        done(Ok(std::string("Password set: [Password] Hash written by the running ") + ProgramTitle + "\n"));
        return;
    }
    if (verb == "status") {
        if (args != 0)
            return wrongCount("no value");
        done(Ok(StatusToText(actions.Status())));
        return;
    }
    done(Error(verb.empty() ? "bad request: it is empty" : "bad request: unknown request \"" + Escape(verb) + "\""));
}

std::string AckRequest(const std::string& comment) { return EncodeFields({"ack", comment}); }
std::string MuteRequest(int minutes, const std::string& reason)
{
    return EncodeFields({"mute", std::to_string(minutes), reason});
}
std::string TestAlarmRequest() { return "test-alarm"; }
std::string PasswordHashRequest(const std::string& hash) { return EncodeFields({"password-hash", hash}); }
std::string StatusRequest() { return "status"; }

std::string NoRunningInstance(const std::string& folder)
{
    return std::string("no running ") + ProgramTitle + " in " + folder;
}

int CallInstance(const TClientCall& where, const std::string& request, std::string& out, std::string& err,
                 const std::function<int()>& noInstance)
{
    const TLocalCall call = CallLocalServer(where.socketPath, request, where.timeoutSeconds);
    switch (call.result) {
    case TLocalCall::TResult::NoServer:
        if (noInstance)
            return noInstance();
        err = NoRunningInstance(where.folder) + "\n";
        return 1;
    case TLocalCall::TResult::Failed:
        err = std::string(ProgramTitle) + " in " + where.folder + " did not answer: " + call.error + "\n";
        return 1;
    case TLocalCall::TResult::Answered:
        break;
    }
    TRequestAnswer answer;
    if (!AnswerFromWire(call.answer, answer)) {
        err = std::string(ProgramTitle) + " in " + where.folder + " gave an answer that is not understood\n";
        return 1;
    }
    (answer.ok ? out : err) = answer.text;
    return answer.ok ? 0 : 1;
}

} // namespace tepora
