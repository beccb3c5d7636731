// The tables the load configuration points at for control-flow guard and safe
// exception handlers: GuardCFFunctionTable, GuardAddressTakenIatEntryTable,
// GuardLongJumpTargetTable and GuardEHContinuationTable (an RVA and as many
// flag bytes as the stride in GuardFlags' top four bits says, the layout of
// "Load Configuration Structure (Image Only)" in Microsoft's PE Format page),
// and a 32-bit image's SEHandlerTable (RVAs of 4 bytes). Their entries are read
// when asked for, not kept.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

class LoadConfigPart;

struct GuardTable {
  enum class Kind : uint8_t {
    kCfFunctions,
    kIatEntries,
    kLongJumpTargets,
    kEhContinuations,
    kSeHandlers
  };
  Kind kind = Kind::kCfFunctions;
  const char* table_field = "";  // the load configuration's fields of its address and count
  const char* count_field = "";
  uint64_t va = 0;     // the table's address as the field holds it
  uint64_t count = 0;  // the count as its field holds it
  std::optional<uint32_t> rva;
  uint32_t entry_size = 4;  // 4, and the stride's flag bytes but for SEHandlerTable
  uint64_t read = 0;        // the entries read: the mapping and the cap may cut the count
  uint64_t left_out = 0;    // entries the cap left out
  std::vector<Problem> problems;
};

struct GuardEntry {
  uint64_t index = 0;              // from 0
  std::optional<uint64_t> offset;  // where its bytes lie in the file, where they do
  uint32_t at = 0;                 // the entry's own RVA
  uint32_t rva = 0;                // the RVA it holds
  uint64_t flags = 0;              // its flag bytes, little-endian (the first 8 of them)
  uint32_t flag_bytes = 0;         // how many flag bytes it has (the stride)
};

class GuardTables {
 public:
  // Reads the tables whose address and count the load configuration's bytes
  // hold, both not zero.
  void Read(const Image& image, const LoadConfigPart& load_config);

  // The tables found, in the order of the fields that point at them.
  const std::vector<GuardTable>& tables() const { return tables_; }
  // The table of kind, or null where the file has none.
  const GuardTable* Find(GuardTable::Kind kind) const;
  // Reads the entries of table (one of tables()), in order, each handed to take.
  void ForEachEntry(const GuardTable& table,
                    const std::function<void(const GuardEntry&)>& take) const;

 private:
  const Image* image_ = nullptr;
  std::vector<GuardTable> tables_;
};

}  // namespace tarvil::pe
