#include "pe/parts/strings.h"

#include <algorithm>
#include <limits>
#include <string>

namespace tarvil::pe {

namespace {

// What GNU strings takes as a character of a string: 7-bit printable, or a tab.
constexpr bool Printable(uint8_t c) {
  return (c >= 0x20 && c <= 0x7E) || c == '\t';
}

constexpr size_t kChunk = 256 * 1024;
// The longest string's text read: a run of printable bytes may be as long as
// the file.
constexpr uint64_t kMaxText = 1 << 20;

// Finds the strings of both encodings as the bytes come, a byte at a time,
// with no allocation but the found strings' list.
class Scanner {
 public:
  Scanner(uint32_t min_length, uint64_t cap, std::vector<FoundString>& out)
      : min_(min_length), cap_(cap), out_(out) {}

  void Feed(const uint8_t* bytes, size_t count, uint64_t at) {
    for (size_t i = 0; i < count; ++i) {
      const uint64_t offset = at + i;
      const uint8_t c = bytes[i];
      // A byte a character: a run of printable bytes.
      if (Printable(c)) {
        if (ascii_length_ == 0) ascii_start_ = offset;
        ++ascii_length_;
      } else {
        EndAscii();
      }
      // UTF-16LE as strings -e l reads it: a unit at wide_next_ - 1 and
      // wide_next_; where it is no character, the next try starts at its
      // second byte.
      if (offset == wide_next_) {
        if (c == 0 && Printable(prev_)) {
          ++wide_length_;
          wide_next_ += 2;
        } else {
          EndWide();
          wide_start_ = offset;
          wide_next_ = offset + 1;
        }
      }
      prev_ = c;
    }
  }

  void End() {
    EndAscii();
    EndWide();
  }

  uint64_t left_out() const { return left_out_; }
  uint64_t first_left_out() const { return first_left_out_; }

 private:
  void Take(uint64_t start, uint64_t length, StringEncoding encoding) {
    if (length < min_) return;
    if (out_.size() >= cap_) {
      if (left_out_ == 0 || start < first_left_out_) first_left_out_ = start;
      ++left_out_;
      return;
    }
    const auto kept =
        static_cast<uint32_t>(std::min<uint64_t>(length, std::numeric_limits<uint32_t>::max()));
    out_.push_back({start, kept, encoding});
  }
  void EndAscii() {
    Take(ascii_start_, ascii_length_, StringEncoding::kAscii);
    ascii_length_ = 0;
  }
  void EndWide() {
    Take(wide_start_, wide_length_, StringEncoding::kUtf16Le);
    wide_length_ = 0;
  }

  const uint64_t min_;
  const uint64_t cap_;
  std::vector<FoundString>& out_;
  uint64_t ascii_start_ = 0;
  uint64_t ascii_length_ = 0;
  uint64_t wide_start_ = 0;
  uint64_t wide_length_ = 0;
  uint64_t wide_next_ = 1;  // the offset of the second byte of the next unit
  uint8_t prev_ = 0;
  uint64_t left_out_ = 0;
  uint64_t first_left_out_ = 0;
};

}  // namespace

void StringsPart::Read(const Image& image) {
  read_ = true;
  image_ = &image;
  const uint64_t size = image.file_size() < 0 ? 0 : static_cast<uint64_t>(image.file_size());
  Scanner scanner(min_length_, image.limits().strings, strings_);
  std::vector<uint8_t> chunk(kChunk);
  uint64_t at = 0;
  while (at < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, size - at));
    const size_t got = image.ReadFile(at, chunk.data(), want);
    scanner.Feed(chunk.data(), got, at);
    at += got;
    if (got < want) {
      problems_.push_back({ProblemCode::kStringsUnread, {at}});
      break;
    }
  }
  scanner.End();
  // Each encoding's strings come in order, but a string of one ends after
  // strings of the other that start later.
  std::stable_sort(
      strings_.begin(), strings_.end(), [](const FoundString& a, const FoundString& b) {
        return a.offset < b.offset || (a.offset == b.offset && a.encoding < b.encoding);
      });
  left_out_ = scanner.left_out();
  if (left_out_ > 0) {
    problems_.push_back({ProblemCode::kStringsCapped,
                         {uint64_t{image.limits().strings}, scanner.first_left_out()}});
  }
}

bool StringsPart::TextOf(const FoundString& s, std::string& text) const {
  if (image_ == nullptr) return false;
  const Image& image = *image_;
  const uint64_t width = s.encoding == StringEncoding::kAscii ? 1 : 2;
  const uint64_t length = std::min<uint64_t>(s.length, kMaxText);
  text.resize(static_cast<size_t>(length * width));
  const size_t got = image.ReadFile(s.offset, text.data(), text.size());
  if (got < text.size()) {
    text.clear();
    return false;
  }
  // The UTF-16 units' low bytes, moved down in place.
  if (width == 2) {
    for (size_t i = 0; i < length; ++i) text[i] = text[2 * i];
    text.resize(static_cast<size_t>(length));
  }
  return true;
}

}  // namespace tarvil::pe
