#include "serial/Parity.h"

namespace tepora {

namespace {
const char Letters[ParityCodes] = {'n', 'o', 'e'};
const char* const Names[ParityCodes] = {"None", "Odd", "Even"};
} // namespace

const char* ParityName(int code)
{
    return code >= 0 && code < ParityCodes ? Names[code] : "";
}

char ParityLetter(int code)
{
    return code >= 0 && code < ParityCodes ? Letters[code] : '\0';
}

int ParityCode(const std::string& letter)
{
    if (letter.size() != 1)
        return -1;
    const char c = letter[0] >= 'A' && letter[0] <= 'Z' ? static_cast<char>(letter[0] - 'A' + 'a')
                                                         : letter[0];
    for (int code = 0; code < ParityCodes; ++code)
        if (Letters[code] == c)
            return code;
    return -1;
}

} // namespace tepora
