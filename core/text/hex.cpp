#include "text/hex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "text/errors.h"

namespace tarvil {

namespace {

// The two uppercase digits of each byte value, back to back.
constexpr std::array<char, 512> kHexPairs = [] {
  std::array<char, 512> pairs{};
  for (size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = kHexDigits[b >> 4];
    pairs[2 * b + 1] = kHexDigits[b & 0xF];
  }
  return pairs;
}();

// Unicode code points of Windows-1251 bytes 80h..FFh. 98h is unassigned in the
// code page and keeps its own value, U+0098.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string HexStr(uint32_t value) {
  char digits[8];
  return std::string(digits, WriteHex(digits, value));
}

size_t WriteHex(char* out, uint32_t value) {
  const size_t n = value == 0 ? 1 : (static_cast<size_t>(std::bit_width(value)) + 3) / 4;
  // All eight digits at once: nibble k of the value goes to byte k of a word,
  // each becomes its digit, and the word is stored most significant digit
  // first, shifted so that the leading zeros fall off.
  uint64_t x = value;
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
  x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
  const uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
  uint64_t digits = x + 0x3030303030303030ull + letters * ('A' - '0' - 10);
  if constexpr (std::endian::native == std::endian::little) {
    digits = __builtin_bswap64(digits) >> (8 * (8 - n));
  } else {
    digits <<= 8 * (8 - n);
  }
  std::memcpy(out, &digits, 8);
  return n;
}

std::string HexNumber(uint64_t value, int digits, char suffix) {
  char text[17];
  return std::string(text, WriteHexNumber(text, value, digits, suffix));
}

size_t WriteHexNumber(char* out, uint64_t value, int digits, char suffix) {
  // The length first, then the digits straight into out from the last: once
  // the value's digits are used up, the rest are the padding's zeros.
  const size_t significant = value == 0 ? 1 : (static_cast<size_t>(std::bit_width(value)) + 3) / 4;
  const size_t padded = digits <= 0 ? 0 : digits < 16 ? static_cast<size_t>(digits) : 16;
  const size_t length = std::max(significant, padded);
  // Two digits a step, a byte of the value each, from the last.
  size_t i = length;
  for (; i >= 2; i -= 2) {
    std::memcpy(out + i - 2, &kHexPairs[2 * (value & 0xFF)], 2);
    value >>= 8;
  }
  if (i == 1) out[0] = kHexDigits[value & 0xF];
  if (suffix == 0) return length;
  out[length] = suffix;
  return length + 1;
}

std::string ByteHex(uint8_t value) {
  char digits[2];
  WriteByteHex(digits, value);
  return std::string(digits, 2);
}

std::string HexBytes(const uint8_t* bytes, size_t count, bool lower) {
  static constexpr char kLowerDigits[] = "0123456789abcdef";
  const char* digits = lower ? kLowerDigits : kHexDigits;
  std::string out(count * 2, '\0');
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0xF];
  }
  return out;
}

int32_t HexInputToInt(std::string_view text) {
  auto fail = [&]() {
    return ConversionError("'0x" + std::string(text) + "' is not a valid integer value");
  };
  if (text.empty()) throw fail();
  uint32_t value = 0;
  for (char c : text) {
    int d = HexDigitValue(c);
    if (d < 0) throw fail();
    if (value > 0x0FFFFFFFu) throw fail();
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return static_cast<int32_t>(value);
}

size_t WriteCp1251(char* out, uint8_t byte) {
  if (byte < 0x80) {
    out[0] = static_cast<char>(byte);
    return 1;
  }
  char16_t cp = kCp1251High[byte - 0x80];
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (cp >> 12));
  out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

void AppendCp1251(std::string& out, uint8_t byte) {
  char text[3];
  out.append(text, WriteCp1251(text, byte));
}

namespace {

// The first byte of [from, end) of 80h or above, or end; eight bytes are
// looked at at a time, as names are mostly ASCII.
const uint8_t* FirstHigh(const uint8_t* from, const uint8_t* end) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  for (; end - from >= 8; from += 8) {
    uint64_t word;
    std::memcpy(&word, from, 8);
    if ((word & kHighBits) != 0) break;
  }
  return std::find_if(from, end, [](uint8_t b) { return b >= 0x80; });
}

}  // namespace

void AppendCp1251Text(std::string& out, const uint8_t* bytes, size_t count) {
  const uint8_t* end = bytes + count;
  while (bytes != end) {
    const uint8_t* high = FirstHigh(bytes, end);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(high - bytes));
    if (high == end) break;
    AppendCp1251(out, *high);
    bytes = high + 1;
  }
}

std::string_view CutAtNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace tarvil
