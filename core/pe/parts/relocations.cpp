#include "pe/parts/relocations.h"

#include <algorithm>

#include "pe/layout/directories.h"
#include "text/hex.h"

namespace tarvil::pe {

namespace L = layout;
namespace R = layout::base_relocation;

namespace {

struct RelocationType {
  const char* name;  // IMAGE_REL_BASED_ without the prefix
  const char* text;
};

bool IsMips(uint16_t m) {
  return m == L::machine::kMipsR4000 || m == L::machine::kMipsWceV2 || m == L::machine::kMips16 ||
         m == L::machine::kMipsFpu || m == L::machine::kMipsFpu16;
}
bool IsArm(uint16_t m) {
  return m == L::machine::kArm || m == L::machine::kThumb || m == L::machine::kArmNt;
}
bool IsRiscV(uint16_t m) {
  return m == L::machine::kRiscV32 || m == L::machine::kRiscV64 || m == L::machine::kRiscV128;
}

// Types 5, 7, 8 and 9 mean one thing per machine.
RelocationType TypeOf(uint32_t type, uint16_t machine) {
  switch (type) {
    case 0:
      return {R::kTypeNames[0], "Пропуск: выравнивает блок до 4 байт"};
    case 1:
      return {R::kTypeNames[1], "Старшие 16 бит 32-битного адреса"};
    case 2:
      return {R::kTypeNames[2], "Младшие 16 бит 32-битного адреса"};
    case 3:
      return {R::kTypeNames[3], "32-битный адрес"};
    case 4:
      return {R::kTypeNames[4], "Старшие 16 бит адреса; младшие — в следующей записи"};
    case 5:
      if (IsMips(machine)) return {"MIPS_JMPADDR", "Адрес перехода MIPS"};
      if (IsArm(machine)) return {"ARM_MOV32", "Адрес в паре инструкций MOVW/MOVT (ARM)"};
      if (IsRiscV(machine)) return {"RISCV_HIGH20", "Старшие 20 бит адреса (RISC-V)"};
      return {R::kTypeNames[5], "Тип, зависящий от машины"};
    case 6:
      return {R::kTypeNames[6], "Зарезервированный тип"};
    case 7:
      if (IsArm(machine)) return {"THUMB_MOV32", "Адрес в паре инструкций MOVW/MOVT (Thumb)"};
      if (IsRiscV(machine)) return {"RISCV_LOW12I", "Младшие 12 бит адреса, I-формат (RISC-V)"};
      return {R::kTypeNames[7], "Тип, зависящий от машины"};
    case 8:
      if (IsRiscV(machine)) return {"RISCV_LOW12S", "Младшие 12 бит адреса, S-формат (RISC-V)"};
      if (machine == L::machine::kLoongArch32) {
        return {"LOONGARCH32_MARK_LA", "Адрес в последовательности la (LoongArch)"};
      }
      if (machine == L::machine::kLoongArch64) {
        return {"LOONGARCH64_MARK_LA", "Адрес в последовательности la (LoongArch)"};
      }
      return {R::kTypeNames[8], "Тип, зависящий от машины"};
    case 9:
      if (machine == L::machine::kIa64) {
        return {"IA64_IMM64", "64-битный непосредственный операнд (IA-64)"};
      }
      if (IsMips(machine)) return {"MIPS_JMPADDR16", "Адрес перехода MIPS16"};
      return {R::kTypeNames[9], "Тип, зависящий от машины"};
    case 10:
      return {R::kTypeNames[10], "64-битный адрес"};
    default:
      return {nullptr, "Неизвестный тип"};
  }
}

// The meaning of an entry of type t, and of the entry after HIGHADJ.
Meaning EntryMeaning(const RelocationType& t) {
  Meaning m;
  m.text = t.text;
  if (t.name != nullptr) m.names.push_back(std::string("IMAGE_REL_BASED_") + t.name);
  return m;
}
Meaning ParameterMeaning() {
  Meaning m;
  m.text = "Параметр записи HIGHADJ: младшие 16 бит прибавляемого адреса";
  m.names.push_back("IMAGE_REL_BASED_HIGHADJ");
  return m;
}

std::string BlockTitle(const RelocationsPart::Block& b, size_t index) {
  return std::to_string(index + 1) + ": страница " + HexCell(b.page, 8);
}

}  // namespace

// Blocks follow one another up to the directory's size. A block shorter than
// its header (size 0 included) or running past the directory's end ends the
// reading: the loader would not find the next block either.
void RelocationsPart::Read(const Image& image) {
  image_ = &image;
  directory_ = image.directory(L::data_directory::kBaseReloc);
  if (!directory_) return;
  const Limits& limits = image.limits();
  const uint64_t end = directory_->size;
  uint64_t at = 0;
  while (at < end) {
    const uint64_t index = blocks_.size() + 1;
    if (blocks_.size() >= limits.relocation_blocks) {
      bytes_left_ = end - at;
      break;
    }
    if (end - at < R::kSize) {
      problem_ = "После блока " + std::to_string(index - 1) + " в каталоге остаётся " +
                 std::to_string(end - at) + " байт: меньше заголовка блока (8 байт)";
      break;
    }
    const uint64_t rva64 = uint64_t{directory_->rva} + at;
    const std::optional<Place> place =
        rva64 <= UINT32_MAX ? image.Locate(static_cast<uint32_t>(rva64)) : std::nullopt;
    uint8_t header[R::kSize];
    if (!place || image.ReadRva(static_cast<uint32_t>(rva64), header, R::kSize) < R::kSize) {
      problem_ = "Блок " + std::to_string(index) + " (RVA " + HexCell(rva64) +
                 "h) лежит вне отображённого образа";
      break;
    }
    const auto rva = static_cast<uint32_t>(rva64);
    Block b;
    b.rva = rva;
    b.page = static_cast<uint32_t>(LeValue(header + R::VirtualAddress, 4));
    b.size = static_cast<uint32_t>(LeValue(header + R::SizeOfBlock, 4));
    if (b.size < R::kSize) {
      problem_ = "Блок " + std::to_string(index) + " (RVA " + HexCell(rva) +
                 "h): SizeOfBlock = " + HexCell(b.size) + "h, меньше заголовка блока (8 байт)";
      break;
    }
    if (b.size > end - at) {
      problem_ = "Блок " + std::to_string(index) + " (RVA " + HexCell(rva) +
                 "h): SizeOfBlock = " + HexCell(b.size) + "h выходит за конец каталога (остаётся " +
                 HexCell(end - at) + "h байт)";
      break;
    }
    if (b.size > place->in_file + place->zeros) {
      problem_ = "Блок " + std::to_string(index) + " (RVA " + HexCell(rva) +
                 "h) выходит за конец отображённой секции";
      break;
    }
    const uint64_t count = (b.size - R::kSize) / R::kEntrySize;
    const uint64_t room =
        limits.relocation_entries - std::min<uint64_t>(entries_, limits.relocation_entries);
    b.entries = static_cast<uint32_t>(std::min(count, room));
    entries_ += b.entries;
    blocks_.push_back(b);
    at += b.size;
    if (b.entries < count) {
      entries_left_out_ = count - b.entries;
      bytes_left_ = end - at;
      break;
    }
  }
}

void RelocationsPart::FillTop(NodeRows& out) const {
  const Image& image = *image_;
  RowWriter w(out);
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const Block& b = blocks_[i];
    w.Add(image.OffsetOf(b.rva), b.rva, "Блок " + std::to_string(i + 1),
          "страница " + HexCell(b.page, 8) + ", записей " + std::to_string(b.entries));
  }
  if (entries_left_out_ > 0) w.AddLeftOut(entries_left_out_);
  if (bytes_left_ > 0) {
    w.Add(std::nullopt, std::nullopt, kLeftOutName,
          "Не прочитано байт каталога: " + std::to_string(bytes_left_) + " (предел чтения)");
  }
  if (!problem_.empty()) w.AddProblem(problem_);
}

