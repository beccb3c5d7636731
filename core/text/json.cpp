#include "text/json.h"

#include <cmath>
#include <cstdio>
#include <cstring>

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

// The number of bytes from text[i] on that stand for themselves in a JSON
// string (printable ASCII but the quote and the backslash), eight at a time
// where eight are left: a word's bytes are tested together, each byte's high
// bit set where it must stop the run.
size_t PlainRun(std::string_view text, size_t i) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  const size_t start = i;
  while (i + 8 <= text.size()) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    // Per byte: below 20h, the quote, the backslash, or 80h and up. The
    // subtractions borrow only out of bytes that are themselves marked.
    const uint64_t low = (w - kOnes * 0x20) & ~w;
    const uint64_t quote = ((w ^ (kOnes * '"')) - kOnes) & ~(w ^ (kOnes * '"'));
    const uint64_t slash = ((w ^ (kOnes * '\\')) - kOnes) & ~(w ^ (kOnes * '\\'));
    const uint64_t stop = (low | quote | slash | w) & kHighs;
    if (stop != 0) {
      // The lowest marked byte is the first to stop the run (little-endian);
      // a borrow marks only bytes above a marked one.
      return i - start + static_cast<size_t>(__builtin_ctzll(stop) / 8);
    }
    i += 8;
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b >= 0x80 || c == '"' || c == '\\') break;
  }
  return i - start;
}

}  // namespace

void AppendJsonText(std::string& out, std::string_view text) {
  out += '"';
  // Bytes that stand for themselves are copied a run at a time; the loop
  // stops only at a byte to escape or at bytes that are not valid UTF-8.
  size_t run = 0;
  for (size_t i = 0; i < text.size();) {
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
  if (buffer_.size() >= 1 << 16) Flush();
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
  if (buffer_.size() >= 1 << 16) Flush();
}

void JsonWriter::Number(uint64_t value) {
  Separate();
  Put(std::to_string(value));
}

void JsonWriter::Signed(int64_t value) {
  Separate();
  Put(std::to_string(value));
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
