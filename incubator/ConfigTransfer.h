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
// The temperature set point alone (parameter A, through WriteParam with its read-back)
// while holding the port; then the record's set point and def_Temp follow it, whatever
// the outcome, as after SendConfig, so that the temperature alarm band moves with it.
// Callable from any thread.
void WriteTempSetPoint(double temperature);
// Send "z#" (store the configuration in the device's EEPROM).
void SaveConfigToEEPROM();

} // namespace tepora
