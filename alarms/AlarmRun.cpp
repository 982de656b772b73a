/*
 * Keeps delivered alarms and the mute in the settings file so that they survive a restart. Each
 * alarm has a key of its own, with an empty value when there is nothing to resume, and the mute
 * has one more key. The readers also hand back the raw text found, in written; the caller passes
 * it to the writers, which touch the file only where the text differs. Reading therefore comes
 * before the first write.
 */
#include "alarms/AlarmRun.h"

#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "common/StringTools.h"
#include "platform/IniFile.h"
#include "platform/LocalTime.h"

namespace tepora {

namespace {

// Every alarm that can have an entry.
std::vector<TAlarmId> AllIds()
{
    // Both reading and blanking go through this list: an alarm absent from it would not be
    // resumed, and its old entry would not be emptied.
    std::vector<TAlarmId> ids{{TAlarmKind::Temperature, 0}, {TAlarmKind::IncubatorAlarm, 0},
                              {TAlarmKind::IncubatorDoor, 0}, {TAlarmKind::NoAnswer, 0},
                              {TAlarmKind::ConnectionLost, 0}, {TAlarmKind::RecordingStopped, 1},
                              {TAlarmKind::RecordingStopped, 2}};
    for (TAlarmKind kind : {TAlarmKind::AgitatorOffline, TAlarmKind::AgitatorDoor, TAlarmKind::AgitatorSpeed})
        for (int k = 1; k <= 6; ++k)
            ids.push_back({kind, k});
    return ids;
}

} // namespace

std::string AlarmRunKey(const TAlarmId& id)
{
    // The agitator number goes into the key only for kinds that have several alarms. Keys must
    // differ between ids, or one entry would overwrite another.
    const std::string k = std::to_string(id.agitator);
    switch (id.kind) {
    case TAlarmKind::Temperature: return "Temperature";
    case TAlarmKind::IncubatorAlarm: return "IncubatorAlarm";
    case TAlarmKind::IncubatorDoor: return "IncubatorDoor";
    case TAlarmKind::AgitatorOffline: return "AgitatorOffline" + k;
    case TAlarmKind::AgitatorDoor: return "AgitatorDoor" + k;
    case TAlarmKind::AgitatorSpeed: return "AgitatorSpeed" + k;
    case TAlarmKind::NoAnswer: return "NoAnswer";
    case TAlarmKind::ConnectionLost: return "ConnectionLost";
    case TAlarmKind::RecordingStopped: return "RecordingStopped" + k;
    }
    return "?";
}

std::string AlarmRunValue(const TAlarmRunEntry& entry)
{
    // Written as a time with its UTC offset, so the entry names the same instant even if the local
    // offset has changed by the next start.
    return Iso8601Text(LocalToUtcSeconds(entry.deliveredAt)) + "," + std::to_string(entry.lastStep);
}

std::vector<TAlarmRunEntry> ReadAlarmRun(TIniFile& ini, std::map<std::string, std::string>& written)
{
    std::vector<TAlarmRunEntry> entries;
    written.clear();
    for (const TAlarmId& id : AllIds()) {
        const std::string key = AlarmRunKey(id);
        const std::string value = SettingText(&ini, AlarmRunSection, key);
        // Recorded before the checks below: a value that cannot be used is thereby known to be in
        // the file, and the next WriteAlarmRun replaces it.
        written[key] = value;
        const auto comma = value.find(',');
        if (comma == std::string::npos)
            continue;
        double utc = 0;
        const std::string step = TrimBlanks(value.substr(comma + 1));
        // Both halves must hold. A step of 12, for instance, drops the entry, and the alarm is
        // then delivered as new if its condition is raised again.
        if (!ParseIso8601(TrimBlanks(value.substr(0, comma)), utc) || !IsIntInRange(step, 0, 9))
            continue;
        entries.push_back({id, UtcSecondsToLocal(utc), TextToInt(step)});
    }
    return entries;
}

void WriteAlarmRun(TIniFile& ini, const std::vector<TAlarmRunEntry>& entries,
                   std::map<std::string, std::string>& written)
{
    std::map<std::string, std::string> wanted;
    // Starting from empty values makes alarms that have cleared or been acknowledged lose their
    // entries.
    for (const TAlarmId& id : AllIds())
        wanted[AlarmRunKey(id)] = "";
    for (const TAlarmRunEntry& e : entries)
        wanted[AlarmRunKey(e.id)] = AlarmRunValue(e);
    for (const auto& [key, value] : wanted) {
        const auto it = written.find(key);
        // Skips a key that was never read and has nothing to say, and one whose text is unchanged;
        // an emptied value still differs from the old text and is written.
        if ((it == written.end() && value.empty()) || (it != written.end() && it->second == value))
            continue;
        ini.WriteString(AlarmRunSection, key, value);
        written[key] = value;
    }
}

std::string AlarmMuteValue(const TMuteState& mute)
{
    // The empty text has no commas, so ReadAlarmMute takes it as no mute.
    if (!mute.muted)
        return std::string();
    return Iso8601Text(LocalToUtcSeconds(mute.from)) + "," + Iso8601Text(LocalToUtcSeconds(mute.until)) + "," +
           mute.user + "," + mute.reason;
}

TMuteState ReadAlarmMute(TIniFile& ini, std::string& written)
{
    written = SettingText(&ini, AlarmRunSection, AlarmRunMuteKey);
    TMuteState mute;
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    // Only the first three commas split. The reason stands last and keeps its own: after the two
    // times, "lab,door open, cleaning" gives the user "lab" and the reason "door open, cleaning".
    for (int i = 0; i < 3; ++i) {
        const auto comma = written.find(',', start);
        if (comma == std::string::npos)
            return mute;
        parts.push_back(written.substr(start, comma - start));
        start = comma + 1;
    }
    double from = 0, until = 0;
    // Compared in UTC, before the conversion to local time, so a change of offset between the two
    // cannot reverse them. Equal times are accepted.
    if (!ParseIso8601(TrimBlanks(parts[0]), from) || !ParseIso8601(TrimBlanks(parts[1]), until) || until < from)
        return mute;
    mute.muted = true;
    mute.from = UtcSecondsToLocal(from);
    mute.until = UtcSecondsToLocal(until);
    mute.user = parts[2];
    mute.reason = written.substr(start);
    return mute;
}

void WriteAlarmMute(TIniFile& ini, const TMuteState& mute, std::string& written)
{
    const std::string value = AlarmMuteValue(mute);
    // A mute that has ended yields the empty text, which differs from the stored one and so clears
    // the key.
    if (value == written)
        return;
    ini.WriteString(AlarmRunSection, AlarmRunMuteKey, value);
    written = value;
}

} // namespace tepora
