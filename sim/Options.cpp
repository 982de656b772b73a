#include "sim/Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace tepora::sim {

bool IsParameterLetter(char letter)
{
    return letter != 0 && ParameterLetters.find(letter) != std::string_view::npos;
}

Options::Options() : startTemperature(std::numeric_limits<double>::quiet_NaN()) {}

namespace {

// The whole text as one number: an optional "+" or "-", nothing before or after it.
template <class T, class... Format>
bool ParseWholeText(std::string_view text, T& value, Format... format)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    T v{};
    auto [ptr, ec] = std::from_chars(first, last, v, format...);
    if (ec != std::errc() || ptr != last)
        return false;
    value = v;
    return true;
}

} // namespace

bool ParseInt(std::string_view text, int& value)
{
    return ParseWholeText(text, value);
}

bool ParseReal(std::string_view text, double& value)
{
    double v = 0;
    if (!ParseWholeText(text, v, std::chars_format::fixed) || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

namespace {

std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool ParseAgitator(std::string_view text, int& agitator)
{
    return ParseInt(text, agitator) && agitator >= 1 && agitator <= Agitators;
}

bool ParseSplit(std::string_view text, int& pieces, int& pauseMs)
{
    size_t colon = text.find(':');
    int n = 0;
    int ms = 0;
    if (colon == std::string_view::npos) {
        if (!ParseInt(text, n))
            return false;
    } else if (!ParseInt(text.substr(0, colon), n) || !ParseInt(text.substr(colon + 1), ms)) {
        return false;
    }
    if (n < 1 || n > 64 || ms < 0 || ms > 10000)
        return false;
    pieces = n;
    pauseMs = ms;
    return true;
}

// "P=55" or "P=55:2" (only the next two queries of P answer 55).
bool ParseReadback(std::string_view text, char& letter, Readback& readback)
{
    if (text.size() < 3 || text[1] != '=')
        return false;
    char l = text[0];
    if (l >= 'a' && l <= 'z')
        l = static_cast<char>(l - 'a' + 'A');
    if (!IsParameterLetter(l))
        return false;
    std::string_view rest = text.substr(2);
    size_t colon = rest.find(':');
    Readback r;
    if (colon == std::string_view::npos) {
        if (!ParseInt(rest, r.value))
            return false;
    } else if (!ParseInt(rest.substr(0, colon), r.value) || !ParseInt(rest.substr(colon + 1), r.count)
               || r.count < 1) {
        return false;
    }
    letter = l;
    readback = r;
    return true;
}

bool ParseDelay(std::string_view text, int& ms)
{
    return ParseInt(text, ms) && ms >= 0 && ms <= 600000;
}

std::string LineNo(int line)
{
    return "line " + std::to_string(line) + ": ";
}

// One scenario line without its comment and without "at T"; "for D" already removed.
bool ParseEventBody(const std::vector<std::string_view>& w, std::string_view restAfterKind,
                    ScenarioEvent& e, std::string& error)
{
    using K = ScenarioEvent::Kind;
    std::string_view kind = w[0];
    auto need = [&](size_t n) {
        if (w.size() != n) {
            error = "wrong number of words for \"" + std::string(kind) + "\"";
            return false;
        }
        return true;
    };
    if (kind == "delay") {
        e.kind = K::Delay;
        if (!need(2))
            return false;
        int ms = 0;
        if (!ParseDelay(w[1], ms)) {
            error = "delay must be 0..600000 ms";
            return false;
        }
        e.number = ms;
        return true;
    }
    if (kind == "silent") {
        e.kind = K::Silent;
        e.flag = true;
        if (w.size() == 2 && w[1] == "off") {
            e.flag = false;
            return true;
        }
        return need(1);
    }
    if (kind == "offline" || kind == "online") {
        e.kind = K::Online;
        e.flag = kind == "online";
        if (!need(2))
            return false;
        if (!ParseAgitator(w[1], e.agitator)) {
            error = "agitator must be 1..6";
            return false;
        }
        return true;
    }
    if (kind == "agitator-door" || kind == "door") {
        bool agitatorDoor = kind == "agitator-door";
        e.kind = agitatorDoor ? K::AgitatorDoor : K::Door;
        if (!need(agitatorDoor ? 3 : 2))
            return false;
        if (agitatorDoor && !ParseAgitator(w[1], e.agitator)) {
            error = "agitator must be 1..6";
            return false;
        }
        std::string_view state = w.back();
        if (state != "open" && state != "closed") {
            error = "door state must be open or closed";
            return false;
        }
        e.flag = state == "open";
        return true;
    }
    if (kind == "temperature") {
        e.kind = K::Temperature;
        if (!need(2))
            return false;
        if (w[1] == "off") {
            e.flag = false;
            return true;
        }
        if (!ParseReal(w[1], e.number) || e.number < -100 || e.number > 200) {
            error = "temperature must be a number of °C (-100..200) or off";
            return false;
        }
        e.flag = true;
        return true;
    }
    if (kind == "speed") {
        e.kind = K::Speed;
        if (!need(3))
            return false;
        if (!ParseAgitator(w[1], e.agitator)) {
            error = "agitator must be 1..6";
            return false;
        }
        if (w[2] == "off") {
            e.flag = false;
            return true;
        }
        int u = 0;
        if (!ParseInt(w[2], u) || u < 0 || u > 99999) {
            error = "speed must be 0..99999 U/min or off";
            return false;
        }
        e.number = u;
        e.flag = true;
        return true;
    }
    if (kind == "echo") {
        e.kind = K::Echo;
        if (!need(2))
            return false;
        if (w[1] != "on" && w[1] != "off") {
            error = "echo must be on or off";
            return false;
        }
        e.flag = w[1] == "on";
        return true;
    }
    if (kind == "noise") {
        e.kind = K::Noise;
        std::string_view text = Trim(restAfterKind);
        if (text.empty()) {
            error = "noise needs a text or off";
            return false;
        }
        e.text = text == "off" ? "" : std::string(text);
        return true;
    }
    if (kind == "split") {
        e.kind = K::Split;
        if (!need(2))
            return false;
        int n = 1;
        if (!ParseSplit(w[1], n, e.pause)) {
            error = "split must be N:MS (N 1..64, MS 0..10000)";
            return false;
        }
        e.number = n;
        return true;
    }
    if (kind == "readback") {
        e.kind = K::Readback;
        if (w.size() == 3 && w[2] == "off") {
            char l = w[1].size() == 1 ? w[1][0] : 0;
            if (l >= 'a' && l <= 'z')
                l = static_cast<char>(l - 'a' + 'A');
            if (!IsParameterLetter(l)) {
                error = "readback needs a parameter letter";
                return false;
            }
            e.letter = l;
            e.flag = false;
            return true;
        }
        if (!need(2))
            return false;
        Readback r;
        if (!ParseReadback(w[1], e.letter, r)) {
            error = "readback must be L=V, L=V:N or L off";
            return false;
        }
        e.flag = true;
        e.number = r.value;
        e.count = r.count;
        return true;
    }
    error = "unknown event \"" + std::string(kind) + "\"";
    return false;
}

// The event that undoes e, for "for D"; false when e cannot be undone that way.
bool Reverse(const ScenarioEvent& e, ScenarioEvent& back)
{
    using K = ScenarioEvent::Kind;
    back = e;
    switch (e.kind) {
    case K::Delay:
        back.number = -1; // the delay given on the command line
        return true;
    case K::Silent:
    case K::Temperature:
    case K::Speed:
        if (!e.flag)
            return false;
        back.flag = false;
        return true;
    case K::Online:
    case K::AgitatorDoor:
    case K::Door:
        back.flag = !e.flag;
        return true;
    default:
        return false;
    }
}

} // namespace

bool ParseScenario(std::string_view text, std::vector<ScenarioEvent>& events, std::string& error)
{
    std::vector<ScenarioEvent> out;
    int lineNo = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        size_t hash = line.find('#');
        if (hash != std::string_view::npos)
            line = line.substr(0, hash);
        std::vector<std::string_view> w = Words(line);
        if (w.empty())
            continue;
        if (w[0] != "at" || w.size() < 3) {
            error = LineNo(lineNo) + "expected \"at SECONDS EVENT ...\"";
            return false;
        }
        ScenarioEvent e;
        e.line = lineNo;
        if (!ParseReal(w[1], e.at) || e.at < 0) {
            error = LineNo(lineNo) + "time must be seconds, 0 or more";
            return false;
        }
        std::vector<std::string_view> body(w.begin() + 2, w.end());
        double duration = -1;
        if (body[0] != "noise" && body.size() >= 3 && body[body.size() - 2] == "for") {
            if (!ParseReal(body.back(), duration) || duration <= 0) {
                error = LineNo(lineNo) + "duration after \"for\" must be seconds, more than 0";
                return false;
            }
            body.resize(body.size() - 2);
        }
        std::string_view rest = line.substr(static_cast<size_t>(body[0].data() - line.data()) + body[0].size());
        std::string why;
        if (!ParseEventBody(body, rest, e, why)) {
            error = LineNo(lineNo) + why;
            return false;
        }
        out.push_back(e);
        if (duration > 0) {
            ScenarioEvent back;
            if (!Reverse(e, back)) {
                error = LineNo(lineNo) + "\"for\" is not possible with \"" + std::string(body[0]) + "\" here";
                return false;
            }
            back.at = e.at + duration;
            out.push_back(back);
        }
        if (end == text.size())
            break;
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ScenarioEvent& a, const ScenarioEvent& b) { return a.at < b.at; });
    events = std::move(out);
    return true;
}

