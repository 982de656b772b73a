#pragma once
// A text file opened for appending, written one whole line at a time.
//
// Each WriteLine is a single write() of the complete line, so the line reaches the
// operating system before the call returns and is never mixed with a line of another
// thread; Close waits for a line in progress. A file never holds half a line: a write
// cut short (disk full, file-size limit) is undone by cutting the file back to where
// the line began, so the line is lost whole, and writing goes on with the next line
// once there is room again. A file that could not be opened drops its lines.
//
// Only a regular file is opened: a path that names a FIFO, a device or a folder is
// opened without waiting and refused, so that no open or write can hang.
#include <functional>
#include <mutex>
#include <string>

namespace tepora {

// What became of one line, for the caller's note about lost lines.
struct LineWriteReport {
    bool written = false;
    // The line was lost, and it is the first one lost since the file was opened or a
    // line was last written: the moment to note the loss (once, not once per line).
    bool lossBegins = false;
    // The line was written after lines had been lost: how many.
    long long lostBefore = 0;
    int error = 0; // the system's error number of a loss
    // Why the file was refused at its opening, when that is more than the error number
    // says ("<path> is a link owned by another user"); empty otherwise.
    std::string reason;
};

class LineFile {
public:
    LineFile() = default;
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // Open path for appending, creating it when absent. Closes a file already open.
    // False when it cannot be opened or is no regular file (the object then drops lines
    // until reopened, counting them as lost).
    bool OpenAppend(const std::string& path);
    // Append text followed by CR LF with one system write. Returns false when the
    // line was lost (not open, or the write failed or was short).
    bool WriteLine(const std::string& text, LineWriteReport* report = nullptr);
    // For a file that others may remove or replace while it is written (the data file):
    // when the path of the last OpenAppend no longer names the open file (removed, or
    // another file in its place) the path is opened again, so that the next lines go to
    // the file that has that name now instead of vanishing with the removed one; a file
    // that could not be opened is tried again. The count of lost lines goes on.
    enum class Follow { Same, Replaced, Opened, Failed };
    Follow FollowPath();
    // Empties the open file (the next line is its first). False when it is not open or
    // cannot be cut.
    bool Truncate();
    void Close();
    bool IsOpen() const;
    // Why the last OpenAppend refused the file beyond its error number (a link of
    // another user's); empty when it did not.
    std::string OpenRefusal() const;
    // The path of the last OpenAppend; empty after Close.
    std::string Path() const;

private:
    void OpenLocked(); // opens path_ by the rules of OpenAppend; mutex_ held
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::string path_;
    int openError_ = 0;
    std::string openRefusal_;
    long long lost_ = 0; // lines lost since the last one written
    // A cut-short line could not be cut back (the file does not allow it): the next line
    // starts with CR LF so that it does not run on from the fragment.
    bool partial_ = false;
};

// Reading a text file's lines without holding it whole: counts all its lines and
// hands over the last `keep` of them (line ends removed, oldest first) with their
// 1-based numbers. Only a regular file is read. False when it cannot be read; take
// may then have been called for some lines.
bool ReadLastLines(const std::string& path, long long keep, long long& total,
                   const std::function<void(long long number, std::string&& line)>& take);

// The size of a regular file in bytes; -1 when it is missing or no regular file.
long long RegularFileSize(const std::string& path);
// True when something exists at path that is no regular file (a FIFO, a device, a
// folder, or a link to one), which the program never uses as one of its files.
bool IsNonRegularFile(const std::string& path);
// Empties a regular file in place; false on failure.
bool TruncateFileAt(const std::string& path);

} // namespace tepora
