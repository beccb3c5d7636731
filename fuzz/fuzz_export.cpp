// The export writer on any bytes and range: the output length follows the
// formula, CSV text parses back to the bytes of the range, BIN is the bytes
// themselves, the read position ends where it must, and failing reads or
// writes are reported with the right stream's name, keeping what was written.
//
// Input: a flags byte, start and end (32-bit each, small unless the flags ask
// for raw values), a 16-bit number for positions and failures, then the bytes
// (repeated to some 140 KB or 1.1 MB when the flags ask).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "export/exporter.h"
#include "file/stream.h"
#include "fuzz_support.h"
#include "memory_files.h"
#include "reference.h"
#include "text/errors.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An output that keeps what it is given, up to a capacity (like a full disk).
class Sink : public tarvil::Stream {
 public:
  // Keeps what it is given in bytes, which it empties first.
  Sink(int64_t capacity, Bytes& kept) : Stream("out"), bytes(kept), capacity_(capacity) {
    bytes.clear();
  }
  Bytes& bytes;

 protected:
  int32_t DoRead(int64_t, void*, int32_t, bool&) override { return 0; }
  int32_t DoWrite(int64_t offset, const void* buffer, int32_t count) override {
    FUZZ_CHECK(offset == static_cast<int64_t>(bytes.size()));  // written in order
    int64_t n = count;
    if (capacity_ >= 0) n = std::max<int64_t>(0, std::min<int64_t>(n, capacity_ - offset));
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + n);
    return static_cast<int32_t>(n);
  }
  int64_t DoSize() override { return static_cast<int64_t>(bytes.size()); }

 private:
  int64_t capacity_;
};

// Reads CSV text back into bytes (emptied first); false when it breaks the format.
bool ParseCsv(const Bytes& text, bool suffix_h, Bytes& bytes) {
  auto digit = [](uint8_t c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  bytes.clear();
  const size_t entry = suffix_h ? 5 : 6;
  size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i < entry) return false;
    const uint8_t* e = &text[i];
    if (!suffix_h && (e[0] != '0' || e[1] != 'x')) return false;
    const uint8_t* d = suffix_h ? e : e + 2;
    const uint8_t* tail = d + 2;
    const int hi = digit(d[0]);
    const int lo = digit(d[1]);
    if (hi < 0 || lo < 0) return false;
    if (suffix_h && *tail++ != 'h') return false;
    if (tail[0] != ',' || tail[1] != ' ') return false;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += entry;
    if (bytes.size() % 16 == 0) {
      if (text.size() - i < 2 || text[i] != '\r' || text[i + 1] != '\n') return false;
      i += 2;
    }
  }
  return true;
}

bool IsPrefix(const Bytes& part, const std::string& whole) {
  // An empty part may have no storage (data() null), which memcmp must not see.
  return part.size() <= whole.size() &&
         (part.empty() || std::memcmp(part.data(), whole.data(), part.size()) == 0);
}

bool Equal(const Bytes& bytes, const uint8_t* other, size_t count) {
  return bytes.size() == count && (count == 0 || std::memcmp(bytes.data(), other, count) == 0);
}

// Memory kept from one input to the next. The large exports take megabytes,
// which would otherwise come as fresh pages at every input, each first touched
// by a page fault (slow on virtual machines, and the sanitizer's allocator maps
// every large block afresh).
struct Kept {
  Bytes tiled;
  std::string expected;
  Bytes written;
  Bytes parsed;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvil::fuzz::InputReader input(data, size);
  const uint8_t flags = input.Byte();
  const uint32_t raw_start = input.U32();
  const uint32_t raw_end = input.U32();
  const uint16_t number = input.U16();
  static Kept kept;
  const Bytes given = input.Rest();
  // Flag 64 repeats the bytes to some 140 KB, so that a large export is read
  // ahead of what is written and formatted in more than one piece; with flag
  // 128 as well, to some 600 KB, which is read ahead in two pieces.
  const bool large = flags & 64;
  const bool larger = large && (flags & 128);
  if (large && !given.empty()) {
    const size_t copies = (larger ? 600'000 : 140'000) / given.size() + 1;
    kept.tiled.clear();
    for (size_t i = 0; i < copies; ++i) {
      kept.tiled.insert(kept.tiled.end(), given.begin(), given.end());
    }
  }
  const Bytes& bytes = large && !given.empty() ? kept.tiled : given;
  const auto file_size = static_cast<int64_t>(bytes.size());

