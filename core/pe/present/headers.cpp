#include "pe/present/headers.h"

#include <algorithm>
#include <string>

#include "pe/layout/headers.h"
#include "pe/present/coff.h"
#include "pe/present/section_json.h"
#include "text/format.h"
#include "text/tr.h"

namespace tarvil::pe::present {

namespace {

namespace L = layout;

std::string SectionTitle(const Section& s, size_t index) {
  std::string title = std::to_string(index + 1) + ": " + NameCell(s.name);
  if (s.long_name) title += " (" + NameCell(*s.long_name) + ")";
  return title;
}

// A node whose rows are the problem alone.
Node ProblemNode(const char* title, const char* id, const Problem& problem) {
  Node node{title, std::nullopt, [&problem](NodeRows& out) { RowWriter(out).AddProblem(problem); }};
  node.id = id;
  node.problems.push_back(&problem);
  return node;
}

void AddDosNodes(const HeadersPart& part, std::vector<Node>& top) {
  const Image& image = part.image();
  if (!image.has_dos_header()) {
    // An object or an archive has no DOS header, and its reading no error.
    if (!part.error()) return;
    top.push_back(ProblemNode(Tr("Заголовок DOS"), "dos", *part.error()));
    return;
  }
  const bool short_file = image.file_size() < static_cast<int64_t>(L::dos::kSize);
  top.push_back({Tr("Заголовок DOS"), std::nullopt, [&part, short_file](NodeRows& out) {
                   const Image& image = part.image();
                   RowWriter w(out);
                   // Only the fields the file holds: a short file's copy is zeros past its end.
                   const size_t held =
                       static_cast<size_t>(std::min<int64_t>(image.file_size(), L::dos::kSize));
                   w.AddFields(L::dos::kFields, std::span(image.dos_header()).first(held), 0,
                               std::nullopt);
                   if (short_file) w.AddProblem(*part.error());
                 }});
  top.back().id = "dos";
  if (short_file) {
    top.back().problems.push_back(&*part.error());
    return;
  }
  if (part.stub_size() == 0) return;
  top.push_back({Tr("Заглушка DOS"), std::nullopt, [&part](NodeRows& out) {
                   RowWriter w(out);
                   w.Add(part.stub_offset(), std::nullopt, Tr("Начало"),
                         OffsetCell(part.stub_offset()));
                   w.Add(std::nullopt, std::nullopt, Tr("Размер"),
                         HexCell(part.stub_size()) + " (" + std::to_string(part.stub_size()) + ")");
                 }});
  top.back().id = "dos_stub";
}

void FillOptionalHeader(const HeadersPart& part, NodeRows& out) {
  const Image& image = part.image();
  RowWriter w(out);
  const std::vector<uint8_t>& opt = image.optional_header();
  if (image.pe32plus()) {
    w.AddFields(L::optional64::kFields, opt, image.optional_header_offset(), std::nullopt);
  } else if (image.is_pe()) {
    w.AddFields(L::optional32::kFields, opt, image.optional_header_offset(), std::nullopt);
  } else if (opt.size() >= 2) {
    w.AddField(L::optional32::kFields[0], opt, image.optional_header_offset(), std::nullopt);
  }
  if (part.error()) w.AddProblem(*part.error());
}

void FillDirectories(const HeadersPart& part, NodeRows& out) {
  const Image& image = part.image();
  RowWriter w(out);
  const std::string in_section = Tr("{0}, {1} в секции {2} {3}");
  const std::string outside = Tr("{0}, {1} вне секций");
  const char* const empty = Tr("Каталог пуст");
  const char* const rva_and_size = Tr("RVA и размер");
  const char* const offset_and_size = Tr("Смещение в файле и размер");
  const auto& dirs = image.directories();
  for (uint32_t i = 0; i < dirs.size(); ++i) {
    const Directory& d = dirs[i];
    const std::string rva = HexCell(d.rva, 8);
    const std::string size = HexCell(d.size, 8);
    std::string value;
    if (d.rva != 0 && i != L::data_directory::kSecurity) {
      const int s = image.SectionIndexOf(d.rva);
      value = s >= 0 ? Format(in_section, {rva, size, std::to_string(s + 1),
                                           NameCell(image.sections()[static_cast<size_t>(s)].name)})
                     : Format(outside, {rva, size});
    } else {
      value = rva + ", " + size;
    }
    Meaning m;
    m.text = d.rva == 0 && d.size == 0 ? empty : rva_and_size;
    if (i == L::data_directory::kSecurity && d.rva != 0) m.text = offset_and_size;
    m.names.push_back(std::string("IMAGE_DIRECTORY_ENTRY_") + DirectoryName(i));
    w.Add(d.entry_offset, std::nullopt, DirectoryName(i), value, std::move(m));
  }
  for (const Problem& p : part.directory_problems()) w.AddProblem(p);
}

void FillSectionTable(const HeadersPart& part, NodeRows& out) {
  const Image& image = part.image();
  RowWriter w(out);
  const std::string value_text = Tr("{0} +{1}, файл {2} +{3}");
  const std::vector<Section>& sections = image.sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    w.Add(s.header_offset, s.virtual_address, SectionTitle(s, i),
          Format(value_text, {HexCell(s.virtual_address, 8), HexCell(s.virtual_size, 8),
                              HexCell(s.raw_pointer, 8), HexCell(s.raw_size, 8)}));
  }
  for (const Problem& p : part.section_table_problems()) w.AddProblem(p);
  if (image.sections_capped() > 0) w.AddLeftOut(image.sections_capped());
}

void FillSection(const HeadersPart& part, size_t index, NodeRows& out) {
  const Section& s = part.image().sections()[index];
  RowWriter w(out);
  w.AddFields(L::section::kFields, s.header, s.header_offset, std::nullopt);
  if (s.long_name) w.Add(std::nullopt, std::nullopt, Tr("Длинное имя"), NameCell(*s.long_name));
  const std::vector<HeadersPart::SectionProblem>& problems = part.section_problems();
  auto p = std::lower_bound(
      problems.begin(), problems.end(), index,
      [](const HeadersPart::SectionProblem& sp, size_t i) { return sp.section < i; });
  for (; p != problems.end() && p->section == index; ++p) w.AddProblem(p->problem);
}

void AddPeNodes(const HeadersPart& part, std::vector<Node>& top) {
  const Image& image = part.image();
  if (image.has_dos_header() && !image.has_file_header()) {
    if (part.error()) top.push_back(ProblemNode(Tr("Заголовок PE"), "pe_header", *part.error()));
    return;
  }
  if (!image.has_file_header()) return;
  top.push_back({Tr("Заголовок файла"), std::nullopt, [&part](NodeRows& out) {
                   const Image& image = part.image();
                   RowWriter w(out);
                   w.Add(image.nt_offset(), std::nullopt, "Signature",
                         HexCell(part.signature(), 8));
                   w.AddFields(L::file_header::kFields, image.file_header(),
                               image.file_header_offset(), std::nullopt);
                 }});
  top.back().id = "file_header";
  top.push_back({image.pe32plus() ? Tr("Необязательный заголовок (PE32+)")
                                  : (image.is_pe() ? Tr("Необязательный заголовок (PE32)")
                                                   : Tr("Необязательный заголовок")),
                 std::nullopt, [&part](NodeRows& out) { FillOptionalHeader(part, out); }});
  top.back().id = "optional_header";
  if (part.error()) top.back().problems.push_back(&*part.error());
  if (!image.is_pe()) return;
  top.push_back({Tr("Каталоги данных"), image.directories().size(),
                 [&part](NodeRows& out) { FillDirectories(part, out); }});
  top.back().id = "directories";
  for (const Problem& p : part.directory_problems()) top.back().problems.push_back(&p);
  Node table{Tr("Таблица секций"), image.sections().size(),
             [&part](NodeRows& out) { FillSectionTable(part, out); }};
  table.id = "sections";
  for (const Problem& p : part.section_table_problems()) table.problems.push_back(&p);
  // Each section's node; its fill captures no more than std::function holds in place.
  table.children.reserve(image.sections().size());
  for (size_t i = 0; i < image.sections().size(); ++i) {
    table.children.push_back({SectionTitle(image.sections()[i], i), std::nullopt,
                              [&part, i](NodeRows& out) { FillSection(part, i, out); }});
  }
  for (const HeadersPart::SectionProblem& p : part.section_problems()) {
    table.children[p.section].problems.push_back(&p.problem);
  }
  top.push_back(std::move(table));
}

}  // namespace

