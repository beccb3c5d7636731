#include "pe/present/coff.h"

#include <algorithm>
#include <string>
#include <utility>

#include "pe/layout/coff.h"
#include "pe/layout/headers.h"
#include "pe/present/section_json.h"
#include "text/demangle.h"
#include "text/format.h"
#include "text/tr.h"

namespace tarvil::pe::present {

namespace {

namespace L = layout;

struct Named {
  uint16_t value;
  const char* name;
};

constexpr Named kAmd64[] = {
    {0x0, "IMAGE_REL_AMD64_ABSOLUTE"}, {0x1, "IMAGE_REL_AMD64_ADDR64"},
    {0x2, "IMAGE_REL_AMD64_ADDR32"},   {0x3, "IMAGE_REL_AMD64_ADDR32NB"},
    {0x4, "IMAGE_REL_AMD64_REL32"},    {0x5, "IMAGE_REL_AMD64_REL32_1"},
    {0x6, "IMAGE_REL_AMD64_REL32_2"},  {0x7, "IMAGE_REL_AMD64_REL32_3"},
    {0x8, "IMAGE_REL_AMD64_REL32_4"},  {0x9, "IMAGE_REL_AMD64_REL32_5"},
    {0xA, "IMAGE_REL_AMD64_SECTION"},  {0xB, "IMAGE_REL_AMD64_SECREL"},
    {0xC, "IMAGE_REL_AMD64_SECREL7"},  {0xD, "IMAGE_REL_AMD64_TOKEN"},
    {0xE, "IMAGE_REL_AMD64_SREL32"},   {0xF, "IMAGE_REL_AMD64_PAIR"},
    {0x10, "IMAGE_REL_AMD64_SSPAN32"},
};
constexpr Named kI386[] = {
    {0x0, "IMAGE_REL_I386_ABSOLUTE"}, {0x1, "IMAGE_REL_I386_DIR16"},
    {0x2, "IMAGE_REL_I386_REL16"},    {0x6, "IMAGE_REL_I386_DIR32"},
    {0x7, "IMAGE_REL_I386_DIR32NB"},  {0x9, "IMAGE_REL_I386_SEG12"},
    {0xA, "IMAGE_REL_I386_SECTION"},  {0xB, "IMAGE_REL_I386_SECREL"},
    {0xC, "IMAGE_REL_I386_TOKEN"},    {0xD, "IMAGE_REL_I386_SECREL7"},
    {0x14, "IMAGE_REL_I386_REL32"},
};
constexpr Named kArm[] = {
    {0x0, "IMAGE_REL_ARM_ABSOLUTE"},   {0x1, "IMAGE_REL_ARM_ADDR32"},
    {0x2, "IMAGE_REL_ARM_ADDR32NB"},   {0x3, "IMAGE_REL_ARM_BRANCH24"},
    {0x4, "IMAGE_REL_ARM_BRANCH11"},   {0x5, "IMAGE_REL_ARM_TOKEN"},
    {0x6, "IMAGE_REL_ARM_GPREL12"},    {0x7, "IMAGE_REL_ARM_GPREL7"},
    {0x8, "IMAGE_REL_ARM_BLX24"},      {0x9, "IMAGE_REL_ARM_BLX11"},
    {0xA, "IMAGE_REL_ARM_REL32"},      {0xE, "IMAGE_REL_ARM_SECTION"},
    {0xF, "IMAGE_REL_ARM_SECREL"},     {0x10, "IMAGE_REL_ARM_MOV32A"},
    {0x11, "IMAGE_REL_ARM_MOV32T"},    {0x12, "IMAGE_REL_ARM_BRANCH20T"},
    {0x14, "IMAGE_REL_ARM_BRANCH24T"}, {0x15, "IMAGE_REL_ARM_BLX23T"},
    {0x16, "IMAGE_REL_ARM_PAIR"},
};
constexpr Named kArm64[] = {
    {0x0, "IMAGE_REL_ARM64_ABSOLUTE"},       {0x1, "IMAGE_REL_ARM64_ADDR32"},
    {0x2, "IMAGE_REL_ARM64_ADDR32NB"},       {0x3, "IMAGE_REL_ARM64_BRANCH26"},
    {0x4, "IMAGE_REL_ARM64_PAGEBASE_REL21"}, {0x5, "IMAGE_REL_ARM64_REL21"},
    {0x6, "IMAGE_REL_ARM64_PAGEOFFSET_12A"}, {0x7, "IMAGE_REL_ARM64_PAGEOFFSET_12L"},
    {0x8, "IMAGE_REL_ARM64_SECREL"},         {0x9, "IMAGE_REL_ARM64_SECREL_LOW12A"},
    {0xA, "IMAGE_REL_ARM64_SECREL_HIGH12A"}, {0xB, "IMAGE_REL_ARM64_SECREL_LOW12L"},
    {0xC, "IMAGE_REL_ARM64_TOKEN"},          {0xD, "IMAGE_REL_ARM64_SECTION"},
    {0xE, "IMAGE_REL_ARM64_ADDR64"},         {0xF, "IMAGE_REL_ARM64_BRANCH19"},
    {0x10, "IMAGE_REL_ARM64_BRANCH14"},      {0x11, "IMAGE_REL_ARM64_REL32"},
};
constexpr Named kClasses[] = {
    {0, "NULL"},
    {1, "AUTOMATIC"},
    {2, "EXTERNAL"},
    {3, "STATIC"},
    {4, "REGISTER"},
    {5, "EXTERNAL_DEF"},
    {6, "LABEL"},
    {7, "UNDEFINED_LABEL"},
    {8, "MEMBER_OF_STRUCT"},
    {9, "ARGUMENT"},
    {10, "STRUCT_TAG"},
    {11, "MEMBER_OF_UNION"},
    {12, "UNION_TAG"},
    {13, "TYPE_DEFINITION"},
    {14, "UNDEFINED_STATIC"},
    {15, "ENUM_TAG"},
    {16, "MEMBER_OF_ENUM"},
    {17, "REGISTER_PARAM"},
    {18, "BIT_FIELD"},
    {100, "BLOCK"},
    {101, "FUNCTION"},
    {102, "END_OF_STRUCT"},
    {103, "FILE"},
    {104, "SECTION"},
    {105, "WEAK_EXTERNAL"},
    {107, "CLR_TOKEN"},
    {255, "END_OF_FUNCTION"},
};
constexpr const char* kSelections[] = {
    nullptr,
    "IMAGE_COMDAT_SELECT_NODUPLICATES",
    "IMAGE_COMDAT_SELECT_ANY",
    "IMAGE_COMDAT_SELECT_SAME_SIZE",
    "IMAGE_COMDAT_SELECT_EXACT_MATCH",
    "IMAGE_COMDAT_SELECT_ASSOCIATIVE",
    "IMAGE_COMDAT_SELECT_LARGEST",
};
constexpr const char* kWeakSearches[] = {
    nullptr,
    "IMAGE_WEAK_EXTERN_SEARCH_NOLIBRARY",
    "IMAGE_WEAK_EXTERN_SEARCH_LIBRARY",
    "IMAGE_WEAK_EXTERN_SEARCH_ALIAS",
    "IMAGE_WEAK_EXTERN_ANTI_DEPENDENCY",
};
constexpr const char* kImportTypes[] = {"IMPORT_OBJECT_CODE", "IMPORT_OBJECT_DATA",
                                        "IMPORT_OBJECT_CONST"};
constexpr const char* kImportNameTypes[] = {
    "IMPORT_OBJECT_ORDINAL",         "IMPORT_OBJECT_NAME",          "IMPORT_OBJECT_NAME_NO_PREFIX",
    "IMPORT_OBJECT_NAME_UNDECORATE", "IMPORT_OBJECT_NAME_EXPORTAS",
};

template <size_t N>
const char* Find(const Named (&table)[N], uint16_t value) {
  for (const Named& n : table) {
    if (n.value == value) return n.name;
  }
  return nullptr;
}

template <size_t N>
const char* Pick(const char* const (&table)[N], uint64_t value) {
  return value < N ? table[value] : nullptr;
}

std::string SectionNumberText(int32_t section) {
  switch (section) {
    case 0:
      return "IMAGE_SYM_UNDEFINED";
    case -1:
      return "IMAGE_SYM_ABSOLUTE";
    case -2:
      return "IMAGE_SYM_DEBUG";
    default:
      return std::to_string(section);
  }
}

std::string NamedNumber(uint64_t value, const char* name) {
  return name == nullptr ? HexCell(value) + "h" : HexCell(value) + "h (" + name + ")";
}

std::string SectionTitle(const CoffSection& s, size_t index) {
  std::string title = std::to_string(index + 1) + ": " + NameCell(s.name);
  if (s.long_name) title += " (" + NameCell(*s.long_name) + ")";
  return title;
}

// The texts of the symbols' rows, read once a node.
struct SymbolTexts {
  std::string symbol =
      Tr("{0}: значение {1}h, секция {2}, тип {3}h, класс {4}, вспомогательных {5}");
  std::string aux_name = Tr("вспомогательная");
  std::string file = Tr("Имя файла: {0}");
  std::string section = Tr(
      "Определение секции: длина {0}h, перемещений {1}, номеров строк {2}, контрольная сумма {3}h, "
      "номер {4}, выбор {5}");
  std::string function =
      Tr("Определение функции: тег {0}, размер {1}h, номера строк {2}h, следующая функция {3}");
  std::string line = Tr("Строка {0}, следующая функция {1}");
  std::string weak = Tr("Слабый внешний символ: запасной символ {0}, поиск {1}");
  std::string bytes = Tr("Байты: {0}");
};

std::string HexBytes(const uint8_t* bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) out += ' ';
    out += HexCell(bytes[i], 2);
  }
  return out;
}

