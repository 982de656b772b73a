/*
 * Builds its results byte by byte, without the locale; inputs stay as they are except in
 * NextField, which consumes its first argument. Padding and splitting both work on trimmed text.
 */
#include "common/StringTools.h"

namespace tepora {

std::string TrimBlanks(const std::string& text)
{
    std::string::size_type end = text.size();
    while (end > 0 && text[end - 1] == ' ')
        --end;
    std::string::size_type begin = 0;
    while (begin < end && text[begin] == ' ')
        ++begin;
    return text.substr(begin, end - begin);
}

std::string UpCaseStr(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string RepeatChar(char ch, int count)
{
    if (count <= 0)
        return std::string();
    return std::string(static_cast<std::string::size_type>(count), ch);
}

std::string PadLeft(const std::string& text, int width, char ch)
{
    std::string t = TrimBlanks(text);
    // The sign test comes first: a negative width cast to the unsigned size type would be huge.
    // "7" with width 3 and '0' becomes "007".
    if (width > 0 && t.size() < static_cast<std::string::size_type>(width))
        t.insert(0, static_cast<std::string::size_type>(width) - t.size(), ch);
    return t;
}

std::string NextField(std::string& rest, const std::string& sep)
{
    rest = TrimBlanks(rest);
    if (rest.empty())
        return std::string();
    // An empty separator would be found at 0 and nothing would be consumed, so it takes the whole
    // text as one field.
    std::string::size_type p = sep.empty() ? std::string::npos : rest.find(sep);
    std::string field;
    if (p == std::string::npos) {
        field = rest;
        rest.clear();
    } else {
        field = rest.substr(0, p);
        rest = TrimBlanks(rest.substr(p + sep.size()));
    }
    return TrimBlanks(field);
}

std::string EscapeControlChars(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 128 up would be negative and pass for control codes.
        // Code 27 splits into 1 and 11: \x1B.
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || code == 127) {
            out += "\\x";
            out += hex[code >> 4];
            out += hex[code & 15];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace tepora
