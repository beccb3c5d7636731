#include "pe/present/clr_metadata.h"

#include <string>
#include <string_view>
#include <utility>

#include "pe/decode.h"
#include "text/format.h"
#include "text/tr.h"

namespace tarvil::pe::present {

namespace T = clr_table;

namespace {

// A name of "#Strings", which holds UTF-8: as it is where it is UTF-8, else
// its bytes as Windows-1251, as the other names of the file are shown.
std::string Utf8Cell(std::string_view bytes) {
  return IsValidUtf8(bytes) ? std::string(bytes) : NameCell(bytes);
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 0xF];
  }
  return s;
}

std::string GuidCell(const std::array<uint8_t, 16>& g) {
  std::string s = HexCell(LeValue(g.data(), 4), 8) + "-" + HexCell(LeValue(g.data() + 4, 2), 4) +
                  "-" + HexCell(LeValue(g.data() + 6, 2), 4) + "-";
  for (size_t i = 8; i < 16; ++i) {
    if (i == 10) s += '-';
    s += HexCell(g[i], 2);
  }
  return s;
}

std::string VersionText(const std::array<uint16_t, 4>& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

std::string RefText(ClrRef ref) {
  const char* name = ClrTableName(ref.table);
  return std::string(name != nullptr ? name : "?") + " " + std::to_string(ref.row);
}

// The texts the rows of one node share, read once.
struct Names {
  std::string missing = Tr("(за концом #Strings)");

  std::string Of(const ClrName& name) const { return name ? Utf8Cell(*name) : missing; }
  // "Namespace.Name" of a TypeDef or TypeRef, else its table and row.
  std::string TypeOf(const ClrMetadata& m, ClrRef type) const {
    if (type.row == 0) return Tr("нет");
    const std::optional<std::string> n = m.TypeName(type);
    return n ? Utf8Cell(*n) : RefText(type);
  }
};

void FillTables(const ClrMetadata& m, NodeRows& out) {
  RowWriter w(out);
  if (!m.present()) {
    for (const Problem& p : m.problems()) w.AddProblem(p);
    return;
  }
  const uint32_t rva = m.stream_rva();
  auto add = [&](uint32_t at, std::string_view name, std::string value,
                 std::optional<Meaning> meaning) {
    w.Add(m.OffsetOf(rva + at), rva + at, name, value, std::move(meaning));
  };
  add(4, "MajorVersion", HexCell(m.major(), 2),
      decode::Text(Format(Tr("Версия таблиц: {0}.{1}"),
                          {std::to_string(m.major()), std::to_string(m.minor())})));
  add(5, "MinorVersion", HexCell(m.minor(), 2), std::nullopt);
  add(6, "HeapSizes", HexCell(m.heap_sizes(), 2),
      decode::Text(Format(Tr("Индексы #Strings, #GUID, #Blob: {0}, {1}, {2} байта"),
                          {std::to_string(m.string_width()), std::to_string(m.guid_width()),
                           std::to_string(m.blob_width())})));
  add(8, "Valid", HexCell(m.valid(), 16), std::nullopt);
  add(16, "Sorted", HexCell(m.sorted(), 16), std::nullopt);
  const std::string rows_text = Tr("{0} строк по {1} байт, RVA {2}h");
  uint32_t at = 0;
  for (uint8_t t = 0; t < T::kBits; ++t) {
    if ((m.valid() >> t & 1) == 0) continue;
    const uint32_t count_rva = m.counts_rva() + 4 * at++;
    const char* name = ClrTableName(t);
    std::optional<Meaning> meaning;
    if (t < T::kKnown && w.WantsMeanings()) {
      meaning =
          decode::Text(Format(rows_text, {std::to_string(m.rows(t)), std::to_string(m.row_size(t)),
                                          HexCell(m.table_rva(t))}));
    }
    w.Add(m.OffsetOf(count_rva), count_rva, name != nullptr ? name : HexCell(t, 2) + "h",
          std::to_string(m.rows(t)), std::move(meaning));
  }
  for (const Problem& p : m.problems()) w.AddProblem(p);
}

// The rows of a one-row table's fields, each where its column lies.
class FieldRows {
 public:
  FieldRows(const ClrMetadata& m, uint8_t table, const ClrRowPlace& at, NodeRows& out)
      : m_(m), table_(table), at_(at), w_(out) {}
  void Add(size_t column, std::string_view name, const std::string& value,
           std::optional<Meaning> meaning = std::nullopt) {
    const uint32_t rva = at_.rva + m_.column_offset(table_, column);
    w_.Add(m_.OffsetOf(rva), rva, name, value, std::move(meaning));
  }

 private:
  const ClrMetadata& m_;
  uint8_t table_;
  const ClrRowPlace& at_;
  RowWriter w_;
};

void FillModule(const ClrMetadata& m, NodeRows& out) {
  const std::optional<ClrModule> mod = m.module();
  if (!mod) return;
  const Names names;
  FieldRows w(m, T::kModule, mod->at, out);
  w.Add(0, "Generation", std::to_string(mod->generation));
  w.Add(1, "Name", names.Of(mod->name));
  w.Add(2, "Mvid", mod->mvid ? GuidCell(*mod->mvid) : Tr("нет"),
        decode::Text(Tr("GUID этой сборки модуля из #GUID")));
}

void FillAssembly(const ClrMetadata& m, NodeRows& out) {
  const std::optional<ClrAssembly> a = m.assembly();
  if (!a) return;
  const Names names;
  FieldRows w(m, T::kAssembly, a->at, out);
  w.Add(0, "HashAlgId", HexCell(a->hash_algorithm, 8),
        a->hash_algorithm == 0x8004 ? std::optional(decode::Text("SHA-1", "CALG_SHA1"))
                                    : std::nullopt);
  w.Add(1, "Version", VersionText(a->version));
  w.Add(5, "Flags", HexCell(a->flags, 8));
  w.Add(6, "PublicKey", Format(Tr("{0} байт"), {std::to_string(a->public_key_size)}));
  w.Add(6, "PublicKeyToken", a->token ? HexBytes(a->token->data(), 8) : Tr("нет"),
        decode::Text(Tr("Последние 8 байт SHA-1 открытого ключа в обратном порядке")));
  w.Add(7, "Name", names.Of(a->name));
  w.Add(8, "Culture",
        a->culture && a->culture->empty() ? std::string("neutral") : names.Of(a->culture));
}

// "Name, Version=1.2.3.4, Culture=neutral, PublicKeyToken=..." as .NET writes
// an assembly's display name.
std::string DisplayName(const ClrAssembly& a, const Names& names) {
  std::string s = names.Of(a.name) + ", Version=" + VersionText(a.version) + ", Culture=";
  s += a.culture && a.culture->empty() ? std::string("neutral") : names.Of(a.culture);
  s += ", PublicKeyToken=";
  s += a.token ? HexBytes(a.token->data(), 8) : std::string("null");
  return s;
}

void FillList(const ClrMetadata& m, uint8_t table, NodeRows& out) {
  RowWriter w(out);
  const Names names;
  const bool meanings = w.WantsMeanings();
  switch (table) {
    case T::kTypeRef: {
      const std::string scope = Tr("ResolutionScope: {0}");
      m.ForEachTypeRef([&](const ClrTypeRef& r) {
        std::string full = names.Of(r.name);
        if (r.name_space && !r.name_space->empty()) full = Utf8Cell(*r.name_space) + "." + full;
        if (r.scope.table == T::kTypeRef) full = names.TypeOf(m, {T::kTypeRef, r.at.row});
        std::optional<Meaning> meaning;
        if (meanings) meaning = decode::Text(Format(scope, {RefText(r.scope)}));
        w.Add(r.at.offset, r.at.rva, std::to_string(r.at.row), full, std::move(meaning));
      });
      break;
    }
    case T::kTypeDef: {
      const std::string text = Tr("Flags {0}h, Extends: {1}; поля с {2}, методы с {3}");
      m.ForEachTypeDef([&](const ClrTypeDef& d) {
        std::string full = names.Of(d.name);
        if (d.name_space && !d.name_space->empty()) full = Utf8Cell(*d.name_space) + "." + full;
        if (d.enclosing != 0) full = names.TypeOf(m, {T::kTypeDef, d.at.row});
        std::optional<Meaning> meaning;
        if (meanings) {
          meaning = decode::Text(
              Format(text, {HexCell(d.flags, 8), names.TypeOf(m, d.extends),
                            std::to_string(d.field_list), std::to_string(d.method_list)}));
        }
        w.Add(d.at.offset, d.at.rva, std::to_string(d.at.row), full, std::move(meaning));
      });
      break;
    }
    case T::kField:
    case T::kMethodDef: {
      const std::string field_text = Tr("Flags {0}h");
      const std::string method_text = Tr("RVA {0}h, ImplFlags {1}h, Flags {2}h");
      // The owner's name is looked up once a type, as the members come type by type.
      uint32_t owner = UINT32_MAX;
      std::string owner_name;
      auto take = [&](const ClrMember& e) {
        if (e.owner != owner) {
          owner = e.owner;
          owner_name = owner == 0 ? std::string() : names.TypeOf(m, {T::kTypeDef, owner});
        }
        std::optional<Meaning> meaning;
        if (meanings) {
          meaning = decode::Text(
              table == T::kField ? Format(field_text, {HexCell(e.flags, 4)})
                                 : Format(method_text, {HexCell(e.rva, 8), HexCell(e.impl_flags, 4),
                                                        HexCell(e.flags, 4)}));
        }
        w.Add(e.at.offset, e.at.rva, std::to_string(e.at.row),
              owner_name.empty() ? names.Of(e.name) : owner_name + "::" + names.Of(e.name),
              std::move(meaning));
      };
      if (table == T::kField) {
        m.ForEachField(take);
      } else {
        m.ForEachMethod(take);
      }
      break;
    }
    case T::kMemberRef:
      m.ForEachMemberRef([&](const ClrMemberRef& r) {
        std::optional<Meaning> meaning;
        if (meanings) meaning = decode::Text("Class: " + RefText(r.parent));
        w.Add(r.at.offset, r.at.rva, std::to_string(r.at.row),
              names.TypeOf(m, r.parent) + "::" + names.Of(r.name), std::move(meaning));
      });
      break;
    case T::kModuleRef:
      m.ForEachModuleRef([&](const ClrModuleRef& r) {
        w.Add(r.at.offset, r.at.rva, std::to_string(r.at.row), names.Of(r.name));
      });
      break;
    case T::kImplMap: {
      const std::string text = Tr("{0}, MappingFlags {1}h");
      m.ForEachImplMap([&](const ClrImplMap& r) {
        std::optional<Meaning> meaning;
        if (meanings) {
          const ClrName member = m.NameOf(r.member);
          meaning = decode::Text(
              Format(text, {member ? Utf8Cell(*member) : RefText(r.member), HexCell(r.flags, 4)}));
        }
        const std::string dll = r.dll ? Utf8Cell(*r.dll) : "ModuleRef " + std::to_string(r.scope);
        w.Add(r.at.offset, r.at.rva, std::to_string(r.at.row), dll + "!" + names.Of(r.entry),
              std::move(meaning));
      });
      break;
    }
    case T::kAssemblyRef:
      m.ForEachAssemblyRef([&](const ClrAssembly& a) {
        w.Add(a.at.offset, a.at.rva, std::to_string(a.at.row), DisplayName(a, names));
      });
      break;
    case T::kManifestResource: {
      const std::string here = Tr("Offset {0}h, Flags {1}h, в этом файле");
      const std::string there = Tr("Flags {0}h, в {1}");
      m.ForEachResource([&](const ClrResource& r) {
        std::optional<Meaning> meaning;
        if (meanings) {
          if (r.implementation.row == 0) {
            meaning = decode::Text(Format(here, {HexCell(r.offset, 8), HexCell(r.flags, 8)}));
          } else {
            const ClrName in = m.NameOf(r.implementation);
            meaning = decode::Text(Format(
                there, {HexCell(r.flags, 8), in ? Utf8Cell(*in) : RefText(r.implementation)}));
          }
        }
        w.Add(r.at.offset, r.at.rva, std::to_string(r.at.row), names.Of(r.name),
              std::move(meaning));
      });
      break;
    }
    default:
      break;
  }
  if (m.left_out(table) > 0) w.AddLeftOut(m.left_out(table));
}

}  // namespace

