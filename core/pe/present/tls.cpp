#include "pe/present/tls.h"

#include <string>

#include "text/format.h"
#include "text/tr.h"

namespace tarvil::pe::present {

namespace L = layout;

namespace {

// The texts of where an address lies, through Tr once a node.
struct WhereTexts {
  const char* outside = Tr("VA {0} (вне образа)");
  const char* in_file = Tr("VA {0}, RVA {1}, файл {2}");
  const char* not_in_file = Tr("VA {0}, RVA {1}, в файле нет");
};

// "VA 401000h, RVA 1000h, файл 400h" for an address the image may hold.
std::string Where(const WhereTexts& texts, const TlsAddress& a, bool wide) {
  const std::string va = HexCell(a.va, wide ? 16 : 8);
  if (!a.rva) return Format(texts.outside, {va});
  if (a.offset) return Format(texts.in_file, {va, HexCell(*a.rva, 8), OffsetCell(*a.offset)});
  return Format(texts.not_in_file, {va, HexCell(*a.rva, 8)});
}

void FillTop(const TlsPart& part, NodeRows& out) {
  RowWriter w(out);
  if (part.present()) {
    const bool wide = part.address_width() == 8;
    const WhereTexts texts;
    w.AddFields(wide ? std::span<const L::Field>(L::tls64::kFields)
                     : std::span<const L::Field>(L::tls32::kFields),
                part.record(), part.record_offset(), part.record_rva());
    std::string range = Where(texts, part.Resolve(part.start()), wide);
    if (part.end() >= part.start()) {
      range = Format(Tr("{0}, {1} байт"), {range, std::to_string(part.end() - part.start())});
    } else {
      range = Format(Tr("{0}, конец {1}h раньше начала"), {range, HexCell(part.end())});
    }
    Meaning m;
    m.text = Tr("Образец данных TLS: копируется для каждого потока");
    w.Add(std::nullopt, std::nullopt, Tr("Данные TLS"), range, std::move(m));
    Meaning index;
    index.text = Tr("Сюда загрузчик пишет номер слота TLS модуля");
    w.Add(std::nullopt, std::nullopt, Tr("Индекс TLS"),
          Where(texts, part.Resolve(part.index()), wide), std::move(index));
  }
  for (const Problem& p : part.problems()) w.AddProblem(p);
}

void FillCallbacks(const TlsPart& part, NodeRows& out) {
  RowWriter w(out);
  const bool wide = part.address_width() == 8;
  const WhereTexts texts;
  const std::string function = Tr("Функция {0}");
  part.ForEachCallback([&](const TlsCallback& c) {
    w.Add(c.slot_offset, c.slot_rva, Format(function, {std::to_string(c.index + 1)}),
          Where(texts, c.target, wide));
  });
  if (part.capped()) {
    w.Add(std::nullopt, std::nullopt, kLeftOutName,
          Format(Tr("Дальше массив не прочитан (предел чтения: {0} записей)"),
                 {std::to_string(part.callbacks_cap())}));
  }
  for (const Problem& p : part.callbacks_problems()) w.AddProblem(p);
}

}  // namespace

void TlsNodes(const TlsPart& part, std::vector<Node>& top) {
  if (!part.given()) return;
  Node node{Tr("Локальная память потоков (TLS)"), std::nullopt,
            [&part](NodeRows& out) { FillTop(part, out); }};
  for (const Problem& p : part.problems()) node.problems.push_back(&p);
  if (part.present() && part.callbacks_va() != 0) {
    Node callbacks{Tr("Обратные вызовы TLS"), part.callbacks().size(),
                   [&part](NodeRows& out) { FillCallbacks(part, out); }};
    for (const Problem& p : part.callbacks_problems()) callbacks.problems.push_back(&p);
    node.children.push_back(std::move(callbacks));
  }
  top.push_back(std::move(node));
  top.back().id = "tls";
}

void TlsJson(const TlsPart& part, JsonWriter& json) {
  json.Key("tls");
  if (!part.present()) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Member("start", part.start());
  json.Member("end", part.end());
  json.Member("index", part.index());
  json.Member("callbacks_va", part.callbacks_va());
  json.Key("callbacks");
  json.BeginArray();
  for (uint64_t c : part.callbacks()) json.Number(c);
  json.EndArray();
  json.EndObject();
}

}  // namespace tarvil::pe::present
