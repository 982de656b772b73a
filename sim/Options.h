#pragma once
// Settings of the simulated incubator: identity, faults, scenario and line, and the
// command-line parser of tepora-sim. Plain C++ only, so the simulator stays an
// independent peer of the program it talks to.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tepora::sim {

// The twenty parameter letters in the order in which the program reads them.
inline constexpr std::string_view ParameterLetters = "ABCDEFGHIJKLMVPQRSTY";
inline constexpr int Agitators = 6;

// True for an upper-case parameter letter (A..M, V, P..T, Y).
bool IsParameterLetter(char letter);

// A parameter that answers another value than the stored one on read-back.
struct Readback {
    int value = 0;
    int count = -1; // how many queries get the false value; -1: every one
};

// One timed change of the device or of its faults.
struct ScenarioEvent {
    enum class Kind {
        Delay,        // number: answer delay in ms
        Silent,       // flag: no answers while on
        Online,       // agitator, flag: online (true) or offline (false)
        AgitatorDoor, // agitator, flag: open
        Door,         // flag: incubator door open
        Temperature,  // flag: forced (number in °C) or released
        Speed,        // agitator, flag: forced (number in U/min) or released
        Echo,         // flag
        Noise,        // text ("" : off)
        Split,        // number: pieces, pause: ms between them
        Readback,     // letter, flag: on (number, count) or off
    };
    double at = 0;    // seconds after start
    Kind kind = Kind::Delay;
    int agitator = 0; // 1..6
    bool flag = false;
    double number = 0;
    int pause = 0;
    int count = -1;
    char letter = 0;
    std::string text;
    int line = 0; // line of the scenario file, for messages
};

struct LineOptions {
    int baud = 9600;
    char parity = 'n'; // n, e, o
    int dataBits = 8;
    int stopBits = 1;
};

struct Options {
    // Identity: "Z#" is answered "Z=" + name + " " + version + "#".
    std::string name = "INC-6";
    std::string version = "V2.10";
    // Parameters are read from and stored into this file ("" : none).
    std::string stateFile;

    // Faults from the start.
    int delayMs = 0;        // before each answer
    int splitPieces = 1;    // each answer in this many pieces...
    int splitPauseMs = 0;   // ...with this pause between them
    std::string noise;      // sent before each answer
    bool echo = false;      // the request is sent back before its answer
    bool silent = false;    // no answers at all
    std::map<char, Readback> readback;

    std::vector<ScenarioEvent> scenario; // in time order

    // Model.
    uint32_t seed = 1;
    bool modelNoise = true;    // little random deviations of temperature and speeds
    double startTemperature;   // °C; NaN: start at set point + offset
    std::array<bool, Agitators> online{true, true, true, true, false, false};
    double rotateSeconds = 1.0; // current agitator moves on; 0: with every status answer

    // Port (the program only).
    std::string device; // serial device instead of a pseudo-terminal
    std::string link;   // symbolic link to the port's path
    LineOptions line;
    bool verbose = false;

    // Where the simulator tells what it does: trace for requests and answers (only
    // wanted with --verbose), warn for problems (state file, port). Either may be empty.
    std::function<void(const std::string&)> trace;
    std::function<void(const std::string&)> warn;

    Options();
};

// Scenario text: one event per line, see HelpText(). Events come back sorted by time
// (stable, so lines with the same time keep their order); "for D" adds the event that
// undoes the change D seconds later. False with a message naming the line on error.
bool ParseScenario(std::string_view text, std::vector<ScenarioEvent>& events, std::string& error);

// The change a fault event makes to the options (delay, silent, echo, noise, split,
// readback); other events leave them alone. The command line sets its faults with it,
// the engine its scenario's.
void ApplyToOptions(const ScenarioEvent& e, Options& options);

enum class ParseResult { Run, Help, Version, Error };
// Command line of tepora-sim; --scenario reads and parses the file. The command line
// and the scenario share one keyword table: a fault given as "--delay 50" is the event
// "delay 50", with the same check and the same message for a bad value.
ParseResult ParseArgs(const std::vector<std::string>& args, Options& options, std::string& error);

std::string HelpText();

// Number parsing independent of the locale; the whole text must be the number.
bool ParseInt(std::string_view text, int& value);
bool ParseReal(std::string_view text, double& value);

} // namespace tepora::sim
