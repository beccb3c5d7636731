// Builders of import, delay-load, bound import and export tables for the
// tests of the imports and exports parts: each appends its table to a
// section's bytes and returns the directory's RVA and size.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image_builder.h"

namespace tarvil::testing {

// A function imported by name (with its hint) or, where ordinal >= 0, by ordinal.
struct ImportedFunction {
  std::string name;
  int ordinal = -1;
  uint16_t hint = 0;
};

struct ImportedDll {
  std::string name;
  std::vector<ImportedFunction> functions;
  bool lookup_table = true;  // false: OriginalFirstThunk 0, the names in the IAT only
  uint32_t stamp = 0;
  uint32_t forwarder_chain = 0;
};

// What a built table holds, for the tests to check against.
struct BuiltTable {
  uint32_t rva = 0;
  uint32_t size = 0;
  std::vector<uint32_t> descriptors;  // RVA of each DLL's descriptor
  std::vector<uint32_t> lookups;      // RVA of each DLL's lookup (name) table
  std::vector<uint32_t> iats;         // RVA of each DLL's import address table
};

inline uint64_t Thunk(const ImportedFunction& f, uint32_t hint_name, bool plus) {
  if (f.ordinal >= 0) {
    return (plus ? 0x8000000000000000ull : 0x80000000ull) | static_cast<uint32_t>(f.ordinal);
  }
  return hint_name;
}

inline void PutThunk(SectionBytes& s, uint64_t value, bool plus) {
  if (plus) {
    s.U64(value);
  } else {
    s.U32(static_cast<uint32_t>(value));
  }
}

// The hint/name entries of the functions imported by name (0 for the others).
inline std::vector<uint32_t> HintNames(SectionBytes& s, const std::vector<ImportedFunction>& fs) {
  std::vector<uint32_t> at;
  for (const ImportedFunction& f : fs) {
    if (f.ordinal >= 0) {
      at.push_back(0);
      continue;
    }
    s.Align(2);
    at.push_back(s.U16(f.hint));
    s.String(f.name);
  }
  return at;
}

inline BuiltTable AddImports(SectionBytes& s, const std::vector<ImportedDll>& dlls, bool plus) {
  BuiltTable t;
  s.Align(4);
  t.rva = s.Zeros(20 * (dlls.size() + 1));
  t.size = static_cast<uint32_t>(20 * (dlls.size() + 1));
  for (size_t i = 0; i < dlls.size(); ++i) {
    const ImportedDll& d = dlls[i];
    const uint32_t desc = t.rva + static_cast<uint32_t>(20 * i);
    t.descriptors.push_back(desc);
    const uint32_t name = s.String(d.name);
    const std::vector<uint32_t> hint_names = HintNames(s, d.functions);
    s.Align(8);
    uint32_t lookup = 0;
    if (d.lookup_table) {
      lookup = s.Here();
      for (size_t k = 0; k < d.functions.size(); ++k) {
        PutThunk(s, Thunk(d.functions[k], hint_names[k], plus), plus);
      }
      PutThunk(s, 0, plus);
    }
    const uint32_t iat = s.Here();
    for (size_t k = 0; k < d.functions.size(); ++k) {
      PutThunk(s, Thunk(d.functions[k], hint_names[k], plus), plus);
    }
    PutThunk(s, 0, plus);
    t.lookups.push_back(d.lookup_table ? lookup : iat);
    t.iats.push_back(iat);
    s.Set32(desc + 0, lookup);
    s.Set32(desc + 4, d.stamp);
    s.Set32(desc + 8, d.forwarder_chain);
    s.Set32(desc + 12, name);
    s.Set32(desc + 16, iat);
  }
  return t;
}

// Delay-load descriptors. old_style: Attributes 0 and every address (the
// descriptor's and the name table's) a VA from image_base.
inline BuiltTable AddDelayImports(SectionBytes& s, const std::vector<ImportedDll>& dlls, bool plus,
                                  bool old_style, uint64_t image_base) {
  auto address = [&](uint32_t rva) -> uint64_t { return old_style ? image_base + rva : rva; };
  BuiltTable t;
  s.Align(4);
  t.rva = s.Zeros(32 * (dlls.size() + 1));
  t.size = static_cast<uint32_t>(32 * (dlls.size() + 1));
  for (size_t i = 0; i < dlls.size(); ++i) {
    const ImportedDll& d = dlls[i];
    const uint32_t desc = t.rva + static_cast<uint32_t>(32 * i);
    t.descriptors.push_back(desc);
    const uint32_t name = s.String(d.name);
    const std::vector<uint32_t> hint_names = HintNames(s, d.functions);
    s.Align(8);
    const uint32_t handle = s.Zeros(8);
    const uint32_t names = s.Here();
    for (size_t k = 0; k < d.functions.size(); ++k) {
      const ImportedFunction& f = d.functions[k];
      PutThunk(s, f.ordinal >= 0 ? Thunk(f, 0, plus) : address(hint_names[k]), plus);
    }
    PutThunk(s, 0, plus);
    const uint32_t iat = s.Here();
    // The IAT holds the addresses of the loading stubs until the first call.
    for (size_t k = 0; k < d.functions.size(); ++k) PutThunk(s, image_base + 0x1000 + k, plus);
    PutThunk(s, 0, plus);
    t.lookups.push_back(names);
    t.iats.push_back(iat);
    s.Set32(desc + 0x00, old_style ? 0 : 1);
    s.Set32(desc + 0x04, static_cast<uint32_t>(address(name)));
    s.Set32(desc + 0x08, static_cast<uint32_t>(address(handle)));
    s.Set32(desc + 0x0C, static_cast<uint32_t>(address(iat)));
    s.Set32(desc + 0x10, static_cast<uint32_t>(address(names)));
    s.Set32(desc + 0x1C, d.stamp);
  }
  return t;
}

// A bound import directory as the binder writes it: descriptors, each followed
// by its forwarder references, a descriptor of zeros, then the names, which
// the entries find at offsets from the directory's start.
struct BoundDll {
  std::string name;
  uint32_t stamp = 0;
  std::vector<std::pair<std::string, uint32_t>> forwarders;  // name and stamp
};

inline std::vector<uint8_t> BoundDirectory(const std::vector<BoundDll>& dlls) {
  size_t entries = 1;
  for (const BoundDll& d : dlls) entries += 1 + d.forwarders.size();
  std::vector<uint8_t> out(entries * 8);
  std::string names;
  auto put = [&](size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
      out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto name_offset = [&](const std::string& n) {
    const size_t at = out.size() + names.size();
    names += n;
    names += '\0';
    return at;
  };
  size_t e = 0;
  for (const BoundDll& d : dlls) {
    put(e * 8, d.stamp, 4);
    put(e * 8 + 4, name_offset(d.name), 2);
    put(e * 8 + 6, d.forwarders.size(), 2);
    ++e;
    for (const auto& [name, stamp] : d.forwarders) {
      put(e * 8, stamp, 4);
      put(e * 8 + 4, name_offset(name), 2);
      ++e;
    }
  }
  out.insert(out.end(), names.begin(), names.end());
  return out;
}

// An export directory. An entry's rva 0 leaves it empty; a forwarder string
// makes it a forwarder, its string laid inside the directory's range.
struct ExportEntry {
  uint32_t rva = 0;
  std::string forwarder;
};

struct BuiltExports {
  uint32_t rva = 0;
  uint32_t size = 0;
  uint32_t functions = 0;            // the address table
  std::vector<uint32_t> forwarders;  // RVA of each entry's forwarder string (0: none)
};

inline BuiltExports AddExports(SectionBytes& s, const std::string& dll, uint32_t base,
                               uint32_t stamp, const std::vector<ExportEntry>& entries,
                               const std::vector<std::pair<std::string, uint16_t>>& names) {
  BuiltExports b;
  s.Align(4);
  b.rva = s.Zeros(40);
  b.functions = s.Here();
  for (size_t i = 0; i < entries.size(); ++i) s.U32(entries[i].rva);
  const uint32_t pointers = s.Here();
  s.Zeros(4 * names.size());
  const uint32_t ordinals = s.Here();
  for (const auto& n : names) s.U16(n.second);
  const uint32_t name = s.String(dll);
  for (size_t i = 0; i < names.size(); ++i) {
    s.Set32(pointers + static_cast<uint32_t>(4 * i), s.String(names[i].first));
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    uint32_t at = 0;
    if (!entries[i].forwarder.empty()) {
      at = s.String(entries[i].forwarder);
      s.Set32(b.functions + static_cast<uint32_t>(4 * i), at);
    }
    b.forwarders.push_back(at);
  }
  b.size = s.Here() - b.rva;
  s.Set32(b.rva + 0x04, stamp);
  s.Set32(b.rva + 0x0C, name);
  s.Set32(b.rva + 0x10, base);
  s.Set32(b.rva + 0x14, static_cast<uint32_t>(entries.size()));
  s.Set32(b.rva + 0x18, static_cast<uint32_t>(names.size()));
  s.Set32(b.rva + 0x1C, b.functions);
  s.Set32(b.rva + 0x20, pointers);
  s.Set32(b.rva + 0x24, ordinals);
  return b;
}

// An image with one section at 1000h holding data, and directories.
inline ImageLayout OneSection(bool plus, const SectionBytes& data,
                              std::vector<std::pair<int, std::pair<uint32_t, uint32_t>>> dirs) {
  ImageLayout l;
  l.pe32plus = plus;
  l.image_base = plus ? 0x140000000ull : 0x400000;
  l.sections.push_back({".data", data.rva(), data.bytes(), 0, 0xC0000040});
  for (const auto& [index, dir] : dirs) l.directories[static_cast<size_t>(index)] = dir;
  return l;
}

}  // namespace tarvil::testing
