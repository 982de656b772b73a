#pragma once
// The message log's chain of links: a sidecar file (the log's name + ".chain") with one
// line per message-log line, each the SHA-256 (64 lower-case hex digits) of the
// previous link's hex text followed by the line's bytes without its CR LF. The first
// line's previous link is 64 zeros. Anyone can recompute a link:
//     printf '%s%s' "$previous" "$line" | sha256sum
// A line that was changed, removed or inserted afterwards no longer matches its link.
//
// A log kept before links were kept gets its chain from the next line on, which is a
// line that says so (ChainStartText); the check names the lines before it as not
// checked.
#include <string>
#include <string_view>

namespace tepora {

inline const std::string ZeroLink(64, '0');

// The link of line after previous (both as hex text).
std::string ChainLink(std::string_view previous, std::string_view line);

// The chain file of a log.
std::string ChainFileName(const std::string& logPath);

// The message text (after time stamp and user) of the line that starts a chain in a log
// already holding `unlinkedLines` lines.
std::string ChainStartText(long long unlinkedLines);

struct TLogCheck {
    bool ok = false;
    long long checked = 0; // lines whose link matched
    // What the check prints: "OK: N lines", or the first line that does not match with
    // its number; a note about lines that are not checked comes first.
    std::string text;
};

// Checks the log at logPath against its chain file. Takes no lock: lines written while
// it reads may show as lines without a link at the end.
TLogCheck CheckLog(const std::string& logPath);

} // namespace tepora
