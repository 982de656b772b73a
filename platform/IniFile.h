#pragma once
// Settings file access with the rules of the classic private-profile functions:
// section and key names match without regard to letter case, blanks around names and
// values are ignored, a value reads up to 1023 characters, a key present with an empty
// value reads as empty text. A key before the first section belongs to none; of two
// sections (or keys) of one name the first counts; lines starting with ";" are
// comments. A write replaces the value in its line and leaves every other line byte for
// byte as it was, creating file, section or key as needed; new lines end in CR LF
// (LF-only lines of an existing file stay as they are). Line breaks in a written name
// or value become blanks, so a write never adds more than the one key line. The whole
// file is written to a temporary file in the same folder that then replaces it, so a
// crash never leaves half a file; the file keeps its mode, owner and group. Where no
// temporary file can be made beside it (a folder that may not be written, a file that
// may), or it could not keep its owner, the file is rewritten in place. The file is
// read and written afresh at every call; reading is linear in its size.
//
// Only a regular file is used: a path that names a FIFO, a device or a folder is
// opened without waiting and then refused, so that it reads as missing (the defaults)
// and cannot be written.
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tepora {

// Raised by a write that fails; what() is "nach <full path> kann nicht geschrieben werden".
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole-number rule of ReadInteger: decimal with optional sign, "$" hex, or
// "0x"/"0X" hex (text longer than two characters; hex is a 32-bit pattern). False for
// anything else, an empty text included.
bool ParseIniInteger(const std::string& text, int& value);

// Names of sections and keys are the same without regard to letter case (ASCII).
bool SameIniName(std::string_view a, std::string_view b);

// The settings file's own lock, between processes: an exclusive lock (flock) on the
// folder that holds the file, waited for. Every write of a TIniFile takes it for its
// read, change and replace, so two processes writing one file (the running program and
// a command-line tool) never lose each other's change. Without a folder that can be
// opened the write goes on unlocked (Held() is false).
class TIniFileLock {
public:
    explicit TIniFileLock(const std::string& fileName);
    ~TIniFileLock();
    TIniFileLock(const TIniFileLock&) = delete;
    TIniFileLock& operator=(const TIniFileLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

class TIniFile {
public:
    explicit TIniFile(std::string fileName);
    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal with optional sign, "$" hex, or "0x"/"0X" hex (text longer than two
    // characters); anything else, an empty value included, gives defaultValue.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // Names of the sections in file order, each name once (the first spelling); empty
    // when the file is missing or cannot be read.
    std::vector<std::string> ReadSections() const;

    // Throw EIniFileException when the file cannot be written.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);

    // Removes the temporary files that a save of an ended process left beside the file
    // (a crash in the middle of a save); those of running processes stay.
    void RemoveStaleTemporaryFiles() const;

private:
    std::string fileName_;
};

// The text of a settings file read once and looked up by the rules of TIniFile (the
// first section and key of a name, letter case ignored, values trimmed and cut at 1023
// characters): building it is linear in the text, a lookup does not depend on the
// text's size. For a file read as a whole (a profile), so that its many keys cost one
// reading instead of one each.
class TIniText {
public:
    explicit TIniText(const std::string& content);
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // False (value unchanged) when the section or key is absent.
    bool Find(const std::string& section, const std::string& key, std::string& value) const;
    // As TIniFile::ReadSections.
    const std::vector<std::string>& ReadSections() const { return sections_; }

private:
    std::vector<std::string> sections_;
    // "SECTION\nKEY" in capitals, for the first of each.
    std::unordered_map<std::string, std::string> values_;
};

} // namespace tepora
