#include "pe/present/debug.h"

#include <span>
#include <string>
#include <utility>

#include "pe/decode.h"
#include "text/format.h"
#include "text/tr.h"

namespace tarvil {
namespace layout::debug_directory {

std::optional<Meaning> StampMeaning(uint64_t stamp) {
  return DateMeaning(static_cast<uint32_t>(stamp));
}

namespace {

constexpr const char* kTypeTexts[kTypeCount] = {
    TrMark("Неизвестный формат"),
    TrMark("Отладочные данные COFF"),
    TrMark("Запись CodeView: где лежит PDB"),
    TrMark("Данные об опущении указателя кадра (FPO)"),
    TrMark("Имя файла с отладочными данными (MISC)"),
    TrMark("Копия таблицы исключений"),
    TrMark("Данные о перемещениях (FIXUP)"),
    TrMark("Отображение адресов образа в адреса исходного"),
    TrMark("Отображение адресов исходного образа в адреса этого"),
    TrMark("Отладочные данные Borland"),
    TrMark("Зарезервированный тип"),
    TrMark("CLSID"),
    TrMark("Счётчики возможностей компилятора Visual C++"),
    TrMark("Данные оптимизации по профилю (POGO)"),
    TrMark("Сборка с генерацией кода при компоновке (LTCG)"),
    TrMark("Данные Intel MPX"),
    TrMark("Воспроизводимая сборка: TimeDateStamp — хэш"),
    TrMark("Встроенный переносимый PDB"),
    nullptr,
    TrMark("Контрольная сумма PDB"),
    TrMark("Расширенные DllCharacteristics"),
};
constexpr const char* kUnknownType = TrMark("Неизвестный тип");

bool Published(uint64_t type) {
  return type < kTypeCount && kTypeNames[type] != nullptr;
}

// The meaning of a type, its text as the user's language gives it.
Meaning TypeMeaningWith(uint64_t type, const char* text) {
  Meaning m;
  m.text = text;
  if (Published(type)) m.names.push_back(std::string("IMAGE_DEBUG_TYPE_") + kTypeNames[type]);
  return m;
}

// The types' texts in the user's language, read once for a node's rows.
struct TypeTexts {
  TypeTexts() {
    for (uint32_t i = 0; i < kTypeCount; ++i) {
      if (kTypeTexts[i] != nullptr) known[i] = Tr(kTypeTexts[i]);
    }
  }
  const char* Of(uint64_t type) const { return Published(type) ? known[type] : unknown; }

