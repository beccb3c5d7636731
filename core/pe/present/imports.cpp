#include "pe/present/imports.h"

#include <charconv>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "pe/decode.h"
#include "pe/layout/imports.h"
#include "text/demangle.h"
#include "text/format.h"
#include "text/hex.h"
#include "text/tr.h"

namespace tarvil::layout {

using decode::Text;

std::optional<Meaning> import_descriptor::BindingMeaning(uint64_t stamp) {
  if (stamp == 0) return Text(Tr("Не связан"));
  if (stamp == 0xFFFFFFFF) {
    return Text(Tr("Связан по-новому: даты в каталоге связанного импорта"));
  }
  Meaning m = DateMeaning(static_cast<uint32_t>(stamp));
  m.text = Format(Tr("Связан по-старому, дата DLL {0}"), {m.text});
  return m;
}

std::optional<Meaning> import_descriptor::ForwarderChainMeaning(uint64_t chain) {
  if (chain == 0xFFFFFFFF) return Text(Tr("Нет переадресаций (-1)"));
  if (chain == 0) return Text(Tr("Переадресаций нет или DLL не связана"));
  return Text(Tr("Индекс первой переадресуемой функции в IAT (старая привязка)"));
}

std::optional<Meaning> delay_descriptor::AttributesMeaning(uint64_t attributes) {
  if ((attributes & kRvaBased) != 0) return Text(Tr("Адреса даны как RVA"), "dlattrRva");
  return Text(Tr("Адреса даны как VA (старый формат Visual C++ 6)"));
}

std::optional<Meaning> delay_descriptor::StampMeaning(uint64_t stamp) {
  if (stamp == 0) return Text(Tr("Не связан"));
  return DateMeaning(static_cast<uint32_t>(stamp));
}

}  // namespace tarvil::layout

namespace tarvil::pe::present {

namespace {

namespace L = layout;
using Kind = ImportsPart::Kind;
using Got = NameReader::Got;

// The titles of a DLL whose name is not read, or is empty.
struct Titles {
  const char* unread = Tr("(имя не прочитано)");
  const char* empty = Tr("(пустое имя)");

