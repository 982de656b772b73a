#pragma once
// The command-line actions on the program's records that end without starting it: no
// window, no display, no lock and no file written.
#include "shell/app/CommandLine.h"

namespace tepora {

// --verify-log [FILE]: checks FILE (the program's message log when empty, in the folder
// --dir or the usual rule names) against its chain, prints the result to standard
// output and returns the exit code: 0 when every line matches its link, 1 otherwise.
int RunVerifyLog(const TCommandLine& options);

// --set-password: asks for the password twice on the terminal (without echo; from
// standard input, one line each, when that is no terminal) and writes its hash to
// [Password] Hash of the settings file (in the folder --dir or the usual rule names):
// through the program running on that folder when there is one (the hash goes to it by
// its local request), else itself, under the settings file's lock.
// 0 when it was written; 1 when the two differ, the password is empty or the file
// cannot be written, with the reason on standard error.
int RunSetPassword(const TCommandLine& options);

} // namespace tepora
