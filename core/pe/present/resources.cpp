#include "pe/present/resources.h"

#include <iterator>
#include <span>
#include <string>
#include <utility>

#include "pe/decode.h"
#include "pe/present/resource_contents.h"
#include "text/format.h"
#include "text/lcid_names.h"
#include "text/tr.h"

namespace tarvil::layout {

std::optional<Meaning> resource_directory::StampMeaning(uint64_t value) {
  if (value == 0) return std::nullopt;
  return DateMeaning(static_cast<uint32_t>(value));
}

std::optional<Meaning> fixed_file_info::SignatureMeaning(uint64_t value) {
  Meaning m;
  m.text = value == kSignatureValue ? Tr("Сигнатура VS_FIXEDFILEINFO")
                                    : Tr("Не сигнатура VS_FIXEDFILEINFO (FEEF04BD)");
  return m;
}

std::optional<Meaning> fixed_file_info::FlagsMeaning(uint64_t value) {
  static constexpr std::pair<uint32_t, const char*> kFlags[] = {
      {0x01, "VS_FF_DEBUG"},        {0x02, "VS_FF_PRERELEASE"},   {0x04, "VS_FF_PATCHED"},
      {0x08, "VS_FF_PRIVATEBUILD"}, {0x10, "VS_FF_INFOINFERRED"}, {0x20, "VS_FF_SPECIALBUILD"},
  };
  static constexpr const char* kTexts[] = {
      TrMark("отладочная сборка"), TrMark("предварительная версия"), TrMark("исправленная"),
      TrMark("частная сборка"),    TrMark("сведения выведены"),      TrMark("особая сборка")};
  if (value == 0) return decode::Text(Tr("Флагов нет"));
  Meaning m;
  for (size_t i = 0; i < std::size(kFlags); ++i) {
    if ((value & kFlags[i].first) == 0) continue;
    if (!m.text.empty()) m.text += ", ";
    m.text += Tr(kTexts[i]);
    m.names.emplace_back(kFlags[i].second);
  }
  if ((value & ~uint64_t{0x3F}) != 0) {
    if (!m.text.empty()) m.text += ", ";
    m.text += Tr("неизвестные флаги");
  }
  return m;
}

std::optional<Meaning> fixed_file_info::OsMeaning(uint64_t value) {
  switch (value) {
    case 0x00000000:
      return decode::Text(Tr("ОС не указана"), "VOS_UNKNOWN");
    case 0x00000004:
      return decode::Text(Tr("32-разрядная Windows"), "VOS__WINDOWS32");
    case 0x00010001:
      return decode::Text(Tr("16-разрядная Windows под MS-DOS"), "VOS_DOS_WINDOWS16");
    case 0x00010004:
      return decode::Text(Tr("32-разрядная Windows под MS-DOS"), "VOS_DOS_WINDOWS32");
    case 0x00040000:
      return decode::Text(Tr("Windows NT"), "VOS_NT");
    case 0x00040004:
      return decode::Text(Tr("Windows NT, Win32"), "VOS_NT_WINDOWS32");
    default:
      return decode::Text(Tr("Неизвестная ОС"));
  }
}

std::optional<Meaning> fixed_file_info::TypeMeaning(uint64_t value) {
  switch (value) {
    case 0:
      return decode::Text(Tr("Тип не указан"), "VFT_UNKNOWN");
    case 1:
      return decode::Text(Tr("Программа"), "VFT_APP");
    case 2:
      return decode::Text(Tr("DLL"), "VFT_DLL");
    case 3:
      return decode::Text(Tr("Драйвер устройства"), "VFT_DRV");
    case 4:
      return decode::Text(Tr("Шрифт"), "VFT_FONT");
    case 5:
      return decode::Text(Tr("Виртуальное устройство"), "VFT_VXD");
    case 7:
      return decode::Text(Tr("Статическая библиотека"), "VFT_STATIC_LIB");
    default:
      return decode::Text(Tr("Неизвестный тип"));
  }
}

}  // namespace tarvil::layout

