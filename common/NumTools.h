#pragma once
// Conversions between numbers and text by fixed rules of their own, never the user's
// locale: "." is the decimal point of every text produced; on input the first ","
// also counts as one. Empty or malformed input gives the no-value markers.
#include <string>

namespace tepora {

inline constexpr int NoInt = -32767;
inline constexpr double NoNumber = -1234500.0;

int TextToInt(const std::string& text);
double TextToNumber(const std::string& text);
bool IsNoNumber(double x);
// The value of a hexadecimal digit (either case), -1 for any other character.
int HexDigitValue(char c);
bool IsNumberText(const std::string& text);
bool IsIntInRange(const std::string& text, int low, int high);
bool IsNumberInRange(const std::string& text, double low, double high);
std::string IntToText(int value, int width);
std::string NumberToText(int width, int decimals, double x);
// Short date, a blank and the long time of the regional settings; empty for 0.
std::string DateTimeText(double dateTime);
void SplitSeconds(int seconds, int& days, int& hours, int& minutes, int& secs);

} // namespace tepora
