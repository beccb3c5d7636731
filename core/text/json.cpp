#include "text/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text/buffer.h"
#include "text/hex.h"

namespace tarvil {

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0.
size_t Utf8Length(std::string_view text, size_t i) {
  const auto b = static_cast<uint8_t>(text[i]);
  size_t n;
  uint32_t cp;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<uint8_t>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return 0;
  }
  return n;
}

// The bytes of the word w (eight bytes of text, little-endian) that cannot
// stand for themselves in a JSON string, each marked by its high bit: below
// 20h, the quote, the backslash, or 80h and up. The subtractions borrow only
// out of bytes that are themselves marked, so the lowest marked byte is the
// first to stop a run; a borrow marks only bytes above a marked one.
uint64_t StopBytes(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  const uint64_t low = (w - kOnes * 0x20) & ~w;
  const uint64_t quote = ((w ^ (kOnes * '"')) - kOnes) & ~(w ^ (kOnes * '"'));
  const uint64_t slash = ((w ^ (kOnes * '\\')) - kOnes) & ~(w ^ (kOnes * '\\'));
  return (low | quote | slash | w) & kHighs;
}

// The last n bytes of a text (1 to 7) as a word, the bytes past its end
// filled with a plain 'a': loads that may overlap, instead of a loop per byte.
uint64_t TailWord(const char* p, size_t n) {
  constexpr uint64_t kFill = 0x6161616161616161u;
  uint64_t w;
  if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    w = uint64_t{head} | uint64_t{tail} << ((n - 4) * 8);
  } else {
    const auto byte = [p](size_t k) { return uint64_t{static_cast<uint8_t>(p[k])}; };
    w = byte(0) | byte(n / 2) << (n / 2 * 8) | byte(n - 1) << ((n - 1) * 8);
  }
  return w | kFill << (n * 8);
}

// The number of bytes from text[i] on that stand for themselves in a JSON
// string (printable ASCII but the quote and the backslash), tested sixteen at
// a time with SSE2, else eight at a time, the last few as one word too.
#ifdef __SSE2__
// The bytes of the 16 at p that StopBytes marks, as the bits of a mask. As
// signed bytes, 80h..FFh are negative, below 20h as well.
unsigned StopMask(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i stop = _mm_or_si128(
      _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
  return static_cast<unsigned>(_mm_movemask_epi8(stop));
}
#endif

size_t PlainRun(std::string_view text, size_t i) {
  const size_t start = i;
#ifdef __SSE2__
  // Sixteen bytes a step, the last step over the text's last sixteen.
  const size_t n = text.size();
  while (i + 16 <= n) {
    if (const unsigned stop = StopMask(text.data() + i); stop != 0) {
      return i - start + static_cast<size_t>(__builtin_ctz(stop));
    }
    i += 16;
  }
  if (i < n && n >= 16) {
    const unsigned stop = StopMask(text.data() + n - 16) >> (16 - (n - i));
    return stop == 0 ? n - start : i - start + static_cast<size_t>(__builtin_ctz(stop));
  }
#endif
  while (i + 8 <= text.size()) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (const uint64_t stop = StopBytes(w); stop != 0) {
      return i - start + static_cast<size_t>(__builtin_ctzll(stop) / 8);
    }
    i += 8;
  }
  if (i == text.size()) return i - start;
  const uint64_t stop = StopBytes(TailWord(text.data() + i, text.size() - i));
  if (stop == 0) return text.size() - start;
  return i - start + static_cast<size_t>(__builtin_ctzll(stop) / 8);
}

// Appends text that has nothing to escape with its quotes, in one copy.
void AppendPlain(std::string& out, std::string_view text) {
  const size_t at = out.size();
  out.resize(at + text.size() + 2);
  char* to = out.data() + at;
  to[0] = '"';
  CopyShort(to + 1, text.data(), text.size());
  to[text.size() + 1] = '"';
}

}  // namespace