// The rows of a symbol's auxiliary records: the file name whole, the others one a record.
void AddAux(const CoffObject& object, const CoffSymbol& s, const SymbolTexts& t, RowWriter& w) {
  namespace X = L::aux;
  namespace C = L::storage_class;
  const uint32_t size = object.symbol_size();
  const size_t records = s.aux.size() / size;
  if (records == 0) return;
  const uint64_t first = s.offset + size;
  if (s.storage_class == C::kFile) {
    const auto* text = reinterpret_cast<const char*>(s.aux.data());
    const std::string_view name(text, std::find(text, text + s.aux.size(), 0) - text);
    w.Add(first, std::nullopt, t.aux_name, Format(t.file, {NameCell(name)}));
    return;
  }
  for (size_t r = 0; r < records; ++r) {
    const uint8_t* a = s.aux.data() + r * size;
    std::string value;
    if (s.storage_class == C::kStatic && s.type == 0 && s.section > 0 && r == 0) {
      uint64_t number = LeValue(a + X::Number, 2);
      if (object.bigobj()) number |= LeValue(a + X::HighNumber, 2) << 16;
      value = Format(t.section, {HexCell(LeValue(a + X::Length, 4)),
                                 std::to_string(LeValue(a + X::NumberOfRelocations, 2)),
                                 std::to_string(LeValue(a + X::NumberOfLinenumbers, 2)),
                                 HexCell(LeValue(a + X::CheckSum, 4), 8), std::to_string(number),
                                 NamedNumber(a[X::Selection], Pick(kSelections, a[X::Selection]))});
    } else if ((s.storage_class == C::kExternal || s.storage_class == C::kStatic) &&
               (s.type & 0x30) == 0x20 && s.section > 0 && r == 0) {
      value = Format(t.function, {std::to_string(LeValue(a + X::TagIndex, 4)),
                                  HexCell(LeValue(a + X::TotalSize, 4)),
                                  HexCell(LeValue(a + X::PointerToLinenumber, 4)),
                                  std::to_string(LeValue(a + X::PointerToNextFunction, 4))});
    } else if (s.storage_class == C::kFunction && r == 0) {
      value = Format(t.line, {std::to_string(LeValue(a + X::Linenumber, 2)),
                              std::to_string(LeValue(a + X::PointerToNextFunction, 4))});
    } else if (s.storage_class == C::kWeakExternal && r == 0) {
      const uint64_t search = LeValue(a + X::WeakCharacteristics, 4);
      value = Format(t.weak, {std::to_string(LeValue(a + X::TagIndex, 4)),
                              NamedNumber(search, Pick(kWeakSearches, search))});
    } else {
      value = Format(t.bytes, {HexBytes(a, size)});
    }
    w.Add(first + r * size, std::nullopt, t.aux_name, value);
  }
}