  const char* known[kTypeCount] = {};
  const char* unknown = Tr(kUnknownType);
};

}  // namespace

std::optional<Meaning> TypeMeaning(uint64_t type) {
  return TypeMeaningWith(type, Tr(Published(type) ? kTypeTexts[type] : kUnknownType));
}

}  // namespace layout::debug_directory

namespace pe::present {

namespace {

namespace L = layout;
namespace D = layout::debug_directory;

// The type's published name, or "тип N" from other_type's pattern.
std::string TypeName(uint32_t type, std::string_view other_type) {
  if (D::Published(type)) return D::kTypeNames[type];
  return Format(other_type, {std::to_string(type)});
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" from a GUID as it lies.
std::string GuidText(const uint8_t* g) {
  namespace G = L::guid;
  std::string s = HexCell(LeValue(g + G::Data1, 4), 8) + "-" +
                  HexCell(LeValue(g + G::Data2, 2), 4) + "-" +
                  HexCell(LeValue(g + G::Data3, 2), 4) + "-";
  for (uint32_t i = 0; i < 8; ++i) {
    if (i == 2) s += '-';
    s += HexCell(g[G::Data4 + i], 2);
  }
  return s;
}

bool HasPath(const DebugPart::Entry& e) {
  return e.data == DebugPart::Data::kRsds || e.data == DebugPart::Data::kNb10;
}

void FillEntries(const DebugPart& part, NodeRows& out) {
  RowWriter w(out);
  const char* const other_type = Tr("тип {0}");
  const std::string size_text = Tr("{0}, {1} байт");
  const D::TypeTexts type_texts;
  const std::vector<DebugPart::Entry>& entries = part.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const DebugPart::Entry& e = entries[i];
    std::string value = Format(
        size_text, {TypeName(e.type(), other_type), std::to_string(e.Value(D::SizeOfData, 4))});
    if (HasPath(e)) value += ", " + NameCell(e.pdb);
    w.Add(e.offset, e.rva, std::to_string(i + 1), value,
          D::TypeMeaningWith(e.type(), type_texts.Of(e.type())));
  }
  if (part.left_out() > 0) w.AddLeftOut(part.left_out());
  if (part.problem()) w.AddProblem(*part.problem());
}

void FillEntry(const DebugPart::Entry& e, NodeRows& out) {
  RowWriter w(out);
  w.AddFields(D::kFields, e.record, e.offset, e.rva);
  // Where a field of the data lies, o bytes into it.
  const auto offset_at = [&e](uint32_t o) {
    return e.data_offset ? std::optional<uint64_t>(*e.data_offset + o) : std::nullopt;
  };
  const auto rva_at = [&e](uint32_t o) {
    return e.data_rva ? std::optional<uint32_t>(*e.data_rva + o) : std::nullopt;
  };
  switch (e.data) {
    case DebugPart::Data::kRsds: {
      namespace C = L::codeview_rsds;
      const std::span<const uint8_t> head(e.head.data(), C::kSize);
      w.AddField(L::FieldNamed(C::kFields, "CvSignature"), head, e.data_offset, e.data_rva);
      Meaning m;
      m.text = Tr("GUID файла PDB");
      w.Add(offset_at(C::Signature), rva_at(C::Signature), "Signature",
            GuidText(e.head.data() + C::Signature), std::move(m));
      w.AddField(L::FieldNamed(C::kFields, "Age"), head, e.data_offset, e.data_rva);
      w.Add(offset_at(C::PdbFileName), rva_at(C::PdbFileName), "PdbFileName", NameCell(e.pdb));
      break;
    }
    case DebugPart::Data::kNb10: {
      namespace C = L::codeview_nb10;
      const std::span<const uint8_t> head(e.head.data(), C::kSize);
      w.AddFields(C::kFields, head, e.data_offset, e.data_rva);
      w.Add(offset_at(C::PdbFileName), rva_at(C::PdbFileName), "PdbFileName", NameCell(e.pdb));
      break;
    }
    case DebugPart::Data::kRepro: {
      namespace P = L::repro;
      w.Add(e.data_offset, e.data_rva, Tr("Длина хэша"), std::to_string(e.hash_length));
      std::string hash;
      for (uint8_t b : e.hash) hash += HexCell(b, 2);
      if (e.hash.size() < e.hash_length) hash += "…";
      w.Add(offset_at(P::Hash), rva_at(P::Hash), Tr("Хэш"), hash);
      break;
    }
    case DebugPart::Data::kNone:
      break;
  }
  if (e.problem) w.AddProblem(*e.problem);
}

}  // namespace

void DebugNodes(const DebugPart& part, std::vector<Node>& top) {
  if (!part.directory()) return;
  const std::vector<DebugPart::Entry>& entries = part.entries();
  Node node{Tr("Отладочная информация"), entries.size(),
            [&part](NodeRows& out) { FillEntries(part, out); }};
  if (part.problem()) node.problems.push_back(&*part.problem());
  const char* const other_type = Tr("тип {0}");
  for (size_t i = 0; i < entries.size(); ++i) {
    const DebugPart::Entry& e = entries[i];
    node.children.push_back({std::to_string(i + 1) + ": " + TypeName(e.type(), other_type),
                             std::nullopt, [&e](NodeRows& out) { FillEntry(e, out); }});
    if (e.problem) node.children.back().problems.push_back(&*e.problem);
  }
  top.push_back(std::move(node));
  top.back().id = "debug";
}

void DebugJson(const DebugPart& part, JsonWriter& json) {
  json.Key("debug");
  json.BeginArray();
  for (const DebugPart::Entry& e : part.entries()) {
    json.BeginObject();
    json.Member("type", e.type());
    json.Member("timestamp", e.Value(D::TimeDateStamp, 4));
    json.Member("size", e.Value(D::SizeOfData, 4));
    json.Member("rva", e.Value(D::AddressOfRawData, 4));
    json.Member("offset", e.Value(D::PointerToRawData, 4));
    json.Key("pdb");
    if (HasPath(e)) {
      json.String(NameCell(e.pdb));
    } else {
      json.Null();
    }
    json.Key("guid");
    if (e.data == DebugPart::Data::kRsds) {
      json.String(GuidText(e.head.data() + L::codeview_rsds::Signature));
    } else {
      json.Null();
    }
    json.Key("age");
    if (e.data == DebugPart::Data::kRsds) {
      json.Number(LeValue(e.head.data() + L::codeview_rsds::Age, 4));
    } else if (e.data == DebugPart::Data::kNb10) {
      json.Number(LeValue(e.head.data() + L::codeview_nb10::Age, 4));
    } else {
      json.Null();
    }
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace pe::present
}  // namespace tarvil
