#include "form/dump.h"

#include <algorithm>

#include "text/hex.h"

namespace tarvil {

bool DumpPage(Stream& file, int32_t start, Table& rows) {
  // Offsets from 80000000h on lie beyond every file the stream can seek in.
  if (start < 0) return false;
  file.Seek(start);
  const int64_t size = OffsetLimit(file);
  uint8_t buffer[kDumpRowBytes];
  for (int r = 0; r < kDumpPageRows; ++r) {
    const int64_t row_start = static_cast<int64_t>(start) + r * kDumpRowBytes;
    // Reads stop at the size the offsets can reach, as they would at the end of
    // the file; bytes a read does not deliver (the file shrank) count as
    // outside the file.
    const int32_t want =
        static_cast<int32_t>(std::clamp<int64_t>(size - row_start, 0, kDumpRowBytes));
    const int32_t got = file.Read(buffer, want);
    // The cells are built in place: each byte as two digits and a blank, and
    // as a character of at most three bytes of UTF-8.
    char hex[3 * kDumpRowBytes];
    char chars[3 * kDumpRowBytes];
    size_t chars_length = 0;
    int i = 0;
    for (; i < kDumpRowBytes && row_start + i < size && i < got; ++i) {
      WriteByteHex(hex + 3 * i, buffer[i]);
      hex[3 * i + 2] = ' ';
      chars_length += WriteCp1251(chars + chars_length, buffer[i] < 0x20 ? ' ' : buffer[i]);
    }
    if (i == 0) return false;
    char offset[8];
    const std::string_view offset_text(offset, WriteHex(offset, static_cast<uint32_t>(row_start)));
    rows.AddNoNul(offset_text, offset_text, {hex, 3 * static_cast<size_t>(i)},
                  {chars, chars_length});
    if (i < kDumpRowBytes) return false;
  }
  return true;
}

}  // namespace tarvil
