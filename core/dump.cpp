#include "dump.h"

#include <algorithm>

#include "hex.h"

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
    std::string hex;
    std::string chars;
    hex.reserve(3 * kDumpRowBytes);
    chars.reserve(2 * kDumpRowBytes);
    int i = 0;
    for (; i < kDumpRowBytes && row_start + i < size && i < got; ++i) {
      hex += ByteHex(buffer[i]);
      hex += ' ';
      AppendCp1251(chars, buffer[i] < 0x20 ? ' ' : buffer[i]);
    }
    if (i == 0) return false;
    std::string offset = HexStr(static_cast<uint32_t>(row_start));
    rows.Add(offset, offset, hex, chars);
    if (i < kDumpRowBytes) return false;
  }
  return true;
}

}  // namespace tarvil
