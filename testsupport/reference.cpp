/*
 * Builds the expected hexadecimal, CSV, export and dump texts by simple, direct means. The
 * hexadecimal formatter serves both the CSV entries and the dump rows; dump characters go from
 * Windows-1251 to a code point and then to UTF-8.
 */
#include "reference.h"

#include <algorithm>
#include <cstdio>

namespace tarvil::testing {

// The digit count is a minimum: Hex(0x1A3, 2) keeps all three digits. The buffer has ample room
// for the 16 digits of a 64-bit value.
std::string Hex(uint64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

uint32_t Cp1251CodePoint(uint8_t byte) {
  // Bytes 80h..BFh; C0h..FFh are the letters U+0410..U+044F in order.
  static const uint16_t kHigh[64] = {
      0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
      0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
      0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
      0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
      0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
  return kHigh[byte - 0x80];
}

// U+0410 needs one continuation byte: the lead is C0h | 10h = D0h and the continuation 80h | 10h =
// 90h.
void AppendUtf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
    return;
  }
  // The lead byte carries the count of continuation bytes in its high bits,
  // each continuation byte six bits of the code point.
  const int continuation = code_point < 0x800 ? 1 : code_point < 0x10000 ? 2 : 3;
  static const uint8_t kLead[] = {0, 0xC0, 0xE0, 0xF0};
  out.push_back(static_cast<char>(kLead[continuation] | (code_point >> (6 * continuation))));
  for (int k = continuation - 1; k >= 0; --k) {
    out.push_back(static_cast<char>(0x80 | ((code_point >> (6 * k)) & 0x3F)));
  }
}

void AppendReferenceCsv(std::string& out, const uint8_t* bytes, size_t count, CsvStyle style) {
  // The entry of each byte value, made once: exports of megabytes are compared.
  std::string entries[256];
  for (int b = 0; b < 256; ++b) {
    const std::string digits = Hex(static_cast<uint8_t>(b), 2);
    entries[b] = style == CsvStyle::kPrefix0x ? "0x" + digits + ", " : digits + "h, ";
  }
  // Six characters is the length of a 0x entry, the longer style; count / 8 covers two bytes of
  // line end per 16 entries.
  out.reserve(out.size() + count * 6 + count / 8);
  for (size_t i = 0; i < count; ++i) {
    out += entries[bytes[i]];
    // Counted from the start of this call, so text appended in pieces breaks like one whole only
    // if each piece but the last is a multiple of 16 bytes.
    if (i % 16 == 15) out += "\r\n";
  }
}

std::string ReferenceCsv(const std::vector<uint8_t>& bytes, CsvStyle style) {
  std::string text;
  AppendReferenceCsv(text, bytes.data(), bytes.size(), style);
  return text;
}

std::vector<uint8_t> ReferenceExport(const std::vector<uint8_t>& data, int32_t start, int32_t end,
                                     ExportFormat format, CsvStyle style) {
  // Empty data ends here too, which keeps data.size() - 1 below from wrapping.
  if (start < 0 || start > end || static_cast<size_t>(start) >= data.size()) return {};
  // The end is inclusive: with 10 bytes, start 8 and end 20, last becomes 9 and two bytes are
  // exported.
  const size_t last = std::min<size_t>(static_cast<size_t>(end), data.size() - 1);
  const std::vector<uint8_t> range(data.begin() + start, data.begin() + last + 1);
  if (format == ExportFormat::kBin) return range;
  const std::string text = ReferenceCsv(range, style);
  return std::vector<uint8_t>(text.begin(), text.end());
}

Row ReferenceDumpRow(const uint8_t* bytes, uint32_t offset, size_t count) {
  std::string hex;
  std::string chars;
  for (size_t i = 0; i < count; ++i) {
    hex += Hex(bytes[i], 2) + " ";
    AppendUtf8(chars, Cp1251CodePoint(bytes[i] < 0x20 ? ' ' : bytes[i]));
  }
  return FieldRow(Hex(offset), Hex(offset), hex, chars);
}

}  // namespace tarvil::testing