  std::string Of(const std::string& name, Got got) const {
    if (got == Got::kOutside || got == Got::kSkipped) return unread;
    return name.empty() ? empty : NameCell(name);
  }
};

std::optional<uint64_t> OffsetOpt(const Image& image, uint64_t rva) {
  if (rva > UINT32_MAX) return std::nullopt;
  return image.OffsetOf(static_cast<uint32_t>(rva));
}

std::optional<uint32_t> RvaOpt(uint64_t rva) {
  if (rva > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(rva);
}

// A number in decimal, held in place.
class DecimalText {
 public:
  explicit DecimalText(uint64_t value)
      : size_(static_cast<size_t>(std::to_chars(text_, text_ + sizeof text_, value).ptr - text_)) {}
  std::string_view view() const { return {text_, size_}; }

 private:
  char text_[20];
  size_t size_;
};

void FillDll(const ImportsPart& part, const ImportsPart::List& list, const ImportsPart::Dll& dll,
             NodeRows& out) {
  const Image& image = *part.image();
  RowWriter w(out);
  if (list.delay) {
    w.AddFields(L::delay_descriptor::kFields,
                std::span(dll.descriptor.data(), L::delay_descriptor::kSize),
                image.OffsetOf(dll.descriptor_rva), dll.descriptor_rva);
  } else {
    w.AddFields(L::import_descriptor::kFields,
                std::span(dll.descriptor.data(), L::import_descriptor::kSize),
                image.OffsetOf(dll.descriptor_rva), dll.descriptor_rva);
  }
  w.Add(image.OffsetOf(dll.name_rva), dll.name_rva, Tr("Имя DLL"),
        Titles().Of(dll.name, dll.name_got));
  if (dll.from_iat) {
    w.Add(std::nullopt, std::nullopt, Tr("Функции из"),
          Tr("FirstThunk (OriginalFirstThunk = 0, загрузчик читает имена из IAT)"));
  } else if (dll.old_style) {
    w.Add(std::nullopt, std::nullopt, Tr("Функции из"),
          Format(Tr("ImportNameTableRVA как VA, RVA {0}"), {OffsetCell(dll.table_rva)}));
  }
  const Pattern by_name(Tr("хинт {0}h, IAT {1}h"));
  const Pattern name_cut(Tr("хинт {0}h, имя без NUL, IAT {1}h"));
  const Pattern by_ordinal(Tr("ординал {0}, IAT {1}h"));
  const Pattern outside(Tr("имя вне образа: {0}h, IAT {1}h"));
  const Pattern skipped(Tr("имя не читалось: {0}h, IAT {1}h"));
  const std::string demangled_name = Tr("Имя C++");
  ImageWindow bytes(image);
  std::string name, value;
  part.ForEachFunction(list, dll, bytes, [&](const ImportsPart::Entry& e) {
    const HexText slot(e.iat_rva);
    name.clear();
    value.clear();
    switch (e.kind) {
      case Kind::kByName:
      case Kind::kNameCut:
        AppendCp1251Text(name, reinterpret_cast<const uint8_t*>(e.name.data()), e.name.size());
        (e.kind == Kind::kByName ? by_name : name_cut)
            .Append(value, {HexText(e.number).view(), slot.view()});
        break;
      case Kind::kByOrdinal: {
        const DecimalText number(e.number);
        name += '#';
        name += number.view();
        by_ordinal.Append(value, {number.view(), slot.view()});
        break;
      }
      case Kind::kNameOutside:
      case Kind::kNameSkipped:
        (e.kind == Kind::kNameOutside ? outside : skipped)
            .Append(value, {HexText(part.ThunkValue(e.thunk_rva)).view(), slot.view()});
        break;
    }
    w.Add(OffsetOpt(image, e.thunk_rva), RvaOpt(e.thunk_rva), name, value);
    // A mangled name's demangled form in a row of its own below it.
    if ((e.kind == Kind::kByName || e.kind == Kind::kNameCut) && LooksMangled(e.name)) {
      if (const std::optional<std::string> d = Demangle(e.name)) {
        w.Add(std::nullopt, std::nullopt, demangled_name, *d);
      }
    }
  });
  for (const Problem& p : dll.problems) w.AddProblem(p);
  if (dll.left_out > 0) w.AddLeftOut(dll.left_out);
}

void FillList(const ImportsPart& part, const ImportsPart::List& list, NodeRows& out) {
  const Image& image = *part.image();
  RowWriter w(out);
  w.Add(image.OffsetOf(list.rva), list.rva, Tr("Таблица дескрипторов"),
        Format(Tr("{0}, размер {1}"), {HexCell(list.rva, 8), HexCell(list.size, 8)}));
  const Titles titles;
  const Pattern functions(Tr("функций: {0}"));
  std::string value;
  for (const ImportsPart::Dll& dll : list.dlls) {
    value.clear();
    functions.Append(value, {DecimalText(dll.count + dll.left_out).view()});
    w.Add(image.OffsetOf(dll.descriptor_rva), dll.descriptor_rva, titles.Of(dll.name, dll.name_got),
          value);
  }
  if (list.end != ImportsPart::End::kZeros) {
    const char* field = list.end == ImportsPart::End::kNoName ? "Name = 0" : "FirstThunk = 0";
    w.Add(image.OffsetOf(list.end_rva), list.end_rva, Tr("Конец таблицы"),
          Format(Tr("{0}, остальные поля не нули: загрузчик на этом дескрипторе останавливается"),
                 {field}));
  }
  for (const Problem& p : list.problems) w.AddProblem(p);
  if (list.dlls_left_out > 0) w.AddLeftOut(list.dlls_left_out);
}

Node ListNode(const ImportsPart& part, const ImportsPart::List& list, const char* title,
              const char* id, const Titles& titles) {
  Node node{title, list.dlls.size(), [&part, &list](NodeRows& out) { FillList(part, list, out); }};
  node.id = id;
  for (const Problem& p : list.problems) node.problems.push_back(&p);
  for (const ImportsPart::Dll& dll : list.dlls) {
    Node& child = node.children.emplace_back(
        Node{titles.Of(dll.name, dll.name_got), dll.count + dll.left_out,
             [&part, &list, &dll](NodeRows& out) { FillDll(part, list, dll, out); }});
    for (const Problem& p : dll.problems) child.problems.push_back(&p);
  }
  return node;
}

void FillBoundList(const ImportsPart& part, NodeRows& out) {
  const Image& image = *part.image();
  const ImportsPart::BoundList& bound = part.bound_imports();
  RowWriter w(out);
  w.Add(image.OffsetOf(bound.rva), bound.rva, Tr("Каталог"),
        Format(Tr("{0}, размер {1}"), {HexCell(bound.rva, 8), HexCell(bound.size, 8)}));
  const Titles titles;
  const char* const dated = Tr("дата {0}, переадресаций: {1}");
  for (const ImportsPart::Bound& b : bound.dlls) {
    const uint64_t stamp = LeValue(b.bytes.data() + L::bound_descriptor::TimeDateStamp, 4);
    Meaning m = *L::bound_descriptor::kFields[0].meaning(stamp);
    w.Add(image.OffsetOf(b.rva), b.rva, titles.Of(b.name, b.name_got),
          Format(dated, {HexCell(stamp, 8), std::to_string(b.refs.size() + b.refs_left_out)}),
          std::move(m));
  }
  for (const Problem& p : bound.problems) w.AddProblem(p);
  if (bound.left_out > 0) w.AddLeftOut(bound.left_out);
}

void FillBound(const ImportsPart& part, const ImportsPart::Bound& b, NodeRows& out) {
  const Image& image = *part.image();
  RowWriter w(out);
  const Titles titles;
  w.AddFields(L::bound_descriptor::kFields, b.bytes, image.OffsetOf(b.rva), b.rva);
  w.Add(image.OffsetOf(b.name_rva), b.name_rva, Tr("Имя DLL"), titles.Of(b.name, b.name_got));
  // The name's problem stands below its row, the references' after theirs.
  size_t next = 0;
  if (b.name_got != Got::kWhole && !b.problems.empty()) w.AddProblem(b.problems[next++]);
  const char* const forwards = Tr("Переадресация в");
  for (const ImportsPart::BoundRef& r : b.refs) {
    w.Add(image.OffsetOf(r.rva), r.rva, forwards, titles.Of(r.name, r.name_got));
    w.AddFields(L::bound_forwarder::kFields, r.bytes, image.OffsetOf(r.rva), r.rva);
  }
  for (; next < b.problems.size(); ++next) w.AddProblem(b.problems[next]);
}

// The keys of an imported function's object with their punctuation: a file
// may import a million functions, so each object is written by the imports
// themselves in a few appends, as the writer's calls per key would write it.
constexpr std::string_view kFunctionName = "{\"name\":";
constexpr std::string_view kFunctionDemangled = ",\"demangled\":";
constexpr std::string_view kFunctionHint = ",\"hint\":";
constexpr std::string_view kFunctionOrdinal = ",\"ordinal\":";
constexpr std::string_view kFunctionIat = ",\"iat_rva\":";
constexpr std::string_view kFunctionEnd = "}";
constexpr std::string_view kNull = "null";

void WriteList(const ImportsPart& part, const ImportsPart::List& list, JsonWriter& json) {
  // A part that read no image (the file is no PE file) has no DLLs to list.
  std::optional<ImageWindow> bytes;
  if (part.image() != nullptr) bytes.emplace(*part.image());
  json.BeginArray();
  for (const ImportsPart::Dll& dll : list.dlls) {
    json.BeginObject();
    json.Member("dll", NameCell(dll.name));
    json.Key("functions");
    json.BeginArray();
    part.ForEachFunction(list, dll, *bytes, [&json](const ImportsPart::Entry& e) {
      const bool named = e.kind == Kind::kByName || e.kind == Kind::kNameCut;
      json.Formatted([&](std::string& out) {
        out += kFunctionName;
        if (named) {
          AppendJsonCp1251Text(out, e.name);
          if (LooksMangled(e.name)) {
            if (const std::optional<std::string> d = Demangle(e.name)) {
              out += kFunctionDemangled;
              AppendJsonText(out, *d);
            }
          }
        } else {
          out += kNull;
        }
        out += kFunctionHint;
        if (named) {
          AppendJsonNumber(out, e.number);
        } else {
          out += kNull;
        }
        out += kFunctionOrdinal;
        if (e.kind == Kind::kByOrdinal) {
          AppendJsonNumber(out, e.number);
        } else {
          out += kNull;
        }
        out += kFunctionIat;
        AppendJsonNumber(out, e.iat_rva);
        out += kFunctionEnd;
      });
    });
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace

void ImportsNodes(const ImportsPart& part, std::vector<Node>& top) {
  if (part.image() == nullptr) return;
  const Titles titles;
  if (part.imports().present) {
    top.push_back(ListNode(part, part.imports(), Tr("Импорт"), "imports", titles));
  }
  if (part.delay_imports().present) {
    top.push_back(
        ListNode(part, part.delay_imports(), Tr("Отложенный импорт"), "delay_imports", titles));
  }
  const ImportsPart::BoundList& bound = part.bound_imports();
  if (!bound.present) return;
  Node node{Tr("Связанный импорт"), bound.dlls.size(),
            [&part](NodeRows& out) { FillBoundList(part, out); }};
  node.id = "bound_imports";
  for (const Problem& p : bound.problems) node.problems.push_back(&p);
  for (const ImportsPart::Bound& b : bound.dlls) {
    Node& child = node.children.emplace_back(
        Node{titles.Of(b.name, b.name_got), b.refs.size() + b.refs_left_out,
             [&part, &b](NodeRows& out) { FillBound(part, b, out); }});
    for (const Problem& p : b.problems) child.problems.push_back(&p);
  }
  top.push_back(std::move(node));
}

void ImportsJson(const ImportsPart& part, JsonWriter& json) {
  json.Key("imports");
  WriteList(part, part.imports(), json);
  json.Key("delay_imports");
  WriteList(part, part.delay_imports(), json);
  json.Key("bound_imports");
  json.BeginArray();
  for (const ImportsPart::Bound& b : part.bound_imports().dlls) {
    json.BeginObject();
    json.Member("dll", NameCell(b.name));
    json.Member("timestamp", LeValue(b.bytes.data() + L::bound_descriptor::TimeDateStamp, 4));
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace tarvil::pe::present
