#include "export/csv_text.h"

#include <array>
#include <cstring>
#include <utility>

#include "text/hex.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARVIL_CSV_SHUFFLES 1
#endif

namespace tarvil {

namespace {

// The entry of every byte value, padded to 8 bytes so one fixed-size copy
// writes it; only its first CsvEntrySize bytes count.
using Entries = std::array<std::array<char, 8>, 256>;

constexpr Entries MakeEntries(CsvStyle style) {
  Entries table{};
  for (int b = 0; b < 256; ++b) {
    const char hi = kHexDigits[b >> 4];
    const char lo = kHexDigits[b & 0xF];
    if (style == CsvStyle::kPrefix0x) {
      table[b] = {'0', 'x', hi, lo, ',', ' ', 0, 0};
    } else {
      table[b] = {hi, lo, 'h', ',', ' ', 0, 0, 0};
    }
  }
  return table;
}

constexpr Entries kEntries[2] = {MakeEntries(CsvStyle::kPrefix0x), MakeEntries(CsvStyle::kSuffixH)};

// Entry by entry, keeping count of the line.
template <size_t kEntrySize>
size_t WriteEntries(const Entries& entries, const uint8_t* bytes, size_t count, int& until_break,
                    char* out) {
  char* p = out;
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(p, entries[bytes[i]].data(), 8);
    p += kEntrySize;
    if (--until_break == 0) {
      *p++ = '\r';
      *p++ = '\n';
      until_break = 16;
    }
  }
  return static_cast<size_t>(p - out);
}

#ifdef TARVIL_CSV_SHUFFLES

// A line of 16 entries is kEntrySize blocks of 16 bytes. Block k takes its
// digits from one of three registers holding the digits of entries 0-7, 4-11
// and 8-15 (two characters each), by a byte shuffle; the other characters of
// the entries come from a constant.
struct LineShape {
  int8_t mask[6][16];  // per block: the digit taken for each byte, or -128 for none
  char fill[6][16];    // per block: the characters that are not digits
  int source[6];       // per block: 0, 1 or 2 for the registers above
};

constexpr LineShape MakeShape(CsvStyle style) {
  LineShape shape{};
  const size_t size = CsvEntrySize(style);
  const char* pattern = style == CsvStyle::kPrefix0x ? "0x??, " : "??h, ";
  const int first_digit = style == CsvStyle::kPrefix0x ? 2 : 0;
  for (size_t k = 0; k < size; ++k) {
    const int first = static_cast<int>(16 * k / size);
    const int last = static_cast<int>((16 * k + 15) / size);
    const int source = first >= 8 ? 2 : last >= 8 ? 1 : 0;
    shape.source[k] = source;
    for (int j = 0; j < 16; ++j) {
      const size_t at = 16 * k + static_cast<size_t>(j);
      const int entry = static_cast<int>(at / size);
      const int pos = static_cast<int>(at % size);
      if (pos == first_digit || pos == first_digit + 1) {
        shape.mask[k][j] = static_cast<int8_t>(2 * (entry - 4 * source) + pos - first_digit);
        shape.fill[k][j] = 0;
      } else {
        shape.mask[k][j] = -128;
        shape.fill[k][j] = pattern[pos];
      }
    }
  }
  return shape;
}

constexpr LineShape kShape0x = MakeShape(CsvStyle::kPrefix0x);
constexpr LineShape kShapeH = MakeShape(CsvStyle::kSuffixH);

// Stores the blocks of one line, each picked from its register at compile time.
template <const LineShape& kShape, size_t... K>
__attribute__((target("ssse3"))) inline void StoreLine(char* out, const __m128i (&source)[3],
                                                       std::index_sequence<K...>) {
  (_mm_storeu_si128(
       reinterpret_cast<__m128i*>(out + 16 * K),
       _mm_or_si128(
           _mm_shuffle_epi8(source[kShape.source[K]],
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShape.mask[K]))),
           _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShape.fill[K])))),
   ...);
}

// Whole lines of 16 entries; count is a multiple of 16.
template <size_t kEntrySize, const LineShape& kShape>
__attribute__((target("ssse3"))) size_t WriteLines(const uint8_t* bytes, size_t count, char* out) {
  const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHexDigits));
  const __m128i low4 = _mm_set1_epi8(0x0F);
  char* p = out;
  for (size_t at = 0; at < count; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i hi = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), low4));
    const __m128i lo = _mm_shuffle_epi8(digits, _mm_and_si128(v, low4));
    __m128i source[3];
    source[0] = _mm_unpacklo_epi8(hi, lo);
    source[2] = _mm_unpackhi_epi8(hi, lo);
    source[1] = _mm_alignr_epi8(source[2], source[0], 8);
    StoreLine<kShape>(p, source, std::make_index_sequence<kEntrySize>());
    p[16 * kEntrySize] = '\r';
    p[16 * kEntrySize + 1] = '\n';
    p += 16 * kEntrySize + 2;
  }
  return static_cast<size_t>(p - out);
}

