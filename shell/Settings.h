#pragma once
// Writing the settings dialog's keys back to the settings file.

namespace tepora {

// Writes [RS232] Port, [RS232] mmTimerInt, [Common] Debug, [RS232] Debug,
// [Common] Debug_Display in this order, then [Ports] COMn for a device chosen in the
// dialog; throws EIniFileException at the first key that cannot be written (the keys
// after it are not written). A saved value that the settings table refuses (an
// mmTimerInt out of 10..10000) gets its {Settings} message-log line. Then the keys of
// the dialog's settings pages (SavePendingSettingsFields).
void SaveSettings();

} // namespace tepora
