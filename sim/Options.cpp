/*
 * Turns the command line and scenario files into settings and a time-ordered list of events.
 * ParseArgs walks the arguments and looks each option up in the Keywords table, while
 * ParseScenario cuts a file into lines and looks each event up in the same table. A fault such as
 * a delay or an echo has one parser for both places: on the command line its event is built and
 * then copied into the options by ApplyToOptions. Parsers report failure by return value, and the
 * two entry points turn that into one error text naming the option or the line.
 */
#include "sim/Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace tepora::sim {

// Callers fold a typed letter to upper case before asking, as ParseReadback and UpperLetter do.
// Zero is refused outright because UpperLetter returns it for a word that is not exactly one
// character.
bool IsParameterLetter(char letter)
{
    return letter != 0 && ParameterLetters.find(letter) != std::string_view::npos;
}

// NaN marks a start temperature that was not given. It cannot be confused with a given one, since
// ParseReal refuses "nan" and StartTempOption limits the range to -100..200.
Options::Options() : startTemperature(std::numeric_limits<double>::quiet_NaN()) {}

namespace {

// The whole text as one number: an optional "+" or "-", nothing before or after it.
template <class T, class... Format>
bool ParseWholeText(std::string_view text, T& value, Format... format)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars takes a leading minus but no plus, so the plus is stepped over here: "+5"
    // gives 5, while "+" alone leaves nothing and fails below.
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    // Parsed into a local so that the caller's value stays as it was on failure. A number too
    // large for T fails through ec; trailing characters, as in "12x", fail because ptr stops
    // before the end.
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

// Accepts plain decimals such as "39.5". In the fixed format parsing stops at an exponent, so
// "1e3" is refused as having text left over; "inf" and "nan" do parse and are turned away by the
// isfinite test.
bool ParseReal(std::string_view text, double& value)
{
    double v = 0;
    if (!ParseWholeText(text, v, std::chars_format::fixed) || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

namespace {

// Splits at blanks, tabs and carriage returns, so files with CRLF line ends work too. The words
// are views into the given line, not copies: they live only as long as its text, and ParseScenario
// relies on their addresses to find where a word stands in the line.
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

// Accepts 1 up to Agitators, counted from one as the user types them. The output may be
// overwritten even when the result is false, so use it only after success.
bool ParseAgitator(std::string_view text, int& agitator)
{
    return ParseInt(text, agitator) && agitator >= 1 && agitator <= Agitators;
}

// Without a colon the pause is 0: "4" means four pieces with no wait, "4:20" four pieces with 20
// ms between them. A second colon fails, because the text after the first must be one whole
// number. Both outputs are written only once the ranges hold.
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
    // Three characters are the least that can hold a letter, "=" and a digit; the test also makes
    // the two index accesses valid.
    if (text.size() < 3 || text[1] != '=')
        return false;
    char l = text[0];
    if (l >= 'a' && l <= 'z')
        l = static_cast<char>(l - 'a' + 'A');
    if (!IsParameterLetter(l))
        return false;
    std::string_view rest = text.substr(2);
    size_t colon = rest.find(':');
    // When no ":N" follows, count keeps the default of Readback. A count that is given must be 1
    // or more, so "P=55:0" is refused.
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

// Takes exactly four comma-separated fields, blanks around each allowed: "9600, N, 8, 1" gives
// 9600 baud, parity 'n', 8 data bits and 1 stop bit. The result is copied out only when every
// field is valid, so a bad line leaves the earlier settings in place.
bool ParseLine(std::string_view text, LineOptions& line)
{
    std::vector<std::string_view> f;
    size_t pos = 0;
    // Runs once more after the last comma, so a trailing comma yields an empty fifth field and the
    // count check refuses the line.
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

// Character k sets position k, so "111100" puts the first four online. On a bad character the
// positions before it are already overwritten, which makes the array usable only after true.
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

std::string LineNo(int line)
{
    return "line " + std::to_string(line) + ": ";
}

using WordList = std::vector<std::string_view>;

// What an event's words gave.
enum class Verdict { Ok, BadValue, WrongWords };

// Wrong word counts and bad values are kept apart because ParseEventBody words them differently:
// the first gets a general message, the second the keyword's own fault text from the table.
Verdict Count(const WordList& w, size_t n)
{
    return w.size() == n ? Verdict::Ok : Verdict::WrongWords;
}

Verdict Valid(bool ok)
{
    return ok ? Verdict::Ok : Verdict::BadValue;
}

// Gives 0 for a word of any other length than one, which IsParameterLetter then refuses, so
// "readback PP off" ends as a bad value.
char UpperLetter(std::string_view word)
{
    char l = word.size() == 1 ? word[0] : 0;
    if (l >= 'a' && l <= 'z')
        l = static_cast<char>(l - 'a' + 'A');
    return l;
}

// The events' values. Each takes the words after the keyword (and the text after the
// keyword, for noise) and fills the event.
using K = ScenarioEvent::Kind;

Verdict DelayEvent(const WordList& w, std::string_view, ScenarioEvent& e)
{
    e.kind = K::Delay;
    if (w.size() != 1)
        return Verdict::WrongWords;
    int ms = 0;
    if (!ParseDelay(w[0], ms))
        return Verdict::BadValue;
    // The number field is a double shared by several kinds of event; whole milliseconds fit in it
    // exactly, so the cast back to int in ApplyToOptions loses nothing.
    e.number = ms;
    return Verdict::Ok;
}

Verdict SilentEvent(const WordList& w, std::string_view, ScenarioEvent& e)
{
    e.kind = K::Silent;
    // Only the single word "off" clears the flag. Anything else counts as switching silence on and
    // must then have no words at all, so "silent on" is a wrong number of words.
    e.flag = !(w.size() == 1 && w[0] == "off");
    return e.flag ? Count(w, 0) : Verdict::Ok;
}

// Shared body of the two events below. It is an overload of the table's OnlineEvent: the bool as
// third argument selects this one in calls, and the pointer type of Keyword::event selects the
// other in the table.
Verdict OnlineEvent(const WordList& w, ScenarioEvent& e, bool online)
{
    e.kind = K::Online;
    e.flag = online;
    if (w.size() != 1)
        return Verdict::WrongWords;
    return Valid(ParseAgitator(w[0], e.agitator));
}

Verdict OfflineEvent(const WordList& w, std::string_view, ScenarioEvent& e) { return OnlineEvent(w, e, false); }
Verdict OnlineEvent(const WordList& w, std::string_view, ScenarioEvent& e) { return OnlineEvent(w, e, true); }

Verdict DoorState(std::string_view state, ScenarioEvent& e)
{
    if (state != "open" && state != "closed")
        return Verdict::BadValue;
    e.flag = state == "open";
    return Verdict::Ok;
}

Verdict DoorEvent(const WordList& w, std::string_view, ScenarioEvent& e)
{
    e.kind = K::Door;
    if (w.size() != 1)
        return Verdict::WrongWords;
    return DoorState(w[0], e);
}

Verdict AgitatorDoorEvent(const WordList& w, std::string_view, ScenarioEvent& e)
{
    e.kind = K::AgitatorDoor;
    if (w.size() != 2)
        return Verdict::WrongWords;
    if (!ParseAgitator(w[0], e.agitator))
        return Verdict::BadValue;
    return DoorState(w[1], e);
}

Verdict TemperatureEvent(const WordList& w, std::string_view, ScenarioEvent& e)
{
    e.kind = K::Temperature;
    if (w.size() != 1)
        return Verdict::WrongWords;
    // The flag tells holding from releasing. With "off" the number is not parsed and keeps its
    // earlier value, so it has a meaning only while the flag is set.
    e.flag = w[0] != "off";
    return Valid(!e.flag || (ParseReal(w[0], e.number) && e.number >= -100 && e.number <= 200));
}

Verdict SpeedEvent(const WordList& w, std::string_view, ScenarioEvent& e)
{
    e.kind = K::Speed;
    if (w.size() != 2)
        return Verdict::WrongWords;
    if (!ParseAgitator(w[0], e.agitator))
        return Verdict::BadValue;
    // As with temperature, "off" clears the flag and leaves the number alone. The agitator is
    // checked before this, so "speed 9 off" still fails.
    e.flag = w[1] != "off";
    if (!e.flag)
        return Verdict::Ok;
    int u = 0;
    if (!ParseInt(w[1], u) || u < 0 || u > 99999)
        return Verdict::BadValue;
    e.number = u;
    return Verdict::Ok;
}

Verdict EchoEvent(const WordList& w, std::string_view, ScenarioEvent& e)
{
    e.kind = K::Echo;
    if (w.size() != 1)
        return Verdict::WrongWords;
    e.flag = w[0] == "on";
    return Valid(e.flag || w[0] == "off");
}

// Works on the raw text after the keyword rather than on the words, so blanks inside the noise
// survive: "noise a  b" keeps both spaces, and only the ends are trimmed. In a scenario a "#" has
// already been cut off as a comment, so the test for it matters for the command line.
Verdict NoiseEvent(const WordList&, std::string_view rest, ScenarioEvent& e)
{
    e.kind = K::Noise;
    const std::string_view text = Trim(rest);
    if (text.empty() || text.find('#') != std::string_view::npos)
        return Verdict::BadValue;
    // Empty text stands for no noise, which is why empty input is refused above and "off" is the
    // way to switch it off. The word "off" itself can therefore not be sent as noise.
    e.text = text == "off" ? "" : std::string(text);
    return Verdict::Ok;
}

Verdict SplitEvent(const WordList& w, std::string_view, ScenarioEvent& e)
{
    e.kind = K::Split;
    if (w.size() != 1)
        return Verdict::WrongWords;
    int n = 1;
    if (!ParseSplit(w[0], n, e.pause))
        return Verdict::BadValue;
    e.number = n;
    return Verdict::Ok;
}

Verdict ReadbackEvent(const WordList& w, std::string_view, ScenarioEvent& e)
{
    e.kind = K::Readback;
    // The form "P off" has two words, "P=55" has one. The command line passes its value as a
    // single word, so only a scenario can reach this branch.
    if (w.size() == 2 && w[1] == "off") {
        e.letter = UpperLetter(w[0]);
        e.flag = false;
        return Valid(IsParameterLetter(e.letter));
    }
    if (w.size() != 1)
        return Verdict::WrongWords;
    Readback r;
    if (!ParseReadback(w[0], e.letter, r))
        return Verdict::BadValue;
    e.flag = true;
    e.number = r.value;
    e.count = r.count;
    return Verdict::Ok;
}

// The options that only the command line sets. Each takes the option's value.
bool NameOption(const std::string& v, Options& o)
{
    o.name = v;
    return !v.empty() && v.find('#') == std::string::npos;
}
bool VersionOption(const std::string& v, Options& o)
{
    o.version = v;
    return !v.empty() && v.find('#') == std::string::npos;
}
bool StateOption(const std::string& v, Options& o)
{
    o.stateFile = v;
    return !v.empty();
}
// Zero up to the largest int; the sign check comes before the cast, since a negative number would
// otherwise wrap to a large unsigned seed.
bool SeedOption(const std::string& v, Options& o)
{
    int seed = 0;
    if (!ParseInt(v, seed) || seed < 0)
        return false;
    o.seed = static_cast<uint32_t>(seed);
    return true;
}
// The value is empty here, because ParseArgs refuses "--steady=x" for a keyword that takes none.
bool SteadyOption(const std::string&, Options& o)
{
    o.modelNoise = false;
    return true;
}
bool StartTempOption(const std::string& v, Options& o)
{
    double t = 0;
    if (!ParseReal(v, t) || t < -100 || t > 200)
        return false;
    o.startTemperature = t;
    return true;
}
bool OnlineOption(const std::string& v, Options& o) { return ParseOnline(v, o.online); }
bool RotateOption(const std::string& v, Options& o)
{
    double s = 0;
    if (!ParseReal(v, s) || s < 0 || s > 3600)
        return false;
    o.rotateSeconds = s;
    return true;
}
bool DeviceOption(const std::string& v, Options& o)
{
    o.device = v;
    return !v.empty();
}
bool LinkOption(const std::string& v, Options& o)
{
    o.link = v;
    return !v.empty();
}
bool LineOption(const std::string& v, Options& o) { return ParseLine(v, o.line); }
bool VerboseOption(const std::string&, Options& o)
{
    o.verbose = true;
    return true;
}

// Where a keyword may stand: as the option "--<name>" of the command line, as the
// event "at T <name> ..." of a scenario file, or both (a fault that can be there from
// the start or come and go).
enum Place : unsigned { CommandLine = 1, Scenario = 2, Both = 3 };

// A row with Scenario in its place must have an event function, since ParseEventBody calls it
// without a check. A row for the command line needs an option function or an event function; the
// option function wins when present. A fault allowed in both places has just the event function,
// and its kind must be handled in ApplyToOptions or the option would be accepted without effect.
struct Keyword {
    std::string_view name;
    unsigned place;
    // On the command line: a value follows, or the option stands alone; a fault that
    // stands alone means the event with these words.
    bool takesValue;
    std::string_view aloneWords;
    // The one message for a bad value, wherever it was given.
    const char* fault;
    Verdict (*event)(const WordList& words, std::string_view rest, ScenarioEvent& e);
    bool (*option)(const std::string& value, Options& o);
};

// Every keyword of the simulator (--help, --version, --scenario and the short forms -h
// and -v are the command line's own).
const Keyword Keywords[] = {
    {"name", CommandLine, true, "", "must be a text without \"#\"", nullptr, NameOption},
    {"device-version", CommandLine, true, "", "must be a text without \"#\"", nullptr, VersionOption},
    {"state", CommandLine, true, "", "needs a file name", nullptr, StateOption},
    {"delay", Both, true, "", "delay must be 0..600000 ms", DelayEvent, nullptr},
    {"split", Both, true, "", "split must be N:MS with N 1..64 and MS 0..10000", SplitEvent, nullptr},
    {"noise", Both, true, "", "noise must be a text without \"#\", or off", NoiseEvent, nullptr},
    {"echo", Both, false, "on", "echo must be on or off", EchoEvent, nullptr},
    {"silent", Both, false, "", "silent takes nothing or off", SilentEvent, nullptr},
    {"readback", Both, true, "",
     "readback must be L=V or L=V:N (N 1 or more) or L off, with a parameter letter L",
     ReadbackEvent, nullptr},
    {"offline", Scenario, false, "", "agitator must be 1..6", OfflineEvent, nullptr},
    {"online", Scenario, false, "", "agitator must be 1..6", OnlineEvent, nullptr},
    {"door", Scenario, false, "", "door state must be open or closed", DoorEvent, nullptr},
    {"agitator-door", Scenario, false, "",
     "agitator-door must be an agitator 1..6 and open or closed", AgitatorDoorEvent, nullptr},
    {"temperature", Scenario, false, "", "temperature must be a number of °C (-100..200) or off",
     TemperatureEvent, nullptr},
    {"speed", Scenario, false, "", "speed must be an agitator 1..6 and 0..99999 U/min or off",
     SpeedEvent, nullptr},
    {"seed", CommandLine, true, "", "must be a whole number, 0 or more", nullptr, SeedOption},
    {"steady", CommandLine, false, "", "", nullptr, SteadyOption},
    {"start-temp", CommandLine, true, "", "must be a temperature in °C (-100..200)", nullptr,
     StartTempOption},
    // The command line's "--online" sets all six positions at the start.
    {"online", CommandLine, true, "", "must be six characters 0 or 1", nullptr, OnlineOption},
    {"rotate", CommandLine, true, "", "must be seconds (0..3600)", nullptr, RotateOption},
    {"device", CommandLine, true, "", "needs a path", nullptr, DeviceOption},
    {"link", CommandLine, true, "", "needs a path", nullptr, LinkOption},
    {"line", CommandLine, true, "", "must be BAUD,PARITY,DATA,STOP such as 9600,n,8,1", nullptr,
     LineOption},
    {"verbose", CommandLine, false, "", "", nullptr, VerboseOption},
};

// A name may stand in the table more than once if the places differ: "online" finds the row taking
// one agitator for a scenario and the row taking six flags for the command line. Null means the
// keyword is unknown in that place, even if it exists in the other.
const Keyword* FindKeyword(std::string_view name, Place place)
{
    for (const Keyword& k : Keywords)
        if (k.name == name && (k.place & place))
            return &k;
    return nullptr;
}

// One scenario line without its comment and without "at T"; "for D" already removed.
bool ParseEventBody(const WordList& w, std::string_view restAfterKind, ScenarioEvent& e,
                    std::string& error)
{
    // Needs at least one word; ParseScenario sees to that by asking for three words on the line
    // and removing "for D" only from a body of three or more.
    const Keyword* k = FindKeyword(w[0], Scenario);
    if (!k) {
        error = "unknown event \"" + std::string(w[0]) + "\"";
        return false;
    }
    const WordList words(w.begin() + 1, w.end());
    switch (k->event(words, restAfterKind, e)) {
    case Verdict::Ok:
        return true;
    case Verdict::WrongWords:
        error = "wrong number of words for \"" + std::string(k->name) + "\"";
        return false;
    case Verdict::BadValue:
        break;
    }
    error = k->fault;
    return false;
}

// The event that undoes e, for "for D"; false when e cannot be undone that way.
bool Reverse(const ScenarioEvent& e, ScenarioEvent& back)
{
    using K = ScenarioEvent::Kind;
    // Everything is copied, so the undo keeps the agitator and the source line. The time is copied
    // as well and is moved on by the caller.
    back = e;
    switch (e.kind) {
    case K::Delay:
        back.number = -1; // the delay given on the command line
        return true;
    case K::Silent:
    case K::Temperature:
    case K::Speed:
        // An "off" event has nothing to end, so "temperature off for 5" is an error, whereas
        // "temperature 39.5 for 20" is followed by a release.
        if (!e.flag)
            return false;
        back.flag = false;
        return true;
    case K::Online:
    case K::AgitatorDoor:
    case K::Door:
        // The undo is the opposite state, not the remembered one: "offline 3 for 10" brings
        // agitator 3 online after ten seconds whatever it was before.
        back.flag = !e.flag;
        return true;
    // Echo, noise, split and readback have no timed form; they are ended by an event of their own.
    default:
        return false;
    }
}

} // namespace

// Builds the whole list aside and hands it over only at the end, so events is unchanged when any
// line fails. Success replaces what events held, which means that a second --scenario takes the
// place of the first. Parsing stops at the first bad line.
bool ParseScenario(std::string_view text, std::vector<ScenarioEvent>& events, std::string& error)
{
    std::vector<ScenarioEvent> out;
    int lineNo = 0;
    size_t pos = 0;
    // The bound includes text.size() so that a last line without a newline is read. Blank and
    // comment lines skip the break at the bottom, and for them the loop ends because pos has moved
    // past the size.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the file.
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
        // Noise is exempt because its text may itself end like "wait for 5". For the others the
        // size test keeps the keyword in place: "silent for 5" has three words and leaves just
        // "silent".
        if (body[0] != "noise" && body.size() >= 3 && body[body.size() - 2] == "for") {
            if (!ParseReal(body.back(), duration) || duration <= 0) {
                error = LineNo(lineNo) + "duration after \"for\" must be seconds, more than 0";
                return false;
            }
            body.resize(body.size() - 2);
        }
        // The words are views into this line, so the distance between the two addresses is the
        // keyword's position and the rest begins right behind it. Copying the words into strings
        // would break this.
        std::string_view rest = line.substr(static_cast<size_t>(body[0].data() - line.data()) + body[0].size());
        std::string why;
        if (!ParseEventBody(body, rest, e, why)) {
            error = LineNo(lineNo) + why;
            return false;
        }
        // The event goes in before its undo is tried; if the undo is impossible the whole result
        // is dropped anyway.
        out.push_back(e);
        if (duration > 0) {
            ScenarioEvent back;
            if (!Reverse(e, back)) {
                error = LineNo(lineNo) + "\"for\" is not possible with \"" + std::string(body[0]) + "\" here";
                return false;
            }
            // "at 30 temperature 39.5 for 20" gives one event at 30 and its undo at 50.
            back.at = e.at + duration;
            out.push_back(back);
        }
        if (end == text.size())
            break;
    }
    // Undo events land between later lines, so sorting is needed even when the file is in order.
    // The sort must be stable: events at the same time keep the order of the file, and an undo at
    // 50 from an earlier line precedes a new value given at 50 further down.
    std::stable_sort(out.begin(), out.end(),
                     [](const ScenarioEvent& a, const ScenarioEvent& b) { return a.at < b.at; });
    events = std::move(out);
    return true;
}

// Covers the kinds that are settings rather than states of the simulated device; the others pass
// through without changing anything. ParseArgs uses it to make a fault hold from the start.
void ApplyToOptions(const ScenarioEvent& e, Options& o)
{
    switch (e.kind) {
    case K::Delay: o.delayMs = static_cast<int>(e.number); break;
    case K::Silent: o.silent = e.flag; break;
    case K::Echo: o.echo = e.flag; break;
    case K::Noise: o.noise = e.text; break;
    case K::Split:
        o.splitPieces = static_cast<int>(e.number);
        o.splitPauseMs = e.pause;
        break;
    // The entry for the letter is replaced as a whole, value and count together, while other
    // letters stay. This is what makes --readback repeatable.
    case K::Readback:
        if (e.flag)
            o.readback[e.letter] = Readback{static_cast<int>(e.number), e.count};
        else
            o.readback.erase(e.letter);
        break;
    default: break;
    }
}

// Arguments take effect one after the other, so a later option overrides an earlier one. On Error
// the options may already hold the arguments before the bad one. Help and Version return at once,
// without looking at what follows them.
ParseResult ParseArgs(const std::vector<std::string>& args, Options& options, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            size_t eq = arg.find('=');
            // Cut at the first "=" only, so "--readback=P=55" gives the option "--readback" and
            // the value "P=55".
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        if (arg == "--help" || arg == "-h")
            return ParseResult::Help;
        if (arg == "--version")
            return ParseResult::Version;
        if (arg == "-v")
            arg = "--verbose";

        if (arg == "--scenario") {
            if (!inlineValue) {
                if (i + 1 >= args.size()) {
                    error = arg + " needs a value";
                    return ParseResult::Error;
                }
                value = args[++i];
            }
            // Binary mode leaves line ends as they are; the word splitting drops the carriage
            // returns.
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
            continue;
        }

        const Keyword* k =
            arg.rfind("--", 0) == 0 ? FindKeyword(std::string_view(arg).substr(2), CommandLine) : nullptr;
        if (!k) {
            error = "unknown option " + args[i] + " (see --help)";
            return ParseResult::Error;
        }
        if (!k->takesValue && inlineValue) {
            error = arg + " takes no value";
            return ParseResult::Error;
        }
        if (k->takesValue && !inlineValue) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return ParseResult::Error;
            }
            // The next argument is taken whatever it looks like, and the index moves on so that it
            // is not read again as an option.
            value = args[++i];
        }
        bool ok = false;
        if (k->option) {
            ok = k->option(value, options);
        } else {
            // A fault from the start: the event the scenario's words would make.
            const std::string words = k->takesValue ? value : std::string(k->aloneWords);
            ScenarioEvent e;
            // A given value goes in as one unsplit word, while aloneWords is split: "--echo"
            // becomes the event "echo on" and "--silent" one without words. The views point into
            // the local string above, which has to outlive this call.
            ok = k->event(k->takesValue ? WordList{words} : Words(words), words, e) == Verdict::Ok;
            if (ok)
                ApplyToOptions(e, options);
        }
        if (!ok) {
            error = arg + ": " + k->fault + " (got \"" + value + "\")";
            return ParseResult::Error;
        }
    }
    return ParseResult::Run;
}

// The defaults and ranges here repeat those of the Keywords table and the parsers, so a change
// there needs one here as well. Inside the raw string a closing parenthesis directly followed by a
// double quote would end the text.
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
