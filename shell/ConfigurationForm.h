#pragma once
// What the settings dialog decides, without widgets: the controls' contents for the
// program's values and the program's values for the controls' contents.
#include <string>
#include <vector>

#include "platform/RadioGroupIndex.h"

namespace tepora {

// The ports COM1..COM9, data bits 5..8 and stop bits 1..2 in the order of their choices.
inline constexpr int ComChoices = 9;
inline constexpr int DataBitsChoices = 4;
inline constexpr int StopBitsChoices = 2;

// The six baud rates of the baud-rate group, in the order of its choices.
const std::vector<int>& BaudRateChoices();

// What the settings dialog's controls hold. An index of -1 means no choice is marked.
struct TConfigurationChoices {
    bool debugCommon = false;
    bool debugRS232 = false;
    bool debugDisplay = false;
    int comIndex = -1;
    int baudIndex = -1;
    int dataBitsIndex = -1;
    int stopBitsIndex = -1;
    int parityIndex = -1;
    std::string timerText;
};

// The controls' contents for the program's current values. The baud-rate choice stays
// previous.baudIndex when BaudRate is none of the six rates. Indices are already
// brought into their group's range.
TConfigurationChoices ChoicesFromProgramValues(const TConfigurationChoices& previous);

// Takes the controls' contents into the program's values (the debug flags, the port
// settings and mmTimerInt). With no baud rate marked BaudRate keeps its value.
void ApplyChoicesToProgramValues(const TConfigurationChoices& choices);

} // namespace tepora
