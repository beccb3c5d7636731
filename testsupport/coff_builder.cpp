#include "coff_builder.h"

#include <algorithm>
#include <string>

namespace tarvil::testing {

void PutLe(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width) {
  if (bytes.size() < at + static_cast<size_t>(width)) bytes.resize(at + static_cast<size_t>(width));
  for (int i = 0; i < width; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void PutText(std::vector<uint8_t>& bytes, size_t at, std::string_view text) {
  if (bytes.size() < at + text.size()) bytes.resize(at + text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

std::vector<uint8_t> CoffObjectBytes() {
  std::vector<uint8_t> b;
  PutLe(b, 0, 0x8664, 2);  // Machine
  PutLe(b, 2, 1, 2);       // NumberOfSections
  PutLe(b, 8, kCoffSymbols, 4);
  PutLe(b, kCoffSymbolCount, 4, 4);
  PutText(b, 20, ".text");
  PutLe(b, 20 + 16, 4, 4);     // SizeOfRawData
  PutLe(b, 20 + 20, 0x60, 4);  // PointerToRawData
  PutLe(b, 20 + 24, 0x64, 4);  // PointerToRelocations
  PutLe(b, kCoffRelocationCount, 1, 2);
  PutLe(b, 20 + 36, 0x60000020, 4);
  PutLe(b, 0x64, 0, 4);  // the relocation
  PutLe(b, 0x68, 3, 4);
  PutLe(b, 0x6C, 2, 2);
  auto symbol = [&](size_t index, std::string_view name, int16_t section, uint8_t cls,
                    uint8_t aux) {
    const size_t at = kCoffSymbols + index * 18;
    PutText(b, at, name);
    PutLe(b, at + 12, static_cast<uint16_t>(section), 2);
    PutLe(b, at + 16, cls, 1);
    PutLe(b, at + 17, aux, 1);
  };
  symbol(0, ".file", -2, 103, 1);
  PutText(b, kCoffSymbols + 18, "x.c");
  symbol(2, "sym", 1, 2, 0);
  symbol(3, "target", 0, 2, 0);
  PutLe(b, kCoffStrings, 4, 4);
  return b;
}

std::vector<uint8_t> ArchiveBytes() {
  std::vector<uint8_t> b;
  PutText(b, 0, "!<arch>\n");
  auto member = [&](std::string_view name, const std::vector<uint8_t>& data) {
    std::string header(60, ' ');
    header.replace(0, name.size(), name);
    const std::string size = std::to_string(data.size());
    header.replace(48, size.size(), size);
    header.replace(58, 2, "`\n");
    PutText(b, b.size(), header);
    b.insert(b.end(), data.begin(), data.end());
    if (b.size() % 2 != 0) b.push_back('\n');
  };
  const std::string long_names = std::string("a_member_name_of_many_bytes.obj") + '\0';
  member("//", std::vector<uint8_t>(long_names.begin(), long_names.end()));
  std::vector<uint8_t> import(20);
  PutLe(import, 2, 0xFFFF, 2);
  PutLe(import, 6, 0x14C, 2);
  const std::string names = std::string("_Beep@8") + '\0' + "KERNEL32.dll" + '\0';
  PutLe(import, 12, names.size(), 4);
  PutLe(import, 16, 42, 2);      // the hint
  PutLe(import, 18, 3 << 2, 2);  // IMPORT_OBJECT_CODE, IMPORT_OBJECT_NAME_UNDECORATE
  PutText(import, 20, names);
  member("KERNEL32.dll/", import);
  member("/0", CoffObjectBytes());
  return b;
}

}  // namespace tarvil::testing