void ClrMetadataNodes(const ClrMetadata& m, Node& metadata) {
  if (!m.present() && m.problems().empty()) return;
  uint64_t tables = 0;
  for (uint8_t t = 0; t < T::kBits; ++t) tables += (m.valid() >> t) & 1;
  Node node{
      Format(Tr("Таблицы метаданных ({0})"), {m.stream_name().empty() ? "?" : m.stream_name()}),
      m.present() ? std::optional<uint64_t>(tables) : std::nullopt,
      [&m](NodeRows& out) { FillTables(m, out); }};
  for (const Problem& p : m.problems()) node.problems.push_back(&p);
  if (m.readable(T::kModule) > 0) {
    node.children.push_back({"Module", std::nullopt, [&m](NodeRows& out) { FillModule(m, out); }});
  }
  for (uint8_t t : {T::kTypeRef, T::kTypeDef, T::kField, T::kMethodDef, T::kMemberRef,
                    T::kModuleRef, T::kImplMap}) {
    if (m.readable(t) == 0) continue;
    node.children.push_back(
        {ClrTableName(t), m.listed(t), [&m, t](NodeRows& out) { FillList(m, t, out); }});
  }
  if (m.readable(T::kAssembly) > 0) {
    node.children.push_back(
        {"Assembly", std::nullopt, [&m](NodeRows& out) { FillAssembly(m, out); }});
  }
  for (uint8_t t : {T::kAssemblyRef, T::kManifestResource}) {
    if (m.readable(t) == 0) continue;
    node.children.push_back(
        {ClrTableName(t), m.listed(t), [&m, t](NodeRows& out) { FillList(m, t, out); }});
  }
  metadata.children.push_back(std::move(node));
}

