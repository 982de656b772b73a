#include "shell/ConfigurationForm.h"

#include <cstdint>

#include "common/NumTools.h"
#include "serial/Parity.h"
#include "values/ProgramValues.h"

namespace tepora {

const std::vector<int>& BaudRateChoices()
{
    static const std::vector<int> rates = {300, 1200, 2400, 4800, 9600, 19200};
    return rates;
}

namespace {

// Index arithmetic on the raw settings values: NoInt - 5 and the like must not overflow.
int IndexFrom(int32_t value, int offset, int count)
{
    const long long index = static_cast<long long>(value) - offset;
    if (index < -1)
        return -1;
    if (index >= count)
        return count - 1;
    return static_cast<int>(index);
}

} // namespace

TConfigurationChoices ChoicesFromProgramValues(const TConfigurationChoices& previous)
{
    TConfigurationChoices c;
    c.debugCommon = DebugCommon;
    c.debugRS232 = DebugRS232;
    c.debugDisplay = DebugDisplay;
    c.comIndex = IndexFrom(RS232Port.ComNo, 1, ComChoices);
    const auto& rates = BaudRateChoices();
    c.baudIndex = RadioGroupIndex(previous.baudIndex, static_cast<int>(rates.size()));
    for (size_t i = 0; i < rates.size(); ++i)
        if (rates[i] == RS232Port.BaudRate)
            c.baudIndex = static_cast<int>(i);
    c.dataBitsIndex = IndexFrom(RS232Port.DataBits, 5, DataBitsChoices);
    c.stopBitsIndex = IndexFrom(RS232Port.StopBits, 1, StopBitsChoices);
    c.parityIndex = IndexFrom(RS232Port.Parity, 0, ParityCodes);
    c.timerText = IntToText(mmTimerInt, 0);
    return c;
}

void ApplyChoicesToProgramValues(const TConfigurationChoices& c)
{
    DebugCommon = c.debugCommon;
    DebugRS232 = c.debugRS232;
    DebugDisplay = c.debugDisplay;
    // The indices are those a radio group can hold: -1 (none) up to its last choice.
    RS232Port.ComNo = RadioGroupIndex(c.comIndex, ComChoices) + 1;
    const auto& rates = BaudRateChoices();
    const int baud = RadioGroupIndex(c.baudIndex, static_cast<int>(rates.size()));
    if (baud >= 0)
        RS232Port.BaudRate = rates[static_cast<size_t>(baud)];
    RS232Port.DataBits = RadioGroupIndex(c.dataBitsIndex, DataBitsChoices) + 5;
    RS232Port.StopBits = RadioGroupIndex(c.stopBitsIndex, StopBitsChoices) + 1;
    RS232Port.Parity = RadioGroupIndex(c.parityIndex, ParityCodes);
    mmTimerInt = TextToInt(c.timerText);
}

} // namespace tepora
