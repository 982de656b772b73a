#include "common/NumTools.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "common/StringTools.h"
#include "platform/Regional.h"

namespace tepora {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Right-align text in a field of width characters (no padding for width <= 0).
std::string AlignRight(std::string text, int width)
{
    if (width > 0 && text.size() < static_cast<std::string::size_type>(width))
        text.insert(0, static_cast<std::string::size_type>(width) - text.size(), ' ');
    return text;
}

} // namespace

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int TextToInt(const std::string& text)
{
    const std::string t = TrimBlanks(text);
    if (t.empty())
        return NoInt;
    if (t[0] == '$') {
        if (t.size() < 2 || t.size() > 9)
            return NoInt;
        uint32_t v = 0;
        for (std::string::size_type i = 1; i < t.size(); ++i) {
            int h = HexDigitValue(t[i]);
            if (h < 0)
                return NoInt;
            v = (v << 4) | static_cast<uint32_t>(h);
        }
        return static_cast<int32_t>(v);
    }
    std::string::size_type i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    if (i == t.size())
        return NoInt;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (!IsDigit(t[i]))
            return NoInt;
        v = v * 10 + (t[i] - '0');
        if (v > int64_t(1) << 31)
            return NoInt;
    }
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return NoInt;
    return static_cast<int>(v);
}

double TextToNumber(const std::string& text)
{
    if (TrimBlanks(text).empty())
        return NoNumber;
    std::string t = text;
    std::string::size_type comma = t.find(',');
    if (comma != std::string::npos)
        t[comma] = '.';

    // leading blanks, [sign] digits* [. digits*] [(E|e) [sign] digit+], nothing after
    std::string::size_type i = 0;
    const std::string::size_type n = t.size();
    while (i < n && t[i] == ' ')
        ++i;
    bool negative = false;
    bool hasSign = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        hasSign = true;
        ++i;
    }
    if (hasSign && i == n)
        return NoNumber; // a lone sign
    std::string::size_type intBegin = i;
    while (i < n && IsDigit(t[i]))
        ++i;
    std::string::size_type intEnd = i;
    std::string::size_type fracBegin = i, fracEnd = i;
    if (i < n && t[i] == '.') {
        ++i;
        fracBegin = i;
        while (i < n && IsDigit(t[i]))
            ++i;
        fracEnd = i;
    }
    bool expNegative = false;
    std::string::size_type expBegin = i, expEnd = i;
    if (i < n && (t[i] == 'E' || t[i] == 'e')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) {
            expNegative = t[i] == '-';
            ++i;
        }
        expBegin = i;
        while (i < n && IsDigit(t[i]))
            ++i;
        expEnd = i;
        if (expBegin == expEnd)
            return NoNumber;
    }
    if (i != n)
        return NoNumber;

    // Hand a normalised form to from_chars, which follows no locale.
    std::string norm;
    norm.reserve(n + 4);
    if (intBegin == intEnd)
        norm += '0';
    else
        norm.append(t, intBegin, intEnd - intBegin);
    if (fracBegin != fracEnd) {
        norm += '.';
        norm.append(t, fracBegin, fracEnd - fracBegin);
    }
    if (expBegin != expEnd) {
        norm += 'e';
        if (expNegative)
            norm += '-';
        norm.append(t, expBegin, expEnd - expBegin);
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(norm.data(), norm.data() + norm.size(), value,
                                     std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too small for a double: zero. Too large: no number. The decimal magnitude
        // of the first significant digit tells which.
        int64_t magnitude = 0;
        std::string::size_type k = intBegin;
        while (k < intEnd && t[k] == '0')
            ++k;
        if (k < intEnd) {
            magnitude = static_cast<int64_t>(intEnd - k);
        } else {
            k = fracBegin;
            while (k < fracEnd && t[k] == '0')
                ++k;
            magnitude = -static_cast<int64_t>(k - fracBegin);
        }
        int64_t exp10 = 0;
        for (std::string::size_type e = expBegin; e < expEnd && exp10 < 100000; ++e)
            exp10 = exp10 * 10 + (t[e] - '0');
        magnitude += expNegative ? -exp10 : exp10;
        if (magnitude > 0)
            return NoNumber;
        value = 0;
    } else if (ec != std::errc() || ptr != norm.data() + norm.size()) {
        return NoNumber;
    }
    return negative ? -value : value;
}