void HeadersNodes(const HeadersPart& part, std::vector<Node>& top) {
  AddDosNodes(part, top);
  AddPeNodes(part, top);
}

namespace {

std::optional<std::string> FormatName(const Image& image) {
  switch (image.kind()) {
    case FileKind::kCoff:
      return "COFF";
    case FileKind::kCoffBigobj:
      return "COFF bigobj";
    case FileKind::kArchive:
      return "archive";
    case FileKind::kPe:
      break;
  }
  if (!image.is_pe()) return std::nullopt;
  return image.pe32plus() ? "PE32+" : "PE32";
}

}  // namespace

void HeadersJson(const HeadersPart& part, const FingerprintsPart& fingerprints,
                 const CoffPart& coff, JsonWriter& json) {
  const Image& image = part.image();
  json.MemberText("error", part.error() ? std::optional<std::string>(ProblemText(*part.error()))
                                        : std::nullopt);
  json.MemberText("format", FormatName(image));
  const bool object = coff.kind() == CoffPart::Kind::kObject;
  const bool fh = image.has_file_header() || object;
  const bool pe = image.is_pe();
  // A value the file holds, or null where its header is missing.
  auto held = [](bool known, uint64_t value) {
    return known ? std::optional<uint64_t>(value) : std::nullopt;
  };
  json.Member("machine", held(fh, image.machine()));
  json.Member("timestamp", held(fh, image.timestamp()));
  json.Member("characteristics",
              held(fh && image.kind() != FileKind::kCoffBigobj, image.characteristics()));
  json.Member("image_base", held(pe, image.image_base()));
  json.Member("entry_rva", held(pe, image.entry_rva()));
  json.Member("subsystem", held(pe, image.subsystem()));
  json.Member("dll_characteristics", held(pe, image.dll_characteristics()));
  json.Member("checksum", held(pe, image.checksum()));
  json.Member("size_of_image", held(pe, image.size_of_image()));
  json.Member("size_of_headers", held(pe, image.size_of_headers()));
  json.Key("directories");
  json.BeginArray();
  for (uint32_t i = 0; i < image.directories().size(); ++i) {
    const Directory& d = image.directories()[i];
    json.BeginObject();
    json.Member("name", DirectoryName(i));
    json.Member("rva", d.rva);
    json.Member("size", d.size);
    json.EndObject();
  }
  json.EndArray();
  if (object) {
    CoffSectionsJson(coff.object(), json);
    return;
  }
  const std::vector<double>& entropy = fingerprints.section_entropy();
  json.Key("sections");
  json.BeginArray();
  for (size_t i = 0; i < image.sections().size(); ++i) {
    const Section& s = image.sections()[i];
    json.BeginObject();
    SectionHeaderJson(s, json);
    json.Key("entropy");
    if (i < entropy.size()) {
      json.Double(entropy[i]);
    } else {
      json.Null();
    }
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace tarvil::pe::present
