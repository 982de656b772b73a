#pragma once
// The program's own files (logs, data file, settings file) in a folder that other users
// may be able to write: a symbolic link put there by another user must not make the
// program append to, or replace, a file of someone else's.
#include <string>

namespace tepora {

// True when path is a symbolic link that the program must not follow: the link, or the
// file it points to, belongs to another user than the program's. reason then reads
// "<path> is a link owned by another user". A path that is no link, a missing path, and
// a link of the program's user to a file of the same user (or to nothing yet) are not
// refused.
bool RefusedLink(const std::string& path, std::string& reason);

// True when users other than the program's can create or rename files in folder (it is
// writable by all, or by a group other than the user's own).
bool FolderWritableByOthers(const std::string& folder);

} // namespace tepora