  const bool bin = flags & 1;
  const bool suffix_h = flags & 2;
  // Offsets near the file unless raw ones are asked for; -16..-1 stand for the
  // texts 80000000h and above.
  auto near = [&](uint32_t raw) { return static_cast<int32_t>(raw % (file_size + 48) - 16); };
  const int32_t start = (flags & 4) ? static_cast<int32_t>(raw_start) : near(raw_start);
  const int32_t end = (flags & 8) ? static_cast<int32_t>(raw_end) : near(raw_end);
  // Over repeated bytes the number reaches as far into them and their text.
  const int64_t scaled = larger ? int64_t{number} * 128 : large ? int64_t{number} * 16 : number;
  const int64_t capacity = (flags & 16) ? scaled : -1;
  const int64_t fail_from = (flags & 32) ? scaled % (file_size + 1) : -1;
  const int64_t before = scaled % (file_size + 16);

  const tarvil::ExportFormat format = bin ? tarvil::ExportFormat::kBin : tarvil::ExportFormat::kCsv;
  const tarvil::CsvStyle style =
      suffix_h ? tarvil::CsvStyle::kSuffixH : tarvil::CsvStyle::kPrefix0x;
  const int64_t stop = std::min<int64_t>(end, file_size - 1);
  const int64_t n = start >= 0 && start <= stop ? stop - start + 1 : 0;
  const uint8_t* const first = n > 0 ? bytes.data() + start : nullptr;
  // What the reference writer makes of the range.
  std::string& expected = kept.expected;
  expected.clear();
  if (bin) {
    expected.append(reinterpret_cast<const char*>(first), static_cast<size_t>(n));
  } else {
    tarvil::testing::AppendReferenceCsv(expected, first, static_cast<size_t>(n), style);
  }
  const bool read_fails = fail_from >= 0 && n > 0 && fail_from <= stop;
  const bool write_fails = capacity >= 0 && static_cast<int64_t>(expected.size()) > capacity;

  // A source whose reads fail from fail_from on.
  tarvil::testing::ShortStream source(bytes, file_size, file_size, fail_from, "source");
  source.Seek(static_cast<int32_t>(before));
  Sink out(capacity, kept.written);
  std::optional<std::string> error;
  try {
    tarvil::WriteRange(source, start, end, format, style, out);
  } catch (const tarvil::WriteFileError& e) {
    error = e.what();
  } catch (const tarvil::ReadFileError& e) {
    error = e.what();
  }

  if (read_fails || write_fails) {
    FUZZ_CHECK(error.has_value());
    FUZZ_CHECK((read_fails && *error == "Cannot read file source") ||
               (write_fails && *error == "Cannot write file out"));
    FUZZ_CHECK(IsPrefix(out.bytes, expected));  // what was written stays
    return 0;
  }
  FUZZ_CHECK(!error.has_value());

  // Length by the formula, independently of the reference writer.
  const int64_t length = bin ? n : (suffix_h ? 5 : 6) * n + 2 * (n / 16);
  FUZZ_CHECK(static_cast<int64_t>(out.bytes.size()) == length);
  if (bin) {
    FUZZ_CHECK(Equal(out.bytes, first, static_cast<size_t>(n)));
  } else {
    FUZZ_CHECK(ParseCsv(out.bytes, suffix_h, kept.parsed));
    FUZZ_CHECK(Equal(kept.parsed, first, static_cast<size_t>(n)));
    FUZZ_CHECK(
        Equal(out.bytes, reinterpret_cast<const uint8_t*>(expected.data()), expected.size()));
  }

  // The read position: unchanged for a negative start, else behind the last
  // byte read, or at the start when nothing was read.
  const int64_t position =
      start < 0 ? before : std::max<int64_t>(start, std::min<int64_t>(int64_t{end} + 1, file_size));
  FUZZ_CHECK(source.Position() == position);
  return 0;
}
