#include "pe/present/exports.h"

#include <charconv>
#include <initializer_list>
#include <string>
#include <string_view>

#include "pe/decode.h"
#include "text/demangle.h"
#include "text/format.h"
#include "text/hex.h"
#include "text/tr.h"

namespace tarvil::layout {

std::optional<Meaning> export_directory::StampMeaning(uint64_t stamp) {
  return DateMeaning(static_cast<uint32_t>(stamp));
}

}  // namespace tarvil::layout

namespace tarvil::pe::present {

namespace E = layout::export_directory;

namespace {

std::string_view Decimal(char (&digits)[20], uint64_t number) {
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  return {digits, static_cast<size_t>(end - digits)};
}

void Fill(const ExportsPart& part, NodeRows& out) {
  RowWriter w(out);
  if (!part.readable()) {
    for (const Problem& p : part.problems()) w.AddProblem(p);
    return;
  }
  w.AddFields(E::kFields, part.record(), part.record_offset(), part.rva());
  w.Add(part.dll_offset(), part.dll_rva(), Tr("Имя DLL"), NameCell(part.dll()));
  const Pattern exported(Tr("ординал {0}, RVA {1}h"));
  const Pattern forwarded(Tr("ординал {0} → {1} (RVA {2}h)"));
  const std::string demangled_name = Tr("Имя C++");
  // Each row's texts are built in these strings, used again row after row.
  std::string value;
  std::string name;
  std::string forwarder;
  char ordinal[20];
  std::string_view number;
  part.ForEachExport([&](const Export& e) {
    if (e.first) {
      // The value of the function's first element serves its other names too.
      value.clear();
      number = Decimal(ordinal, e.ordinal);
      const HexText rva(e.rva);
      if (e.forwarder) {
        forwarder.clear();
        if (e.forwarder_read) {
          AppendCp1251Text(forwarder, reinterpret_cast<const uint8_t*>(e.forwarder_text.data()),
                           e.forwarder_text.size());
        } else {
          forwarder = "?";
        }
        forwarded.Append(value, {number, forwarder, rva.view()});
      } else {
        exported.Append(value, {number, rva.view()});
      }
    }
    name.clear();
    if (e.named) {
      AppendCp1251Text(name, reinterpret_cast<const uint8_t*>(e.name.data()), e.name.size());
    } else {
      name = "#";
      name += number;
    }
    w.Add(e.entry_offset, e.entry_rva, name, value);
    // A mangled name's demangled form in a row of its own below it.
    if (e.named && LooksMangled(e.name)) {
      if (const std::optional<std::string> d = Demangle(e.name)) {
        w.Add(std::nullopt, std::nullopt, demangled_name, *d);
      }
    }
  });
  for (const Problem& p : part.problems()) w.AddProblem(p);
  if (part.functions_left_out() > 0) w.AddLeftOut(part.functions_left_out());
}

}  // namespace

void ExportsNodes(const ExportsPart& part, std::vector<Node>& top) {
  if (!part.present()) return;
  std::string title = part.readable() && !part.dll().empty()
                          ? Format(Tr("Экспорт: {0}"), {NameCell(part.dll())})
                          : std::string(Tr("Экспорт"));
  top.push_back({std::move(title), part.elements(), [&part](NodeRows& out) { Fill(part, out); }});
  top.back().id = "exports";
  for (const Problem& p : part.problems()) top.back().problems.push_back(&p);
}

void ExportsJson(const ExportsPart& part, JsonWriter& json) {
  json.Key("exports");
  if (!part.present() || !part.readable()) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Member("dll", NameCell(part.dll()));
  json.Member("timestamp", part.timestamp());
  json.Key("base");
  json.Number(part.base());
  json.Key("functions");
  json.BeginArray();
  part.ForEachExport([&json](const Export& e) {
    json.BeginObject();
    json.Member("ordinal", e.ordinal);
    json.Member("rva", e.rva);
    json.Key("name");
    if (e.named) {
      json.String(NameCell(e.name));
      if (LooksMangled(e.name)) {
        if (const std::optional<std::string> d = Demangle(e.name)) json.Member("demangled", *d);
      }
    } else {
      json.Null();
    }
    json.Key("forwarder");
    if (e.forwarder_read) {
      json.String(NameCell(e.forwarder_text));
    } else {
      json.Null();
    }
    json.EndObject();
  });
  json.EndArray();
  json.EndObject();
}

}  // namespace tarvil::pe::present
