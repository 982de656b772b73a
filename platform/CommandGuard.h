#pragma once
// Commands that change the record or the incubator (a configuration write, deleting the
// messages, the settings dialog's OK, stopping a profile or data logging) ask this guard
// on the window thread before they act. The program installs its password guard;
// until one is installed (and in tests that install none) every command may go on.
#include <functional>
#include <string>

namespace tepora {

// Gets the command's name ("Set configuration"); true when it may go on.
using TCommandGuard = std::function<bool(const std::string& command)>;

// Install the guard (empty: none). Call it on the window thread.
void SetCommandGuard(TCommandGuard guard);
// Asks the guard in force; true without one.
bool CommandAllowed(const std::string& command);

} // namespace tepora
