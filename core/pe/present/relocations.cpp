#include "pe/present/relocations.h"

#include <array>
#include <string>
#include <string_view>

#include "pe/layout/directories.h"
#include "text/format.h"
#include "text/hex.h"
#include "text/tr.h"

namespace tarvil::pe::present {

namespace L = layout;
namespace R = layout::base_relocation;

namespace {

struct RelocationType {
  const char* name;  // IMAGE_REL_BASED_ without the prefix
  const char* text;  // marked for Tr, which the row's meaning passes it through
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
      return {R::kTypeNames[0], TrMark("Пропуск: выравнивает блок до 4 байт")};
    case 1:
      return {R::kTypeNames[1], TrMark("Старшие 16 бит 32-битного адреса")};
    case 2:
      return {R::kTypeNames[2], TrMark("Младшие 16 бит 32-битного адреса")};
    case 3:
      return {R::kTypeNames[3], TrMark("32-битный адрес")};
    case 4:
      return {R::kTypeNames[4], TrMark("Старшие 16 бит адреса; младшие — в следующей записи")};
    case 5:
      if (IsMips(machine)) return {"MIPS_JMPADDR", TrMark("Адрес перехода MIPS")};
      if (IsArm(machine)) return {"ARM_MOV32", TrMark("Адрес в паре инструкций MOVW/MOVT (ARM)")};
      if (IsRiscV(machine)) return {"RISCV_HIGH20", TrMark("Старшие 20 бит адреса (RISC-V)")};
      return {R::kTypeNames[5], TrMark("Тип, зависящий от машины")};
    case 6:
      return {R::kTypeNames[6], TrMark("Зарезервированный тип")};
    case 7:
      if (IsArm(machine)) {
        return {"THUMB_MOV32", TrMark("Адрес в паре инструкций MOVW/MOVT (Thumb)")};
      }
      if (IsRiscV(machine)) {
        return {"RISCV_LOW12I", TrMark("Младшие 12 бит адреса, I-формат (RISC-V)")};
      }
      return {R::kTypeNames[7], TrMark("Тип, зависящий от машины")};
    case 8:
      if (IsRiscV(machine)) {
        return {"RISCV_LOW12S", TrMark("Младшие 12 бит адреса, S-формат (RISC-V)")};
      }
      if (machine == L::machine::kLoongArch32) {
        return {"LOONGARCH32_MARK_LA", TrMark("Адрес в последовательности la (LoongArch)")};
      }
      if (machine == L::machine::kLoongArch64) {
        return {"LOONGARCH64_MARK_LA", TrMark("Адрес в последовательности la (LoongArch)")};
      }
      return {R::kTypeNames[8], TrMark("Тип, зависящий от машины")};
    case 9:
      if (machine == L::machine::kIa64) {
        return {"IA64_IMM64", TrMark("64-битный непосредственный операнд (IA-64)")};
      }
      if (IsMips(machine)) return {"MIPS_JMPADDR16", TrMark("Адрес перехода MIPS16")};
      return {R::kTypeNames[9], TrMark("Тип, зависящий от машины")};
    case 10:
      return {R::kTypeNames[10], TrMark("64-битный адрес")};
    default:
      return {nullptr, TrMark("Неизвестный тип")};
  }
}

// The meaning of an entry of type t, its text as the user reads it.
Meaning EntryMeaning(const RelocationType& t, const char* text) {
  Meaning m;
  m.text = text;
  if (t.name != nullptr) m.names.push_back(std::string("IMAGE_REL_BASED_") + t.name);
  return m;
}
// The meaning of the entry after HIGHADJ.
Meaning ParameterMeaning(const char* text) {
  Meaning m;
  m.text = text;
  m.names.push_back("IMAGE_REL_BASED_HIGHADJ");
  return m;
}

void FillTop(const RelocationsPart& part, NodeRows& out) {
  RowWriter w(out);
  const std::string block_name = Tr("Блок {0}");
  const std::string block_value = Tr("страница {0}, записей {1}");
  const std::vector<RelocationsPart::Block>& blocks = part.blocks();
  for (size_t i = 0; i < blocks.size(); ++i) {
    const RelocationsPart::Block& b = blocks[i];
    w.Add(part.OffsetOf(b), b.rva, Format(block_name, {std::to_string(i + 1)}),
          Format(block_value, {HexCell(b.page, 8), std::to_string(b.entries)}));
  }
  if (part.entries_left_out() > 0) w.AddLeftOut(part.entries_left_out());
  if (part.bytes_left() > 0) {
    w.Add(std::nullopt, std::nullopt, kLeftOutName,
          Format(Tr("Не прочитано байт каталога: {0} (предел чтения)"),
                 {std::to_string(part.bytes_left())}));
  }
  for (const Problem& p : part.problems()) w.AddProblem(p);
}

void FillBlock(const RelocationsPart& part, size_t index, NodeRows& out) {
  const RelocationsPart::Block& b = part.blocks()[index];
  RowWriter w(out);
  const std::array<uint8_t, R::kSize> header = part.HeaderOf(b);
  w.AddFields(R::kFields, header, part.OffsetOf(b), b.rva);
  const uint16_t machine = part.machine();
  const bool meanings = w.WantsMeanings();
  const std::string_view parameter_name = Tr("параметр");
  const char* const parameter_text =
      Tr("Параметр записи HIGHADJ: младшие 16 бит прибавляемого адреса");
  const char* const unknown_name = Tr("тип {0}");
  // Each type's meaning in the user's language, taken the first time the type is met.
  std::array<const char*, 16> type_texts{};
  std::string unknown;  // the name of a type without one
  part.ForEachEntry(b, [&](const RelocationEntry& e) {
    if (e.parameter) {
      const HexText value(e.word, 4);
      if (meanings) {
        w.Add(e.offset, e.rva, parameter_name, value.view(), ParameterMeaning(parameter_text));
      } else {
        w.AddNoNul(e.offset, e.rva, parameter_name, value.view());
      }
      return;
    }
    const RelocationType t = TypeOf(e.type, machine);
    if (t.name == nullptr) unknown = Format(unknown_name, {std::to_string(e.type)});
    const std::string_view name = t.name != nullptr ? std::string_view(t.name) : unknown;
    const HexText value(e.target, 8);
    if (meanings) {
      const char*& text = type_texts[e.type & 15];
      if (text == nullptr) text = Tr(t.text);
      w.Add(e.offset, e.rva, name, value.view(), EntryMeaning(t, text));
    } else {
      w.AddNoNul(e.offset, e.rva, name, value.view());
    }
  });
  const uint32_t shown = part.Shown(b);
  if (shown < b.entries) w.AddLeftOut(b.entries - shown);
  if (index + 1 == part.blocks().size() && part.entries_left_out() > 0) {
    w.AddLeftOut(part.entries_left_out());
  }
}

}  // namespace

void RelocationsNodes(const RelocationsPart& part, std::vector<Node>& top) {
  if (!part.present()) return;
  const std::vector<RelocationsPart::Block>& blocks = part.blocks();
  Node node{Tr("Перемещения"), blocks.size(), [&part](NodeRows& out) { FillTop(part, out); }};
  for (const Problem& p : part.problems()) node.problems.push_back(&p);
  const std::string block_title = Tr("{0}: страница {1}");
  node.children.reserve(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    node.children.push_back(
        {Format(block_title, {std::to_string(i + 1), HexCell(blocks[i].page, 8)}),
         blocks[i].entries, [&part, i](NodeRows& out) { FillBlock(part, i, out); }});
  }
  top.push_back(std::move(node));
  top.back().id = "relocations";
}

void RelocationsJson(const RelocationsPart& part, JsonWriter& json) {
  json.Key("relocations");
  if (!part.present()) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Member("blocks", part.blocks().size());
  json.Member("entries", part.entries());
  json.EndObject();
}

}  // namespace tarvil::pe::present
