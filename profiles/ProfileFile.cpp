#include "profiles/ProfileFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include <sys/stat.h>

#include "common/NumTools.h"
#include "platform/Folder.h"
#include "platform/IniFile.h"
#include "platform/OpenFile.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

constexpr std::size_t MaxSafeNameLength = 100;

bool IsAsciiLetterOrDigit(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Length of the UTF-8 sequence that starts at text[i] (1 for a byte that starts none).
std::size_t CharLength(const std::string& text, std::size_t i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
    if (c < 0xC2 || i + n > text.size())
        return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 1;
    return n;
}

std::string Trimmed(const std::string& text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    return text.substr(b, e - b);
}

// One or two digits, value in low..high.
bool SmallNumber(const std::string& text, int high, int& value)
{
    if (text.empty() || text.size() > 2)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= high;
}

// "hh:mm" or "hh:mm:ss" parts.
bool ClockParts(const std::string& text, int count, int parts[3])
{
    const int highs[3] = {23, 59, 59};
    std::size_t from = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t colon = i + 1 < count ? text.find(':', from) : text.size();
        if (colon == std::string::npos)
            return false;
        if (!SmallNumber(text.substr(from, colon - from), highs[i], parts[i]))
            return false;
        from = colon + 1;
    }
    return true;
}

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

std::string TwoDigits(int value)
{
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

bool EndsWithIni(const std::string& name)
{
    if (name.size() < 5)
        return false;
    const std::string tail = name.substr(name.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'i' && (tail[2] | 0x20) == 'n' &&
           (tail[3] | 0x20) == 'i';
}

// The step number of a section "Step<n>" (letter case ignored, no leading zero); 0 for
// any other section, -1 for a "Step..." name that is not a proper number.
int StepSectionNumber(const std::string& section)
{
    if (section.size() < 5 || (section[0] | 0x20) != 's' || (section[1] | 0x20) != 't' ||
        (section[2] | 0x20) != 'e' || (section[3] | 0x20) != 'p')
        return 0;
    const std::string digits = section.substr(4);
    if (digits[0] < '1' || digits[0] > '9' || digits.size() > 6)
        return -1;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// A key's value; false (and empty) when the key is absent.
bool Key(const TIniText& ini, const std::string& section, const std::string& key, std::string& value)
{
    value.clear();
    return ini.Find(section, key, value);
}

bool ReadFlag(const std::string& text, bool& flag)
{
    if (text != "0" && text != "1")
        return false;
    flag = text == "1";
    return true;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The step of one section, or an error naming section and key.
bool ReadStep(const TIniText& ini, const std::string& section, TProfileStep& step, bool& co2Keys,
              std::string& error)
{
    const std::string where = "[" + section + "] ";
    std::string v;
    if (!Key(ini, section, "Name", step.name)) {
        error = where + "Name is missing";
        return false;
    }
    if (!Key(ini, section, "Active", v) || !ReadFlag(v, step.active)) {
        error = where + "Active must be 0 or 1" + (v.empty() ? "" : ", not " + Quoted(v));
        return false;
    }
    if (!Key(ini, section, "Duration", v) || !ParseDuration(v, step.duration)) {
        error = where + "Duration must be d hh:mm:ss" + (v.empty() ? "" : ", not " + Quoted(v));
        return false;
    }
    if (!Key(ini, section, "Temperature", v) || IsNoNumber(step.temperature = TextToNumber(v))) {
        error = where + "Temperature must be a number of degrees Celsius" +
                (v.empty() ? "" : ", not " + Quoted(v));
        return false;
    }
    if (Key(ini, section, "CO2", v)) {
        co2Keys = true;
        step.co2 = TextToNumber(v);
        if (IsNoNumber(step.co2)) {
            error = where + "CO2 must be a number (vol%), not " + Quoted(v);
            return false;
        }
    } else {
        step.co2 = 0;
    }
    if (Key(ini, section, "UVLamp", v)) {
        co2Keys = true;
        if (!ReadFlag(v, step.uvLamp)) {
            error = where + "UVLamp must be 0 or 1, not " + Quoted(v);
            return false;
        }
    } else {
        step.uvLamp = false;
    }
    if (Key(ini, section, "UVLampDuration", v)) {
        co2Keys = true;
        if (!ParseUVLampDuration(v, step.uvLampMinutes)) {
            error = where + "UVLampDuration must be hh:mm, not " + Quoted(v);
            return false;
        }
    } else {
        step.uvLampMinutes = 0;
    }
    return true;
}

} // namespace

std::string SafeProfileFileName(const std::string& profileName)
{
    const std::string name = Trimmed(profileName);
    if (name.empty())
        return std::string();
    std::string safe;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < name.size() && chars < MaxSafeNameLength; ++chars) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsAsciiLetterOrDigit(c) || c == ' ' || c == '-' || c == '_') {
            safe += static_cast<char>(c);
            ++i;
        } else {
            safe += '_';
            i += CharLength(name, i);
        }
    }
    return safe + ".Ini";
}

