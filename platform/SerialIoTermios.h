#pragma once
// The mapping between the program's line settings and a termios record, shared by the
// termios layer and its tests. Brings in <termios.h>: include it only where termios is
// wanted (it cannot share a file with the kernel's <asm/termbits.h>).
#include <termios.h>

#include "platform/SerialIo.h"

namespace tepora {

// Make tio a raw line with the given data bits, parity and stop bits: receiver on, no
// modem control, no flow control, reads that return at once. The rate is set when it
// has a termios constant (standardRate true); otherwise it is left for the
// arbitrary-rate interface. False with errno EINVAL, tio untouched, for settings that
// no UART can do (see SetState).
bool MakeLineTermios(const LineSettings& settings, termios& tio, bool& standardRate);
// The data bits, parity and stop bits that tio holds; the rate is left as it was.
void ReadLineTermios(const termios& tio, LineSettings& settings);

} // namespace tepora
