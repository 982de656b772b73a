#pragma once
// [AlarmRun] in the settings file: per delivered alarm not acknowledged, its delivery
// time and the last escalation step run, so that a restart neither repeats a step nor
// loses the next one. One key per alarm ("Temperature", "AgitatorDoor3", ...), the
// value "<ISO 8601 delivery time>,<last step>"; an empty value is no entry. A mute
// running is kept under "Mute": "<ISO 8601 start>,<ISO 8601 end>,<user>,<reason>", so
// that a restart in the middle of maintenance does not start delivering.
#include <map>
#include <string>
#include <vector>

#include "alarms/AlarmDelivery.h"
#include "alarms/Alarms.h"

namespace tepora {

class TIniFile;

inline constexpr const char* AlarmRunSection = "AlarmRun";

std::string AlarmRunKey(const TAlarmId& id);
std::string AlarmRunValue(const TAlarmRunEntry& entry);

// The entries of the file; values that do not parse are left out. written receives
// every key's value as read, for WriteAlarmRun.
std::vector<TAlarmRunEntry> ReadAlarmRun(TIniFile& ini, std::map<std::string, std::string>& written);
// Writes the keys whose value differs from written (and empties those no longer
// entries), each through the settings file's safe write. Throws EIniFileException.
void WriteAlarmRun(TIniFile& ini, const std::vector<TAlarmRunEntry>& entries,
                   std::map<std::string, std::string>& written);

inline constexpr const char* AlarmRunMuteKey = "Mute";
std::string AlarmMuteValue(const TMuteState& mute); // "" when not muted
// The kept mute (muted false when there is none or it does not parse); written
// receives the value as read.
TMuteState ReadAlarmMute(TIniFile& ini, std::string& written);
// Writes the mute when its value differs from written. Throws EIniFileException.
void WriteAlarmMute(TIniFile& ini, const TMuteState& mute, std::string& written);

} // namespace tepora
