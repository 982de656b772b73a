#pragma once
// The parity codes of the port settings and their letters: the one table behind the
// settings value "1, 9600, n, 8, 1", the settings text of com_Set and the settings
// dialog's choices (None, Odd, Even).
#include <string>

namespace tepora {

// 0 none, 1 odd, 2 even: the codes of RS232Port.Parity and the order of the settings
// dialog's parity choices.
inline constexpr int ParityCodes = 3;

// The choice's caption in the settings dialog ("None", "Odd", "Even"); empty for
// another code.
const char* ParityName(int code);
// The lower-case letter of a code ('n', 'o', 'e'); 0 for another code.
char ParityLetter(int code);
// The code of a one-letter text of either case; -1 for any other text.
int ParityCode(const std::string& letter);

} // namespace tepora
