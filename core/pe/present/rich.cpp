#include "pe/present/rich.h"

#include <array>
#include <string>

#include "pe/decode.h"
#include "pe/layout/extras.h"
#include "pe/rich_products.h"
#include "text/format.h"
#include "text/tr.h"

namespace tarvil::pe::present {

namespace {

namespace R = layout::rich;

constexpr size_t kTools = static_cast<size_t>(RichTool::kResource) + 1;

// What a tool is, in the user's language; empty for an unknown one.
std::string ToolText(RichTool tool) {
  switch (tool) {
    case RichTool::kUnknown:
      return {};
    case RichTool::kCCompiler:
      return Tr("компилятор C");
    case RichTool::kCppCompiler:
      return Tr("компилятор C++");
    case RichTool::kBasicCompiler:
      return Tr("компилятор Basic");
    case RichTool::kLtcgC:
      return Tr("генерация кода при компоновке, C");
    case RichTool::kLtcgCpp:
      return Tr("генерация кода при компоновке, C++");
    case RichTool::kLtcgMsil:
      return Tr("генерация кода при компоновке, MSIL");
    case RichTool::kPgoInstrumentC:
      return Tr("PGO, инструментированная сборка, C");
    case RichTool::kPgoInstrumentCpp:
      return Tr("PGO, инструментированная сборка, C++");
    case RichTool::kPgoOptimizeC:
      return Tr("PGO, оптимизированная сборка, C");
    case RichTool::kPgoOptimizeCpp:
      return Tr("PGO, оптимизированная сборка, C++");
    case RichTool::kCilC:
      return Tr("компилятор C в CIL");
    case RichTool::kCilCpp:
      return Tr("компилятор C++ в CIL");
    case RichTool::kLinker:
      return Tr("компоновщик");
    case RichTool::kAssembler:
      return Tr("ассемблер MASM");
    case RichTool::kIlAssembler:
      return Tr("ассемблер IL");
    case RichTool::kResourceCompiler:
      return Tr("компилятор ресурсов (cvtres)");
    case RichTool::kImportLibrary:
      return Tr("библиотека импорта");
    case RichTool::kExport:
      return Tr("экспорт");
    case RichTool::kImport:
      return Tr("импорт");
    case RichTool::kAliasObject:
      return Tr("объект псевдонимов");
    case RichTool::kOmfConverter:
      return Tr("преобразователь OMF");
    case RichTool::kPgdConverter:
      return Tr("преобразователь PGD");
    case RichTool::kVisualBasic:
      return "Visual Basic";  // a product name, the same in every language
    case RichTool::kResource:
      return Tr("ресурсы");
  }
  return {};
}

// The product's name, tool and Visual Studio version after an entry's value:
// "; Utc1900_CPP, компилятор C++, Visual Studio 2019 (14.2x)".
void AppendProduct(std::string& value, const RichEntry& e,
                   const std::array<std::string, kTools>& tools) {
  const RichProduct* p = FindRichProduct(e.product);
  if (p == nullptr) return;
  value += "; ";
  value += p->name;
  const std::string& tool = tools[static_cast<size_t>(p->tool)];
  if (!tool.empty()) {
    value += ", ";
    value += tool;
  }
  const std::string_view version = RichVsVersion(e.product, e.build);
  if (!version.empty()) {
    value += ", ";
    value += version;
  }
}

void FillRich(const RichPart& part, NodeRows& out) {
  RowWriter w(out);
  if (part.has_dans()) {
    w.Add(part.dans_offset(), std::nullopt, "DanS", HexCell(R::kDans, 8),
          decode::Text(Tr("Начало заголовка Rich; в файле слово XOR ключ")));
    std::string padding;
    for (uint32_t p : part.padding()) {
      if (!padding.empty()) padding += ' ';
      padding += HexCell(p, 8);
    }
    w.Add(part.padding_offset(), std::nullopt, Tr("Заполнение"), padding,
          decode::Text(Tr("Три слова, нули после XOR с ключом")));
    const std::string name_text = Tr("Запись {0}");
    const std::string value_text = Tr("продукт {0} ({1}h), сборка {2}, объектов {3}");
    const std::string meaning_text =
        Tr("comp.id {0}h: старшие 16 бит — продукт (средство сборки), младшие — его сборка; "
           "{1} — сколько объектов оно дало");
    std::array<std::string, kTools> tools;
    for (size_t t = 0; t < kTools; ++t) tools[t] = ToolText(static_cast<RichTool>(t));
    const std::vector<RichEntry>& entries = part.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      const RichEntry& e = entries[i];
      const uint32_t comp_id = (uint32_t{e.product} << 16) | e.build;
      const std::string count = std::to_string(e.count);
      Meaning m;
      m.text = Format(meaning_text, {HexCell(comp_id, 8), count});
      std::string value = Format(value_text, {std::to_string(e.product), HexCell(e.product, 4),
                                              std::to_string(e.build), count});
      AppendProduct(value, e, tools);
      w.Add(part.entry_offset(i), std::nullopt, Format(name_text, {std::to_string(i + 1)}), value,
            std::move(m));
    }
    if (part.entries_total() > entries.size()) w.AddLeftOut(part.entries_total() - entries.size());
  }
  w.Add(part.rich_offset(), std::nullopt, "Rich", HexCell(R::kRich, 8),
        decode::Text(Tr("Конец заголовка Rich; за ним ключ")));
  if (part.has_key()) {
    w.Add(part.rich_offset() + 4, std::nullopt, Tr("Ключ"), HexCell(part.key(), 8),
          decode::Text(Tr("Слова заголовка записаны XOR с ним; он же контрольная сумма")));
  }
  if (part.has_dans()) {
    const bool ok = part.checksum() == part.key();
    w.Add(std::nullopt, std::nullopt, Tr("Контрольная сумма"), HexCell(part.checksum(), 8),
          decode::Text(ok ? Tr("Совпадает с ключом")
                          : Tr("Не совпадает с ключом: заголовок DOS, заглушка или "
                               "записи изменены после сборки")));
  }
  for (const Problem& p : part.problems()) w.AddProblem(p);
}

}  // namespace

void RichNodes(const RichPart& part, std::vector<Node>& top) {
  if (!part.found()) return;
  top.push_back({Tr("Заголовок Rich"),
                 part.has_dans() ? std::optional<uint64_t>(part.entries_total()) : std::nullopt,
                 [&part](NodeRows& out) { FillRich(part, out); }});
  top.back().id = "rich";
  for (const Problem& p : part.problems()) top.back().problems.push_back(&p);
}

void RichJson(const RichPart& part, JsonWriter& json) {
  json.Key("rich");
  if (!part.whole()) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Member("key", part.key());
  json.Key("checksum_ok");
  json.Bool(part.checksum() == part.key());
  json.Key("entries");
  json.BeginArray();
  for (const RichEntry& e : part.entries()) {
    json.BeginObject();
    json.Member("product", e.product);
    json.Member("build", e.build);
    json.Member("count", e.count);
    const RichProduct* p = FindRichProduct(e.product);
    json.Key("product_name");
    if (p != nullptr) {
      json.String(p->name);
    } else {
      json.Null();
    }
    json.Key("tool");
    if (p != nullptr && p->tool != RichTool::kUnknown) {
      json.String(RichToolId(p->tool));
    } else {
      json.Null();
    }
    json.Key("vs_version");
    const std::string_view version = RichVsVersion(e.product, e.build);
    if (!version.empty()) {
      json.String(version);
    } else {
      json.Null();
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

}  // namespace tarvil::pe::present