void RelocationsPart::FillBlock(const Block& b, size_t index, NodeRows& out) const {
  const Image& image = *image_;
  RowWriter w(out);
  uint8_t header[R::kSize];
  image.ReadRva(b.rva, header, R::kSize);
  const std::optional<uint64_t> offset = image.OffsetOf(b.rva);
  w.AddFields(R::kFields, header, offset, b.rva);
  const uint32_t shown = std::min(b.entries, image.limits().relocation_block_entries);
  std::vector<uint8_t> bytes(size_t{shown} * R::kEntrySize);
  image.ReadRva(b.rva + R::kSize, bytes.data(), bytes.size());
  // The file holds the block's bytes from offset on for in_file of them (Read
  // made sure the block is mapped); past them the loader maps zeros.
  const std::optional<Place> place = image.Locate(b.rva);
  const uint16_t machine = image.machine();
  const bool meanings = w.WantsMeanings();
  bool parameter = false;  // the entry after HIGHADJ
  for (uint32_t i = 0; i < shown; ++i) {
    const uint32_t at = R::kSize + i * R::kEntrySize;
    const auto word = static_cast<uint16_t>(LeValue(bytes.data() + size_t{i} * 2, 2));
    std::optional<uint64_t> entry_offset;
    if (place && at < place->in_file) entry_offset = place->offset + at;
    if (parameter) {
      parameter = false;
      const HexText value(word, 4);
      if (meanings) {
        w.Add(entry_offset, b.rva + at, "параметр", value.view(), ParameterMeaning());
      } else {
        w.AddNoNul(entry_offset, b.rva + at, "параметр", value.view());
      }
      continue;
    }
    const uint32_t type = word >> R::kTypeShift;
    const RelocationType t = TypeOf(type, machine);
    std::string unknown;  // the name of a type without one
    if (t.name == nullptr) unknown = "тип " + std::to_string(type);
    const std::string_view name = t.name != nullptr ? std::string_view(t.name) : unknown;
    const HexText value(uint64_t{b.page} + (word & R::kOffsetMask), 8);
    if (meanings) {
      w.Add(entry_offset, b.rva + at, name, value.view(), EntryMeaning(t));
    } else {
      w.AddNoNul(entry_offset, b.rva + at, name, value.view());
    }
    parameter = type == R::kHighAdj;
  }
  if (shown < b.entries) w.AddLeftOut(b.entries - shown);
  if (index + 1 == blocks_.size() && entries_left_out_ > 0) w.AddLeftOut(entries_left_out_);
}

void RelocationsPart::AddNodes(std::vector<Node>& top) const {
  if (!directory_) return;
  Node node{"Перемещения", blocks_.size(), [this](NodeRows& out) { FillTop(out); }};
  for (size_t i = 0; i < blocks_.size(); ++i) {
    node.children.push_back({BlockTitle(blocks_[i], i), blocks_[i].entries,
                             [this, i](NodeRows& out) { FillBlock(blocks_[i], i, out); }});
  }
  top.push_back(std::move(node));
  top.back().id = "relocations";
}

void RelocationsPart::WriteJson(JsonWriter& json) const {
  json.Key("relocations");
  if (!directory_) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Member("blocks", blocks_.size());
  json.Member("entries", entries_);
  json.EndObject();
}

}  // namespace tarvil::pe
