#include "monitoring/StatusAnswer.h"

#include "common/NumTools.h"
#include "common/StringTools.h"

namespace tepora {

namespace {

constexpr int FieldCount = 12;

// The character at a 1-based position is "1"; a position beyond the end is not.
bool IsOneAt(std::string_view field, size_t position)
{
    return position >= 1 && position <= field.size() && field[position - 1] == '1';
}

// The character at a 1-based position as received, empty when the field is shorter.
std::string CharacterAt(const std::string& field, size_t position)
{
    return position >= 1 && position <= field.size() ? field.substr(position - 1, 1) : std::string();
}

// The converters' no-value results mean "none". A text that reads as exactly the
// marker gives the same value either way, so the consumers that still work with the
// markers see what they saw before.
std::optional<double> NumberOf(const std::string& text)
{
    const double x = TextToNumber(text);
    if (x == NoNumber)
        return std::nullopt;
    return x;
}

std::optional<int32_t> IntOf(const std::string& text)
{
    const int x = TextToInt(text);
    if (x == NoInt)
        return std::nullopt;
    return static_cast<int32_t>(x);
}

} // namespace

bool ParseStatusAnswer(std::string_view answer, TStatusValues& values)
{
    const size_t start = answer.find("TZ=");
    if (start == std::string_view::npos)
        return false;
    const std::string_view work = answer.substr(start + 3);

    // The fields ended by ";" (the decoder's reading); they may run past the "#".
    std::array<std::string, FieldCount> field;
    size_t from = 0;
    for (int k = 0; k < FieldCount; ++k) {
        const size_t end = work.find(';', from);
        if (end == std::string_view::npos)
            break;
        field[k] = std::string(work.substr(from, end - from));
        from = end + 1;
    }

    TStatusValues v;
    v.time = values.time;

    if (const auto tenths = NumberOf(field[0]))
        v.temperature = *tenths * 0.1;

    v.chamberDoorOpen = IsOneAt(field[1], 2);
    v.coolerOn = IsOneAt(field[1], 5);
    v.alarmTune = IsOneAt(field[1], 6);

    v.heatingText = field[2];
    v.heating = NumberOf(field[2]);
    v.heatingOn = TextToInt(field[2]) > 0;

    for (int k = 1; k <= StatusAgitatorCount; ++k) {
        const size_t i = static_cast<size_t>(k - 1);
        v.online[i] = IsOneAt(field[3], static_cast<size_t>(k));
        v.doorOpen[i] = IsOneAt(field[4], static_cast<size_t>(k));
        v.speedText[i] = field[4 + k];
        v.speed[i] = IntOf(field[4 + k]);
    }
    v.currentAgitator = IntOf(field[11]);

    // The payload and the sample line's pieces of it.
    v.payload = std::string(work.substr(0, work.find('#')));
    std::string rest = v.payload;
    v.logged.temperature = NextField(rest, ";");
    const std::string status = NextField(rest, ";");
    for (size_t i = 2; i <= 6; ++i)
        v.logged.status[i - 2] = CharacterAt(status, i);
    v.logged.heating = NextField(rest, ";");
    const std::string online = NextField(rest, ";");
    const std::string doors = NextField(rest, ";");
    for (size_t i = 1; i <= 6; ++i) {
        v.logged.online[i - 1] = CharacterAt(online, i);
        v.logged.doors[i - 1] = CharacterAt(doors, i);
    }
    for (std::string& speed : v.logged.speeds)
        speed = NextField(rest, ";");

    values = std::move(v);
    return true;
}

} // namespace tepora
