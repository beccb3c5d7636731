// Resource trees for built images: a list of resources (type, name,
// language, data) laid out as linkers lay them out, and the little helpers
// their data is written with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "image_builder.h"

namespace tarvil::testing {

// UTF-16LE units of UTF-8 text (the Basic Multilingual Plane), without a NUL.
std::vector<uint8_t> U16(std::string_view utf8);
// Writes v's low `width` bytes at `at`, growing out where needed.
void Put(std::vector<uint8_t>& out, size_t at, uint32_t v, int width);
// Pads out with zeros to a 32-bit boundary.
void Pad4(std::vector<uint8_t>& out);

// A type or a name: a named entry's name, or an id. Named entries sort first.
using Key = std::variant<std::string, uint32_t>;

struct Resource {
  Key type;
  Key name;
  uint32_t lang;
  std::vector<uint8_t> data;
  uint32_t codepage = 0;
};

// Lays out a resource tree as linkers do: the directories level by level, the
// data entries, the names, then the data; appended to section at a 32-bit
// boundary. Returns the root's RVA and the tree's size.
std::pair<uint32_t, uint32_t> PutResources(SectionBytes& section,
                                           const std::vector<Resource>& items);
// The bytes of text.
std::vector<uint8_t> Text(std::string_view s);
// An image of a .text and a .rsrc section that holds the tree of items.
ImageLayout WithResources(const std::vector<Resource>& items, bool plus = false);

}  // namespace tarvil::testing
