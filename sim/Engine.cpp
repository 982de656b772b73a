/*
 * Simulates an incubator that answers text requests ending in "#", driven wholly by the times, in
 * seconds, that its caller passes in. Receive first brings the model and the scripted scenario up
 * to the given time, then cuts the bytes into requests; each one changes a parameter, stores the
 * parameters or queues an answer. Queued output carries a due time and leaves through Take, while
 * NextEvent and NextDue tell the caller when something is next due. Parameters are kept in wire
 * units, with temperatures in tenths of a degree, and the model reads them afresh at each step.
 */
#include "sim/Engine.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace tepora::sim {

namespace {

constexpr size_t PendingMax = 256;    // bytes kept of an unfinished request
constexpr double AmbientC = 22.0;     // room temperature of the heating model
constexpr double TimeConstantS = 60.0; // first-order approach of the chamber
constexpr double CoolerOnAboveC = 0.3; // cooler switches on this far above the target...
constexpr double CoolerOffBelowC = 0.1; // ...and off again below this
constexpr double NoiseC = 0.08;       // largest deviation of a temperature reading

std::string IntText(long long v)
{
    // The longest 64-bit value, with its sign, takes 20 characters, so to_chars cannot run out of
    // room.
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    return std::string(buf, ptr);
}

// A set command uses the lower-case form of the parameter's letter: 'a' sets what 'A' reads.
bool IsSetLetter(char c)
{
    return c >= 'a' && c <= 'z' && IsParameterLetter(static_cast<char>(c - 'a' + 'A'));
}

} // namespace

std::map<char, int> Engine::DefaultParameters()
{
    return {
        {'A', 370},  // set point 37.0 °C
        {'B', 1},    // temperature alarm on
        {'C', 5},    // band +/- 0.5 °C
        {'D', 0},    // offset
        {'E', 1},    // door alarm on
        {'F', 1},    // agitator alarm on
        {'G', 60},   // external alarm delay, s
        {'H', 50},   // PWM A low / medium / high
        {'I', 128},
        {'J', 255},
        {'K', 50},   // PWM B
        {'L', 128},
        {'M', 255},
        {'V', 300},  // external alarm interval, s
        {'P', 60},   // agitator speed set point, U/min
        {'Q', 5},    // allowed deviation, U/min
        {'R', 120},  // cooler on after off, s
        {'S', 300},  // alarm reset, s
        {'T', 30},   // door alarm delay, s
        {'Y', 2076}, // timer constant
    };
}

// Starts from the defaults and overwrites them line by line, so a missing file or a skipped line
// leaves the default standing, and the last of several lines for one letter wins. Values are not
// checked for range. problems may be null.
std::map<char, int> Engine::ReadStateFile(const std::string& path, const std::map<char, int>& defaults,
                                          std::vector<std::string>* problems)
{
    std::map<char, int> result = defaults;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Having no state file yet is normal and is not reported; other failures to open it are.
        if (errno != ENOENT && problems)
            problems->push_back("cannot read state file " + path + ": " + std::strerror(errno));
        return result;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // getline leaves the '\r' of a CRLF line ending in place, and it would otherwise become
        // part of the value.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        line = line.substr(first);
        int value = 0;
        // The form is strict, as in "A=370": letter, '=' directly after it, then the number, so
        // three characters are the least.
        if (line.size() >= 3 && line[1] == '=' && IsParameterLetter(line[0])
            && ParseInt(std::string_view(line).substr(2), value)) {
            result[line[0]] = value;
        } else if (problems) {
            problems->push_back(path + " line " + std::to_string(lineNo) + " skipped: " + line);
        }
    }
    return result;
}

// Writes a temporary file beside the target and renames it over the old one, so a failure part way
// leaves the previous state file whole. On false, errno holds the reason for the caller's warning.
bool Engine::WriteStateFile(const std::string& path, const std::map<char, int>& parameters)
{
    std::string text = "# parameters of the simulated incubator, in wire units\n";
    for (char letter : ParameterLetters) {
        auto it = parameters.find(letter);
        if (it != parameters.end())
            text += std::string(1, letter) + "=" + IntText(it->second) + "\n";
    }
    std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    // write may take only part of the data or be interrupted by a signal, so it goes on from the
    // bytes already done.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename; otherwise a crash could leave the final name on
    // an incomplete file.
    if (ok && ::fsync(fd) != 0)
        ok = false;
    // Closes even after an earlier failure, so that the descriptor is not leaked.
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        // unlink may overwrite errno, which the caller still needs.
        int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
    }
    return ok;
}

