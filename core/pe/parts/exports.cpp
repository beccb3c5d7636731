#include "pe/parts/exports.h"

#include <algorithm>

#include "pe/image_window.h"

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
    problems_.push_back({ProblemCode::kExportsOutside, {rva_}});
    return;
  }
  readable_ = true;
  NameReader names(image);
  const uint32_t dll_rva = Field(record_, E::Name);
  const NameReader::Got dll_got = names.Read(dll_rva, dll_);
  if (dll_got == NameReader::Got::kCut) {
    problems_.push_back({ProblemCode::kExportsDllNameCut, {dll_rva}});
  } else if (dll_got != NameReader::Got::kWhole) {
    problems_.push_back({ProblemCode::kExportsDllNameUnread, {dll_rva}});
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
      problems_.push_back({ProblemCode::kExportsAddressesPastImage, {i, counted}});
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
    problems_.push_back({ProblemCode::kExportsForwardersCut, {forwarders_cut}});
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
      problems_.push_back({!pointer ? ProblemCode::kExportsNamePointersPastImage
                                    : ProblemCode::kExportsOrdinalsPastImage,
                           {i, named}});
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
    problems_.push_back(
        {ProblemCode::kExportsNamesCapped, {named, image.limits().export_names, names_left_out_}});
  }
  if (unread > 0) {
    problems_.push_back({ProblemCode::kExportsNamesUnread, {unread}});
  }
  if (cut > 0) problems_.push_back({ProblemCode::kExportsNamesCut, {cut}});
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
    problems_.push_back({ProblemCode::kExportsOrphanNames, {orphans}});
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

std::optional<uint64_t> ExportsPart::record_offset() const {
  return image_->OffsetOf(rva_);
}

uint32_t ExportsPart::timestamp() const {
  return Field(record_, E::TimeDateStamp);
}

uint32_t ExportsPart::base() const {
  return Field(record_, E::Base);
}

uint32_t ExportsPart::dll_rva() const {
  return Field(record_, E::Name);
}

std::optional<uint64_t> ExportsPart::dll_offset() const {
  return image_->OffsetOf(dll_rva());
}

}  // namespace tarvil::pe