namespace {

bool ParseLine(std::string_view text, LineOptions& line)
{
    std::vector<std::string_view> f;
    size_t pos = 0;
    while (true) {
        size_t comma = text.find(',', pos);
        f.push_back(Trim(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos)));
        if (comma == std::string_view::npos)
            break;
        pos = comma + 1;
    }
    if (f.size() != 4)
        return false;
    LineOptions l;
    static constexpr int rates[] = {50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800,
                                    9600, 19200, 38400, 57600, 115200, 230400};
    if (!ParseInt(f[0], l.baud) || std::find(std::begin(rates), std::end(rates), l.baud) == std::end(rates))
        return false;
    if (f[1].size() != 1)
        return false;
    char p = f[1][0];
    if (p >= 'A' && p <= 'Z')
        p = static_cast<char>(p - 'A' + 'a');
    if (p != 'n' && p != 'e' && p != 'o')
        return false;
    l.parity = p;
    if (!ParseInt(f[2], l.dataBits) || l.dataBits < 5 || l.dataBits > 8)
        return false;
    if (!ParseInt(f[3], l.stopBits) || l.stopBits < 1 || l.stopBits > 2)
        return false;
    line = l;
    return true;
}

bool ParseOnline(std::string_view text, std::array<bool, Agitators>& online)
{
    if (text.size() != Agitators)
        return false;
    for (int k = 0; k < Agitators; ++k) {
        if (text[k] != '0' && text[k] != '1')
            return false;
        online[k] = text[k] == '1';
    }
    return true;
}

} // namespace

