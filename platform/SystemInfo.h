#pragma once
// Facts about the running process and small file operations.
#include <string>

namespace tepora {

// Full path of the running executable (from /proc/self/exe); empty when unknown.
std::string ExecutablePath();
// Login name of the effective user into name; false when it cannot be had.
bool SystemUserName(std::string& name);

bool FileExists(const std::string& path);
// Copy src to dst, replacing dst; false on failure.
bool CopyFileReplacing(const std::string& src, const std::string& dst);
// Copy at most maxBytes bytes from the start of src to dst, replacing dst (a negative
// maxBytes copies the whole file); false on failure. A file is never copied onto itself.
bool CopyFilePrefix(const std::string& src, const std::string& dst, long long maxBytes);
// Delete a file; false on failure.
bool DeleteFileAt(const std::string& path);

} // namespace tepora