bool IsNoNumber(double x)
{
    return std::fabs(x - NoNumber) < 1000.0;
}

bool IsNumberText(const std::string& text)
{
    return !IsNoNumber(TextToNumber(text));
}

bool IsIntInRange(const std::string& text, int low, int high)
{
    if (!IsNumberText(text))
        return false;
    const double x = TextToNumber(text);
    if (x - std::trunc(x) > 0)
        return false;
    if (low != NoInt && x < low)
        return false;
    if (high != NoInt && x > high)
        return false;
    return true;
}

bool IsNumberInRange(const std::string& text, double low, double high)
{
    if (!IsNumberText(text))
        return false;
    const double x = TextToNumber(text);
    if (low != NoNumber && x < low)
        return false;
    if (high != NoNumber && x > high)
        return false;
    return true;
}

std::string IntToText(int value, int width)
{
    if (value == NoInt)
        return AlignRight(std::string(), width);
    char buf[16];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return AlignRight(std::string(buf, ptr), width);
}

namespace {

// x (finite) in fixed-point notation with `decimals` digits after the point, rounded to
// the nearest; exactly half-way rounds away from zero.
std::string FixedText(double x, int decimals)
{
    const bool negative = std::signbit(x);
    const double a = std::fabs(x);
    // The exact decimal expansion of a double has as many fraction digits as the
    // double has fraction bits; ask for that many so no rounding happens here.
    int exponent = 0;
    std::frexp(a, &exponent);
    int exact = 53 - exponent;
    if (exact < 0)
        exact = 0;
    if (exact > 1100)
        exact = 1100;
    const int precision = exact > decimals + 1 ? exact : decimals + 1;
    std::string buf(static_cast<std::string::size_type>(precision) + 330, '\0');
    auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), a,
                                   std::chars_format::fixed, precision);
    if (ec != std::errc())
        return std::string();
    buf.resize(static_cast<std::string::size_type>(ptr - buf.data()));

    const std::string::size_type point = buf.find('.');
    std::string digits = buf.substr(0, point); // integer digits
    digits.append(buf, point + 1, static_cast<std::string::size_type>(decimals));
    const bool roundUp = buf[point + 1 + static_cast<std::string::size_type>(decimals)] >= '5';
    if (roundUp) {
        std::string::size_type k = digits.size();
        while (k > 0) {
            --k;
            if (digits[k] == '9') {
                digits[k] = '0';
            } else {
                ++digits[k];
                break;
            }
            if (k == 0)
                digits.insert(0, 1, '1');
        }
    }
    const std::string::size_type intLen = digits.size() - static_cast<std::string::size_type>(decimals);
    std::string out;
    if (negative && digits.find_first_not_of('0') != std::string::npos)
        out += '-';
    out.append(digits, 0, intLen);
    if (decimals > 0) {
        out += '.';
        out.append(digits, intLen, std::string::npos);
    }
    return out;
}

} // namespace

std::string NumberToText(int width, int decimals, double x)
{
    const int places = decimals < 0 ? (decimals < -100 ? 100 : -decimals)
                                    : (decimals > 100 ? 100 : decimals);
    std::string t;
    if (std::isnan(x))
        t = "NAN";
    else if (std::isinf(x))
        t = x > 0 ? "INF" : "-INF";
    else if (!IsNoNumber(x))
        t = FixedText(x, places);
    if (decimals < 0 && t.find('.') != std::string::npos) {
        std::string::size_type end = t.size();
        while (end > 0 && t[end - 1] == '0')
            --end;
        if (end > 0 && t[end - 1] == '.')
            --end;
        t.resize(end);
    }
    return AlignRight(t, width);
}

std::string DateTimeText(double dateTime)
{
    if (dateTime == 0)
        return std::string();
    return ShortDateText(dateTime) + " " + LongTimeText(dateTime);
}

void SplitSeconds(int seconds, int& days, int& hours, int& minutes, int& secs)
{
    days = seconds / 86400;
    hours = (seconds % 86400) / 3600;
    minutes = (seconds % 3600) / 60;
    secs = seconds % 60;
}

} // namespace tepora
