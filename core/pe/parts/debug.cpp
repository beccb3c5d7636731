#include "pe/parts/debug.h"

#include <algorithm>
#include <cstring>

#include "pe/decode.h"

namespace tarvil {
namespace layout::debug_directory {

std::optional<Meaning> StampMeaning(uint64_t stamp) {
  return DateMeaning(static_cast<uint32_t>(stamp));
}

std::optional<Meaning> TypeMeaning(uint64_t type) {
  static const char* const kTexts[kTypeCount] = {
      "Неизвестный формат",
      "Отладочные данные COFF",
      "Запись CodeView: где лежит PDB",
      "Данные об опущении указателя кадра (FPO)",
      "Имя файла с отладочными данными (MISC)",
      "Копия таблицы исключений",
      "Данные о перемещениях (FIXUP)",
      "Отображение адресов образа в адреса исходного",
      "Отображение адресов исходного образа в адреса этого",
      "Отладочные данные Borland",
      "Зарезервированный тип",
      "CLSID",
      "Счётчики возможностей компилятора Visual C++",
      "Данные оптимизации по профилю (POGO)",
      "Сборка с генерацией кода при компоновке (LTCG)",
      "Данные Intel MPX",
      "Воспроизводимая сборка: TimeDateStamp — хэш",
      "Встроенный переносимый PDB",
      nullptr,
      "Контрольная сумма PDB",
      "Расширенные DllCharacteristics",
  };
  Meaning m;
  if (type < kTypeCount && kTypeNames[type] != nullptr) {
    m.text = kTexts[type];
    m.names.push_back(std::string("IMAGE_DEBUG_TYPE_") + kTypeNames[type]);
  } else {
    m.text = "Неизвестный тип";
  }
  return m;
}

}  // namespace layout::debug_directory

namespace pe {

namespace L = layout;
namespace D = layout::debug_directory;

namespace {

std::string TypeName(uint32_t type) {
  if (type < D::kTypeCount && D::kTypeNames[type] != nullptr) return D::kTypeNames[type];
  return "тип " + std::to_string(type);
}

}  // namespace

uint32_t DebugPart::Entry::Value(uint32_t offset, uint32_t width) const {
  return static_cast<uint32_t>(LeValue(record.data() + offset, width));
}

std::string DebugPart::GuidText(const uint8_t* g) {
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

void DebugPart::Read(const Image& image) {
  image_ = &image;
  directory_ = image.directory(L::data_directory::kDebug);
  if (!directory_) return;
  const uint64_t count = directory_->size / D::kSize;
  if (directory_->size % D::kSize != 0) {
    problem_ = "Размер каталога " + HexCell(directory_->size) +
               "h не кратен размеру записи (28 байт): лишние " +
               std::to_string(directory_->size % D::kSize) + " байт не прочитаны";
  }
  const uint64_t take = std::min<uint64_t>(count, image.limits().debug_entries);
  left_out_ = count - take;
  for (uint64_t i = 0; i < take; ++i) {
    const uint64_t rva = uint64_t{directory_->rva} + i * D::kSize;
    Entry e;
    if (rva > UINT32_MAX ||
        image.ReadRva(static_cast<uint32_t>(rva), e.record.data(), D::kSize) < D::kSize) {
      problem_ = "Запись " + std::to_string(i + 1) + " (RVA " + HexCell(rva) +
                 "h) лежит вне отображённого образа";
      left_out_ = 0;
      break;
    }
    e.rva = static_cast<uint32_t>(rva);
    ReadData(image, e);
    entries_.push_back(std::move(e));
  }
}

// The data of an entry is read where the file holds it (PointerToRawData), as
// debuggers read it; an entry that gives only AddressOfRawData is read at that
// RVA. Only CodeView and REPRO data are decoded.
void DebugPart::ReadData(const Image& image, Entry& e) const {
  const uint32_t type = e.type();
  if (type != D::kCodeView && type != D::kRepro) return;
  const uint32_t size = e.Value(D::SizeOfData, 4);
  const uint32_t pointer = e.Value(D::PointerToRawData, 4);
  const uint32_t address = e.Value(D::AddressOfRawData, 4);
  if (size == 0) {
    if (type == D::kCodeView) e.problem = "SizeOfData = 0: данных нет";
    return;
  }
  const size_t want = std::min<size_t>(
      size, L::codeview_rsds::kSize + std::max<size_t>(image.limits().name_bytes, kHashShown));
  std::vector<uint8_t> bytes(want);
  size_t got = 0;
  if (pointer != 0) {
    got = image.ReadFile(pointer, bytes.data(), want);
    e.data_offset = pointer;
    if (address != 0) e.data_rva = address;
  } else if (address != 0) {
    got = image.ReadRva(address, bytes.data(), want);
    e.data_rva = address;
    e.data_offset = image.OffsetOf(address);
  } else {
    e.problem = "Нет ни PointerToRawData, ни AddressOfRawData";
    return;
  }
  if (got < want) {
    e.problem =
        "Данные обрываются: прочитано " + std::to_string(got) + " байт из " + std::to_string(want);
  }
  bytes.resize(got);
  if (type == D::kRepro) {
    namespace P = L::repro;
    if (bytes.size() < P::kSize) {
      if (e.problem.empty()) e.problem = "Данные REPRO короче поля длины (4 байта)";
      return;
    }
    e.data = Data::kRepro;
    e.hash_length = static_cast<uint32_t>(LeValue(bytes.data() + P::Length, 4));
    const size_t held = bytes.size() - P::kSize;
    e.hash.assign(bytes.begin() + P::Hash,
                  bytes.begin() + P::Hash + std::min<size_t>({held, e.hash_length, kHashShown}));
    if (uint64_t{e.hash_length} + P::kSize > size) {
      e.problem = "Длина хэша " + std::to_string(e.hash_length) + " больше данных (SizeOfData " +
                  std::to_string(size) + ")";
    }
    return;
  }
  if (bytes.size() < 4) {
    if (e.problem.empty()) e.problem = "Запись CodeView короче сигнатуры (4 байта)";
    return;
  }
  const uint32_t magic = static_cast<uint32_t>(LeValue(bytes.data(), 4));
  size_t head = 0;
  if (magic == L::codeview_rsds::kMagic) {
    head = L::codeview_rsds::kSize;
    e.data = Data::kRsds;
  } else if (magic == L::codeview_nb10::kMagic) {
    head = L::codeview_nb10::kSize;
    e.data = Data::kNb10;
  } else {
    if (e.problem.empty()) e.problem = "Сигнатура CodeView ни RSDS, ни NB10";
    return;
  }
  if (bytes.size() < head) {
    e.data = Data::kNone;
    if (e.problem.empty()) {
      e.problem = std::string("Запись ") + (head == L::codeview_rsds::kSize ? "RSDS" : "NB10") +
                  " короче " + std::to_string(head) + " байт";
    }
    return;
  }
  std::memcpy(e.head.data(), bytes.data(), head);
  const auto* path = reinterpret_cast<const char*>(bytes.data() + head);
  const size_t room = std::min<size_t>(bytes.size() - head, image.limits().name_bytes);
  const auto* nul = static_cast<const char*>(std::memchr(path, 0, room));
  e.pdb.assign(path, nul != nullptr ? static_cast<size_t>(nul - path) : room);
  if (nul == nullptr && e.problem.empty()) e.problem = "Путь к PDB не завершён нулём";
}

void DebugPart::FillTop(NodeRows& out) const {
  const Image& image = *image_;
  RowWriter w(out);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    std::string value =
        TypeName(e.type()) + ", " + std::to_string(e.Value(D::SizeOfData, 4)) + " байт";
    if (e.data == Data::kRsds || e.data == Data::kNb10) value += ", " + NameCell(e.pdb);
    w.Add(image.OffsetOf(e.rva), e.rva, std::to_string(i + 1), value, D::TypeMeaning(e.type()));
  }
  if (left_out_ > 0) w.AddLeftOut(left_out_);
  if (!problem_.empty()) w.AddProblem(problem_);
}

void DebugPart::FillEntry(const Entry& e, NodeRows& out) const {
  const Image& image = *image_;
  RowWriter w(out);
  w.AddFields(D::kFields, e.record, image.OffsetOf(e.rva), e.rva);
  switch (e.data) {
    case Data::kRsds: {
      namespace C = L::codeview_rsds;
      const std::span<const uint8_t> head(e.head.data(), C::kSize);
      w.AddField(L::FieldNamed(C::kFields, "CvSignature"), head, e.data_offset, e.data_rva);
      Meaning m;
      m.text = "GUID файла PDB";
      const auto at = [&e](uint32_t o) {
        return std::pair(e.data_offset ? std::optional<uint64_t>(*e.data_offset + o) : std::nullopt,
                         e.data_rva ? std::optional<uint32_t>(*e.data_rva + o) : std::nullopt);
      };
      w.Add(at(C::Signature).first, at(C::Signature).second, "Signature",
            GuidText(e.head.data() + C::Signature), std::move(m));
      w.AddField(L::FieldNamed(C::kFields, "Age"), head, e.data_offset, e.data_rva);
      w.Add(at(C::PdbFileName).first, at(C::PdbFileName).second, "PdbFileName", NameCell(e.pdb));
      break;
    }
    case Data::kNb10: {
      namespace C = L::codeview_nb10;
      const std::span<const uint8_t> head(e.head.data(), C::kSize);
      w.AddFields(C::kFields, head, e.data_offset, e.data_rva);
      w.Add(e.data_offset ? std::optional<uint64_t>(*e.data_offset + C::PdbFileName) : std::nullopt,
            e.data_rva ? std::optional<uint32_t>(*e.data_rva + C::PdbFileName) : std::nullopt,
            "PdbFileName", NameCell(e.pdb));
      break;
    }
    case Data::kRepro: {
      namespace P = L::repro;
      w.Add(e.data_offset, e.data_rva, "Длина хэша", std::to_string(e.hash_length));
      std::string hash;
      for (uint8_t b : e.hash) hash += HexCell(b, 2);
      if (e.hash.size() < e.hash_length) hash += "…";
      w.Add(e.data_offset ? std::optional<uint64_t>(*e.data_offset + P::Hash) : std::nullopt,
            e.data_rva ? std::optional<uint32_t>(*e.data_rva + P::Hash) : std::nullopt, "Хэш",
            hash);
      break;
    }
    case Data::kNone:
      break;
  }
  if (!e.problem.empty()) w.AddProblem(e.problem);
}

void DebugPart::AddNodes(std::vector<Node>& top) const {
  if (!directory_) return;
  Node node{"Отладочная информация", entries_.size(), [this](NodeRows& out) { FillTop(out); }};
  for (size_t i = 0; i < entries_.size(); ++i) {
    node.children.push_back({std::to_string(i + 1) + ": " + TypeName(entries_[i].type()),
                             std::nullopt,
                             [this, i](NodeRows& out) { FillEntry(entries_[i], out); }});
  }
  top.push_back(std::move(node));
  top.back().id = "debug";
}

void DebugPart::WriteJson(JsonWriter& json) const {
  json.Key("debug");
  json.BeginArray();
  for (const Entry& e : entries_) {
    json.BeginObject();
    json.Member("type", e.type());
    json.Member("timestamp", e.Value(D::TimeDateStamp, 4));
    json.Member("size", e.Value(D::SizeOfData, 4));
    json.Member("rva", e.Value(D::AddressOfRawData, 4));
    json.Member("offset", e.Value(D::PointerToRawData, 4));
    const bool cv = e.data == Data::kRsds || e.data == Data::kNb10;
    json.Key("pdb");
    if (cv) {
      json.String(NameCell(e.pdb));
    } else {
      json.Null();
    }
    json.Key("guid");
    if (e.data == Data::kRsds) {
      json.String(GuidText(e.head.data() + L::codeview_rsds::Signature));
    } else {
      json.Null();
    }
    json.Key("age");
    if (e.data == Data::kRsds) {
      json.Number(LeValue(e.head.data() + L::codeview_rsds::Age, 4));
    } else if (e.data == Data::kNb10) {
      json.Number(LeValue(e.head.data() + L::codeview_nb10::Age, 4));
    } else {
      json.Null();
    }
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace pe
}  // namespace tarvil
