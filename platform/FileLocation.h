#pragma once
// Where the program keeps its four files (settings, message log, debug log, data file).
//
// - A folder given on the command line (--dir) is used as it is (created when missing).
// - An installed program, whose executable lies in the bin folder of its install prefix
//   (the prefix holds share/tepora), keeps them in the user's data folder,
//   $XDG_DATA_HOME/tepora or ~/.local/share/tepora.
// - Any other program keeps them beside its executable, and in the data folder when
//   the executable's folder cannot be written.
// The files are named after the executable ("tepora" gives tepora.Ini, tepora.Msg, ...).
#include <string>

namespace tepora {

struct TFileLocationInput {
    std::string executablePath; // the running executable, symbolic links resolved
    std::string explicitDir;    // --dir; empty: none given
    std::string xdgDataHome;    // $XDG_DATA_HOME; empty when unset
    std::string home;           // the user's home folder
};

enum class TFileFolderKind {
    Explicit,      // the folder given with --dir
    Installed,     // the data folder of an installed program
    BesideProgram, // the executable's own folder
    Fallback,      // the data folder, since the executable's folder cannot be written
};

struct TFileLocation {
    TFileFolderKind kind = TFileFolderKind::BesideProgram;
    std::string folder;
    // The path that the files are named after: folder + "/" + the executable's name
    // (FileBesideExecutable(basePath, "Ini") is the settings file).
    std::string basePath;
};

// The input for this process: /proc/self/exe, $XDG_DATA_HOME and $HOME (the password
// database's home folder when $HOME is unset).
TFileLocationInput CurrentFileLocationInput(const std::string& explicitDir);

// The user's data folder for the program: $XDG_DATA_HOME/tepora when that is an
// absolute path, else home/.local/share/tepora.
std::string DataFolder(const TFileLocationInput& input);

// True when the executable lies in <prefix>/bin and <prefix>/share/tepora is a folder.
bool IsInstalledExecutable(const std::string& executablePath);

// Applies the rule above; looks at the file system but changes nothing.
TFileLocation ChooseFileLocation(const TFileLocationInput& input);

// Creates the folder (and its missing parents, readable by the user alone) and, when
// the settings file settingsFile does not exist yet and templateFile is a regular
// file, makes the settings file a copy of it. False with a message in error when the
// folder cannot be created.
bool PrepareFileFolder(const std::string& folder, const std::string& settingsFile,
                       const std::string& templateFile, std::string& error);

// The first-run template of the settings file.
inline const char* const SettingsTemplatePath = "/etc/tepora/tepora.Ini";

// The name of a file beside the executable: the executable's last three characters are
// replaced by ext when the name ends in a dot and three characters ("Monitor.exe"),
// otherwise a dot and ext are appended ("/opt/lab/tepora" gives "/opt/lab/tepora.Ini").
std::string FileBesideExecutable(const std::string& executablePath, const std::string& ext);

} // namespace tepora
