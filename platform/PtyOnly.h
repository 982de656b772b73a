#pragma once
// The test switch that keeps tests off the machine's real serial devices.
//
// The test support sets the environment variable TEPORA_TEST_PTY_ONLY (to 1) in every
// test process, and the programs that a test starts inherit it. While it is set, the
// termios open (SerialIo.h) stops the program with a message on standard error, before
// it opens anything, when the path names a terminal device that is no pseudo-terminal
// (a serial port, a console, a virtual terminal, /dev/tty): a test that would reach the
// machine's console or an incubator's port fails loudly instead. Pseudo-terminals,
// paths that do not exist, plain files and other character devices (/dev/null) are
// opened (or refused) as always. The program never needs the switch.
#include <string>

#include <sys/types.h>

namespace tepora {

inline constexpr const char* PtyOnlyVariable = "TEPORA_TEST_PTY_ONLY";

// True while TEPORA_TEST_PTY_ONLY is set to anything but empty or "0".
bool PtyOnlySwitchSet();

// Whether a character device number is a pseudo-terminal (a slave /dev/pts/N, a master,
// or the multiplexer /dev/ptmx).
bool IsPseudoTerminalDevice(dev_t device);
// Whether path (links followed) is a terminal device that is no pseudo-terminal, judged
// from its device number without opening it (the kernel's list of terminal devices in
// /sys/dev/char, else /proc/tty/drivers). False for a path that does not exist.
bool IsNonPtyTerminal(const std::string& path);

// Under the switch: stops the program (message, abort) when path is a terminal device
// that is no pseudo-terminal. Nothing without it.
void GuardTestOpen(const std::string& path);
// The same for a descriptor that is open on a terminal already (the open's second
// look, for a device that the lists did not name).
void GuardTestOpen(int fd, const std::string& path);

} // namespace tepora
