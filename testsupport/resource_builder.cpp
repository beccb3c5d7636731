#include "resource_builder.h"

#include <algorithm>
#include <map>
#include <type_traits>

namespace tarvil::testing {

std::vector<uint8_t> U16(std::string_view utf8) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    uint32_t c = b;
    size_t len = 1;
    if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      len = 3;
    }
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
    i += len;
  }
  return out;
}

void Put(std::vector<uint8_t>& out, size_t at, uint32_t v, int width) {
  if (out.size() < at + static_cast<size_t>(width)) out.resize(at + static_cast<size_t>(width));
  for (int i = 0; i < width; ++i)
    out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void Pad4(std::vector<uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// Lays out a resource tree as linkers do: the directories level by level, the
// data entries, the names, then the data; appended to section at a 32-bit
// boundary. Returns the root's RVA and the tree's size.
std::pair<uint32_t, uint32_t> PutResources(SectionBytes& section,
                                           const std::vector<Resource>& items) {
  std::map<Key, std::map<Key, std::map<uint32_t, size_t>>> tree;
  for (size_t i = 0; i < items.size(); ++i) {
    tree[items[i].type][items[i].name][items[i].lang] = i;
  }
  section.Align(4);
  const uint32_t root = section.Here();
  uint32_t at = 16 + 8 * static_cast<uint32_t>(tree.size());
  std::map<const void*, uint32_t> dir_at;
  for (auto& [type, names] : tree) {
    dir_at[&names] = at;
    at += 16 + 8 * static_cast<uint32_t>(names.size());
  }
  for (auto& [type, names] : tree) {
    for (auto& [name, langs] : names) {
      dir_at[&langs] = at;
      at += 16 + 8 * static_cast<uint32_t>(langs.size());
    }
  }
  std::vector<uint32_t> data_entry_at(items.size());
  for (auto& [type, names] : tree) {
    for (auto& [name, langs] : names) {
      for (auto& [lang, index] : langs) {
        data_entry_at[index] = at;
        at += 16;
      }
    }
  }
  std::map<std::string, uint32_t> name_at;
  auto add_name = [&](const Key& k) {
    if (const auto* s = std::get_if<std::string>(&k); s != nullptr && !name_at.count(*s)) {
      name_at[*s] = at;
      at += 2 + static_cast<uint32_t>(U16(*s).size());
    }
  };
  for (const Resource& r : items) {
    add_name(r.type);
    add_name(r.name);
  }
  std::vector<uint32_t> data_at(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    at = (at + 3) & ~3u;
    data_at[i] = at;
    at += static_cast<uint32_t>(items[i].data.size());
  }
  std::vector<uint8_t> out(at);
  auto directory = [&](uint32_t where, const auto& map) {
    uint32_t named = 0;
    uint32_t ids = 0;
    for (const auto& [k, child] : map) {
      if constexpr (std::is_same_v<std::decay_t<decltype(k)>, Key>) {
        (std::holds_alternative<std::string>(k) ? named : ids)++;
      } else {
        ids++;
      }
    }
    Put(out, where + 12, named, 2);
    Put(out, where + 14, ids, 2);
    return where + 16;
  };
  auto key_field = [&](const Key& k) {
    if (const auto* s = std::get_if<std::string>(&k)) return 0x80000000u | name_at[*s];
    return std::get<uint32_t>(k);
  };
  uint32_t e = directory(0, tree);
  for (auto& [type, names] : tree) {
    Put(out, e, key_field(type), 4);
    Put(out, e + 4, 0x80000000u | dir_at[&names], 4);
    e += 8;
    uint32_t ne = directory(dir_at[&names], names);
    for (auto& [name, langs] : names) {
      Put(out, ne, key_field(name), 4);
      Put(out, ne + 4, 0x80000000u | dir_at[&langs], 4);
      ne += 8;
      uint32_t le = directory(dir_at[&langs], langs);
      for (auto& [lang, index] : langs) {
        Put(out, le, lang, 4);
        Put(out, le + 4, data_entry_at[index], 4);
        le += 8;
        Put(out, data_entry_at[index], root + data_at[index], 4);
        Put(out, data_entry_at[index] + 4, static_cast<uint32_t>(items[index].data.size()), 4);
        Put(out, data_entry_at[index] + 8, items[index].codepage, 4);
      }
    }
  }
  for (const auto& [name, where] : name_at) {
    const std::vector<uint8_t> units = U16(name);
    Put(out, where, static_cast<uint32_t>(units.size() / 2), 2);
    std::copy(units.begin(), units.end(), out.begin() + where + 2);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    std::copy(items[i].data.begin(), items[i].data.end(), out.begin() + data_at[i]);
  }
  section.Bytes(out);
  return {root, at};
}

std::vector<uint8_t> Text(std::string_view s) {
  return {s.begin(), s.end()};
}

ImageLayout WithResources(const std::vector<Resource>& items, bool plus) {
  ImageLayout l;
  l.pe32plus = plus;
  SectionBytes rsrc(0x2000);
  rsrc.Zeros(0x10);  // the tree does not start at the section's start
  const auto [root, size] = PutResources(rsrc, items);
  l.sections.push_back({".text", 0x1000, std::vector<uint8_t>(0x10, 0xC3), 0, 0x60000020});
  l.sections.push_back({".rsrc", 0x2000, rsrc.bytes()});
  l.directories[2] = {root, size};
  return l;
}

}  // namespace tarvil::testing
