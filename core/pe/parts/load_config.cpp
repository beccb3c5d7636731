#include "pe/parts/load_config.h"

#include <algorithm>
#include <span>

#include "pe/decode.h"
#include "pe/layout/directories.h"

namespace tarvil {
namespace layout::load_config {

std::optional<Meaning> StampMeaning(uint64_t stamp) {
  return DateMeaning(static_cast<uint32_t>(stamp));
}

std::optional<Meaning> GuardFlagsMeaning(uint64_t flags) {
  Meaning m;
  uint64_t known = kGuardStrideMask;
  for (const GuardFlag& f : kGuardFlags) {
    known |= f.bit;
    if ((flags & f.bit) != 0) m.names.push_back(std::string("IMAGE_GUARD_") + f.name);
  }
  const uint64_t stride = (flags & kGuardStrideMask) >> kGuardStrideShift;
  m.text =
      m.names.empty() ? "Защита потока управления не включена" : "Флаги защиты потока управления";
  if (stride != 0) {
    m.text += "; записи GuardCFFunctionTable длиннее на " + std::to_string(stride) + " байт";
  }
  if ((flags & ~known) != 0) {
    m.text += "; неизвестные биты " + pe::HexCell(flags & ~known) + "h";
  }
  return m;
}

}  // namespace layout::load_config

namespace pe {

namespace L = layout;

namespace {

std::span<const L::Field> Fields(const Image& image) {
  if (image.pe32plus()) return L::load_config64::kFields;
  return L::load_config32::kFields;
}

uint32_t Declared(const Image& image) {
  return image.pe32plus() ? L::load_config64::kSize : L::load_config32::kSize;
}

// The directory size the loaders of Windows XP required of every 32-bit image;
// linkers still write it, and the structure's Size field then says how much
// of it there is.
constexpr uint32_t kCompatibleDirectorySize = 0x40;

}  // namespace

std::optional<uint64_t> LoadConfigPart::Field(const char* name) const {
  for (const L::Field& f : Fields(*image_)) {
    if (std::string_view(f.name) != name) continue;
    if (f.offset + f.width > bytes_.size()) return std::nullopt;
    return LeValue(bytes_.data() + f.offset, f.width);
  }
  return std::nullopt;
}

// The fields the Size field covers are read, no more than the structure this
// program declares, and no further than the directory, except where the
// directory has the old fixed size of 40h: the loader then takes the
// structure's size from its Size field.
void LoadConfigPart::Read(const Image& image) {
  image_ = &image;
  directory_ = image.directory(L::data_directory::kLoadConfig);
  if (!directory_) return;
  uint8_t size_bytes[4];
  const size_t got = image.ReadRva(directory_->rva, size_bytes, 4);
  if (got < 4) {
    problem_ = "Конфигурация загрузки лежит вне отображённого образа";
    return;
  }
  size_field_ = static_cast<uint32_t>(LeValue(size_bytes, 4));
  uint32_t take = size_field_;
  const uint32_t declared = Declared(image);
  if (size_field_ < 4) {
    problem_ = "Size = " + std::to_string(size_field_) + ": меньше самого поля Size (4 байта)";
    take = 4;
  } else if (size_field_ > declared) {
    take = declared;
    note_ = "Size = " + HexCell(size_field_) + "h больше структуры, известной программе (" +
            HexCell(declared) + "h байт): поля за ней не показаны";
  }
  const std::optional<Place> place = image.Locate(directory_->rva);
  const uint64_t mapped = place ? place->in_file + place->zeros : 0;
  if (size_field_ > mapped) {
    problem_ = "Size = " + HexCell(size_field_) + "h выходит за конец отображённой секции (от " +
               "начала структуры " + HexCell(mapped) + "h байт)";
    note_.clear();
  }
  size_past_directory_ =
      directory_->size != kCompatibleDirectorySize && size_field_ > directory_->size;
  if (size_past_directory_ && take <= directory_->size && problem_.empty()) {
    // The fields read lie inside the directory, those past the known
    // structure are not shown: the fault is said all the same.
    problem_ = "Size = " + HexCell(size_field_) + "h больше размера каталога (" +
               HexCell(directory_->size) + "h)";
  }
  if (directory_->size != kCompatibleDirectorySize && take > directory_->size) {
    problem_ = "Size = " + HexCell(size_field_) + "h больше размера каталога (" +
               HexCell(directory_->size) + "h): поля за каталогом не прочитаны";
    note_.clear();
    take = std::max<uint32_t>(directory_->size, 4);
  }
  bytes_.resize(take);
  const size_t read = image.ReadRva(directory_->rva, bytes_.data(), take);
  if (read < take) {
    problem_ = "Конфигурация загрузки обрывается на границе отображения: прочитано " +
               std::to_string(read) + " байт из " + std::to_string(take);
    bytes_.resize(read);
  }
}

void LoadConfigPart::FillTop(NodeRows& out) const {
  const Image& image = *image_;
  RowWriter w(out);
  w.AddFields(Fields(image), bytes_, image.OffsetOf(directory_->rva), directory_->rva);
  if (!note_.empty()) {
    Meaning m;
    m.text = "Новые поля этой структуры программе не известны";
    w.Add(std::nullopt, std::nullopt, kLeftOutName, note_, std::move(m));
  }
  if (!problem_.empty()) w.AddProblem(problem_);
}

void LoadConfigPart::AddNodes(std::vector<Node>& top) const {
  if (!directory_) return;
  top.push_back(
      {image_->pe32plus() ? "Конфигурация загрузки (64 бита)" : "Конфигурация загрузки (32 бита)",
       std::nullopt, [this](NodeRows& out) { FillTop(out); }});
  top.back().id = "load_config";
}

void LoadConfigPart::WriteJson(JsonWriter& json) const {
  json.Key("load_config");
  if (!directory_ || !present()) {
    json.Null();
    return;
  }
  auto number_or_null = [&json](std::optional<uint64_t> v) {
    if (v) {
      json.Number(*v);
    } else {
      json.Null();
    }
  };
  json.BeginObject();
  json.Member("size", size_field_);
  json.Key("security_cookie");
  number_or_null(Field("SecurityCookie"));
  json.Key("guard_flags");
  number_or_null(Field("GuardFlags"));
  json.EndObject();
}

}  // namespace pe
}  // namespace tarvil