void FillSymbols(const CoffObject& object, NodeRows& out) {
  RowWriter w(out);
  const SymbolTexts t;
  const std::string demangled_name = Tr("Имя C++");
  object.ForEachSymbol([&](const CoffSymbol& s) {
    const char* cls = StorageClassName(s.storage_class);
    const SymbolName name = NameOfSymbol(s.name, true);
    w.Add(s.offset, std::nullopt, "[" + std::to_string(s.index) + "]",
          Format(t.symbol,
                 {name.name, HexCell(s.value, 8), SectionNumberText(s.section), HexCell(s.type),
                  cls == nullptr ? std::to_string(s.storage_class)
                                 : std::string("IMAGE_SYM_CLASS_") + cls,
                  std::to_string(s.aux_count)}));
    // A mangled name's demangled form in a row of its own below it.
    if (name.demangled) w.Add(std::nullopt, std::nullopt, demangled_name, *name.demangled);
    AddAux(object, s, t, w);
  });
  if (object.symbols_left_out() > 0) w.AddLeftOut(object.symbols_left_out());
}

void FillStrings(const CoffObject& object, NodeRows& out) {
  RowWriter w(out);
  w.Add(object.strings_offset(), std::nullopt, Tr("Размер"),
        HexCell(object.strings_size()) + " (" + std::to_string(object.strings_size()) + ")");
  const uint64_t left_out = object.ForEachString([&](uint64_t at, const std::string& text) {
    w.Add(object.strings_offset() + at, std::nullopt, "+" + HexCell(at), NameCell(text));
  });
  if (left_out > 0) w.AddLeftOut(left_out);
}

