// Small COFF objects and archives built byte by byte, for the tests and the
// fuzz seeds: well formed, so that a case breaks one field of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvil::testing {

// Writes value's width low bytes at at, growing bytes as needed.
void PutLe(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width);
void PutText(std::vector<uint8_t>& bytes, size_t at, std::string_view text);

// Where the records of CoffObjectBytes lie.
inline constexpr size_t kCoffRelocationCount = 20 + 32;  // of the section header
inline constexpr size_t kCoffSymbolCount = 12;           // of the file header
inline constexpr size_t kCoffSymbols = 0x70;
inline constexpr size_t kCoffStrings = kCoffSymbols + 4 * 18;

// An x86-64 object of one section ".text" with one relocation (at 0, symbol
// 3, IMAGE_REL_AMD64_ADDR32), and four symbol records from 70h: ".file" with
// one auxiliary record "x.c", "sym" (section 1) and "target" (undefined);
// then an empty string table.
std::vector<uint8_t> CoffObjectBytes();

// An archive of three members: the long names ("//"), a short import object
// of "_Beep@8" from KERNEL32.dll (x86, hint 42, IMPORT_OBJECT_CODE,
// IMPORT_OBJECT_NAME_UNDECORATE), and CoffObjectBytes() named
// "a_member_name_of_many_bytes.obj" through the long names.
std::vector<uint8_t> ArchiveBytes();

}  // namespace tarvil::testing
