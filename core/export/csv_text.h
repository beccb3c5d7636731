// The CSV text of an export: each byte as an entry "0x4D, " or "4Dh, ", and
// CR LF after every 16th entry, counted from the first entry of the export.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvil {

enum class CsvStyle { kPrefix0x, kSuffixH };

// Bytes of one entry: 6 for "0x4D, ", 5 for "4Dh, ".
constexpr size_t CsvEntrySize(CsvStyle style) {
  return style == CsvStyle::kPrefix0x ? 6 : 5;
}

// Room for the text of count bytes: the text itself (at most 6 bytes an entry and a
// CR LF after every 16th) and a few bytes the writer may touch behind it.
constexpr size_t CsvTextCapacity(size_t count) {
  return count * 6 + 2 * (count / 16) + 8;
}

// How the text is made: entry by entry, or whole lines at once by the
// processor's byte shuffles, 16 bytes (SSSE3) or 32 bytes (AVX2) at a time.
// All write the same text.
enum class CsvCode { kPortable, kSsse3, kAvx2 };

// The fastest way this processor has.
CsvCode BestCsvCode();

// Formats bytes one export at a time, in pieces of any length.
class CsvWriter {
 public:
  // code must be one the processor has (at most BestCsvCode()).
  explicit CsvWriter(CsvStyle style, CsvCode code = BestCsvCode());
  // Writes the text of count bytes to out, which has room for
  // CsvTextCapacity(count) bytes; returns its length.
  size_t Write(const uint8_t* bytes, size_t count, char* out);

 private:
  CsvStyle style_;
  CsvCode code_;
  int until_break_ = 16;  // entries left before the next CR LF
};

}  // namespace tarvil
