#pragma once
// A text file opened for appending, written one whole line at a time.
//
// Each WriteLine is a single write() of the complete line, so the line reaches the
// operating system before the call returns and is never mixed with a line of another
// thread; Close waits for a line in progress. A file that could not be opened drops
// its lines silently, as does a failing write.
#include <mutex>
#include <string>

namespace tepora {

class LineFile {
public:
    LineFile() = default;
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // Open path for appending, creating it when absent. Closes a file already open.
    // False when it cannot be opened (the object then drops lines until reopened).
    bool OpenAppend(const std::string& path);
    // Append text followed by CR LF with one system write. Returns false when the
    // line was lost (not open, or the write failed or was short).
    bool WriteLine(const std::string& text);
    void Close();
    bool IsOpen() const;

private:
    mutable std::mutex mutex_;
    int fd_ = -1;
    // A write stopped part-way through a line: the next line starts with CR LF so that
    // it does not run on from the fragment.
    bool partial_ = false;
};

} // namespace tepora
