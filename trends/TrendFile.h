#pragma once
// The trend history file (tepora.Trend): what a trend store keeps, in a compact binary
// form of its own, so that a restart shows the week before it.
//
// Layout, little-endian: a header of 24 bytes (the magic "TPRTREND", the version as 4
// bytes, 4 reserved bytes, the payload's length as 8 bytes), the payload, and a CRC-32
// (IEEE) of header and payload as 4 bytes. The payload holds the interval lengths the
// store was made with, the counts of the five lists and the lists themselves: times as
// the difference to the entry before, values as the bits that differ from the entry
// before (the same value is one byte), all as variable-length numbers.
#include <cstdint>
#include <string>

#include "trends/TrendStore.h"

namespace tepora {

inline constexpr uint32_t TrendFileVersion = 1;

enum class TrendFileResult {
    Read,         // contents filled
    Damaged,      // too short, a wrong check or an entry that cannot be
    OtherVersion, // another magic or version, or intervals other than the store's
};

std::string EncodeTrendFile(const TrendContents& contents, const TrendConfig& config);

// Decodes bytes written by EncodeTrendFile for a store of config. Anything but Read
// leaves contents empty and says why in why.
TrendFileResult DecodeTrendFile(const std::string& bytes, const TrendConfig& config, TrendContents& contents,
                                std::string& why);

} // namespace tepora
