#include "platform/OwnFile.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tepora {

bool RefusedLink(const std::string& path, std::string& reason)
{
    struct stat link{};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return false;
    const uid_t me = ::geteuid();
    bool refused = link.st_uid != me;
    struct stat target{};
    if (!refused && ::stat(path.c_str(), &target) == 0)
        refused = target.st_uid != me;
    if (refused)
        reason = path + " is a link owned by another user";
    return refused;
}

bool FolderWritableByOthers(const std::string& folder)
{
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_mode & S_IWOTH)
        return true;
    return (st.st_mode & S_IWGRP) && st.st_gid != ::getegid();
}

} // namespace tepora
