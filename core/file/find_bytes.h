// A run of bytes looked for in a stream, read a piece at a time through the
// stream's own reads, so that a file of any size is searched in little memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "file/stream.h"

namespace tarvil {

// The bytes that hexadecimal text names: pairs of digits, blanks between
// pairs or none ("4D 5A", "4d5a"). Nothing for an odd count of digits, any
// other character or no digit at all.
std::optional<std::vector<uint8_t>> HexPattern(std::string_view text);

// The offset of the first place at or after from where pattern lies in the
// stream's first size bytes, else of the first before from (the search goes
// round), or nothing. An empty pattern is found nowhere. Where stop is given
// and becomes true, the search ends between two pieces, finding nothing.
std::optional<int64_t> FindBytes(Stream& stream, int64_t size, std::span<const uint8_t> pattern,
                                 int64_t from, const std::atomic<bool>* stop = nullptr);

}  // namespace tarvil
