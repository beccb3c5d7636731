#include "file/find_bytes.h"

#include <algorithm>
#include <cstring>

namespace tarvil {

namespace {

// The bytes read at once; a piece overlaps the one before by the pattern's
// length less one, so a match across two pieces is seen.
constexpr int32_t kPiece = 1 << 20;

// The first place in [at, last) where pattern starts and lies whole before
// last: its first byte looked for with memchr, the rest compared.
const uint8_t* Search(const uint8_t* at, const uint8_t* last, std::span<const uint8_t> pattern) {
  const size_t n = pattern.size();
  while (static_cast<size_t>(last - at) >= n) {
    const auto* first = static_cast<const uint8_t*>(
        std::memchr(at, pattern[0], static_cast<size_t>(last - at) - n + 1));
    if (first == nullptr) return nullptr;
    if (std::memcmp(first + 1, pattern.data() + 1, n - 1) == 0) return first;
    at = first + 1;
  }
  return nullptr;
}

// The first match that starts in [begin, end), or nothing.
std::optional<int64_t> FindIn(Stream& stream, int64_t begin, int64_t end,
                              std::span<const uint8_t> pattern, const std::atomic<bool>* stop) {
  const int64_t n = static_cast<int64_t>(pattern.size());
  std::vector<uint8_t> piece(static_cast<size_t>(kPiece) + pattern.size());
  for (int64_t at = begin; at < end; at += kPiece) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return std::nullopt;
    const int64_t want = std::min<int64_t>(kPiece, end - at) + n - 1;
    bool failed = false;
    const int32_t got = stream.ReadAt(at, piece.data(), static_cast<int32_t>(want), failed);
    if (got < n) return std::nullopt;
    // The bytes read end n - 1 past the piece's starts, so a match found starts in it.
    if (const uint8_t* found = Search(piece.data(), piece.data() + got, pattern)) {
      return at + (found - piece.data());
    }
    if (got < want) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> HexPattern(std::string_view text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      if (high >= 0) return std::nullopt;
      continue;
    }
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      digit = (c | 0x20) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0 || bytes.empty()) return std::nullopt;
  return bytes;
}

std::optional<int64_t> FindBytes(Stream& stream, int64_t size, std::span<const uint8_t> pattern,
                                 int64_t from, const std::atomic<bool>* stop) {
  const int64_t n = static_cast<int64_t>(pattern.size());
  if (n == 0 || n > size) return std::nullopt;
  const int64_t last_start = size - n + 1;  // starts lie in [0, last_start)
  from = std::clamp<int64_t>(from, 0, last_start);
  if (auto found = FindIn(stream, from, last_start, pattern, stop)) return found;
  return FindIn(stream, 0, from, pattern, stop);
}

}  // namespace tarvil
