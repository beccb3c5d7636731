#include "pe/row_spans.h"

#include <algorithm>
#include <string_view>

namespace tarvil::pe {

namespace {

bool HexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The width of a field its value shows, or 0 where the value does not say.
uint64_t ValueWidth(std::string_view value) {
  const size_t n = value.size();
  if (n == 2 || n == 4 || n == 8 || n == 16) {
    if (std::all_of(value.begin(), value.end(), HexDigit)) return n / 2;
  }
  if (n >= 5 && n % 3 == 2) {
    for (size_t i = 0; i < n; ++i) {
      const bool gap = i % 3 == 2;
      if (gap ? value[i] != ' ' : !HexDigit(value[i])) return 0;
    }
    return (n + 1) / 3;
  }
  return 0;
}

}  // namespace

std::optional<uint64_t> RowOffset(const Table& rows, size_t row) {
  std::string_view cell = rows.Cell(row, 0);
  if (cell.size() < 2 || cell.back() != 'h') return std::nullopt;
  cell.remove_suffix(1);
  if (cell.size() > 16) return std::nullopt;
  uint64_t value = 0;
  for (const char c : cell) {
    if (!HexDigit(c)) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

std::vector<std::optional<ByteSpan>> RowSpans(const Table& rows) {
  const size_t count = rows.size();
  std::vector<std::optional<uint64_t>> offsets(count);
  for (size_t r = 0; r < count; ++r) offsets[r] = RowOffset(rows, r);
  std::vector<std::optional<ByteSpan>> spans(count);
  // A row whose value says no width runs to the next of the 64 rows after it
  // that lies further on.
  for (size_t r = 0; r < count; ++r) {
    if (!offsets[r]) continue;
    const uint64_t start = *offsets[r];
    uint64_t size = ValueWidth(rows.Cell(r, 3));
    if (size == 0) {
      size = 1;
      for (size_t n = r + 1; n < count && n <= r + 64; ++n) {
        if (offsets[n] && *offsets[n] > start) {
          size = std::min(*offsets[n] - start, kLongestGuessedSpan);
          break;
        }
      }
    }
    spans[r] = ByteSpan{start, size};
  }
  return spans;
}

std::optional<ByteSpan> NodeSpan(const std::vector<std::optional<ByteSpan>>& spans) {
  std::optional<ByteSpan> whole;
  for (const std::optional<ByteSpan>& s : spans) {
    if (!s) continue;
    if (!whole) {
      whole = *s;
      continue;
    }
    const uint64_t start = std::min(whole->start, s->start);
    const uint64_t end = std::max(whole->end(), s->end());
    whole = ByteSpan{start, end - start};
  }
  return whole;
}

}  // namespace tarvil::pe
