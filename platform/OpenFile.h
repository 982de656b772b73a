#pragma once
// Opening a path the operator chose (a data file, a profile, an export target) without
// ever waiting: the open itself does not wait (O_NONBLOCK: a FIFO without a writer or
// reader, a device waiting for carrier; O_NOCTTY: a terminal never becomes the
// program's), the type is then checked on the open descriptor, and only a regular file
// is kept, with O_NONBLOCK cleared again. A FIFO, a device, a socket or a folder is
// refused with a text naming what it is, so a window can say why.
#include <sys/types.h>

#include <string>

namespace tepora {

// What a path names, for a message: "a FIFO (named pipe)", "a character device",
// "a block device", "a socket", "a folder", "a regular file", "a special file".
std::string FileTypeName(mode_t mode);

// Open path with flags (O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, ...; O_CLOEXEC is added)
// and keep it only when it is a regular file. The descriptor (blocking), or -1 with
// errno set (EINVAL for a file of another type, EISDIR for a folder) and the reason in
// error, without the path: "it is a FIFO (named pipe), not a regular file", or the
// system's text ("No such file or directory").
int OpenRegularFile(const std::string& path, int flags, mode_t mode, std::string& error);
int OpenRegularFile(const std::string& path, int flags, std::string& error);

// The whole of data into a regular file at path (created or emptied); false with the
// reason in error. The file is opened as OpenRegularFile does, so a FIFO or a device at
// path is refused instead of waited on.
bool WriteRegularFile(const std::string& path, const std::string& data, std::string& error);

} // namespace tepora