void FillSectionTable(const CoffObject& object, NodeRows& out) {
  RowWriter w(out);
  const std::string text = Tr("файл {0} +{1}, перемещений {2}, номеров строк {3}");
  for (size_t i = 0; i < object.sections().size(); ++i) {
    const CoffSection& s = object.sections()[i];
    w.Add(s.header_offset, std::nullopt, SectionTitle(s, i),
          Format(text, {HexCell(s.raw_pointer, 8), HexCell(s.raw_size, 8),
                        std::to_string(s.relocations), std::to_string(s.lines)}));
  }
  if (object.sections_left_out() > 0) w.AddLeftOut(object.sections_left_out());
}

void FillSection(const CoffObject& object, size_t index, NodeRows& out) {
  RowWriter w(out);
  const CoffSection& s = object.sections()[index];
  w.AddFields(L::section::kFields, s.header, s.header_offset, std::nullopt);
  if (s.long_name) w.Add(std::nullopt, std::nullopt, Tr("Длинное имя"), NameCell(*s.long_name));
  const std::string relocation = Tr("{0}, символ [{1}] {2}");
  const char* const relocation_name = Tr("Перемещение {0}h");
  const std::string relocation_title = relocation_name;
  object.ForEachRelocation(index, [&](const CoffRelocation& r) {
    const char* type = RelocationTypeName(object.machine(), r.type);
    const std::optional<CoffSymbol> symbol = object.SymbolAt(r.symbol);
    w.Add(r.offset, std::nullopt, Format(relocation_title, {HexCell(r.address, 8)}),
          Format(relocation, {NamedNumber(r.type, type), std::to_string(r.symbol),
                              symbol ? NameOfSymbol(symbol->name).name : std::string()}));
  });
  if (s.relocations_left_out > 0) w.AddLeftOut(s.relocations_left_out);
  const std::string line = Tr("Строка {0}");
  const std::string function = Tr("Функция: символ [{0}]");
  object.ForEachLine(index, [&](const CoffLine& l) {
    w.Add(l.offset, std::nullopt,
          l.line == 0 ? Format(function, {std::to_string(l.address)})
                      : Format(line, {std::to_string(l.line)}),
          HexCell(l.address, 8));
  });
  if (s.lines_left_out > 0) w.AddLeftOut(s.lines_left_out);
}

