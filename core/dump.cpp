#include "dump.h"

#include <algorithm>

#include "hex.h"

namespace tarvil {

bool DumpPage(Stream& file, int32_t start, Table& rows) {
  // Offsets from 80000000h on lie beyond every file the stream can seek in.
  if (start < 0) return false;
  file.Seek(start);
  const int64_t size = OffsetLimit(file);
  uint8_t buffer[16];
  for (int r = 0; r < 16; ++r) {
    const int64_t row_start = static_cast<int64_t>(start) + r * 0x10;
    // Reads stop at the size the offsets can reach, as they would at the end of
    // the file; bytes a read does not deliver (the file shrank) count as
    // outside the file.
    const int32_t want = static_cast<int32_t>(std::clamp<int64_t>(size - row_start, 0, 16));
    const int32_t got = file.Read(buffer, want);
    std::string hex;
    std::string chars;
    hex.reserve(48);
    chars.reserve(32);
    int i = 0;
    for (; i < 16 && row_start + i < size && i < got; ++i) {
      hex += ByteHex(buffer[i]);
      hex += ' ';
      AppendCp1251(chars, buffer[i] < 0x20 ? ' ' : buffer[i]);
    }
    if (i == 0) return false;
    std::string offset = HexStr(static_cast<uint32_t>(row_start));
    rows.Add(offset, offset, std::move(hex), std::move(chars));
    if (i < 16) return false;
  }
  return true;
}

}  // namespace tarvil
