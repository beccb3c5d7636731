// Shared pieces of the fuzz targets: a check that aborts (so libFuzzer keeps the
// input), and reference implementations of the rules the targets compare the
// program against, besides those in testsupport/reference.h. The references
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