namespace {

void NameMember(JsonWriter& json, std::string_view key, const ClrName& name) {
  json.Key(key);
  if (name) {
    json.String(*name);
  } else {
    json.Null();
  }
}

// A culture: null for a neutral assembly (an empty name) and for a name past the heap.
void CultureMember(JsonWriter& json, const ClrName& culture) {
  NameMember(json, "culture", culture && !culture->empty() ? culture : std::nullopt);
}

void TokenMember(JsonWriter& json, const std::optional<std::array<uint8_t, 8>>& token) {
  json.Key("public_key_token");
  if (token) {
    json.String(HexBytes(token->data(), token->size()));
  } else {
    json.Null();
  }
}

void TypeMember(JsonWriter& json, std::string_view key, const ClrMetadata& m, ClrRef type) {
  json.Key(key);
  const std::optional<std::string> name = type.row != 0 ? m.TypeName(type) : std::nullopt;
  if (name) {
    json.String(*name);
  } else {
    json.Null();
  }
}

void HeapMember(JsonWriter& json, std::string_view key, const ClrHeap& heap) {
  json.Member(key, heap.present ? std::optional<uint64_t>(heap.size) : std::nullopt);
}

void Members(JsonWriter& json, const ClrMetadata& m, std::string_view key, uint8_t table) {
  json.Key(key);
  json.BeginArray();
  uint32_t owner = UINT32_MAX;
  std::optional<std::string> owner_name;
  auto take = [&](const ClrMember& e) {
    if (e.owner != owner) {
      owner = e.owner;
      owner_name = owner == 0 ? std::nullopt : m.TypeName({T::kTypeDef, owner});
    }
    json.BeginObject();
    json.MemberText("type", owner_name);
    NameMember(json, "name", e.name);
    if (table == T::kMethodDef) json.Member("rva", e.rva);
    json.Member("flags", e.flags);
    if (table == T::kMethodDef) json.Member("impl_flags", e.impl_flags);
    json.EndObject();
  };
  if (table == T::kField) {
    m.ForEachField(take);
  } else {
    m.ForEachMethod(take);
  }
  json.EndArray();
}

}  // namespace

