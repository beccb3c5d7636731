// The program's texts and export output as the tests, benchmarks and fuzz
// targets expect them, written here apart from core/ so that they check it
// rather than repeat it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export/exporter.h"
#include "table_rows.h"

namespace tarvil::testing {

// Uppercase hexadecimal, at least `digits` digits: without leading zeros by
// default ("0" for zero), Hex(b, 2) for the two digits of a byte.
std::string Hex(uint64_t value, int digits = 1);

// The code point of a Windows-1251 byte; 98h, which the code page leaves
// unassigned, stands for U+0098.
uint32_t Cp1251CodePoint(uint8_t byte);
// Appends a code point (at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, uint32_t code_point);

// The CSV text of bytes: "0x4D, " (or "4Dh, ") for each, and CR LF after every
// 16th entry.
std::string ReferenceCsv(const std::vector<uint8_t>& bytes, CsvStyle style);
// The same for count bytes, appended to out (which may keep its room from one
// call to the next).
void AppendReferenceCsv(std::string& out, const uint8_t* bytes, size_t count, CsvStyle style);
// What an export of bytes [start, end] of data writes: the range cut at the end
// of data, nothing for a negative start, as raw bytes or as CSV text.
std::vector<uint8_t> ReferenceExport(const std::vector<uint8_t>& data, int32_t start, int32_t end,
                                     ExportFormat format, CsvStyle style);

// The dump row of count (1..16) bytes at offset: the offset twice, each byte as
// two digits and a blank, and the bytes as Windows-1251 characters with those
// below 20h shown as blanks.
Row ReferenceDumpRow(const uint8_t* bytes, uint32_t offset, size_t count);

}  // namespace tarvil::testing
