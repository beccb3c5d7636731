// The bytes of the file that the rows of a node show: each row with a file
// offset ("Физ") from there for as many bytes as its value holds, so that a
// face can mark a row's bytes, or a node's, and find the row of a byte.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "text/rows.h"

namespace tarvil::pe {

struct ByteSpan {
  uint64_t start = 0;
  uint64_t size = 0;
  uint64_t end() const { return start + size; }
  bool Holds(uint64_t offset) const { return offset >= start && offset - start < size; }
};

// The longest span a row is given where its value does not say its width.
inline constexpr uint64_t kLongestGuessedSpan = 256;

// The file offset of row's "Физ" cell ("1A2Bh"), or nothing where it has none.
std::optional<uint64_t> RowOffset(const Table& rows, size_t row);

// The bytes of each row: a value of 2, 4, 8 or 16 hexadecimal digits is a
// field of that many bytes, one of two-digit bytes ("00 4D 5A") as many as it
// lists; any other runs up to the next row that lies further on, at most
// kLongestGuessedSpan bytes, and the last such row holds one byte. Nothing for
// a row without an offset.
std::vector<std::optional<ByteSpan>> RowSpans(const Table& rows);

// From the first byte of any row to the last byte of any row; nothing where no
// row has an offset.
std::optional<ByteSpan> NodeSpan(const std::vector<std::optional<ByteSpan>>& spans);

}  // namespace tarvil::pe
