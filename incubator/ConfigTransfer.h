#pragma once
// Reading the incubator's configuration into the record and writing it back with a
// read-back check of every value. Each holds the port (PortUse) for its whole run and
// shows the hourglass cursor. They run on the exchange worker (platform/Worker.h), or
// on the calling thread when none is installed; on the worker they report their
// progress, and a Cancel or Quit ends them at their next pause with the line
// "{Incubator Config} Configuration read cancelled after N of 20 parameters" (or
// write) before TWorkStopped goes on to the worker.
//
// A lost connection ends the transfer at once with one warning box and the line
// "{Incubator Config} Connection lost: configuration read stopped after N of 20
// parameters" (or write): the line reports the device gone (hang-up and the like), or
// the first parameter's exchange brought no byte at all in its full ten tries (or no
// port is open). After a stopped read the record keeps its previous values for the
// parameters not read.
#include <string>

#include "incubator/IncRecord.h"

namespace tepora {

// The set letters in the order of the writes.
inline constexpr char SendLetters[] = "abcdefghijklmpqrstvy";

enum class TParamWrite {
    NotReached, // the write stopped before this parameter
    Written,    // the reread matched
    Failed,     // six attempts without a match (warned)
    Lost,       // the connection was found lost at this parameter
};

// What a write did, parameter by parameter in the order of SendLetters.
struct TSendReport {
    TParamWrite results[20] = {};
    int handled = 0; // parameters written or failed
    bool lost = false;
};

void ReadConfig();
// Writes all twenty parameters; report (when given) receives what became of each,
// also when a stop ends the write.
void SendConfig(TSendReport* report = nullptr);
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

// The value text that SendConfig writes for a set letter (empty for another letter).
std::string SendValueText(const TZEVO_Inc& record, char letter);

// "Reading the configuration: 7 of 20", "Writing the configuration: 12 of 20".
std::string ReadProgressText(int done);
std::string WriteProgressText(int done);

} // namespace tepora