// The parameters are settled first because the start temperature and the cooler state are derived
// from them.
Engine::Engine(Options options) : options_(std::move(options)), random_(options_.seed)
{
    parameters_ = DefaultParameters();
    if (!options_.stateFile.empty()) {
        std::vector<std::string> problems;
        parameters_ = ReadStateFile(options_.stateFile, parameters_, &problems);
        for (const std::string& p : problems)
            Warn(p);
    }
    // Kept apart because a scenario event may change options_.delayMs and a later one ask for the
    // configured value again.
    baseDelayMs_ = options_.delayMs;
    double target = (parameters_['A'] + parameters_['D']) / 10.0;
    // NaN means no start temperature was given: the chamber then starts at its target, 37.0 for
    // A=370 and D=0.
    temperature_ = std::isnan(options_.startTemperature) ? target : options_.startTemperature;
    online_ = options_.online;
    Rotate();
    nextRotate_ = options_.rotateSeconds;
    UpdateCooler();
}

// Returns a value from -1 up to just below 1: after the shift 0 gives -1, 8388608 (2^23) gives 0,
// and 16777215, the largest 24-bit value, almost 1. Each call moves the generator on, although the
// method is const.
double Engine::Random() const
{
    // Only the generator's raw output is fixed by the standard, so map it here.
    return static_cast<double>(random_() >> 8) / 8388608.0 - 1.0;
}

void Engine::Trace(const std::string& line) const
{
    if (options_.trace)
        options_.trace(line);
}

void Engine::Warn(const std::string& line) const
{
    if (options_.warn)
        options_.warn(line);
}

// Moves current_ to the next online agitator, counted from 1, or to 0 when none is online. The
// last step tries current_ itself, so a single online agitator stays selected.
void Engine::Rotate()
{
    for (int step = 1; step <= Agitators; ++step) {
        int k = (current_ + step - 1) % Agitators + 1; // from current_ + 1 on, cyclically
        if (online_[k - 1]) {
            current_ = k;
            return;
        }
    }
    current_ = 0;
}

// Between the two thresholds the cooler keeps its state, which stops it from flickering. With a
// target of 37.0 it starts above 37.3 and stops below 37.1.
void Engine::UpdateCooler()
{
    double target = (parameters_['A'] + parameters_['D']) / 10.0;
    if (temperature_ > target + CoolerOnAboveC)
        cooler_ = true;
    else if (temperature_ < target + CoolerOffBelowC)
        cooler_ = false;
}

// Moves the model from now_ to t; a time that is not later changes nothing. The exponential form
// makes the temperature independent of how the interval is divided: from 30.0 towards 37.0, 60
// seconds give about 34.4 in one step or in many.
void Engine::StepModel(double t)
{
    double dt = t - now_;
    if (dt <= 0)
        return;
    if (forcedTemperature_) {
        temperature_ = forcedValue_;
    } else {
        double target = (parameters_['A'] + parameters_['D']) / 10.0;
        temperature_ = target + (temperature_ - target) * std::exp(-dt / TimeConstantS);
    }
    UpdateCooler();
    if (options_.rotateSeconds > 0 && t >= nextRotate_) {
        // Counts all rotations due since the last step. With a 10 s interval, nextRotate_ at 10
        // and t at 35, three have passed and the next falls at 40.
        long long passed = static_cast<long long>(std::floor((t - nextRotate_) / options_.rotateSeconds)) + 1;
        int onlineCount = static_cast<int>(std::count(online_.begin(), online_.end(), true));
        // From an online agitator a full round ends where it began, so only the remainder is
        // carried out, which keeps a long jump in time cheap.
        if (onlineCount > 0)
            for (long long i = 0; i < passed % onlineCount; ++i)
                Rotate();
        nextRotate_ += static_cast<double>(passed) * options_.rotateSeconds;
    }
    now_ = t;
}

