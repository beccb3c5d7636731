#include "pe/present/hybrid.h"

#include <string>

#include "pe/decode.h"
#include "pe/layout/chpe.h"
#include "text/format.h"
#include "text/tr.h"

namespace tarvil::pe::present {

namespace {

namespace C = layout::chpe_range;
using Detail = HybridPart::Detail;
using Metadata = HybridPart::Metadata;

// The JSON's names of the kinds of image, which no language changes.
const char* DetailKey(Detail d) {
  switch (d) {
    case Detail::kArm64ec:
      return "ARM64EC";
    case Detail::kArm64x:
      return "ARM64X";
    case Detail::kChpeX86:
      return "CHPE (x86 on ARM64)";
    case Detail::kNone:
      break;
  }
  return nullptr;
}

void AddDetailRow(const HybridPart& part, RowWriter& w) {
  if (part.detail() == Detail::kNone) return;
  Meaning m;
  std::string value;
  switch (part.detail()) {
    case Detail::kArm64ec:
      value = "ARM64EC";
      m.text = Tr("Код ARM64EC, совместимый с x64: образ выглядит как x64, но работает на ARM64");
      break;
    case Detail::kArm64x:
      value = "ARM64X";
      m.text =
          Tr("Гибридный образ: код ARM64 и ARM64EC в одном файле, загружается в процессы "
             "обоих видов");
      break;
    case Detail::kChpeX86:
      value = Tr("CHPE (x86 на ARM64)");
      m.text = Tr("Образ x86 с частью кода, скомпилированной для ARM64");
      break;
    case Detail::kNone:
      break;
  }
  w.Add(std::nullopt, std::nullopt, Tr("Вид образа"), value, std::move(m));
}

// The kind of a code range, as the metadata's layout says it.
const char* RangeKind(Metadata layout, uint32_t start) {
  if (layout == Metadata::kX86) return (start & C::kX86NativeMask) != 0 ? "arm64" : "x86";
  switch (start & C::kArm64ecKindMask) {
    case 0:
      return "arm64";
    case 1:
      return "arm64ec";
    case 2:
      return "x64";
    default:
      return nullptr;
  }
}
uint32_t RangeStart(Metadata layout, uint32_t start) {
  return start & ~(layout == Metadata::kX86 ? C::kX86NativeMask : C::kArm64ecKindMask);
}

const char* SymbolName(uint64_t symbol) {
  switch (symbol) {
    case 1:
      return "GUARD_RF_PROLOGUE";
    case 2:
      return "GUARD_RF_EPILOGUE";
    case 3:
      return "GUARD_IMPORT_CONTROL_TRANSFER";
    case 4:
      return "GUARD_INDIR_CONTROL_TRANSFER";
    case 5:
      return "GUARD_SWITCHTABLE_BRANCH";
    case 6:
      return "ARM64X";
    case 7:
      return "FUNCTION_OVERRIDE";
    case 8:
      return "ARM64_KERNEL_IMPORT_CALL_TRANSFER";
    default:
      return nullptr;
  }
}

const char* FixupType(uint32_t type) {
  switch (type) {
    case 0:
      return "zero_fill";
    case 1:
      return "value";
    default:
      return "delta";
  }
}

void FillRanges(const HybridPart& part, NodeRows& out) {
  RowWriter w(out);
  const std::string text = Tr("{0}-{1}, {2}");
  const char* const unknown = Tr("вид 3");
  part.ForEachEntry(part.code_ranges(), C::kSize, [&](const HybridEntry& e) {
    const uint32_t start = RangeStart(part.metadata(), e.words[0]);
    const char* kind = RangeKind(part.metadata(), e.words[0]);
    w.Add(e.offset, e.at, std::to_string(e.index + 1),
          Format(text, {HexCell(start, 8), HexCell(uint64_t{start} + e.words[1], 8),
                        kind != nullptr ? kind : unknown}),
          std::nullopt);
  });
  if (part.code_ranges().left_out > 0) w.AddLeftOut(part.code_ranges().left_out);
}

void FillEntryPoints(const HybridPart& part, NodeRows& out) {
  RowWriter w(out);
  const std::string text = Tr("{0}-{1}, вход {2}");
  part.ForEachEntry(
      part.entry_points(), layout::chpe_entry_point::kSize, [&](const HybridEntry& e) {
        w.Add(
            e.offset, e.at, std::to_string(e.index + 1),
            Format(text, {HexCell(e.words[0], 8), HexCell(e.words[1], 8), HexCell(e.words[2], 8)}),
            std::nullopt);
      });
  if (part.entry_points().left_out > 0) w.AddLeftOut(part.entry_points().left_out);
}

void FillRedirections(const HybridPart& part, NodeRows& out) {
  RowWriter w(out);
  const std::string text = Tr("{0} -> {1}");
  part.ForEachEntry(
      part.redirections(), layout::chpe_redirection::kSize, [&](const HybridEntry& e) {
        w.Add(e.offset, e.at, std::to_string(e.index + 1),
              Format(text, {HexCell(e.words[0], 8), HexCell(e.words[1], 8)}), std::nullopt);
      });
  if (part.redirections().left_out > 0) w.AddLeftOut(part.redirections().left_out);
}

void FillMetadata(const HybridPart& part, NodeRows& out) {
  RowWriter w(out);
  AddDetailRow(part, w);
  if (part.metadata_rva()) {
    w.AddFields(part.metadata_fields(), part.metadata_bytes(), part.metadata_offset(),
                *part.metadata_rva());
  }
  for (const Problem& p : part.metadata_problems()) w.AddProblem(p);
}

void FillFixups(const HybridPart& part, const DynamicRelocation& r, NodeRows& out) {
  RowWriter w(out);
  w.Add(r.offset, r.at, "Symbol", HexCell(r.symbol), std::nullopt);
  if (part.relocations_version() == 2) {
    w.Add(std::nullopt, std::nullopt, "HeaderSize", HexCell(r.header_size), std::nullopt);
    w.Add(std::nullopt, std::nullopt, "FixupInfoSize", HexCell(r.fixups_size), std::nullopt);
    w.Add(std::nullopt, std::nullopt, "SymbolGroup", HexCell(r.symbol_group), std::nullopt);
    w.Add(std::nullopt, std::nullopt, "Flags", HexCell(r.flags), std::nullopt);
  } else {
    w.Add(std::nullopt, std::nullopt, "BaseRelocSize", HexCell(r.fixups_size), std::nullopt);
  }
  const std::string zero = Tr("{0}: обнулить {1}");
  const std::string value = Tr("{0}: записать {1}h ({2})");
  const auto bytes = [](uint32_t n) {
    return decode::Counted(n, TrMark("байт"), TrMark("байта"), TrMark("байт"));
  };
  const std::string add = Tr("{0}: прибавить {1}h");
  const std::string subtract = Tr("{0}: вычесть {1}h");
  uint64_t n = 0;
  part.ForEachArm64xFixup(r, [&](const Arm64xFixup& f) {
    std::string text;
    if (f.type == 0) {
      text = Format(zero, {HexCell(f.rva, 8), bytes(f.size)});
    } else if (f.type == 1) {
      text = Format(value, {HexCell(f.rva, 8), HexCell(f.value, static_cast<int>(2 * f.size)),
                            bytes(f.size)});
    } else {
      text = Format(f.negative ? subtract : add, {HexCell(f.rva, 8), HexCell(f.value)});
    }
    w.Add(f.offset, f.at, std::to_string(++n), text, std::nullopt);
  });
  for (const Problem& p : r.problems) w.AddProblem(p);
}

void FillRelocations(const HybridPart& part, NodeRows& out) {
  RowWriter w(out);
  if (!part.has_metadata()) AddDetailRow(part, w);
  if (part.relocations_rva() && (part.relocations_version() != 0 || part.relocations_size() != 0)) {
    const uint32_t rva = *part.relocations_rva();
    const std::optional<uint64_t> offset = part.relocations_offset();
    w.Add(offset, rva, "Version", HexCell(part.relocations_version(), 8), std::nullopt);
    w.Add(offset ? std::optional<uint64_t>(*offset + 4) : std::nullopt, rva + 4, "Size",
          HexCell(part.relocations_size(), 8), std::nullopt);
  }
  for (const Problem& p : part.relocation_problems()) w.AddProblem(p);
}

}  // namespace

void HybridNodes(const HybridPart& part, std::vector<Node>& top) {
  if (part.has_metadata()) {
    std::string title = Tr("Метаданные CHPE");
    if (part.metadata() == Metadata::kArm64ec) title += " (ARM64EC)";
    if (part.metadata() == Metadata::kX86) title += " (x86)";
    top.push_back({title, std::nullopt, [&part](NodeRows& out) { FillMetadata(part, out); }});
    Node& node = top.back();
    node.id = "chpe";
    for (const Problem& p : part.metadata_problems()) node.problems.push_back(&p);
    if (part.code_ranges().read > 0) {
      node.children.push_back({Tr("Диапазоны кода"), part.code_ranges().read,
                               [&part](NodeRows& out) { FillRanges(part, out); }});
    }
    if (part.entry_points().read > 0) {
      node.children.push_back({Tr("Точки входа диапазонов x64"), part.entry_points().read,
                               [&part](NodeRows& out) { FillEntryPoints(part, out); }});
    }
    if (part.redirections().read > 0) {
      node.children.push_back({Tr("Перенаправления"), part.redirections().read,
                               [&part](NodeRows& out) { FillRedirections(part, out); }});
    }
  }
  if (part.has_relocations() || !part.relocation_problems().empty()) {
    // Its rows are the table's header; the relocations are its children, each
    // with its count.
    top.push_back({Tr("Динамические перемещения"), std::nullopt,
                   [&part](NodeRows& out) { FillRelocations(part, out); }});
    Node& node = top.back();
    node.id = "dynamic_relocations";
    for (const Problem& p : part.relocation_problems()) node.problems.push_back(&p);
    const std::string unknown = Tr("{0}: символ {1}h");
    for (const DynamicRelocation& r : part.relocations()) {
      const char* name = SymbolName(r.symbol);
      std::string title = name != nullptr
                              ? std::to_string(r.index + 1) + ": " + name
                              : Format(unknown, {std::to_string(r.index + 1), HexCell(r.symbol)});
      node.children.push_back({std::move(title),
                               r.symbol == layout::dynamic_relocations::kArm64xSymbol
                                   ? std::optional<uint64_t>(r.fixups)
                                   : std::nullopt,
                               [&part, &r](NodeRows& out) { FillFixups(part, r, out); }});
      for (const Problem& p : r.problems) node.children.back().problems.push_back(&p);
    }
  }
}

void HybridJson(const HybridPart& part, JsonWriter& json) {
  json.Key("format_detail");
  if (const char* d = DetailKey(part.detail())) {
    json.String(d);
  } else {
    json.Null();
  }
  json.Key("chpe");
  if (!part.has_metadata() || part.metadata() == Metadata::kNone) {
    json.Null();
  } else {
    json.BeginObject();
    json.Member("layout", part.metadata() == Metadata::kX86 ? "x86" : "arm64ec");
    json.Member("va", part.metadata_va());
    json.Member("version", part.metadata_bytes().size() >= 4
                               ? std::optional<uint64_t>(part.version())
                               : std::nullopt);
    json.Key("code_ranges");
    json.BeginArray();
    part.ForEachEntry(part.code_ranges(), C::kSize, [&](const HybridEntry& e) {
      const uint32_t start = RangeStart(part.metadata(), e.words[0]);
      json.BeginObject();
      json.Member("start", start);
      json.Member("end", uint64_t{start} + e.words[1]);
      json.Key("kind");
      if (const char* kind = RangeKind(part.metadata(), e.words[0])) {
        json.String(kind);
      } else {
        json.Null();
      }
      json.EndObject();
    });
    json.EndArray();
    json.Key("entry_points");
    json.BeginArray();
    part.ForEachEntry(part.entry_points(), layout::chpe_entry_point::kSize,
                      [&](const HybridEntry& e) {
                        json.BeginObject();
                        json.Member("start", e.words[0]);
                        json.Member("end", e.words[1]);
                        json.Member("entry", e.words[2]);
                        json.EndObject();
                      });
    json.EndArray();
    json.Key("redirections");
    json.BeginArray();
    part.ForEachEntry(part.redirections(), layout::chpe_redirection::kSize,
                      [&](const HybridEntry& e) {
                        json.BeginObject();
                        json.Member("source", e.words[0]);
                        json.Member("destination", e.words[1]);
                        json.EndObject();
                      });
    json.EndArray();
    json.EndObject();
  }
  json.Key("dynamic_relocations");
  if (!part.has_relocations() || part.relocations_version() == 0) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Member("version", part.relocations_version());
  json.Member("size", part.relocations_size());
  json.Key("entries");
  json.BeginArray();
  for (const DynamicRelocation& r : part.relocations()) {
    json.BeginObject();
    json.Member("symbol", r.symbol);
    json.Key("fixups");
    json.BeginArray();
    part.ForEachArm64xFixup(r, [&](const Arm64xFixup& f) {
      json.BeginObject();
      json.Member("rva", f.rva);
      json.Member("type", FixupType(f.type));
      if (f.type == 2) {
        json.Key("size");
        json.Null();
        json.Key("value");
        json.Signed(f.negative ? -static_cast<int64_t>(f.value) : static_cast<int64_t>(f.value));
      } else {
        json.Member("size", f.size);
        json.Member("value", f.value);
      }
      json.EndObject();
    });
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

}  // namespace tarvil::pe::present
