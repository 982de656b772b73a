#pragma once
// Text routines: trim, pad, upper-case, split. Texts are byte strings; a blank is the
// character of code 32 only.
#include <string>

namespace tepora {

std::string TrimBlanks(const std::string& text);
std::string UpCaseStr(const std::string& text); // a..z only
std::string RepeatChar(char ch, int count);
// The trimmed text preceded by as many ch as are missing to width; never cut.
std::string PadLeft(const std::string& text, int width, char ch);
// The next field of rest up to sep (trimmed); rest loses the field and the separator.
std::string NextField(std::string& rest, const std::string& sep);
// The text with every control character (codes 0..31 and 127) written as \xHH (two
// upper-case hex digits), so that a text from outside always stays inside its line.
std::string EscapeControlChars(const std::string& text);

} // namespace tepora
