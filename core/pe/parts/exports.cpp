#include "pe/parts/exports.h"

#include <algorithm>
#include <charconv>

#include "pe/decode.h"
#include "pe/layout/headers.h"
#include "text/hex.h"

namespace tarvil::layout {

std::optional<Meaning> export_directory::StampMeaning(uint64_t stamp) {
  return DateMeaning(static_cast<uint32_t>(stamp));
}

}  // namespace tarvil::layout

namespace tarvil::pe {

namespace L = layout;
namespace E = layout::export_directory;

namespace {

// The next entry of a table of 16- or 32-bit values, or nothing where the image ends.
std::optional<uint32_t> NextValue(EntryCursor& cursor, uint32_t width) {
  const uint8_t* p = cursor.Next();
  if (p == nullptr) return std::nullopt;
  return static_cast<uint32_t>(LeValue(p, width));
}

uint32_t Field(const std::array<uint8_t, E::kSize>& record, uint32_t offset) {
  return static_cast<uint32_t>(LeValue(record.data() + offset, 4));
}

}  // namespace

void ExportsPart::Read(const Image& image) {
  image_ = &image;
  const std::optional<Directory> dir = image.directory(L::data_directory::kExport);
  if (!dir) return;
  present_ = true;
  rva_ = dir->rva;
  size_ = dir->size;
  if (ReadMapped(image, rva_, record_.data(), E::kSize) < E::kSize) {
    problems_.push_back("Каталог экспорта (RVA " + OffsetCell(rva_) + ") вне образа или обрезан");
    return;
  }
  readable_ = true;
  NameReader names(image);
  const uint32_t dll_rva = Field(record_, E::Name);
  dll_got_ = names.Read(dll_rva, dll_);
  if (dll_got_ == NameReader::Got::kCut) {
    problems_.push_back("Имя DLL по RVA " + OffsetCell(dll_rva) + " не кончается нулём");
  } else if (dll_got_ != NameReader::Got::kWhole) {
    problems_.push_back("Имя DLL не прочитано: RVA " + OffsetCell(dll_rva));
  }
  std::string text;
  auto size = [&text] { return static_cast<uint16_t>(std::min<size_t>(text.size(), UINT16_MAX)); };

  // The address table: every non-zero entry; one inside the directory's range
  // is a forwarder string.
  const uint32_t counted = Field(record_, E::NumberOfFunctions);
  const uint32_t to_read = std::min(counted, image.limits().export_functions);
  functions_left_out_ = counted - to_read;
  uint64_t forwarders_cut = 0;
  EntryCursor addresses(image, Field(record_, E::AddressOfFunctions), E::kAddressSize);
  for (uint32_t i = 0; i < to_read; ++i) {
    const std::optional<uint32_t> rva = NextValue(addresses, E::kAddressSize);
    if (!rva) {
      problems_.push_back("Таблица адресов выходит за образ: прочитано записей " +
                          std::to_string(i) + " из " + std::to_string(counted));
      functions_left_out_ = 0;
      break;
    }
    if (*rva == 0) continue;
    Function f;
    f.index = i;
    f.rva = *rva;
    if (*rva >= rva_ && *rva - rva_ < size_) {
      f.forwarder = true;
      f.forwarder_got = names.Read(*rva, text);
      if (f.forwarder_got != NameReader::Got::kWhole) ++forwarders_cut;
      f.forwarder_size = size();
    }
    functions_.push_back(f);
  }
  if (forwarders_cut > 0) {
    problems_.push_back("Строк переадресации без NUL или не прочитанных: " +
                        std::to_string(forwarders_cut));
  }

  // The names, each with its address table index from the ordinal table.
  const uint32_t named = Field(record_, E::NumberOfNames);
  const uint32_t names_to_read = std::min(named, image.limits().export_names);
  names_left_out_ = named - names_to_read;
  EntryCursor pointers(image, Field(record_, E::AddressOfNames), E::kNamePointerSize);
  EntryCursor ordinals(image, Field(record_, E::AddressOfNameOrdinals), E::kOrdinalSize);
  uint64_t unread = 0, cut = 0;
  for (uint32_t i = 0; i < names_to_read; ++i) {
    const std::optional<uint32_t> pointer = NextValue(pointers, E::kNamePointerSize);
    const std::optional<uint32_t> index = NextValue(ordinals, E::kOrdinalSize);
    if (!pointer || !index) {
      problems_.push_back(
          std::string(!pointer ? "Таблица указателей на имена" : "Таблица ординалов") +
          " выходит за образ: прочитано имён " + std::to_string(i) + " из " +
          std::to_string(named));
      break;
    }
    const NameReader::Got got = names.Read(*pointer, text);
    Name n;
    n.index = static_cast<uint16_t>(*index);
    if (got != NameReader::Got::kWhole && got != NameReader::Got::kCut) {
      ++unread;
      continue;
    }
    if (got == NameReader::Got::kCut) ++cut;
    n.rva = *pointer;
    n.size = size();
    names_.push_back(n);
  }
  if (names_left_out_ > 0) {
    problems_.push_back("NumberOfNames = " + std::to_string(named) + ": имён больше предела " +
                        std::to_string(image.limits().export_names) + ", не прочитано " +
                        std::to_string(names_left_out_));
  }
  if (unread > 0) {
    problems_.push_back("Имён вне образа или не прочитанных: " + std::to_string(unread));
  }
  if (cut > 0) problems_.push_back("Имён без NUL: " + std::to_string(cut));
  std::stable_sort(names_.begin(), names_.end(),
                   [](const Name& a, const Name& b) { return a.index < b.index; });

  // Names whose index has no non-zero entry name nothing.
  uint64_t orphans = 0;
  size_t f = 0;
  for (const Name& n : names_) {
    while (f < functions_.size() && functions_[f].index < n.index) ++f;
    if (f == functions_.size() || functions_[f].index != n.index) ++orphans;
  }
  if (orphans > 0) {
    problems_.push_back("Имён при пустой или отсутствующей записи таблицы адресов: " +
                        std::to_string(orphans));
  }
  size_t from = 0;
  for (size_t i = 0; i < functions_.size(); ++i) {
    const auto [first, last] = NamesOf(i, from);
    elements_ += std::max<size_t>(1, last - first);
  }
}

std::pair<size_t, size_t> ExportsPart::NamesOf(size_t f, size_t& from) const {
  // Both lists go by index: one walk over the names serves all the functions.
  const uint32_t index = functions_[f].index;
  size_t first = from;
  while (first < names_.size() && names_[first].index < index) ++first;
  size_t last = first;
  while (last < names_.size() && names_[last].index == index) ++last;
  from = last;
  return {first, last};
}

std::string_view ExportsPart::Text(uint32_t rva, uint16_t size, std::string& buffer) const {
  buffer.resize(size);
  buffer.resize(ReadMapped(*image_, rva, reinterpret_cast<uint8_t*>(buffer.data()), size));
  return buffer;
}

void ExportsPart::Fill(NodeRows& out) const {
  const Image& image = *image_;
  std::string buffer;
  RowWriter w(out);
  if (!readable_) {
    for (const std::string& p : problems_) w.AddProblem(p);
    return;
  }
  w.AddFields(E::kFields, record_, image.OffsetOf(rva_), rva_);
  const uint32_t dll_rva = Field(record_, E::Name);
  w.Add(image.OffsetOf(dll_rva), dll_rva, "Имя DLL", NameCell(dll_));
  const uint64_t base = Field(record_, E::Base);
  const uint64_t table = Field(record_, E::AddressOfFunctions);
  // Each row's texts are built in these strings, used again row after row.
  std::string value;
  std::string name;
  const auto append_number = [](std::string& out, uint64_t number) {
    char digits[20];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end);
  };
  size_t from = 0;
  for (size_t i = 0; i < functions_.size(); ++i) {
    const Function& f = functions_[i];
    const uint64_t entry = table + uint64_t{f.index} * E::kAddressSize;
    const std::optional<uint64_t> offset =
        entry <= UINT32_MAX ? image.OffsetOf(static_cast<uint32_t>(entry)) : std::nullopt;
    const std::optional<uint32_t> rva =
        entry <= UINT32_MAX ? std::optional<uint32_t>(static_cast<uint32_t>(entry)) : std::nullopt;
    value.assign("ординал ");
    append_number(value, base + f.index);
    if (f.forwarder) {
      value += " → ";
      if (f.forwarder_got == NameReader::Got::kWhole || f.forwarder_got == NameReader::Got::kCut) {
        const std::string_view text = Text(f.rva, f.forwarder_size, buffer);
        AppendCp1251Text(value, reinterpret_cast<const uint8_t*>(text.data()), text.size());
      } else {
        value += "?";
      }
      value += " (RVA ";
      value += HexText(f.rva).view();
      value += "h)";
    } else {
      value += ", RVA ";
      value += HexText(f.rva).view();
      value += 'h';
    }
    const auto [first, last] = NamesOf(i, from);
    if (first == last) {
      name.assign("#");
      append_number(name, base + f.index);
      w.Add(offset, rva, name, value);
    }
    for (size_t n = first; n < last; ++n) {
      const std::string_view text = Text(names_[n].rva, names_[n].size, buffer);
      name.clear();
      AppendCp1251Text(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
      w.Add(offset, rva, name, value);
    }
  }
  for (const std::string& p : problems_) w.AddProblem(p);
  if (functions_left_out_ > 0) w.AddLeftOut(functions_left_out_);
}

void ExportsPart::AddNodes(std::vector<Node>& top) const {
  if (!present_) return;
  top.push_back({readable_ && !dll_.empty() ? "Экспорт: " + NameCell(dll_) : "Экспорт", elements_,
                 [this](NodeRows& out) { Fill(out); }});
  top.back().id = "exports";
}

void ExportsPart::WriteJson(JsonWriter& json) const {
  json.Key("exports");
  if (!present_ || !readable_) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Member("dll", NameCell(dll_));
  json.Member("timestamp", Field(record_, E::TimeDateStamp));
  json.Key("base");
  const uint64_t base = Field(record_, E::Base);
  json.Number(base);
  json.Key("functions");
  json.BeginArray();
  std::string buffer;
  auto element = [&](const Function& f, const Name* name) {
    json.BeginObject();
    json.Member("ordinal", base + f.index);
    json.Member("rva", f.rva);
    json.Key("name");
    if (name != nullptr) {
      json.String(NameCell(Text(name->rva, name->size, buffer)));
    } else {
      json.Null();
    }
    json.Key("forwarder");
    if (f.forwarder &&
        (f.forwarder_got == NameReader::Got::kWhole || f.forwarder_got == NameReader::Got::kCut)) {
      json.String(NameCell(Text(f.rva, f.forwarder_size, buffer)));
    } else {
      json.Null();
    }
    json.EndObject();
  };
  size_t from = 0;
  for (size_t i = 0; i < functions_.size(); ++i) {
    const auto [first, last] = NamesOf(i, from);
    if (first == last) element(functions_[i], nullptr);
    for (size_t n = first; n < last; ++n) element(functions_[i], &names_[n]);
  }
  json.EndArray();
  json.EndObject();
}

}  // namespace tarvil::pe
