#include "pe/parts/guard_tables.h"

#include <algorithm>

#include "pe/layout/directories.h"
#include "pe/parts/load_config.h"

namespace tarvil::pe {

namespace {

struct TableFields {
  GuardTable::Kind kind;
  const char* table;
  const char* count;
};

constexpr TableFields kTables[] = {
    {GuardTable::Kind::kSeHandlers, "SEHandlerTable", "SEHandlerCount"},
    {GuardTable::Kind::kCfFunctions, "GuardCFFunctionTable", "GuardCFFunctionCount"},
    {GuardTable::Kind::kIatEntries, "GuardAddressTakenIatEntryTable",
     "GuardAddressTakenIatEntryCount"},
    {GuardTable::Kind::kLongJumpTargets, "GuardLongJumpTargetTable", "GuardLongJumpTargetCount"},
    {GuardTable::Kind::kEhContinuations, "GuardEHContinuationTable", "GuardEHContinuationCount"},
};

}  // namespace

const GuardTable* GuardTables::Find(GuardTable::Kind kind) const {
  for (const GuardTable& t : tables_) {
    if (t.kind == kind) return &t;
  }
  return nullptr;
}

// Each table lies where its VA points, its entries back to back; they are
// read only where the image maps them, and up to the cap.
void GuardTables::Read(const Image& image, const LoadConfigPart& load_config) {
  image_ = &image;
  const uint64_t flags = load_config.Field("GuardFlags").value_or(0);
  const auto stride = static_cast<uint32_t>((flags & layout::load_config::kGuardStrideMask) >>
                                            layout::load_config::kGuardStrideShift);
  for (const TableFields& f : kTables) {
    // SEHandlerTable means something only to the loader of 32-bit images.
    if (f.kind == GuardTable::Kind::kSeHandlers && load_config.pe32plus()) continue;
    const std::optional<uint64_t> va = load_config.Field(f.table);
    const std::optional<uint64_t> count = load_config.Field(f.count);
    if (!va || !count || *va == 0 || *count == 0) continue;
    GuardTable t;
    t.kind = f.kind;
    t.table_field = f.table;
    t.count_field = f.count;
    t.va = *va;
    t.count = *count;
    t.entry_size = f.kind == GuardTable::Kind::kSeHandlers ? 4 : 4 + stride;
    t.rva = image.VaToRva(t.va);
    if (!t.rva) {
      t.problems.push_back(
          {ProblemCode::kGuardTableNotVa, {std::string_view(f.table), t.va, image.image_base()}});
      tables_.push_back(std::move(t));
      continue;
    }
    if (image.SectionOf(*t.rva) == nullptr) {
      t.problems.push_back(
          {ProblemCode::kGuardTableOutsideSections, {std::string_view(f.table), *t.rva}});
    }
    const std::optional<Place> place = image.Locate(*t.rva);
    const uint64_t mapped = place ? (place->in_file + place->zeros) / t.entry_size : 0;
    uint64_t n = t.count;
    if (n > mapped) {
      t.problems.push_back({ProblemCode::kGuardTableCut,
                            {std::string_view(f.count), t.count, t.entry_size, mapped}});
      n = mapped;
    }
    t.read = std::min<uint64_t>(n, image.limits().guard_entries);
    t.left_out = n - t.read;
    if (t.left_out > 0) {
      t.problems.push_back(
          {ProblemCode::kGuardTableCapped, {std::string_view(f.table), t.left_out}});
    }
    tables_.push_back(std::move(t));
  }
}

void GuardTables::ForEachEntry(const GuardTable& table,
                               const std::function<void(const GuardEntry&)>& take) const {
  if (!table.rva || table.read == 0) return;
  const Image& image = *image_;
  const std::optional<Place> place = image.Locate(*table.rva);
  constexpr uint64_t kChunk = 1024;
  std::vector<uint8_t> bytes(kChunk * table.entry_size);
  GuardEntry e;
  e.flag_bytes = table.entry_size - 4;
  for (uint64_t first = 0; first < table.read; first += kChunk) {
    const uint64_t n = std::min(kChunk, table.read - first);
    const auto chunk_rva = static_cast<uint32_t>(*table.rva + first * table.entry_size);
    image.ReadRva(chunk_rva, bytes.data(), n * table.entry_size);
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t* p = bytes.data() + i * table.entry_size;
      const uint64_t into = (first + i) * table.entry_size;
      e.index = first + i;
      e.offset.reset();
      if (place && into < place->in_file) e.offset = place->offset + into;
      e.at = static_cast<uint32_t>(*table.rva + into);
      e.rva = static_cast<uint32_t>(LeValue(p, 4));
      e.flags = e.flag_bytes == 0 ? 0 : LeValue(p + 4, std::min<uint32_t>(e.flag_bytes, 8));
      take(e);
    }
  }
}

}  // namespace tarvil::pe
