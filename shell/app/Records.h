#pragma once
// The command-line actions on the program's records that end without starting it: no
// window, no display, no lock and no file written.
#include "shell/app/CommandLine.h"

namespace tepora {

// --verify-log [FILE]: checks FILE (the program's message log when empty, in the folder
// --dir or the usual rule names) against its chain, prints the result to standard
// output and returns the exit code: 0 when every line matches its link, 1 otherwise.
int RunVerifyLog(const TCommandLine& options);

} // namespace tepora