void ClrMetadataJson(const ClrMetadata& m, JsonWriter& json) {
  json.Key("metadata");
  if (!m.present()) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Member("stream", m.stream_name());
  json.Member("version", std::to_string(m.major()) + "." + std::to_string(m.minor()));
  json.Member("heap_sizes", m.heap_sizes());
  json.Key("heaps");
  json.BeginObject();
  HeapMember(json, "strings", m.strings());
  HeapMember(json, "us", m.user_strings());
  HeapMember(json, "guid", m.guids());
  HeapMember(json, "blob", m.blobs());
  json.EndObject();
  json.Key("module");
  if (const std::optional<ClrModule> mod = m.module()) {
    json.BeginObject();
    NameMember(json, "name", mod->name);
    json.MemberText("mvid", mod->mvid ? std::optional(GuidCell(*mod->mvid)) : std::nullopt);
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("tables");
  json.BeginObject();
  for (uint8_t t = 0; t < T::kBits; ++t) {
    if ((m.valid() >> t & 1) == 0) continue;
    const char* name = ClrTableName(t);
    json.Member(name != nullptr ? std::string(name) : HexCell(t, 2) + "h", m.rows(t));
  }
  json.EndObject();
  json.Key("assembly");
  if (const std::optional<ClrAssembly> a = m.assembly()) {
    json.BeginObject();
    NameMember(json, "name", a->name);
    json.Member("version", VersionText(a->version));
    CultureMember(json, a->culture);
    TokenMember(json, a->token);
    json.Member("flags", a->flags);
    json.Member("hash_algorithm", a->hash_algorithm);
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("assembly_refs");
  json.BeginArray();
  m.ForEachAssemblyRef([&](const ClrAssembly& a) {
    json.BeginObject();
    NameMember(json, "name", a.name);
    json.Member("version", VersionText(a.version));
    CultureMember(json, a.culture);
    TokenMember(json, a.token);
    json.Member("flags", a.flags);
    json.EndObject();
  });
  json.EndArray();
  json.Key("types");
  json.BeginArray();
  m.ForEachTypeDef([&](const ClrTypeDef& d) {
    json.BeginObject();
    NameMember(json, "namespace", d.name_space);
    NameMember(json, "name", d.name);
    json.Member("flags", d.flags);
    TypeMember(json, "extends", m, d.extends);
    TypeMember(json, "enclosing", m, {T::kTypeDef, d.enclosing});
    json.EndObject();
  });
  json.EndArray();
  json.Key("type_refs");
  json.BeginArray();
  m.ForEachTypeRef([&](const ClrTypeRef& r) {
    json.BeginObject();
    NameMember(json, "namespace", r.name_space);
    NameMember(json, "name", r.name);
    NameMember(json, "scope", m.NameOf(m.OuterScope(r.scope)));
    TypeMember(json, "enclosing", m,
               r.scope.table == T::kTypeRef ? r.scope : ClrRef{T::kTypeRef, 0});
    json.EndObject();
  });
  json.EndArray();
  Members(json, m, "methods", T::kMethodDef);
  Members(json, m, "fields", T::kField);
  json.Key("member_refs");
  json.BeginArray();
  m.ForEachMemberRef([&](const ClrMemberRef& r) {
    json.BeginObject();
    TypeMember(json, "class", m, r.parent);
    NameMember(json, "name", r.name);
    json.EndObject();
  });
  json.EndArray();
  json.Key("resources");
  json.BeginArray();
  m.ForEachResource([&](const ClrResource& r) {
    json.BeginObject();
    NameMember(json, "name", r.name);
    json.Member("offset", r.offset);
    json.Member("flags", r.flags);
    NameMember(json, "implementation",
               r.implementation.row != 0 ? m.NameOf(r.implementation) : std::nullopt);
    json.EndObject();
  });
  json.EndArray();
  json.Key("pinvoke");
  json.BeginArray();
  m.ForEachImplMap([&](const ClrImplMap& r) {
    json.BeginObject();
    NameMember(json, "dll", r.dll);
    NameMember(json, "entry", r.entry);
    NameMember(json, "member", m.NameOf(r.member));
    json.Member("flags", r.flags);
    json.EndObject();
  });
  json.EndArray();
  json.EndObject();
}

}  // namespace tarvil::pe::present
