#include "platform/FileLocation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/SystemInfo.h"

namespace tepora {

namespace {

std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool IsFolder(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder exists and this process may create files in it.
bool IsWritableFolder(const std::string& path)
{
    return IsFolder(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::string PasswordHome()
{
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 1024);
    passwd entry{};
    passwd* result = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &result) == ERANGE &&
           buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    return result && result->pw_dir ? result->pw_dir : "";
}

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::string FileBesideExecutable(const std::string& executablePath, const std::string& ext)
{
    const std::string name = NameOf(executablePath);
    if (name.size() >= 5 && name[name.size() - 4] == '.')
        return executablePath.substr(0, executablePath.size() - 3) + ext;
    return executablePath + "." + ext;
}

TFileLocationInput CurrentFileLocationInput(const std::string& explicitDir)
{
    TFileLocationInput input;
    input.executablePath = ExecutablePath();
    input.explicitDir = explicitDir;
    if (!explicitDir.empty() && explicitDir[0] != '/') {
        std::vector<char> cwd(4096);
        if (::getcwd(cwd.data(), cwd.size()))
            input.explicitDir = Join(cwd.data(), explicitDir);
    }
    input.xdgDataHome = Env("XDG_DATA_HOME");
    input.home = Env("HOME");
    if (input.home.empty())
        input.home = PasswordHome();
    return input;
}

std::string DataFolder(const TFileLocationInput& input)
{
    // A relative $XDG_DATA_HOME is not valid and is ignored.
    if (!input.xdgDataHome.empty() && input.xdgDataHome[0] == '/')
        return Join(input.xdgDataHome, "tepora");
    return Join(Join(input.home.empty() ? "/" : input.home, ".local/share"), "tepora");
}

bool IsInstalledExecutable(const std::string& executablePath)
{
    const std::string bin = FolderOf(executablePath);
    if (NameOf(bin) != "bin")
        return false;
    return IsFolder(Join(FolderOf(bin), "share/tepora"));
}

TFileLocation ChooseFileLocation(const TFileLocationInput& input)
{
    const std::string name = input.executablePath.empty() ? "tepora" : NameOf(input.executablePath);
    TFileLocation location;
    if (!input.explicitDir.empty()) {
        location.kind = TFileFolderKind::Explicit;
        location.folder = input.explicitDir;
    } else if (IsInstalledExecutable(input.executablePath)) {
        location.kind = TFileFolderKind::Installed;
        location.folder = DataFolder(input);
    } else if (!input.executablePath.empty() && IsWritableFolder(FolderOf(input.executablePath))) {
        location.kind = TFileFolderKind::BesideProgram;
        location.folder = FolderOf(input.executablePath);
    } else {
        location.kind = TFileFolderKind::Fallback;
        location.folder = DataFolder(input);
    }
    location.basePath = Join(location.folder, name);
    return location;
}

bool PrepareFileFolder(const std::string& folder, const std::string& settingsFile,
                       const std::string& templateFile, std::string& error)
{
    // Each missing folder on the way is made, readable by the user alone.
    for (std::string::size_type pos = 1; pos != std::string::npos;) {
        pos = folder.find('/', pos + 1);
        const std::string part = folder.substr(0, pos);
        if (part.empty() || IsFolder(part))
            continue;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "The folder " + part + " for the program's files cannot be created: " +
                    std::strerror(errno);
            return false;
        }
    }
    if (!IsFolder(folder)) {
        error = "The folder " + folder + " for the program's files cannot be created: " + std::strerror(ENOTDIR);
        return false;
    }
    struct stat st{};
    const bool settingsMissing = ::lstat(settingsFile.c_str(), &st) != 0 && errno == ENOENT;
    if (settingsMissing && !templateFile.empty() && ::stat(templateFile.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        (void)CopyFileReplacing(templateFile, settingsFile);
    return true;
}

} // namespace tepora
