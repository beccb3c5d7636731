// The keys of a section header in the JSON, written alike for an image's
// sections and a COFF object's.
#pragma once

#include "pe/node.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "name", "long_name" (null where the name is no "/123" resolved), "va",
// "vsize", "raw", "rawsize", "flags": the keys of one section's object,
// which the caller opens and closes.
template <class SectionHeader>
void SectionHeaderJson(const SectionHeader& s, JsonWriter& json) {
  json.Member("name", NameCell(s.name));
  json.Key("long_name");
  if (s.long_name) {
    json.String(NameCell(*s.long_name));
  } else {
    json.Null();
  }
  json.Member("va", s.virtual_address);
  json.Member("vsize", s.virtual_size);
  json.Member("raw", s.raw_pointer);
  json.Member("rawsize", s.raw_size);
  json.Member("flags", s.characteristics);
}

}  // namespace tarvil::pe::present
