// Shared pieces of the fuzz targets: a check that aborts (so libFuzzer keeps the
// input), and reference implementations of the rules the targets compare the
// program against. The references are written from the rules themselves and
// share no code with core/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

namespace tarvil::fuzz {

// The address box rule: "0x" + text read as a 32-bit integer. One or more hex
// digits and nothing else; leading zeros are free; a digit that follows once
// the value exceeds 0FFFFFFFh fails. Nothing on failure.
inline std::optional<int32_t> RefHexInput(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (value > 0x0FFFFFFF) return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

inline std::string RefConvertMessage(std::string_view text) {
  return "'0x" + std::string(text) + "' is not a valid integer value";
}

// A message as an exception's what() carries it: up to its first NUL (a typed
// text may hold one).
inline std::string RefWhat(const std::string& message) {
  return message.substr(0, message.find('\0'));
}

// The error box text: a full stop follows a message whose last character has a
// code above that of ".". In UTF-8 the last byte of a multi-byte character is
// always above it, as is the character itself.
inline std::string RefErrorBox(const std::string& message) {
  const std::string text = RefWhat(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

// Uppercase hexadecimal without leading zeros.
inline std::string RefHexStr(uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  int shift = 28;
  while (shift > 0 && ((value >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
  return out;
}

// Windows-1251 bytes 80h..BFh as code points (98h, unassigned, as U+0098);
// C0h..FFh are U+0410..U+044F.
inline uint32_t RefCp1251(uint8_t b) {
  static const uint16_t kHigh[64] = {
      0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
      0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
      0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
      0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
      0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
  if (b < 0x80) return b;
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  return kHigh[b - 0x80];
}

inline void RefAppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The number of characters of valid UTF-8 text; nothing when it is not valid.
inline std::optional<size_t> Utf8Length(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      extra = 0;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + extra >= text.size()) return std::nullopt;
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += extra + 1;
    ++count;
  }
  return count;
}

// The export of bytes [start, end] of data (cut at its end), written entry by
// entry from the format's description.
inline std::vector<uint8_t> RefExport(const std::vector<uint8_t>& data, int32_t start, int32_t end,
                                      bool bin, bool suffix_h) {
  std::vector<uint8_t> out;
  if (start < 0) return out;
  static const char kDigits[] = "0123456789ABCDEF";
  int entries = 0;
  for (int64_t i = start; i <= end && i < static_cast<int64_t>(data.size()); ++i) {
    const uint8_t b = data[static_cast<size_t>(i)];
    if (bin) {
      out.push_back(b);
      continue;
    }
    if (!suffix_h) {
      out.push_back('0');
      out.push_back('x');
    }
    out.push_back(static_cast<uint8_t>(kDigits[b >> 4]));
    out.push_back(static_cast<uint8_t>(kDigits[b & 0xF]));
    if (suffix_h) out.push_back('h');
    out.push_back(',');
    out.push_back(' ');
    if (++entries % 16 == 0) {
      out.push_back('\r');
      out.push_back('\n');
    }
  }
  return out;
}

// Reads a little-endian value from the input, or zeros past its end.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() {
    const uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }
  uint32_t U32() {
    const uint32_t lo = U16();
    return lo | (static_cast<uint32_t>(U16()) << 16);
  }
  std::vector<uint8_t> Rest() {
    std::vector<uint8_t> rest(data_ + std::min(pos_, size_), data_ + size_);
    pos_ = size_;
    return rest;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace tarvil::fuzz
