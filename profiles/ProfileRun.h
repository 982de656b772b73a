#pragma once
// The program's one profile run and the profile worker, the thread that drives it: it
// ticks the run twice a second and at once when woken, so that set points are written
// off the window thread. It needs no window, so it runs the same with or without them.
#include <string>

#include "profiles/ProfileRunner.h"

namespace tepora {

// The program's wiring of a run: connected while the port is open (RS232Port) and the
// device answers (LinkState), set points through WriteTempSetPoint, kept in the
// settings file (IniFile).
TRunnerPorts ProgramRunnerPorts();
// The run, with the program's wiring.
TProfileRunner& ProfileRun();
// Start a run of the profile in file now and have the worker write its first set
// point at once. Empty on success, else the refusal (nothing changed). by: as for
// TProfileRunner::Start.
std::string RunProfileFile(const std::string& file, const std::string& by = "");
// " by <user>" and the reason's suffix: the end of the lines of a start or stop the
// operator asked for in the window.
std::string OperatorNote(const std::string& reasonSuffix);
// Now as seconds since 1970 UTC, from the program's clock.
double NowUtc();

// Start-up: continue the run kept in the settings file, or, when file is not empty,
// start that profile instead (the saved run is replaced; a refusal is logged and
// shown). Installs the question of "Set configuration" and starts the worker.
void StartProfiles(const std::string& file);
// Shutdown: ends the worker at once; a set point write in progress ends at its next
// pause and lets go of the port. The run stays kept in the settings file for the next
// start, which writes the due step's set point again.
void StopProfiles();
// Have the worker tick now (after a start, when the connection is back).
void WakeProfileWorker();

// "Set configuration" while a run is active: asks whether to stop the run first; Yes
// stops it, No lets it go on (its next step writes its own set point again).
void AskToStopRunBeforeSetConfig();

} // namespace tepora