void AppendJsonText(std::string& out, std::string_view text) {
  // Most texts (keys, names) have nothing to escape: one look, one copy.
  size_t i = PlainRun(text, 0);
  if (i == text.size()) {
    AppendPlain(out, text);
    return;
  }
  out += '"';
  // Bytes that stand for themselves are copied a run at a time; the loop
  // stops only at a byte to escape or at bytes that are not valid UTF-8.
  size_t run = 0;
  while (i < text.size()) {
    i += PlainRun(text, i);
    if (i == text.size()) break;
    const char c = text[i];
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x80) {
      const size_t n = Utf8Length(text, i);
      if (n != 0) {
        i += n;
        continue;
      }
    }
    out.append(text.data() + run, i - run);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (b < 0x20) {
          char esc[7];
          std::snprintf(esc, sizeof esc, "\\u%04x", b);
          out += esc;
        } else {
          out += "\\ufffd";  // a byte that is not part of valid UTF-8
        }
    }
    run = ++i;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void AppendJsonCp1251Text(std::string& out, std::string_view bytes) {
  // Bytes below 80h are the same in both encodings.
  if (PlainRun(bytes, 0) == bytes.size()) {
    AppendPlain(out, bytes);
    return;
  }
  std::string utf8;
  AppendCp1251Text(utf8, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  AppendJsonText(out, utf8);
}

size_t WriteDecimal(char* out, uint64_t value) {
  // Most numbers fit 32 bits, whose digits come out quicker.
  if (value <= UINT32_MAX) {
    return static_cast<size_t>(
        std::to_chars(out, out + kNumberSize, static_cast<uint32_t>(value)).ptr - out);
  }
  return static_cast<size_t>(std::to_chars(out, out + kNumberSize, value).ptr - out);
}

void AppendJsonNumber(std::string& out, uint64_t value) {
  char text[kNumberSize];
  out.append(text, WriteDecimal(text, value));
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string FileNameHex(std::string_view name) {
  return HexBytes(reinterpret_cast<const uint8_t*>(name.data()), name.size(), /*lower=*/true);
}

void WriteFileKeys(JsonWriter& json, std::string_view name) {
  json.Member("file", name);
  if (!IsValidUtf8(name)) json.Member("file_hex", FileNameHex(name));
}

void JsonWriter::Separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) buffer_ += ',';
    first_.back() = 0;
  }
}

void JsonWriter::Put(std::string_view text) {
  buffer_ += text;
  if (buffer_.size() >= kFlushSize) Flush();
}

void JsonWriter::BeginObject() {
  Separate();
  Put("{");
  first_.push_back(1);
}

void JsonWriter::EndObject() {
  first_.pop_back();
  Put("}");
}

void JsonWriter::BeginArray() {
  Separate();
  Put("[");
  first_.push_back(1);
}

void JsonWriter::EndArray() {
  first_.pop_back();
  Put("]");
}

void JsonWriter::Key(std::string_view key) {
  Separate();
  AppendJsonText(buffer_, key);
  buffer_ += ':';
  after_key_ = true;
}

void JsonWriter::String(std::string_view text) {
  Separate();
  AppendJsonText(buffer_, text);
  if (buffer_.size() >= kFlushSize) Flush();
}

void JsonWriter::Number(uint64_t value) {
  Separate();
  char text[kNumberSize];
  Put({text, WriteDecimal(text, value)});
}

void JsonWriter::Signed(int64_t value) {
  Separate();
  char text[kNumberSize];
  Put({text, static_cast<size_t>(std::to_chars(text, text + sizeof text, value).ptr - text)});
}

void JsonWriter::Double(double value) {
  Separate();
  if (!std::isfinite(value)) {
    Put("null");
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  Put(text);
}

void JsonWriter::Bool(bool value) {
  Separate();
  Put(value ? "true" : "false");
}

void JsonWriter::Null() {
  Separate();
  Put("null");
}

void JsonWriter::Flush() {
  if (buffer_.empty()) return;
  if (sink_) sink_(buffer_);
  buffer_.clear();
}

void JsonWriter::Member(std::string_view key, uint64_t value) {
  Key(key);
  Number(value);
}

void JsonWriter::Member(std::string_view key, std::string_view text) {
  Key(key);
  String(text);
}

void JsonWriter::Member(std::string_view key, const std::optional<uint64_t>& value) {
  Key(key);
  if (value) {
    Number(*value);
  } else {
    Null();
  }
}

void JsonWriter::MemberText(std::string_view key, const std::optional<std::string>& text) {
  Key(key);
  if (text) {
    String(*text);
  } else {
    Null();
  }
}

void JsonWriter::MemberBool(std::string_view key, std::optional<bool> value) {
  Key(key);
  if (value) {
    Bool(*value);
  } else {
    Null();
  }
}

}  // namespace tarvil