// Stores block k of two lines, the first line's from the low half of the
// register, the second's from the high half.
template <size_t kEntrySize>
__attribute__((target("avx2"))) inline void StoreBlockPair(char* out, size_t k, __m256i block) {
  constexpr size_t kLine = 16 * kEntrySize + 2;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), _mm256_castsi256_si128(block));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kLine + 16 * k),
                   _mm256_extracti128_si256(block, 1));
}

// Stores the blocks of two lines, each picked from its register at compile time.
template <size_t kEntrySize, const LineShape& kShape, size_t... K>
__attribute__((target("avx2"))) inline void StoreTwoLines(char* out, const __m256i (&source)[3],
                                                          std::index_sequence<K...>) {
  (StoreBlockPair<kEntrySize>(
       out, K,
       _mm256_or_si256(_mm256_shuffle_epi8(source[kShape.source[K]],
                                           _mm256_broadcastsi128_si256(_mm_loadu_si128(
                                               reinterpret_cast<const __m128i*>(kShape.mask[K])))),
                       _mm256_broadcastsi128_si256(
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShape.fill[K]))))),
   ...);
}

// As WriteLines, two lines at a time; count is a multiple of 32.
template <size_t kEntrySize, const LineShape& kShape>
__attribute__((target("avx2"))) size_t WriteLinePairs(const uint8_t* bytes, size_t count,
                                                      char* out) {
  constexpr size_t kLine = 16 * kEntrySize + 2;
  const __m256i digits =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kHexDigits)));
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  char* p = out;
  for (size_t at = 0; at < count; at += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
    const __m256i hi = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(v, 4), low4));
    const __m256i lo = _mm256_shuffle_epi8(digits, _mm256_and_si256(v, low4));
    __m256i source[3];
    source[0] = _mm256_unpacklo_epi8(hi, lo);
    source[2] = _mm256_unpackhi_epi8(hi, lo);
    source[1] = _mm256_alignr_epi8(source[2], source[0], 8);
    StoreTwoLines<kEntrySize, kShape>(p, source, std::make_index_sequence<kEntrySize>());
    for (char* end : {p + kLine - 2, p + 2 * kLine - 2}) {
      end[0] = '\r';
      end[1] = '\n';
    }
    p += 2 * kLine;
  }
  return static_cast<size_t>(p - out);
}

#endif

}  // namespace

CsvCode BestCsvCode() {
#ifdef TARVIL_CSV_SHUFFLES
  static const CsvCode best = __builtin_cpu_supports("avx2")    ? CsvCode::kAvx2
                              : __builtin_cpu_supports("ssse3") ? CsvCode::kSsse3
                                                                : CsvCode::kPortable;
  return best;
#else
  return CsvCode::kPortable;
#endif
}

namespace {

template <size_t kEntrySize>
size_t WriteText(CsvCode code, const uint8_t* bytes, size_t count, int& until_break, char* out) {
  const Entries& entries = kEntries[kEntrySize == 6 ? 0 : 1];
  size_t written = 0;
#ifdef TARVIL_CSV_SHUFFLES
  if (code != CsvCode::kPortable) {
    constexpr const LineShape& kShape = kEntrySize == 6 ? kShape0x : kShapeH;
    // Up to the start of a line entry by entry, then whole lines at once.
    const size_t head = until_break == 16 ? 0 : std::min<size_t>(until_break, count);
    written = WriteEntries<kEntrySize>(entries, bytes, head, until_break, out);
    bytes += head;
    count -= head;
    if (code == CsvCode::kAvx2) {
      const size_t pairs = count / 32 * 32;
      written += WriteLinePairs<kEntrySize, kShape>(bytes, pairs, out + written);
      bytes += pairs;
      count -= pairs;
    }
    const size_t lines = count / 16 * 16;
    written += WriteLines<kEntrySize, kShape>(bytes, lines, out + written);
    bytes += lines;
    count -= lines;
  }
#else
  (void)code;
#endif
  return written + WriteEntries<kEntrySize>(entries, bytes, count, until_break, out + written);
}

}  // namespace

CsvWriter::CsvWriter(CsvStyle style, CsvCode code) : style_(style), code_(code) {}

size_t CsvWriter::Write(const uint8_t* bytes, size_t count, char* out) {
  if (style_ == CsvStyle::kPrefix0x) return WriteText<6>(code_, bytes, count, until_break_, out);
  return WriteText<5>(code_, bytes, count, until_break_, out);
}

}  // namespace tarvil
