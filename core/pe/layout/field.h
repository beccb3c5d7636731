// The layout of a record of the PE format as a table of its fields: where each
// lies, how wide it is, its published name and what its value means. Every
// record the program reads is declared once this way (the files beside this
// one); the form's field tables, the meanings and the reader of the whole file
// take their offsets from these tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pe/meaning.h"

namespace tarvil::layout {

// What a value means on its own, or nothing where it means nothing more.
using ValueMeaning = std::optional<Meaning> (*)(uint64_t value);

// How a field's value is written.
enum class Show : uint8_t {
  kHex,    // a number in hexadecimal
  kBytes,  // bytes in hexadecimal, as they lie (a GUID, a hash, a reserved block)
  kText,   // bytes as Windows-1251 text up to the first NUL (a section name)
};

struct Field {
  uint32_t offset;
  uint32_t width;  // 1, 2, 4 or 8 for a number; any for bytes and text
  const char* name;
  ValueMeaning meaning = nullptr;
  Show show = Show::kHex;
};

// Whether the fields lie inside a record of size bytes, in order and without overlapping.
template <size_t N>
constexpr bool Fits(const Field (&fields)[N], uint32_t size) {
  uint32_t end = 0;
  for (const Field& f : fields) {
    if (f.offset < end || f.width == 0) return false;
    if (f.show == Show::kHex && f.width != 1 && f.width != 2 && f.width != 4 && f.width != 8) {
      return false;
    }
    end = f.offset + f.width;
  }
  return end <= size;
}

// The offset of the field named name; a name missing from the table fails to compile
// where it is used in a constant expression.
template <size_t N>
constexpr uint32_t OffsetOf(const Field (&fields)[N], const char* name) {
  for (const Field& f : fields) {
    const char* a = f.name;
    const char* b = name;
    while (*a != 0 && *a == *b) {
      ++a;
      ++b;
    }
    if (*a == *b) return f.offset;
  }
  throw "no such field";
}

// The field named name; like OffsetOf.
template <size_t N>
constexpr const Field& FieldNamed(const Field (&fields)[N], const char* name) {
  for (const Field& f : fields) {
    const char* a = f.name;
    const char* b = name;
    while (*a != 0 && *a == *b) {
      ++a;
      ++b;
    }
    if (*a == *b) return f;
  }
  throw "no such field";
}

}  // namespace tarvil::layout