// Whether a problem is of the section table (its node shows it) rather than
// of the symbols.
bool OfSections(const Problem& p) {
  return p.code == ProblemCode::kCoffSectionsPastEnd ||
         p.code == ProblemCode::kCoffRelocationsPastEnd || p.code == ProblemCode::kCoffLinesPastEnd;
}

void AddSymbolNodes(const CoffObject& object, const std::vector<Problem>& problems,
                    std::vector<Node>& top) {
  top.push_back({Tr("Символы COFF"), object.symbols(), [&object, &problems](NodeRows& out) {
                   FillSymbols(object, out);
                   RowWriter w(out);
                   for (const Problem& p : problems) {
                     if (!OfSections(p)) w.AddProblem(p);
                   }
                 }});
  top.back().id = "coff_symbols";
  for (const Problem& p : problems) {
    if (!OfSections(p)) top.back().problems.push_back(&p);
  }
  if (!object.has_strings()) return;
  top.push_back({Tr("Таблица строк COFF"), std::nullopt,
                 [&object](NodeRows& out) { FillStrings(object, out); }});
  top.back().id = "coff_strings";
}

void WriteSymbols(const CoffObject& object, JsonWriter& json) {
  json.Key("symbols");
  json.BeginArray();
  object.ForEachSymbol([&](const CoffSymbol& s) {
    json.BeginObject();
    json.Member("index", s.index);
    const SymbolName name = NameOfSymbol(s.name, true);
    json.Member("name", name.name);
    if (name.demangled) json.Member("demangled", *name.demangled);
    json.Member("value", s.value);
    json.Key("section");
    json.Signed(s.section);
    json.Member("type", s.type);
    json.Member("storage_class", s.storage_class);
    json.Member("aux", s.aux_count);
    json.EndObject();
  });
  json.EndArray();
}

}  // namespace

SymbolName NameOfSymbol(std::string_view bytes, bool with_demangled) {
  SymbolName name{NameCell(bytes), std::nullopt};
  if (with_demangled && LooksMangled(bytes)) name.demangled = Demangle(bytes);
  return name;
}

const char* RelocationTypeName(uint16_t machine, uint16_t type) {
  switch (machine) {
    case 0x8664:
      return Find(kAmd64, type);
    case 0x14C:
      return Find(kI386, type);
    case 0x1C0:
    case 0x1C2:
    case 0x1C4:
      return Find(kArm, type);
    case 0xAA64:
    case 0xA641:
    case 0xA64E:
      return Find(kArm64, type);
    default:
      return nullptr;
  }
}

const char* StorageClassName(uint8_t storage_class) {
  return Find(kClasses, storage_class);
}

