// The printable strings of the whole file, as GNU strings finds them with
// -a: runs of at least a minimum of 7-bit printable characters (space to
// tilde) and tabs, as single bytes (strings -e s) and as UTF-16LE units whose
// high byte is 0 (strings -e l).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

enum class StringEncoding : uint8_t {
  kAscii,    // a byte a character
  kUtf16Le,  // two bytes a character, the second 0
};

// One string: where it starts, how many characters it has, and how they lie.
struct FoundString {
  uint64_t offset = 0;
  uint32_t length = 0;  // characters (a longer run is cut at the cap of a string's length)
  StringEncoding encoding = StringEncoding::kAscii;

  uint64_t bytes() const { return uint64_t{length} * (encoding == StringEncoding::kAscii ? 1 : 2); }
};

class StringsPart : public Part {
 public:
  // The shortest run taken (strings -n), at least 1; set before Read.
  void set_min_length(uint32_t length) { min_length_ = length == 0 ? 1 : length; }
  uint32_t min_length() const { return min_length_; }

  // Scans the whole file once, both encodings together.
  void Read(const Image& image) override;

  // Whether the part was read (only with --strings).
  bool read() const { return read_; }
  // The strings, by offset, ASCII before UTF-16 at the same offset; up to
  // Limits::strings of them.
  const std::vector<FoundString>& strings() const { return strings_; }
  // Strings found past the cap, which strings() leaves out.
  uint64_t left_out() const { return left_out_; }
  const std::vector<Problem>& problems() const { return problems_; }

  // The string's characters (one byte each: the UTF-16 units' low bytes),
  // the first 1 MiB of them, read into text, whose memory is used again;
  // false where the file could not be read there.
  bool TextOf(const FoundString& s, std::string& text) const;
  // The image read (null before Read).
  const Image* image() const { return image_; }

 private:
  const Image* image_ = nullptr;
  uint32_t min_length_ = 4;
  bool read_ = false;
  std::vector<FoundString> strings_;
  uint64_t left_out_ = 0;
  std::vector<Problem> problems_;
};

}  // namespace tarvil::pe