std::string DurationText(int seconds)
{
    int d, h, m, s;
    SplitSeconds(seconds, d, h, m, s);
    return std::to_string(d) + " " + TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(s);
}

bool ParseDuration(const std::string& text, int& seconds)
{
    const std::string t = Trimmed(text);
    const std::size_t blank = t.find(' ');
    if (blank == std::string::npos)
        return false;
    int days = 0;
    int parts[3] = {};
    if (!SmallNumber(t.substr(0, blank), 99, days) || !ClockParts(Trimmed(t.substr(blank)), 3, parts))
        return false;
    seconds = days * 86400 + parts[0] * 3600 + parts[1] * 60 + parts[2];
    return true;
}

std::string UVLampDurationText(int minutes)
{
    return TwoDigits(minutes / 60) + ":" + TwoDigits(minutes % 60);
}

bool ParseUVLampDuration(const std::string& text, int& minutes)
{
    int parts[3] = {};
    if (!ClockParts(Trimmed(text), 2, parts))
        return false;
    minutes = parts[0] * 60 + parts[1];
    return true;
}

std::string NumberText(double value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, r.ptr);
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::string TenthsText(double value) { return NumberToText(0, 1, value); }

std::string ProfileFileText(const TProfile& profile, bool withCO2)
{
    const bool co2 = withCO2 || profile.hasCO2Keys;
    std::string out = "[Profile]\r\nName=" + OneLine(profile.name) + "\r\n";
    for (std::size_t i = 0; i < profile.steps.size(); ++i) {
        const TProfileStep& s = profile.steps[i];
        out += "[Step" + std::to_string(i + 1) + "]\r\n";
        out += "Name=" + OneLine(s.name) + "\r\n";
        out += std::string("Active=") + (s.active ? "1" : "0") + "\r\n";
        out += "Duration=" + DurationText(s.duration) + "\r\n";
        out += "Temperature=" + NumberText(s.temperature) + "\r\n";
        if (co2) {
            out += "CO2=" + NumberText(s.co2) + "\r\n";
            out += std::string("UVLamp=") + (s.uvLamp ? "1" : "0") + "\r\n";
            out += "UVLampDuration=" + UVLampDurationText(s.uvLampMinutes) + "\r\n";
        }
    }
    return out;
}

TProfileRead ReadProfileFile(const std::string& path)
{
    TProfileRead r;
    if (!ReadWholeFile(path, r.content, MaxProfileFileBytes)) {
        const int e = errno;
        struct stat st {};
        if ((e == EINVAL || e == EISDIR) && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            r.error = "cannot be read: it is " + FileTypeName(st.st_mode) + ", not a regular file";
        } else {
            errno = e;
            r.error = e == EFBIG ? "the file is larger than a profile file can be"
                                 : "cannot be read: " + LastSystemError();
        }
        return r;
    }
    // The text read above, looked up without reading the file again.
    const TIniText ini(r.content);
    if (!Key(ini, "Profile", "Name", r.profile.name) || Trimmed(r.profile.name).empty()) {
        r.error = "[Profile] Name is missing";
        return r;
    }
    std::vector<int> numbers;
    for (const std::string& section : ini.ReadSections()) {
        const int n = StepSectionNumber(section);
        if (n < 0) {
            r.error = "[" + section + "]: steps are named Step1, Step2, ...";
            return r;
        }
        if (n > 0)
            numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const int n = static_cast<int>(i + 1);
        if (numbers[i] != n) {
            r.error = "[Step" + std::to_string(numbers[i]) + "] follows no [Step" + std::to_string(n) + "]";
            return r;
        }
        TProfileStep step;
        if (!ReadStep(ini, "Step" + std::to_string(n), step, r.profile.hasCO2Keys, r.error))
            return r;
        r.profile.steps.push_back(step);
    }
    r.ok = true;
    return r;
}

bool WriteProfileFile(const std::string& path, const TProfile& profile, bool withCO2, std::string& error)
{
    if (ReplaceFileContent(path, ProfileFileText(profile, withCO2)))
        return true;
    error = "The profile file " + path + " cannot be written: " + LastSystemError();
    return false;
}

std::vector<TProfileListEntry> ListProfiles(const std::string& folder)
{
    std::vector<TProfileListEntry> list;
    for (const std::string& name : FilesInFolder(folder)) {
        if (name[0] == '.' || !EndsWithIni(name))
            continue;
        TProfileListEntry e;
        e.fileName = name;
        e.path = folder + "/" + name;
        e.read = ReadProfileFile(e.path);
        list.push_back(std::move(e));
    }
    return list;
}

std::string ProfilesFolder()
{
    const std::string::size_type slash = IniFileName.rfind('/');
    if (slash == std::string::npos)
        return "Profiles";
    return IniFileName.substr(0, slash + 1) + "Profiles";
}

std::string ContentChecksum(const std::string& content)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : content) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

} // namespace tepora
