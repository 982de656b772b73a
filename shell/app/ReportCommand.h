#pragma once
// tepora --report FROM TO [--out FILE] [--csv]: a report of the period, made without
// windows (on the offscreen platform when there is no display). A client of the
// program's files: it takes no lock, writes none of them and never opens the port.
#include "shell/app/CommandLine.h"

namespace tepora {

// Exit codes: 0 written (also for a period without data), 1 the report cannot be
// written, 2 the period is refused (a bad date, TO not after FROM, more than a year).
inline constexpr int ReportRefusedExitCode = 2;
int RunReportCommand(const TCommandLine& options);

} // namespace tepora