ParseResult ParseArgs(const std::vector<std::string>& args, Options& options, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        auto flag = [&]() {
            if (inlineValue) {
                error = arg + " takes no value";
                return false;
            }
            return true;
        };
        auto take = [&]() {
            if (inlineValue)
                return true;
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        auto bad = [&](const std::string& what) {
            error = arg + ": " + what + " (got \"" + value + "\")";
            return ParseResult::Error;
        };
        if (arg == "--help" || arg == "-h") {
            return ParseResult::Help;
        } else if (arg == "--version") {
            return ParseResult::Version;
        } else if (arg == "--name" || arg == "--device-version") {
            if (!take())
                return ParseResult::Error;
            if (value.empty() || value.find('#') != std::string::npos)
                return bad("must be a text without \"#\"");
            (arg == "--name" ? options.name : options.version) = value;
        } else if (arg == "--state") {
            if (!take())
                return ParseResult::Error;
            if (value.empty())
                return bad("needs a file name");
            options.stateFile = value;
        } else if (arg == "--scenario") {
            if (!take())
                return ParseResult::Error;
            std::ifstream in(value, std::ios::binary);
            if (!in) {
                error = "cannot read scenario file " + value;
                return ParseResult::Error;
            }
            std::ostringstream text;
            text << in.rdbuf();
            std::string why;
            if (!ParseScenario(text.str(), options.scenario, why)) {
                error = value + ": " + why;
                return ParseResult::Error;
            }
        } else if (arg == "--delay") {
            if (!take())
                return ParseResult::Error;
            if (!ParseDelay(value, options.delayMs))
                return bad("must be 0..600000 ms");
        } else if (arg == "--split") {
            if (!take())
                return ParseResult::Error;
            if (!ParseSplit(value, options.splitPieces, options.splitPauseMs))
                return bad("must be N:MS with N 1..64 and MS 0..10000");
        } else if (arg == "--noise") {
            if (!take())
                return ParseResult::Error;
            if (value.find('#') != std::string::npos)
                return bad("must be a text without \"#\"");
            options.noise = value;
        } else if (arg == "--echo") {
            if (!flag())
                return ParseResult::Error;
            options.echo = true;
        } else if (arg == "--silent") {
            if (!flag())
                return ParseResult::Error;
            options.silent = true;
        } else if (arg == "--readback") {
            if (!take())
                return ParseResult::Error;
            char letter = 0;
            Readback r;
            if (!ParseReadback(value, letter, r))
                return bad("must be L=V or L=V:N with a parameter letter L");
            options.readback[letter] = r;
        } else if (arg == "--seed") {
            if (!take())
                return ParseResult::Error;
            int seed = 0;
            if (!ParseInt(value, seed) || seed < 0)
                return bad("must be a whole number, 0 or more");
            options.seed = static_cast<uint32_t>(seed);
        } else if (arg == "--steady") {
            if (!flag())
                return ParseResult::Error;
            options.modelNoise = false;
        } else if (arg == "--start-temp") {
            if (!take())
                return ParseResult::Error;
            double t = 0;
            if (!ParseReal(value, t) || t < -100 || t > 200)
                return bad("must be a temperature in °C (-100..200)");
            options.startTemperature = t;
        } else if (arg == "--online") {
            if (!take())
                return ParseResult::Error;
            if (!ParseOnline(value, options.online))
                return bad("must be six characters 0 or 1");
        } else if (arg == "--rotate") {
            if (!take())
                return ParseResult::Error;
            double s = 0;
            if (!ParseReal(value, s) || s < 0 || s > 3600)
                return bad("must be seconds (0..3600)");
            options.rotateSeconds = s;
        } else if (arg == "--device" || arg == "--link") {
            if (!take())
                return ParseResult::Error;
            if (value.empty())
                return bad("needs a path");
            (arg == "--device" ? options.device : options.link) = value;
        } else if (arg == "--line") {
            if (!take())
                return ParseResult::Error;
            if (!ParseLine(value, options.line))
                return bad("must be BAUD,PARITY,DATA,STOP such as 9600,n,8,1");
        } else if (arg == "--verbose" || arg == "-v") {
            if (!flag())
                return ParseResult::Error;
            options.verbose = true;
        } else {
            error = "unknown option " + args[i] + " (see --help)";
            return ParseResult::Error;
        }
    }
    return ParseResult::Run;
}

