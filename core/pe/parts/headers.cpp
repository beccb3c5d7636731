#include "pe/parts/headers.h"

#include <algorithm>

#include "pe/layout/headers.h"

namespace tarvil::pe {

namespace L = layout;

const char* DirectoryName(uint32_t index) {
  return index < L::data_directory::kCount ? L::data_directory::kNames[index] : "?";
}

void HeadersPart::Read(const Image& image) {
  image_ = &image;
  fingerprints_ = nullptr;
}

void HeadersPart::Read(const Image& image, const FingerprintsPart& fingerprints) {
  image_ = &image;
  fingerprints_ = &fingerprints;
}

namespace {

// Where the DOS stub lies: after the DOS header up to the PE header (or the
// file's end).
std::pair<uint64_t, uint64_t> StubRange(const Image& image) {
  const uint64_t end = std::min<uint64_t>(
      image.nt_offset() != 0 ? image.nt_offset() : static_cast<uint64_t>(image.file_size()),
      static_cast<uint64_t>(image.file_size()));
  return {L::dos::kSize, end > L::dos::kSize ? end - L::dos::kSize : 0};
}

// The row of a section table cut by the file's end.
constexpr const char* kSectionsPastEnd =
    "Таблица секций выходит за конец файла: не прочитано заголовков: ";

std::string SectionTitle(const Section& s, size_t index) {
  std::string title = std::to_string(index + 1) + ": " + NameCell(s.name);
  if (s.long_name) title += " (" + NameCell(*s.long_name) + ")";
  return title;
}

}  // namespace

void HeadersPart::AddDosNodes(std::vector<Node>& top) const {
  const Image& image = *image_;
  if (!image.has_dos_header()) {
    top.push_back({"Заголовок DOS", std::nullopt,
                   [&image](NodeRows& out) { RowWriter(out).AddProblem(image.error()); }});
    top.back().id = "dos";
    return;
  }
  top.push_back({"Заголовок DOS", std::nullopt, [&image](NodeRows& out) {
                   RowWriter w(out);
                   // Only the fields the file holds: a short file's copy is zeros past its end.
                   const size_t held =
                       static_cast<size_t>(std::min<int64_t>(image.file_size(), L::dos::kSize));
                   w.AddFields(L::dos::kFields, std::span(image.dos_header()).first(held), 0,
                               std::nullopt);
                   if (image.file_size() < static_cast<int64_t>(L::dos::kSize)) {
                     w.AddProblem(image.error());
                   }
                 }});
  top.back().id = "dos";
  // Plain names rather than a structured binding, which clang 14 cannot capture.
  const std::pair<uint64_t, uint64_t> range = StubRange(image);
  const uint64_t stub = range.first;
  const uint64_t stub_size = range.second;
  if (image.file_size() >= static_cast<int64_t>(L::dos::kSize) && stub_size > 0) {
    top.push_back({"Заглушка DOS", std::nullopt, [&image, stub, stub_size](NodeRows& out) {
                     RowWriter w(out);
                     w.Add(stub, std::nullopt, "Начало", OffsetCell(stub));
                     w.Add(std::nullopt, std::nullopt, "Размер",
                           HexCell(stub_size) + " (" + std::to_string(stub_size) + ")");
                     (void)image;
                   }});
    top.back().id = "dos_stub";
  }
}

void HeadersPart::AddNodes(std::vector<Node>& top) const {
  AddDosNodes(top);
  AddPeNodes(top);
}

void HeadersPart::AddPeNodes(std::vector<Node>& top) const {
  const Image& image = *image_;
  if (image.has_dos_header() && !image.has_file_header()) {
    if (!image.error().empty()) {
      top.push_back({"Заголовок PE", std::nullopt,
                     [&image](NodeRows& out) { RowWriter(out).AddProblem(image.error()); }});
      top.back().id = "pe_header";
    }
    return;
  }
  if (!image.has_file_header()) return;
  top.push_back({"Заголовок файла", std::nullopt, [&image](NodeRows& out) {
                   RowWriter w(out);
                   uint8_t signature[4] = {};
                   image.ReadFile(image.nt_offset(), signature, 4);
                   w.Add(image.nt_offset(), std::nullopt, "Signature",
                         HexCell(LeValue(signature, 4), 8));
                   w.AddFields(L::file_header::kFields, image.file_header(),
                               image.file_header_offset(), std::nullopt);
                 }});
  top.back().id = "file_header";
  top.push_back(
      {image.pe32plus()
           ? "Необязательный заголовок (PE32+)"
           : (image.is_pe() ? "Необязательный заголовок (PE32)" : "Необязательный заголовок"),
       std::nullopt, [&image](NodeRows& out) {
         RowWriter w(out);
         const std::vector<uint8_t>& opt = image.optional_header();
         if (image.pe32plus()) {
           w.AddFields(L::optional64::kFields, opt, image.optional_header_offset(), std::nullopt);
         } else if (image.is_pe()) {
           w.AddFields(L::optional32::kFields, opt, image.optional_header_offset(), std::nullopt);
         } else if (opt.size() >= 2) {
           w.AddField(L::optional32::kFields[0], opt, image.optional_header_offset(), std::nullopt);
         }
         if (!image.error().empty()) w.AddProblem(image.error());
       }});
  top.back().id = "optional_header";
  if (!image.is_pe()) return;
  top.push_back(
      {"Каталоги данных", image.directories().size(), [&image](NodeRows& out) {
         RowWriter w(out);
         const auto& dirs = image.directories();
         for (uint32_t i = 0; i < dirs.size(); ++i) {
           const Directory& d = dirs[i];
           std::string value = HexCell(d.rva, 8) + ", " + HexCell(d.size, 8);
           if (d.rva != 0 && i != L::data_directory::kSecurity) {
             const int s = image.SectionIndexOf(d.rva);
             value += s >= 0 ? " в секции " + std::to_string(s + 1) + " " +
                                   NameCell(image.sections()[static_cast<size_t>(s)].name)
                             : " вне секций";
           }
           Meaning m;
           m.text = d.rva == 0 && d.size == 0 ? "Каталог пуст" : "RVA и размер";
           if (i == L::data_directory::kSecurity && d.rva != 0) {
             m.text = "Смещение в файле и размер";
           }
           m.names.push_back(std::string("IMAGE_DIRECTORY_ENTRY_") + DirectoryName(i));
           w.Add(d.entry_offset, std::nullopt, DirectoryName(i), value, std::move(m));
         }
         if (image.number_of_rva_and_sizes() > dirs.size()) {
           w.AddProblem("NumberOfRvaAndSizes = " + std::to_string(image.number_of_rva_and_sizes()) +
                        ", прочитано каталогов: " + std::to_string(dirs.size()));
         }
       }});
  top.back().id = "directories";
  Node table{"Таблица секций", image.sections().size(), [&image](NodeRows& out) {
               RowWriter w(out);
               for (size_t i = 0; i < image.sections().size(); ++i) {
                 const Section& s = image.sections()[i];
                 w.Add(s.header_offset, s.virtual_address, SectionTitle(s, i),
                       HexCell(s.virtual_address, 8) + " +" + HexCell(s.virtual_size, 8) +
                           ", файл " + HexCell(s.raw_pointer, 8) + " +" + HexCell(s.raw_size, 8));
               }
               if (image.sections_past_end() > 0) {
                 w.AddProblem(kSectionsPastEnd + std::to_string(image.sections_past_end()));
               }
               if (image.sections_capped() > 0) w.AddLeftOut(image.sections_capped());
             }};
  for (size_t i = 0; i < image.sections().size(); ++i) {
    table.children.push_back(
        {SectionTitle(image.sections()[i], i), std::nullopt, [&image, i](NodeRows& out) {
           const Section& s = image.sections()[i];
           RowWriter w(out);
           w.AddFields(L::section::kFields, s.header, s.header_offset, std::nullopt);
           if (s.long_name) {
             w.Add(std::nullopt, std::nullopt, "Длинное имя", NameCell(*s.long_name));
           }
         }});
  }
  top.push_back(std::move(table));
  top.back().id = "sections";
}

void HeadersPart::WriteJson(JsonWriter& json) const {
  const Image& image = *image_;
  json.MemberText("error",
                  image.error().empty() ? std::nullopt : std::optional<std::string>(image.error()));
  json.MemberText("format", image.is_pe()
                                ? std::optional<std::string>(image.pe32plus() ? "PE32+" : "PE32")
                                : std::nullopt);
  const bool fh = image.has_file_header();
  const bool pe = image.is_pe();
  // A value the file holds, or null where its header is missing.
  auto held = [](bool known, uint64_t value) {
    return known ? std::optional<uint64_t>(value) : std::nullopt;
  };
  json.Member("machine", held(fh, image.machine()));
  json.Member("timestamp", held(fh, image.timestamp()));
  json.Member("characteristics", held(fh, image.characteristics()));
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
  const std::vector<double>* entropy =
      fingerprints_ != nullptr ? &fingerprints_->section_entropy() : nullptr;
  json.Key("sections");
  json.BeginArray();
  for (size_t i = 0; i < image.sections().size(); ++i) {
    const Section& s = image.sections()[i];
    json.BeginObject();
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
    json.Key("entropy");
    if (entropy != nullptr && i < entropy->size()) {
      json.Double((*entropy)[i]);
    } else {
      json.Null();
    }
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace tarvil::pe
