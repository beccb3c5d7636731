#include "pe/parts/load_config.h"

#include <algorithm>
#include <string_view>

#include "pe/layout/directories.h"

namespace tarvil::pe {

namespace L = layout;

namespace {

// The directory size the loaders of Windows XP required of every 32-bit image;
// linkers still write it, and the structure's Size field then says how much
// of it there is.
constexpr uint32_t kCompatibleDirectorySize = 0x40;

}  // namespace

std::span<const L::Field> LoadConfigPart::fields() const {
  if (pe32plus_) return L::load_config64::kFields;
  return L::load_config32::kFields;
}

uint32_t LoadConfigPart::known_size() const {
  return pe32plus_ ? L::load_config64::kSize : L::load_config32::kSize;
}

std::optional<uint64_t> LoadConfigPart::Field(const char* name) const {
  for (const L::Field& f : fields()) {
    if (std::string_view(f.name) != name) continue;
    if (f.offset + f.width > bytes_.size()) return std::nullopt;
    return LeValue(bytes_.data() + f.offset, f.width);
  }
  return std::nullopt;
}

void LoadConfigPart::Read(const Image& image) {
  directory_ = image.directory(L::data_directory::kLoadConfig);
  if (!directory_) return;
  pe32plus_ = image.pe32plus();
  if (pe32plus_) {
    ReadAs<L::load_config64>(image);
  } else {
    ReadAs<L::load_config32>(image);
  }
  guard_tables_.Read(image, *this);
}

// The fields the Size field covers are read, no more than the structure this
// program declares, and no further than the directory, except where the
// directory has the old fixed size of 40h: the loader then takes the
// structure's size from its Size field.
template <class Record>
void LoadConfigPart::ReadAs(const Image& image) {
  offset_ = image.OffsetOf(directory_->rva);
  uint8_t size_bytes[4];
  const size_t got = image.ReadRva(directory_->rva, size_bytes, 4);
  if (got < 4) {
    problem_ = Problem{ProblemCode::kLoadConfigOutsideImage, {}};
    return;
  }
  size_field_ = static_cast<uint32_t>(LeValue(size_bytes + Record::Size, 4));
  uint32_t take = size_field_;
  if (size_field_ < 4) {
    problem_ = Problem{ProblemCode::kLoadConfigSizeBelowField, {size_field_}};
    take = 4;
  } else if (size_field_ > Record::kSize) {
    take = Record::kSize;
    beyond_known_ = true;
  }
  const std::optional<Place> place = image.Locate(directory_->rva);
  const uint64_t mapped = place ? place->in_file + place->zeros : 0;
  if (size_field_ > mapped) {
    problem_ = Problem{ProblemCode::kLoadConfigPastSection, {size_field_, mapped}};
    beyond_known_ = false;
  }
  size_past_directory_ =
      directory_->size != kCompatibleDirectorySize && size_field_ > directory_->size;
  if (size_past_directory_ && take <= directory_->size && !problem_) {
    // The fields read lie inside the directory, those past the known
    // structure are not shown: the fault is said all the same.
    problem_ = Problem{ProblemCode::kLoadConfigSizePastDirectory, {size_field_, directory_->size}};
  }
  if (directory_->size != kCompatibleDirectorySize && take > directory_->size) {
    problem_ =
        Problem{ProblemCode::kLoadConfigFieldsPastDirectory, {size_field_, directory_->size}};
    beyond_known_ = false;
    take = std::max<uint32_t>(directory_->size, 4);
  }
  bytes_.resize(take);
  const size_t read = image.ReadRva(directory_->rva, bytes_.data(), take);
  if (read < take) {
    problem_ = Problem{ProblemCode::kLoadConfigCut, {read, take}};
    bytes_.resize(read);
  }
}

}  // namespace tarvil::pe
