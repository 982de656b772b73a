#pragma once
// The main window's caption: its text from the program-wide values, and the hand-over
// to whatever shows it.
#include <functional>
#include <string>

namespace tepora {

// "Tepora/Win   [<label>]   [connected on COMn]   [<name> <version>]" from the label
// ([Common] Label; without one its part is left out), Connected, OpenComNo
// (the port in use, not the choice saved for the next search), DeviceName and
// DeviceVersion; the middle part reads "[identifying on COMn]" from the port's opening
// until its identification has ended (RS232Port.Identifying), "[no answer on COMn]"
// while the link state is NoAnswer, "[disconnected]" while no port is open.
std::string BuildTitle();

// Shows BuildTitle() through the installed hook (nothing while none is installed).
// Any thread: the main window's hook hands the text over to the window thread.
void UpdateTitle();
// Shows a caption built earlier (by a thread that may not touch the window) through the
// hook. Called on the window thread.
void ShowTitle(const std::string& title);

// Installed by the main window at its construction and removed at its destruction,
// on the window thread, while no other thread calls UpdateTitle.
void SetTitleHook(std::function<void(const std::string&)> hook);

} // namespace tepora