std::string HelpText()
{
    return R"(Usage: tepora-sim [OPTION]...
A simulated incubator with six agitator positions on a pseudo-terminal (or on a
serial device). Prints the port's path on standard output, as one line once
port and link are ready, and answers the incubator's text protocol until
SIGINT, SIGTERM or SIGHUP.

Port:
  --device PATH       use this serial device instead of a new pseudo-terminal
  --link PATH         keep a symbolic link to the port's path here (an existing
                      file or link at PATH is replaced; removed at exit)
  --line B,P,D,S      line settings, default 9600,n,8,1 (parity n, e or o;
                      5..8 data bits; 1 or 2 stop bits)

Device:
  --name TEXT         device name in the identity answer (default INC-6)
  --device-version TEXT
                      version in the identity answer (default V2.10)
  --state FILE        parameters are read from FILE at start (when it exists)
                      and written to it on "z#"
  --online FLAGS      agitators online at start, six characters 0/1
                      (default 111100)
  --start-temp C      chamber temperature at start in °C (default: set point
                      plus offset)
  --rotate S          the current agitator moves on every S seconds
                      (default 1; 0: with every status answer)
  --seed N            seed of the small random deviations (default 1)
  --steady            no random deviations of temperature and speeds

Faults:
  --delay MS          wait MS milliseconds before each answer
  --split N:MS        send each answer in N pieces, MS ms between them
  --noise TEXT        send TEXT (no "#") before each answer
  --echo              send each request back before its answer
  --silent            answer nothing (requests are still taken)
  --readback L=V[:N]  the query of parameter L answers V instead of the stored
                      value (only the next N queries with :N); repeatable
  --scenario FILE     timed events from FILE (format below)

Other:
  --verbose, -v       log requests and answers to standard error
  --help, -h          this text
  --version           the simulator's own version

Protocol: a request ends with "#" and nothing else. "Z#" gives the identity,
"TZ#" the status (twelve fields, each ended by ";"), the letters A..M, V, P..T
and Y query a parameter in its wire unit (A#  ->  A=370#), a lower-case letter
with a value sets it (a370#) and gets no answer, "z#" stores the parameters.
Other requests get no answer. Bytes before a request (no "#") are ignored; at
most the last 256 bytes of an unfinished request are kept.

Scenario file: one event per line; "#" starts a comment. Each line is
  at SECONDS EVENT
with SECONDS counted from the start (decimals allowed). Events:
  delay MS [for D]                answer delay (after D: the --delay value)
  silent [for D] | silent off     answer nothing
  offline K [for D]               agitator K (1..6) goes offline
  online K [for D]                agitator K comes online
  agitator-door K open|closed [for D]
  door open|closed [for D]        the incubator door
  temperature C [for D]           hold the chamber at C °C
  temperature off                 let it return to the set point
  speed K U [for D]               agitator K runs at U U/min
  speed K off                     back to the set speed
  echo on|off
  noise TEXT | noise off
  split N:MS                      (split 1:0 ends the splitting)
  readback L=V[:N] | readback L off
"for D" undoes the event D seconds later. Example:
  at 0 delay 50
  at 10 offline 3
  at 15 agitator-door 2 open
  at 20 online 3
  at 25 agitator-door 2 closed
  at 30 temperature 39.5 for 20
  at 40 silent for 5
)";
}

} // namespace tepora::sim