namespace tarvil::pe::present {

namespace {

namespace L = layout;
namespace RD = layout::resource_directory;
namespace RE = layout::resource_entry;
namespace RA = layout::resource_data;
namespace VB = layout::version_block;
namespace FI = layout::fixed_file_info;

using EntryProblem = ResourcesPart::EntryProblem;

// "a.b.c.d" of two 32-bit halves of a version.
std::string VersionText(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

// What an entry's problem says in its row's meaning, by EntryProblem.
constexpr const char* kEntryProblemTexts[] = {
    "",
    TrMark("ведёт в свой же каталог или в каталог выше: не пройден"),
    TrMark("каталог глубже предела вложенности: не пройден"),
    TrMark("ведёт за пределы образа: не прочитан"),
    TrMark("имя лежит за пределами образа"),
    TrMark("имя обрезано концом образа или пределом чтения"),
};
static_assert(std::size(kEntryProblemTexts) == static_cast<size_t>(EntryProblem::kNameCut) + 1);

void FillDirectory(const ResourcesPart& part, int32_t index, NodeRows& out) {
  const ResourcesPart::Directory& d = part.directories()[static_cast<size_t>(index)];
  RowWriter w(out);
  const std::string to_directory = Tr("Каталог по смещению {0} от начала ресурсов");
  const std::string to_leaf = Tr("Элемент данных по смещению {0} от начала ресурсов");
  const char* problem_texts[std::size(kEntryProblemTexts)];
  for (size_t i = 0; i < std::size(kEntryProblemTexts); ++i) {
    problem_texts[i] = Tr(kEntryProblemTexts[i]);
  }
  const auto problem_text = [&problem_texts](EntryProblem p) {
    return problem_texts[static_cast<size_t>(p)];
  };
  w.AddFields(RD::kFields, d.header, part.OffsetOf(d.rva), d.rva);
  for (uint32_t i = 0; i < d.entry_count; ++i) {
    const ResourcesPart::Entry& e = part.entries()[d.first_entry + i];
    std::string value = HexCell(e.name, 8) + ", " + HexCell(e.target, 8);
    Meaning m;
    const uint32_t offset = e.target & RE::kOffsetMask;
    if (e.problem != EntryProblem::kNone && e.problem != EntryProblem::kNameCut &&
        e.problem != EntryProblem::kNameOutside) {
      m.text = problem_text(e.problem);
    } else {
      m.text = Format(e.to_directory() ? to_directory : to_leaf, {OffsetCell(offset)});
    }
    if (!e.named() && d.depth == 0) {
      if (const char* rt = L::resource_type::Name(e.name)) m.names.emplace_back(rt);
    }
    if (e.named()) {
      m.names.emplace_back("IMAGE_RESOURCE_NAME_IS_STRING");
      if (e.name_problem != EntryProblem::kNone) {
        m.text += "; ";
        m.text += problem_text(e.name_problem);
      }
    }
    if (e.to_directory()) m.names.emplace_back("IMAGE_RESOURCE_DATA_IS_DIRECTORY");
    w.Add(part.OffsetOf(e.rva), e.rva, part.EntryKey(e, d.depth), value, std::move(m));
  }
  for (const Problem& p : part.ProblemsOf(d)) w.AddProblem(p);
  if (d.left_out > 0) w.AddLeftOut(d.left_out);
}

void FillLeaf(const ResourcesPart& part, int32_t index, NodeRows& out) {
  const ResourcesPart::Leaf& leaf = part.leaves()[static_cast<size_t>(index)];
  RowWriter w(out);
  w.AddFields(RA::kFields, leaf.record, part.OffsetOf(leaf.rva), leaf.rva);
  if (leaf.data_offset) {
    w.Add(*leaf.data_offset, leaf.data_rva, Tr("Данные"),
          // Both hexadecimal, and both saying so.
          OffsetCell(*leaf.data_offset) + " +" + OffsetCell(leaf.size));
  }
  for (const Problem& p : part.ProblemsOf(leaf)) w.AddProblem(p);
}

void FillVersion(const ResourcesPart& part, NodeRows& out) {
  const ResourcesPart::Version& v = *part.version();
  RowWriter w(out);
  if (v.has_header) {
    w.AddFields(VB::kFields, v.header, part.OffsetOf(v.rva), v.rva);
    w.Add(part.OffsetOf(v.rva + VB::kKey), v.rva + VB::kKey, "szKey", v.key);
  }
  if (v.fixed_rva) {
    w.AddFields(FI::kFields, v.fixed, part.OffsetOf(*v.fixed_rva), *v.fixed_rva);
    const auto dword = [&v](uint32_t at) {
      return static_cast<uint32_t>(LeValue(v.fixed.data() + at, 4));
    };
    w.Add(std::nullopt, std::nullopt, Tr("Версия файла"),
          VersionText(dword(FI::dwFileVersionMS), dword(FI::dwFileVersionLS)));
    w.Add(std::nullopt, std::nullopt, Tr("Версия продукта"),
          VersionText(dword(FI::dwProductVersionMS), dword(FI::dwProductVersionLS)));
  }
  for (const Problem& p : v.problems) w.AddProblem(p);
}

void FillStrings(const ResourcesPart& part, size_t t, NodeRows& out) {
  const ResourcesPart::Version& v = *part.version();
  const ResourcesPart::VersionTable& table = v.tables[t];
  RowWriter w(out);
  for (uint32_t i = 0; i < table.count; ++i) {
    const ResourcesPart::VersionString& s = v.strings[table.first + i];
    w.Add(part.OffsetOf(s.rva), s.rva, s.key, s.value);
  }
  if (t + 1 == v.tables.size() && v.strings_left_out > 0) w.AddLeftOut(v.strings_left_out);
}

void FillTranslations(const ResourcesPart& part, NodeRows& out) {
  RowWriter w(out);
  const std::string says = Tr("Язык {0}h, кодовая страница {1}");
  const std::string says_named = Tr("Язык {0}h ({2}), кодовая страница {1}");
  for (const auto& [rva, value] : part.version()->translations) {
    Meaning m;
    const std::string_view tag = LcidName(value & 0xFFFF);
    m.text = Format(tag.empty() ? says : says_named,
                    {HexCell(value & 0xFFFF, 4), std::to_string(value >> 16), tag});
    w.Add(part.OffsetOf(rva), rva, "Translation",
          HexCell(value & 0xFFFF, 4) + HexCell(value >> 16, 4), std::move(m));
  }
}

void FillManifest(const ResourcesPart& part, NodeRows& out) {
  RowWriter w(out);
  part.ForEachManifestLine([&](const ResourcesPart::ManifestLine& line) {
    w.Add(part.OffsetOf(line.rva), line.rva, std::to_string(line.number), ValidUtf8(line.bytes));
  });
  for (const Problem& p : part.manifest_problems()) w.AddProblem(p);
  if (part.manifests() > 1) {
    w.Add(std::nullopt, std::nullopt, kLeftOutName,
          Format(Tr("Других манифестов: {0}"), {std::to_string(part.manifests() - 1)}));
  }
}

// A node of rows that shows problems: the node lists them for their warnings.
Node WithProblems(Node node, std::span<const Problem> problems) {
  for (const Problem& p : problems) node.problems.push_back(&p);
  return node;
}

Node DirectoryNode(const ResourcesPart& part, std::string title, int32_t index) {
  const ResourcesPart::Directory& d = part.directories()[static_cast<size_t>(index)];
  return WithProblems({std::move(title), d.entry_count + d.missing + d.left_out,
                       [&part, index](NodeRows& out) { FillDirectory(part, index, out); }},
                      part.ProblemsOf(d));
}

Node VersionNode(const ResourcesPart& part) {
  const ResourcesPart::Version& v = *part.version();
  Node version = WithProblems(
      {Tr("Версия"), std::nullopt, [&part](NodeRows& out) { FillVersion(part, out); }}, v.problems);
  for (size_t t = 0; t < v.tables.size(); ++t) {
    version.children.push_back({"StringFileInfo " + v.tables[t].key, v.tables[t].count,
                                [&part, t](NodeRows& out) { FillStrings(part, t, out); }});
  }
  if (!v.translations.empty()) {
    version.children.push_back({"VarFileInfo", v.translations.size(),
                                [&part](NodeRows& out) { FillTranslations(part, out); }});
  }
  return version;
}

}  // namespace

// The tree's nodes: each directory a node with its entries' rows, each data
// entry a node with its own; built by the same walk order as the directories
// were read, through a stack bounded by the depth of the tree that was read.
void ResourcesNodes(const ResourcesPart& part, std::vector<Node>& top) {
  if (!part.has_root()) return;
  const std::string title = Tr("Ресурсы");
  if (part.directories().empty()) {
    top.push_back(WithProblems({title, std::nullopt,
                                [&part](NodeRows& out) {
                                  RowWriter w(out);
                                  for (const Problem& p : part.problems()) w.AddProblem(p);
                                }},
                               part.problems()));
    top.back().id = "resources";
    return;
  }
  Node root = DirectoryNode(part, title, 0);
  struct Frame {
    Node* node;
    int32_t directory;
    uint32_t next;
  };
  std::vector<Frame> stack{{&root, 0, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    const ResourcesPart::Directory& d = part.directories()[static_cast<size_t>(f.directory)];
    if (f.next == d.entry_count) {
      stack.pop_back();
      continue;
    }
    const ResourcesPart::Entry& e = part.entries()[d.first_entry + f.next++];
    if (e.directory >= 0) {
      f.node->children.push_back(DirectoryNode(part, part.EntryKey(e, d.depth), e.directory));
      // The children vector of f.node may grow later, but only after this
      // child's subtree is done (it is on top of the stack until then).
      stack.push_back({&f.node->children.back(), e.directory, 0});
    } else if (e.leaf >= 0) {
      const int32_t leaf = e.leaf;
      f.node->children.push_back(
          WithProblems({part.EntryKey(e, d.depth), std::nullopt,
                        [&part, leaf](NodeRows& out) { FillLeaf(part, leaf, out); }},
                       part.ProblemsOf(part.leaves()[static_cast<size_t>(leaf)])));
      ContentNodes(part, leaf, f.node->children.back());
    }
  }
  if (part.version()) root.children.push_back(VersionNode(part));
  if (part.manifest() >= 0) {
    root.children.push_back(WithProblems(
        {Tr("Манифест"), std::nullopt, [&part](NodeRows& out) { FillManifest(part, out); }},
        part.manifest_problems()));
  }
  top.push_back(std::move(root));
  top.back().id = "resources";
}

void ResourcesJson(const ResourcesPart& part, JsonWriter& json) {
  json.Key("resources");
  json.BeginArray();
  auto key = [&](int32_t index) {
    if (index < 0) {
      json.Null();
      return;
    }
    const ResourcesPart::Entry& e = part.entries()[static_cast<size_t>(index)];
    if (!e.named()) {
      json.Number(e.name);
    } else if (e.name_index >= 0) {
      json.String(part.Name(e.name_index));
    } else {
      json.Null();
    }
  };
  for (const ResourcesPart::Leaf& leaf : part.leaves()) {
    json.BeginObject();
    json.Key("type");
    key(leaf.path[0]);
    json.Key("name");
    key(leaf.path[1]);
    json.Key("lang");
    key(leaf.path[2]);
    json.Member("rva", leaf.data_rva);
    json.Member("size", leaf.size);
    json.Member("codepage", leaf.codepage);
    json.Key("lang_name");
    if (const int32_t lang = leaf.path[2];
        lang >= 0 && !part.entries()[static_cast<size_t>(lang)].named() &&
        !LcidName(part.entries()[static_cast<size_t>(lang)].name).empty()) {
      json.String(LcidName(part.entries()[static_cast<size_t>(lang)].name));
    } else {
      json.Null();
    }
    json.Key("content");
    ContentJson(part, static_cast<int32_t>(&leaf - part.leaves().data()), json);
    json.EndObject();
  }
  json.EndArray();
  json.Key("version");
  if (!part.version() || !part.version()->has_header) {
    json.Null();
    return;
  }
  const ResourcesPart::Version& v = *part.version();
  json.BeginObject();
  const auto dword = [&v](uint32_t at) {
    return static_cast<uint32_t>(LeValue(v.fixed.data() + at, 4));
  };
  json.Key("file_version");
  if (v.fixed_rva) {
    json.String(VersionText(dword(FI::dwFileVersionMS), dword(FI::dwFileVersionLS)));
  } else {
    json.Null();
  }
  json.Key("product_version");
  if (v.fixed_rva) {
    json.String(VersionText(dword(FI::dwProductVersionMS), dword(FI::dwProductVersionLS)));
  } else {
    json.Null();
  }
  json.Key("strings");
  json.BeginArray();
  for (const ResourcesPart::VersionTable& t : v.tables) {
    for (uint32_t i = 0; i < t.count; ++i) {
      const ResourcesPart::VersionString& s = v.strings[t.first + i];
      json.BeginObject();
      json.Member("table", t.key);
      json.Member("key", s.key);
      json.Member("value", s.value);
      json.EndObject();
    }
  }
  json.EndArray();
  json.EndObject();
}

}  // namespace tarvil::pe::present
