#include "pe/addresses.h"

#include <cctype>

namespace tarvil::pe {

namespace {

// The RVA that maps the file's byte at offset back to it: in the header
// region, or in the first section whose raw data holds it and whose RVA the
// loader does not give to a later, overlapping section.
std::optional<uint32_t> RvaOfOffset(const Image& image, uint64_t offset) {
  if (offset <= UINT32_MAX && image.SectionOf(static_cast<uint32_t>(offset)) == nullptr) {
    const std::optional<Place> p = image.Locate(static_cast<uint32_t>(offset));
    if (p && p->in_file > 0 && p->offset == offset) return static_cast<uint32_t>(offset);
  }
  for (const Section& s : image.sections()) {
    if (offset < s.map_offset || offset - s.map_offset >= s.file_bytes) continue;
    const uint64_t rva = uint64_t{s.map_rva} + (offset - s.map_offset);
    if (rva > UINT32_MAX) continue;
    const std::optional<uint64_t> back = image.OffsetOf(static_cast<uint32_t>(rva));
    if (back && *back == offset) return static_cast<uint32_t>(rva);
  }
  return std::nullopt;
}

}  // namespace

AddressPlace PlaceOf(const Image& image, AddressKind kind, uint64_t value) {
  AddressPlace place;
  const uint64_t size = image.file_size() < 0 ? 0 : static_cast<uint64_t>(image.file_size());
  switch (kind) {
    case AddressKind::kOffset:
      place.offset = value;
      place.rva = RvaOfOffset(image, value);
      break;
    case AddressKind::kVa:
      place.rva = image.VaToRva(value);
      if (!place.rva) {
        place.va = value;
        return place;
      }
      break;
    case AddressKind::kRva:
      if (value > UINT32_MAX) return place;
      place.rva = static_cast<uint32_t>(value);
      break;
  }
  if (place.rva) {
    place.va = image.image_base() + *place.rva;
    place.section = image.SectionIndexOf(*place.rva);
    const std::optional<Place> p = image.Locate(*place.rva);
    if (p) {
      place.in_headers = place.section < 0;
      if (kind != AddressKind::kOffset) {
        if (p->in_file > 0) {
          place.offset = p->offset;
        } else {
          place.zeros = true;
        }
      }
    }
  }
  if (place.offset) place.past_file = *place.offset >= size;
  return place;
}

std::optional<uint64_t> ParseHexAddress(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
    text.remove_suffix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    if (value >> 60 != 0) return std::nullopt;
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return value;
}

std::optional<TypedAddress> ParseTypedAddress(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  auto ends_with = [&](std::string_view word) {
    if (text.size() <= word.size()) return false;
    const std::string_view tail = text.substr(text.size() - word.size());
    for (size_t i = 0; i < word.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(tail[i])) != word[i]) return false;
    }
    return true;
  };
  TypedAddress typed;
  // "rva" before "va", which it ends in.
  if (ends_with("rva")) {
    typed.kind = AddressKind::kRva;
    text.remove_suffix(3);
  } else if (ends_with("va")) {
    typed.kind = AddressKind::kVa;
    text.remove_suffix(2);
  } else if (ends_with("off")) {
    typed.kind = AddressKind::kOffset;
    text.remove_suffix(3);
  }
  const std::optional<uint64_t> value = ParseHexAddress(text);
  if (!value) return std::nullopt;
  typed.value = *value;
  return typed;
}

}  // namespace tarvil::pe
