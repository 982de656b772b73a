#pragma once
// Whole small files and the files of one folder: read a file at once, replace its
// content in one step, list, create, rename. Every call reports failure by its result
// (and errno), never by an exception.
#include <string>
#include <vector>

namespace tepora {

// The whole content of a regular file of at most maxBytes bytes. False when it cannot
// be read, is no regular file or is larger (errno EFBIG).
bool ReadWholeFile(const std::string& path, std::string& content, std::size_t maxBytes);
// Write content to a temporary file in the same folder and put it in place of path in
// one step, so that a crash leaves the old content or the new, never half. The mode of
// an existing file is kept.
bool ReplaceFileContent(const std::string& path, const std::string& content);
// Names (not paths) of the regular files in folder, sorted byte for byte; empty when
// the folder does not exist or cannot be read.
std::vector<std::string> FilesInFolder(const std::string& folder);
// Create the folder when it does not exist (its parent must); true when it exists.
bool MakeFolder(const std::string& folder);
// Rename a file; false when to exists already or the rename fails.
bool RenameFileKeepingOthers(const std::string& from, const std::string& to);
// Text of the last system error (errno).
std::string LastSystemError();

} // namespace tepora
