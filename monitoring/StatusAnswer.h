#pragma once
// The incubator's status answer as one set of values. Every reader of an answer (the
// decoder with its monitors and the display, the sample line, the trend, the alarms and
// whatever listens to the polling cycle) takes its values from here; nothing else splits
// the answer's text.
//
// On the wire: "TZ=", fields each ended by ";", then "#". Field k is the text between
// the (k-1)-th and the k-th ";" after the first "TZ=" (field 1 runs from just after
// "TZ=" to the first ";"); a field that no ";" ends is missing, anything after the
// twelfth ";" is ignored. Fields are used as received, blanks included; a character
// position beyond a field's end counts as not "1". Agitator k (1..6) is index k - 1 of
// the arrays below.
//
// The sample line reads the same answer its own documented way, which differs for
// blanks and for a last field without ";": it takes the payload (the text after "TZ="
// up to the first "#") apart with NextField at ";", blanks trimmed, and writes the
// characters as received. Those pieces are kept as they are (`logged`) beside the
// values, so that the line stays exactly what the device sent.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tepora {

inline constexpr int StatusAgitatorCount = 6;

struct TStatusValues {
    double time = 0; // date-time of the poll that read the answer (the tick's time)

    std::optional<double> temperature; // °C (field 1 in tenths); none: empty or not a number
    bool chamberDoorOpen = false;      // field 2, character 2
    bool coolerOn = false;             // field 2, character 5
    bool alarmTune = false;            // field 2, character 6
    // The incubator's own alarm, which the device signals with its alarm tune.
    bool IncubatorAlarm() const { return alarmTune; }
    std::string heatingText;       // field 3 as received (the display shows it so)
    std::optional<double> heating; // field 3 as a number; none: empty or not a number
    bool heatingOn = false;        // field 3 is a whole number above 0

    std::array<bool, StatusAgitatorCount> online{};   // field 4, character k
    std::array<bool, StatusAgitatorCount> doorOpen{}; // field 5, character k
    // Fields 6..11 in U/min; none: empty or not a whole number. Read for every agitator;
    // only an agitator online with its door closed has a speed that means anything.
    std::array<std::optional<int32_t>, StatusAgitatorCount> speed{};
    std::array<std::string, StatusAgitatorCount> speedText; // fields 6..11 as received
    // Field 12, the agitator the device reports as current; none: not a whole number.
    // Only 1..6 names an agitator.
    std::optional<int32_t> currentAgitator;

    // The answer as received.
    std::string payload; // the text after "TZ=" up to, not including, the first "#"
    // The sample line's pieces of the payload: NextField at ";" (blanks trimmed, a
    // last field without ";" counting), single characters as found at their position
    // (empty when the field is shorter).
    struct TLogged {
        std::string temperature;                   // field 1
        std::array<std::string, 5> status;         // field 2, characters 2..6
        std::string heating;                       // field 3
        std::array<std::string, 6> online, doors;  // fields 4 and 5, characters 1..6
        std::array<std::string, 6> speeds;         // fields 6..11
    } logged;
};

// Fills values from a text that holds "TZ=" (the decoder works on the text after the
// first one); every value but time is set anew. False, values untouched, when the
// text holds no "TZ=". Any bytes are safe; no value depends on the locale.
bool ParseStatusAnswer(std::string_view answer, TStatusValues& values);

} // namespace tepora