void CoffNodes(const CoffPart& part, std::vector<Node>& top) {
  const CoffObject& object = part.object();
  if (part.kind() == CoffPart::Kind::kNone) return;
  if (part.kind() == CoffPart::Kind::kImageSymbols) {
    AddSymbolNodes(object, part.problems(), top);
    return;
  }
  top.push_back({Tr("Заголовок файла COFF"), std::nullopt, [&object](NodeRows& out) {
                   RowWriter w(out);
                   if (object.bigobj()) {
                     w.AddFields(L::bigobj::kFields, object.header(), object.header_offset(),
                                 std::nullopt);
                   } else {
                     w.AddFields(L::file_header::kFields, object.header(), object.header_offset(),
                                 std::nullopt);
                   }
                 }});
  top.back().id = "coff_header";
  Node table{Tr("Секции COFF"), object.sections().size(), [&object](NodeRows& out) {
               FillSectionTable(object, out);
               RowWriter w(out);
               for (const Problem& p : object.problems()) {
                 if (OfSections(p)) w.AddProblem(p);
               }
             }};
  table.id = "coff_sections";
  for (const Problem& p : object.problems()) {
    if (OfSections(p)) table.problems.push_back(&p);
  }
  for (size_t i = 0; i < object.sections().size(); ++i) {
    // A section's node lists its relocations and line numbers.
    table.children.push_back({SectionTitle(object.sections()[i], i),
                              object.sections()[i].relocations + object.sections()[i].lines,
                              [&object, i](NodeRows& out) { FillSection(object, i, out); }});
  }
  top.push_back(std::move(table));
  AddSymbolNodes(object, part.problems(), top);
}

void CoffJson(const CoffPart& part, JsonWriter& json) {
  const CoffObject& object = part.object();
  if (part.kind() == CoffPart::Kind::kNone) {
    json.Key("symbols");
    json.BeginArray();
    json.EndArray();
    json.Key("string_table");
    json.Null();
    return;
  }
  WriteSymbols(object, json);
  json.Key("string_table");
  if (!object.has_strings()) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Member("offset", object.strings_offset());
  json.Member("size", uint64_t{object.strings_size()});
  json.EndObject();
}

