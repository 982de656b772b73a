#pragma once
// Reading the incubator's configuration into the record and writing it back with a
// read-back check of every value. Window thread only; each holds the port (PortUse)
// for its whole run and shows the hourglass cursor.
#include <string>

namespace tepora {

void ReadConfig();
void SendConfig();
// One parameter, up to six attempts; a warning box and a message-log line after the
// sixth miss.
void WriteParam(const std::string& letter, const std::string& value);
// Send "z#" (store the configuration in the device's EEPROM).
void SaveConfigToEEPROM();

} // namespace tepora
