#include "shell/app/Records.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "common/MsgChain.h"
#include "common/PasswordHash.h"
#include "platform/FileLocation.h"
#include "platform/IniFile.h"
#include "shell/app/RequestService.h"

namespace tepora {

int RunVerifyLog(const TCommandLine& options)
{
    std::string path = options.verifyLogFile;
    if (path.empty()) {
        const TFileLocation location = ChooseFileLocation(CurrentFileLocationInput(options.dir));
        path = FileBesideExecutable(location.basePath, "Msg");
    }
    const TLogCheck check = CheckLog(path);
    std::fputs(check.text.c_str(), stdout);
    std::fflush(stdout);
    return check.ok ? 0 : 1;
}

namespace {

// One line from standard input; on a terminal its echo is off meanwhile. False at the
// end of the input.
bool ReadSecretLine(const char* prompt, std::string& line)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    else
        std::fputs("\n", stderr);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return ok;
}

} // namespace

int RunSetPassword(const TCommandLine& options)
{
    const TFileLocation location = ChooseFileLocation(CurrentFileLocationInput(options.dir));
    const std::string iniPath = FileBesideExecutable(location.basePath, "Ini");
    std::string first, second;
    if (!ReadSecretLine("New password: ", first) || !ReadSecretLine("The same password again: ", second)) {
        std::fputs("No password given: nothing is changed\n", stderr);
        return 1;
    }
    if (first != second) {
        std::fputs("The two passwords differ: nothing is changed\n", stderr);
        return 1;
    }
    if (first.empty()) {
        std::fputs("The password is empty: nothing is changed\n", stderr);
        return 1;
    }
    const std::string hash = MakePasswordHash(first);
    std::string folderError;
    if (hash.empty()) {
        std::fputs("No random bytes for the password's salt: nothing is changed\n", stderr);
        return 1;
    }
    // A program running on the folder writes its settings file itself: it gets the hash
    // (never the password) through its local request.
    if (int code = 0; SendPasswordHash(location.folder, hash, code))
        return code;
    // None runs: the write takes the settings file's lock, which a program starting
    // meanwhile takes for its own writes too.
    if (!PrepareFileFolder(location.folder, iniPath, SettingsTemplatePath, folderError)) {
        std::fputs((folderError + "\n").c_str(), stderr);
        return 1;
    }
    try {
        TIniFile(iniPath).WriteString("Password", "Hash", hash);
    } catch (const EIniFileException& e) {
        std::fputs((std::string(e.what()) + "\n").c_str(), stderr);
        return 1;
    }
    std::fputs(("Password set: [Password] Hash in " + iniPath + "\n").c_str(), stdout);
    return 0;
}

} // namespace tepora