void CoffSectionsJson(const CoffObject& object, JsonWriter& json) {
  json.Key("sections");
  json.BeginArray();
  for (size_t i = 0; i < object.sections().size(); ++i) {
    const CoffSection& s = object.sections()[i];
    json.BeginObject();
    SectionHeaderJson(s, json);
    json.Key("entropy");
    json.Null();
    json.Key("relocations");
    json.BeginArray();
    object.ForEachRelocation(i, [&](const CoffRelocation& r) {
      json.BeginObject();
      json.Member("offset", r.address);
      json.Member("symbol", r.symbol);
      json.Member("type", r.type);
      json.EndObject();
    });
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
}

namespace {

const char* MemberKindName(ArchiveMember::Kind kind) {
  switch (kind) {
    case ArchiveMember::Kind::kLinker:
      return "linker";
    case ArchiveMember::Kind::kLongNames:
      return "long_names";
    case ArchiveMember::Kind::kImport:
      return "import";
    case ArchiveMember::Kind::kObject:
      return "object";
    case ArchiveMember::Kind::kBigobj:
      return "bigobj";
    case ArchiveMember::Kind::kOther:
      break;
  }
  return "other";
}

bool IsObject(const ArchiveMember& m) {
  return m.kind == ArchiveMember::Kind::kObject || m.kind == ArchiveMember::Kind::kBigobj;
}

void FillMember(const ArchivePart& part, const ArchiveMember& m, NodeRows& out) {
  RowWriter w(out);
  w.AddFields(L::archive::kFields, m.header, m.header_offset, std::nullopt);
  w.Add(std::nullopt, std::nullopt, Tr("Имя"), NameCell(m.name));
  if (m.import) {
    const ImportObject& im = *m.import;
    const uint64_t at = m.data_offset;
    w.Add(at + L::import_object::Machine, std::nullopt, "Machine", HexCell(im.machine, 4));
    w.Add(at + L::import_object::OrdinalOrHint, std::nullopt,
          im.name_type == 0 ? Tr("Ординал") : Tr("Подсказка"), std::to_string(im.ordinal_or_hint));
    const char* type = Pick(kImportTypes, im.type);
    const char* name_type = Pick(kImportNameTypes, im.name_type);
    w.Add(at + L::import_object::TypeInfo, std::nullopt, "Type",
          type == nullptr ? std::to_string(im.type) : type);
    w.Add(at + L::import_object::TypeInfo, std::nullopt, "NameType",
          name_type == nullptr ? std::to_string(im.name_type) : name_type);
    w.Add(at + L::import_object::kSize, std::nullopt, Tr("Символ"), NameOfSymbol(im.symbol).name);
    w.Add(at + L::import_object::kSize + im.symbol.size() + 1, std::nullopt, "DLL",
          NameCell(im.dll));
    return;
  }
  if (!IsObject(m)) return;
  CoffObject object;
  object.Read(part.image(), m.data_offset, m.held, m.kind == ArchiveMember::Kind::kBigobj);
  FillSectionTable(object, out);
  FillSymbols(object, out);
  for (const Problem& p : object.problems()) w.AddProblem(p);
}

void FillMembers(const ArchivePart& part, NodeRows& out) {
  RowWriter w(out);
  const std::string text = Tr("{0}, размер {1}");
  part.ForEachMember([&](const ArchiveMember& m) {
    w.Add(m.header_offset, std::nullopt, NameCell(m.name),
          Format(text, {MemberKindName(m.kind), std::to_string(m.size)}));
  });
  if (part.left_out() > 0) w.AddLeftOut(part.left_out());
  for (const Problem& p : part.problems()) w.AddProblem(p);
}

}  // namespace

void ArchiveNodes(const ArchivePart& part, std::vector<Node>& top) {
  if (!part.present()) return;
  Node node{Tr("Архив"), part.count(), [&part](NodeRows& out) { FillMembers(part, out); }};
  node.id = "archive";
  for (const Problem& p : part.problems()) node.problems.push_back(&p);
  part.ForEachMember([&](const ArchiveMember& m) {
    node.children.push_back({std::to_string(m.index + 1) + ": " + NameCell(m.name), std::nullopt,
                             [&part, m](NodeRows& out) { FillMember(part, m, out); }});
  });
  top.push_back(std::move(node));
}

void ArchiveJson(const ArchivePart& part, JsonWriter& json) {
  json.Key("members");
  if (!part.present()) {
    json.Null();
    return;
  }
  json.BeginArray();
  part.ForEachMember([&](const ArchiveMember& m) {
    json.BeginObject();
    json.Member("index", m.index);
    json.Member("name", NameCell(m.name));
    json.Member("offset", m.header_offset);
    json.Member("size", m.size);
    json.Member("kind", MemberKindName(m.kind));
    json.Key("import");
    if (m.import) {
      const ImportObject& im = *m.import;
      json.BeginObject();
      json.Member("dll", NameCell(im.dll));
      json.Member("name", NameOfSymbol(im.symbol).name);
      json.Member("machine", im.machine);
      json.Member("ordinal",
                  im.name_type == 0 ? std::optional<uint64_t>(im.ordinal_or_hint) : std::nullopt);
      json.Member("hint",
                  im.name_type != 0 ? std::optional<uint64_t>(im.ordinal_or_hint) : std::nullopt);
      json.MemberText("type", Pick(kImportTypes, im.type) == nullptr
                                  ? std::nullopt
                                  : std::optional<std::string>(Pick(kImportTypes, im.type)));
      json.MemberText("name_type",
                      Pick(kImportNameTypes, im.name_type) == nullptr
                          ? std::nullopt
                          : std::optional<std::string>(Pick(kImportNameTypes, im.name_type)));
      json.EndObject();
    } else {
      json.Null();
    }
    if (IsObject(m)) {
      CoffObject object;
      object.Read(part.image(), m.data_offset, m.held, m.kind == ArchiveMember::Kind::kBigobj);
      json.Member("machine", object.machine());
      CoffSectionsJson(object, json);
      WriteSymbols(object, json);
    } else {
      json.Key("machine");
      json.Null();
      json.Key("sections");
      json.Null();
      json.Key("symbols");
      json.Null();
    }
    json.EndObject();
  });
  json.EndArray();
}

}  // namespace tarvil::pe::present
