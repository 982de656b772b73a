#include "common/DurationFields.h"

#include "common/NumTools.h"

namespace tepora {

namespace {

struct PartRule {
    const char* label;
    int maximum;
    int seconds;
};

const PartRule Parts[4] = {
    {"d (days)", 99, 86400},
    {"hh (hours)", 23, 3600},
    {"mm (minutes)", 59, 60},
    {"ss (seconds)", 59, 1},
};

std::string Capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

} // namespace

std::string DurationNumberMessage(const std::string& name, TDurationPart part)
{
    return "Invalid value for " + name + " " + Parts[part].label;
}

std::string DurationRangeMessage(const std::string& name, TDurationPart part)
{
    return Capitalised(name) + " " + Parts[part].label + " is not between 00 and " +
           IntToText(Parts[part].maximum, 0);
}

bool DurationPartInRange(const std::string& text, TDurationPart part)
{
    const int value = TextToInt(text);
    return value >= 0 && value <= Parts[part].maximum;
}

TDurationCheck CheckDurationFields(const std::string& name, const std::string& days,
                                   const std::string& hours, const std::string& minutes,
                                   const std::string& seconds)
{
    const std::string* texts[4] = {&days, &hours, &minutes, &seconds};
    TDurationCheck result;
    for (int i = 0; i < 4; ++i) {
        if (!IsNumberText(*texts[i])) {
            result.message = DurationNumberMessage(name, TDurationPart(i));
            result.focusPart = i;
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (!DurationPartInRange(*texts[i], TDurationPart(i)))
            result.message = DurationRangeMessage(name, TDurationPart(i));
    }
    if (result.message.empty()) {
        for (int i = 0; i < 4; ++i)
            result.seconds += TextToInt(*texts[i]) * Parts[i].seconds;
    }
    return result;
}

} // namespace tepora
