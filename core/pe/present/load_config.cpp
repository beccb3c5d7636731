#include "pe/present/load_config.h"

#include <string>

#include "pe/decode.h"
#include "pe/layout/directories.h"
#include "pe/present/guard_tables.h"
#include "text/format.h"
#include "text/tr.h"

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
  m.text = m.names.empty() ? Tr("Защита потока управления не включена")
                           : Tr("Флаги защиты потока управления");
  if (stride != 0) {
    m.text +=
        Format(Tr("; записи GuardCFFunctionTable длиннее на {0} байт"), {std::to_string(stride)});
  }
  if ((flags & ~known) != 0) {
    m.text += Format(Tr("; неизвестные биты {0}h"), {pe::HexCell(flags & ~known)});
  }
  return m;
}

}  // namespace layout::load_config

namespace pe::present {

namespace {

void FillFields(const LoadConfigPart& part, NodeRows& out) {
  RowWriter w(out);
  w.AddFields(part.fields(), part.bytes(), part.offset(), part.directory()->rva);
  if (part.beyond_known()) {
    Meaning m;
    m.text = Tr("Новые поля этой структуры программе не известны");
    w.Add(std::nullopt, std::nullopt, kLeftOutName,
          Format(Tr("Size = {0}h больше структуры, известной программе ({1}h байт): поля за "
                    "ней не показаны"),
                 {HexCell(part.size_field()), HexCell(part.known_size())}),
          std::move(m));
  }
  if (part.problem()) w.AddProblem(*part.problem());
}

}  // namespace

void LoadConfigNodes(const LoadConfigPart& part, std::vector<Node>& top) {
  if (!part.directory()) return;
  top.push_back({part.pe32plus() ? Tr("Конфигурация загрузки (64 бита)")
                                 : Tr("Конфигурация загрузки (32 бита)"),
                 std::nullopt, [&part](NodeRows& out) { FillFields(part, out); }});
  top.back().id = "load_config";
  if (part.problem()) top.back().problems.push_back(&*part.problem());
  GuardTablesNodes(part.guard_tables(), top.back().children);
}

void LoadConfigJson(const LoadConfigPart& part, JsonWriter& json) {
  json.Key("load_config");
  if (!part.directory() || !part.present()) {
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
  json.Member("size", part.size_field());
  json.Key("security_cookie");
  number_or_null(part.Field("SecurityCookie"));
  json.Key("guard_flags");
  number_or_null(part.Field("GuardFlags"));
  GuardTablesJson(part.guard_tables(), json);
  json.EndObject();
}

}  // namespace pe::present
}  // namespace tarvil
