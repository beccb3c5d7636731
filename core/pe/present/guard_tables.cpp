#include "pe/present/guard_tables.h"

#include <string>

#include "text/format.h"
#include "text/tr.h"

namespace tarvil::pe::present {

namespace {

using Kind = GuardTable::Kind;

const char* TitleOf(Kind kind) {
  switch (kind) {
    case Kind::kCfFunctions:
      return TrMark("Цели косвенных вызовов (GuardCFFunctionTable)");
    case Kind::kIatEntries:
      return TrMark("Слоты IAT со взятым адресом (GuardAddressTakenIatEntryTable)");
    case Kind::kLongJumpTargets:
      return TrMark("Цели longjmp (GuardLongJumpTargetTable)");
    case Kind::kEhContinuations:
      return TrMark("Продолжения после исключений (GuardEHContinuationTable)");
    case Kind::kSeHandlers:
      return TrMark("Обработчики SEH (SEHandlerTable)");
  }
  return "";
}

// The flags of an entry's first flag byte, as IMAGE_GUARD_FLAG_ names.
struct EntryFlag {
  uint8_t bit;
  const char* name;
};
constexpr EntryFlag kEntryFlags[] = {
    {0x01, "IMAGE_GUARD_FLAG_FID_SUPPRESSED"},
    {0x02, "IMAGE_GUARD_FLAG_EXPORT_SUPPRESSED"},
    {0x04, "IMAGE_GUARD_FLAG_FID_LANGEXCPTHANDLER"},
    {0x08, "IMAGE_GUARD_FLAG_FID_XFG"},
};

void FillEntries(const GuardTables& tables, const GuardTable& table, NodeRows& out) {
  RowWriter w(out);
  const std::string with_flags = Tr("{0}, флаги {1}h");
  const char* const flags_text = Tr("Флаги записи");
  tables.ForEachEntry(table, [&](const GuardEntry& e) {
    const std::string name = std::to_string(e.index + 1);
    if (e.flag_bytes == 0) {
      w.Add(e.offset, e.at, name, HexCell(e.rva, 8), std::nullopt);
      return;
    }
    std::optional<Meaning> m;
    if (e.flags != 0) {
      m.emplace();
      m->text = flags_text;
      for (const EntryFlag& f : kEntryFlags) {
        if ((e.flags & f.bit) != 0) m->names.push_back(f.name);
      }
    }
    w.Add(e.offset, e.at, name,
          Format(with_flags, {HexCell(e.rva, 8), HexCell(e.flags, 2 * std::min(e.flag_bytes, 8u))}),
          std::move(m));
  });
  if (table.left_out > 0) w.AddLeftOut(table.left_out);
  for (const Problem& p : table.problems) w.AddProblem(p);
}

void WriteList(const GuardTables& tables, Kind kind, const char* key, JsonWriter& json) {
  json.Key(key);
  json.BeginArray();
  if (const GuardTable* t = tables.Find(kind)) {
    tables.ForEachEntry(*t, [&](const GuardEntry& e) {
      if (kind == Kind::kSeHandlers) {
        json.Number(e.rva);
        return;
      }
      json.BeginObject();
      json.Member("rva", e.rva);
      json.Member("flags", e.flags);
      json.EndObject();
    });
  }
  json.EndArray();
}

}  // namespace

void GuardTablesNodes(const GuardTables& tables, std::vector<Node>& children) {
  for (const GuardTable& t : tables.tables()) {
    children.push_back({Tr(TitleOf(t.kind)), t.read,
                        [&tables, &t](NodeRows& out) { FillEntries(tables, t, out); }});
    for (const Problem& p : t.problems) children.back().problems.push_back(&p);
  }
}

void GuardTablesJson(const GuardTables& tables, JsonWriter& json) {
  WriteList(tables, Kind::kCfFunctions, "guard_cf_functions", json);
  WriteList(tables, Kind::kIatEntries, "guard_iat_entries", json);
  WriteList(tables, Kind::kLongJumpTargets, "guard_long_jump_targets", json);
  WriteList(tables, Kind::kEhContinuations, "guard_eh_continuations", json);
  WriteList(tables, Kind::kSeHandlers, "se_handlers", json);
}

}  // namespace tarvil::pe::present