// Expects the model to stand at the event's time already, as Advance sees to. Agitator numbers
// outside the range are ignored.
void Engine::Apply(const ScenarioEvent& e)
{
    using K = ScenarioEvent::Kind;
    int k = e.agitator - 1;
    switch (e.kind) {
    case K::Delay:
        // A negative number restores the configured delay.
        options_.delayMs = e.number < 0 ? baseDelayMs_ : static_cast<int>(e.number);
        break;
    case K::Online:
        if (k >= 0 && k < Agitators)
            online_[k] = e.flag;
        break;
    case K::AgitatorDoor:
        if (k >= 0 && k < Agitators) {
            // Only the change from closed to open starts the alarm delay; a repeated open event
            // must not restart it.
            if (e.flag && !agitatorDoor_[k])
                agitatorDoorSince_[k] = e.at;
            agitatorDoor_[k] = e.flag;
        }
        break;
    case K::Door:
        if (e.flag && !doorOpen_)
            doorSince_ = e.at;
        doorOpen_ = e.flag;
        break;
    case K::Temperature:
        forcedTemperature_ = e.flag;
        forcedValue_ = e.number;
        // Set at once, because a further StepModel for the same moment returns early. When the
        // forcing ends, the temperature drifts from this value back to the target.
        if (e.flag)
            temperature_ = e.number;
        UpdateCooler();
        break;
    case K::Speed:
        if (k >= 0 && k < Agitators) {
            forcedSpeed_[k] = e.flag;
            forcedSpeedValue_[k] = static_cast<int>(e.number);
        }
        break;
    case K::Silent:
    case K::Echo:
    case K::Noise:
    case K::Split:
    case K::Readback:
        ApplyToOptions(e, options_);
        break;
    }
    Trace("scenario line " + std::to_string(e.line) + " applied at " + IntText(std::llround(now_ * 1000)) + " ms");
}

// Steps the model to each due event before applying it, so the old settings hold exactly until
// that moment. The scenario must be sorted by time, since the loop stops at the first later event.
void Engine::Advance(double t)
{
    while (nextEvent_ < options_.scenario.size() && options_.scenario[nextEvent_].at <= t) {
        // This reference points into options_.scenario, so applying an event must not resize that
        // vector.
        const ScenarioEvent& e = options_.scenario[nextEvent_++];
        StepModel(e.at);
        Apply(e);
    }
    StepModel(t);
}

double Engine::NextEvent() const
{
    return nextEvent_ < options_.scenario.size() ? options_.scenario[nextEvent_].at : -1;
}

// The model is advanced first, so that requests see the state at t, including events due at t
// itself. An unfinished request waits in pending_ for the next call.
void Engine::Receive(std::string_view bytes, double t)
{
    Advance(t);
    for (char c : bytes) {
        if (c == '#') {
            std::string request;
            request.swap(pending_);
            Request(request, t);
        } else {
            pending_.push_back(c);
            // Drops the oldest bytes, since a command is recognised by its end.
            if (pending_.size() > PendingMax)
                pending_.erase(0, pending_.size() - PendingMax);
        }
    }
}

