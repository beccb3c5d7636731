// The three addresses of a byte of the image: its file offset, its RVA and its
// VA (the image base and the RVA), each worked out from whichever is given as
// the loader maps the file, and the section that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pe/image.h"

namespace tarvil::pe {

enum class AddressKind : uint8_t { kOffset, kRva, kVa };

struct AddressPlace {
  // Each where the byte has one: no offset for a byte the loader maps as zeros
  // (past a section's raw data) or maps nothing at; no RVA for a byte of the
  // file that no section and no header maps; no VA where the RVA has none.
  std::optional<uint64_t> offset;
  std::optional<uint32_t> rva;
  std::optional<uint64_t> va;
  // The index of the section that holds it, or -1 (the headers, or nothing).
  int section = -1;
  bool in_headers = false;  // mapped by the header region
  bool past_file = false;   // an offset at or past the file's end
  bool zeros = false;       // mapped by a section as zeros the file does not hold
};

// Where the byte that value names (as kind says) lies.
AddressPlace PlaceOf(const Image& image, AddressKind kind, uint64_t value);

// Reads an address as the window writes it: hexadecimal digits, an optional
// "0x" in front or "h" after, blanks around. Nothing for any other text or a
// value past 64 bits.
std::optional<uint64_t> ParseHexAddress(std::string_view text);

// An address and, where the text ends in one, the kind it says: "rva", "va"
// or "off", case aside, after the hexadecimal (a blank between or none):
// "1000 rva", "401000h VA", "400off". Nothing where the rest is no address.
struct TypedAddress {
  uint64_t value = 0;
  std::optional<AddressKind> kind;
};
std::optional<TypedAddress> ParseTypedAddress(std::string_view text);

}  // namespace tarvil::pe