// Upper-case letters read ("A#" gives "A=370#"), a lower-case letter with a number sets ("a375#",
// no answer), and "z" stores. "TZ" is tested before "Z" because both end in the same letter.
void Engine::Request(const std::string& raw, double t)
{
    // The echo ignores the answer delay but never precedes output already queued, because Take
    // relies on out_ being in time order.
    if (options_.echo && !options_.silent)
        out_.push_back(Output{std::max(t, out_.empty() ? t : out_.back().at), raw + "#"});

    // Only "#" frames a request, so whatever came before it stays in front of the
    // command: the command is recognised at the end of the text.
    std::string command;
    std::string logged;
    size_t n = raw.size();
    if (n >= 2 && raw.compare(n - 2, 2, "TZ") == 0) {
        command = logged = "TZ";
        // The status is built even while silent, so its noise draws and agitator rotation go on as
        // usual.
        Answer(logged, StatusAnswer(), t);
    } else if (n >= 1 && raw[n - 1] == 'Z') {
        command = logged = "Z";
        std::string id = options_.name;
        if (!options_.version.empty())
            id += " " + options_.version;
        Answer(logged, "Z=" + id + "#", t);
    } else if (n >= 1 && IsParameterLetter(raw[n - 1])) {
        char letter = raw[n - 1];
        command = logged = std::string(1, letter);
        int value = parameters_[letter];
        auto rb = options_.readback.find(letter);
        bool answered = !options_.silent;
        // A scripted value replaces the real one in the answer only. A positive count is used up
        // by answers actually sent, and the entry goes with the last; any other count keeps it in
        // force.
        if (rb != options_.readback.end() && answered) {
            value = rb->second.value;
            if (rb->second.count > 0 && --rb->second.count == 0)
                options_.readback.erase(rb);
        }
        Answer(logged, command + "=" + IntText(value) + "#", t);
    } else if (n >= 1 && raw[n - 1] == 'z') {
        command = logged = "z";
        ++stores_;
        if (options_.stateFile.empty()) {
            Trace("<- z# (no state file)");
        } else if (WriteStateFile(options_.stateFile, parameters_)) {
            Trace("<- z# (stored in " + options_.stateFile + ")");
        } else {
            Warn("cannot write state file " + options_.stateFile + ": " + std::strerror(errno));
        }
    } else {
        // Reads backwards from the end: in "xa-15" the digits start at 3, the sign at 2, and the
        // letter before it is 'a'. Anything further left is ignored.
        size_t digits = n;
        while (digits > 0 && raw[digits - 1] >= '0' && raw[digits - 1] <= '9')
            --digits;
        size_t sign = digits;
        if (sign > 0 && digits < n && raw[sign - 1] == '-')
            --sign;
        int value = 0;
        if (digits < n && sign > 0 && IsSetLetter(raw[sign - 1])
            && ParseInt(std::string_view(raw).substr(sign), value)) {
            char setLetter = raw[sign - 1];
            command = std::string(1, setLetter);
            logged = raw.substr(sign - 1);
            parameters_[static_cast<char>(setLetter - 'a' + 'A')] = value;
            Trace("<- " + logged + "#");
        }
    }
    if (command.empty()) {
        logged = raw;
        Trace("<- " + raw + "# (unknown, no answer)");
    } else {
        // Set commands are counted under their letter alone, so "a370" and "a375" both count as
        // "a".
        ++counts_[command];
    }
    requests_.push_back(logged);
    if (requests_.size() > RequestLogSize)
        requests_.pop_front();
    ++requestTotal_;
}

// Queues the answer after the configured delay, but not before output already waiting.
void Engine::Answer(const std::string& request, const std::string& answer, double t)
{
    Trace("<- " + request + "#");
    if (options_.silent) {
        Trace("   (silent)");
        return;
    }
    double at = t + options_.delayMs / 1000.0;
    if (!out_.empty())
        at = std::max(at, out_.back().at);
    if (!options_.noise.empty())
        out_.push_back(Output{at, options_.noise});
    // Each piece gets at least one byte. The answer must not be empty, or the upper limit would
    // fall below the lower one.
    int pieces = std::clamp(options_.splitPieces, 1, static_cast<int>(answer.size()));
    size_t start = 0;
    for (int i = 0; i < pieces; ++i) {
        // Spreads the bytes evenly without losing any: 10 bytes in 3 pieces end at 3, 6 and 10.
        size_t end = answer.size() * static_cast<size_t>(i + 1) / static_cast<size_t>(pieces);
        out_.push_back(Output{at + i * options_.splitPauseMs / 1000.0, answer.substr(start, end - start)});
        start = end;
    }
    Trace("-> " + options_.noise + answer);
}

std::string Engine::Take(double t)
{
    std::string bytes;
    while (!out_.empty() && out_.front().at <= t) {
        bytes += out_.front().bytes;
        out_.pop_front();
    }
    return bytes;
}

double Engine::NextDue() const
{
    return out_.empty() ? -1 : out_.front().at;
}

int Engine::Count(std::string_view command) const
{
    auto it = counts_.find(std::string(command));
    return it == counts_.end() ? 0 : it->second;
}

// Derives the readings from the model without changing it. With noisy false no random number is
// drawn, so looking at the state does not disturb the noise sequence.
Engine::Reading Engine::Read(bool noisy) const
{
    Reading r;
    auto param = [this](char l) {
        auto it = parameters_.find(l);
        return it == parameters_.end() ? 0 : it->second;
    };
    double target = (param('A') + param('D')) / 10.0;
    double shown = temperature_ + (noisy && options_.modelNoise ? NoiseC * Random() : 0.0);
    r.tenths = static_cast<int>(std::lround(shown * 10.0));
    // Holding the target takes 2 % per degree above the room, and each degree missing adds 40 %:
    // at a target of 37.0 and a chamber at 36.5 that is 30 + 20 = 50.
    double hold = std::max(0.0, (target - AmbientC) * 2.0);
    r.heating = static_cast<int>(std::clamp(std::lround(hold + 40.0 * (target - temperature_)), 0L, 100L));

    // Works on the rounded reading in tenths, and the band's edge is still good: with A=370 and
    // C=5, 375 is quiet and 376 raises the alarm.
    bool tempAlarm = param('B') == 1 && std::abs(r.tenths - param('A')) > param('C');
    bool doorAlarm = param('E') == 1 && doorOpen_ && now_ - doorSince_ >= param('T');
    bool agitatorAlarm = false;
    for (int k = 0; k < Agitators; ++k)
        if (online_[k] && agitatorDoor_[k] && now_ - agitatorDoorSince_[k] >= param('T'))
            agitatorAlarm = param('F') == 1;
    r.alarm = tempAlarm || doorAlarm || agitatorAlarm;

    // An offline agitator or an open agitator door stops it even when a speed is forced. Noise
    // shifts the set speed by at most 1.
    for (int k = 0; k < Agitators; ++k) {
        if (!online_[k] || agitatorDoor_[k])
            r.speed[k] = 0;
        else if (forcedSpeed_[k])
            r.speed[k] = forcedSpeedValue_[k];
        else
            r.speed[k] = param('P') + (noisy && options_.modelNoise ? static_cast<int>(std::lround(Random())) : 0);
    }
    return r;
}

std::string Engine::StatusAnswer()
{
    // The current agitator may have gone offline since the last answer, so another is chosen
    // before its number is reported.
    if (current_ == 0 || !online_[current_ - 1])
        Rotate();
    Reading r = Read(true);
    auto flags = [](const std::array<bool, Agitators>& a) {
        std::string s;
        for (bool b : a)
            s += b ? '1' : '0';
        return s;
    };
    // Six characters, of which the second is the door, the fifth the cooler and the sixth the
    // alarm; the others are fixed at 0.
    std::string status = "0";
    status += doorOpen_ ? '1' : '0';
    status += "00";
    status += cooler_ ? '1' : '0';
    status += r.alarm ? '1' : '0';

    std::string answer = "TZ=" + IntText(r.tenths) + ";" + status + ";" + IntText(r.heating) + ";"
                         + flags(online_) + ";" + flags(agitatorDoor_) + ";";
    for (int k = 0; k < Agitators; ++k)
        answer += IntText(r.speed[k]) + ";";
    answer += IntText(current_) + ";#";
    // Without a rotation interval, each status answer moves on to the next agitator, after the
    // present number has been written.
    if (options_.rotateSeconds <= 0)
        Rotate();
    return answer;
}

// Takes a snapshot free of noise, so its values can differ slightly from those in a status answer.
DeviceState Engine::State() const
{
    DeviceState s;
    Reading r = Read(false);
    s.parameters = parameters_;
    s.temperature = temperature_;
    s.heating = r.heating;
    s.cooler = cooler_;
    s.alarmTune = r.alarm;
    s.doorOpen = doorOpen_;
    s.online = online_;
    s.agitatorDoor = agitatorDoor_;
    s.speed = r.speed;
    s.current = current_;
    s.silent = options_.silent;
    s.delayMs = options_.delayMs;
    s.stores = stores_;
    return s;
}

} // namespace tepora::sim
