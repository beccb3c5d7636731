#include "pe/parts/tls.h"

#include <algorithm>

namespace tarvil::pe {

namespace L = layout;

uint64_t TlsPart::Address(uint32_t offset) const {
  return read_ ? LeValue(record_.data() + offset, width_) : 0;
}

template <class TlsLayout>
void TlsPart::TakeLayout() {
  using T = TlsLayout;
  record_size_ = T::kSize;
  width_ = T::kAddressWidth;
  start_at_ = T::StartAddressOfRawData;
  end_at_ = T::EndAddressOfRawData;
  index_at_ = T::AddressOfIndex;
  callbacks_at_ = T::AddressOfCallBacks;
}

void TlsPart::Read(const Image& image) {
  image_ = &image;
  directory_ = image.directory(L::data_directory::kTls);
  if (!directory_) return;
  if (image.pe32plus()) {
    TakeLayout<L::tls64>();
  } else {
    TakeLayout<L::tls32>();
  }
  const size_t got = image.ReadRva(directory_->rva, record_.data(), record_size_);
  if (got < record_size_) {
    problem_ = got == 0 ? "Каталог TLS лежит вне отображённого образа"
                        : "Каталог TLS обрывается на границе отображения: прочитано " +
                              std::to_string(got) + " байт из " + std::to_string(record_size_);
    return;
  }
  read_ = true;
  if (directory_->size < record_size_) {
    problem_ = "Размер каталога " + std::to_string(directory_->size) +
               " байт меньше структуры TLS (" + std::to_string(record_size_) + " байт)";
  }
  ReadCallbacks(image);
}

// The callbacks are a zero-terminated array of VAs. It is read in order, so a
// VA pointing back into the array cannot make the reading loop; an array with
// no zero ends at the cap or where the image's mapping ends.
void TlsPart::ReadCallbacks(const Image& image) {
  const uint64_t va = callbacks_va();
  if (va == 0) return;
  array_rva_ = image.VaToRva(va);
  if (!array_rva_) {
    callbacks_problems_.push_back("AddressOfCallBacks " + HexCell(va) + "h ниже ImageBase " +
                                  HexCell(image.image_base()) + "h");
    return;
  }
  const uint32_t cap = image.limits().tls_callbacks;
  constexpr uint32_t kChunk = 256;
  uint8_t bytes[kChunk * 8];
  bool ended = false;
  bool cut = false;  // the mapping ended first
  while (!ended && !cut && callbacks_.size() < cap) {
    const uint64_t at = uint64_t{*array_rva_} + callbacks_.size() * width_;
    const uint32_t want =
        std::min<uint32_t>(kChunk, cap - static_cast<uint32_t>(callbacks_.size()));
    const size_t got = at > UINT32_MAX
                           ? 0
                           : image.ReadRva(static_cast<uint32_t>(at), bytes, size_t{want} * width_);
    const size_t whole = got / width_;
    for (size_t i = 0; i < whole; ++i) {
      const uint64_t callback = LeValue(bytes + i * width_, width_);
      if (callback == 0) {
        ended = true;
        break;
      }
      callbacks_.push_back(callback);
    }
    if (!ended && whole < want) {
      callbacks_problems_.push_back(
          callbacks_.empty() && at == *array_rva_
              ? "Массив обратных вызовов (RVA " + HexCell(*array_rva_) +
                    "h) вне отображённого образа"
              : "Массив обратных вызовов обрывается на границе отображения без завершающего нуля");
      cut = true;
    }
  }
  if (!ended && !cut) {
    capped_ = true;
    callbacks_problems_.push_back("Массив обратных вызовов не завершён нулём в пределах " +
                                  std::to_string(cap) + " записей");
  }
  // A callback that is an address inside the array itself is no function.
  const uint64_t array_end = va + (callbacks_.size() + (ended ? 1 : 0)) * width_;
  for (size_t i = 0; i < callbacks_.size(); ++i) {
    if (callbacks_[i] >= va && callbacks_[i] < array_end) {
      callbacks_problems_.push_back("Обратный вызов " + std::to_string(i + 1) + " (" +
                                    HexCell(callbacks_[i]) + "h) указывает внутрь самого массива");
      break;
    }
  }
}

namespace {

// "VA 401000h, RVA 1000h, файл 400h" for an address the image may hold.
std::string Where(const Image& image, uint64_t va) {
  std::string s = "VA " + HexCell(va, image.pe32plus() ? 16 : 8);
  const std::optional<uint32_t> rva = image.VaToRva(va);
  if (!rva || !image.Locate(*rva)) return s + " (вне образа)";
  s += ", RVA " + HexCell(*rva, 8);
  if (const std::optional<uint64_t> offset = image.OffsetOf(*rva)) {
    s += ", файл " + OffsetCell(*offset);
  } else {
    s += ", в файле нет";
  }
  return s;
}

}  // namespace

void TlsPart::FillTop(NodeRows& out) const {
  const Image& image = *image_;
  RowWriter w(out);
  if (read_) {
    const std::span<const uint8_t> record(record_.data(), record_size_);
    w.AddFields(image.pe32plus() ? std::span<const L::Field>(L::tls64::kFields)
                                 : std::span<const L::Field>(L::tls32::kFields),
                record, image.OffsetOf(directory_->rva), directory_->rva);
    std::string range = Where(image, start());
    if (end() >= start()) {
      range += ", " + std::to_string(end() - start()) + " байт";
    } else {
      range += ", конец " + HexCell(end()) + "h раньше начала";
    }
    Meaning m;
    m.text = "Образец данных TLS: копируется для каждого потока";
    w.Add(std::nullopt, std::nullopt, "Данные TLS", range, std::move(m));
    Meaning index;
    index.text = "Сюда загрузчик пишет номер слота TLS модуля";
    w.Add(std::nullopt, std::nullopt, "Индекс TLS", Where(image, this->index()), std::move(index));
  }
  if (!problem_.empty()) w.AddProblem(problem_);
}

void TlsPart::FillCallbacks(NodeRows& out) const {
  const Image& image = *image_;
  RowWriter w(out);
  for (size_t i = 0; i < callbacks_.size(); ++i) {
    const uint32_t slot = *array_rva_ + static_cast<uint32_t>(i * width_);
    w.Add(image.OffsetOf(slot), slot, "Функция " + std::to_string(i + 1),
          Where(image, callbacks_[i]));
  }
  if (capped_) {
    w.Add(std::nullopt, std::nullopt, kLeftOutName,
          "Дальше массив не прочитан (предел чтения: " +
              std::to_string(image.limits().tls_callbacks) + " записей)");
  }
  for (const std::string& p : callbacks_problems_) w.AddProblem(p);
}

void TlsPart::AddNodes(std::vector<Node>& top) const {
  if (!directory_) return;
  Node node{"Локальная память потоков (TLS)", std::nullopt,
            [this](NodeRows& out) { FillTop(out); }};
  if (read_ && callbacks_va() != 0) {
    node.children.push_back(
        {"Обратные вызовы TLS", callbacks_.size(), [this](NodeRows& out) { FillCallbacks(out); }});
  }
  top.push_back(std::move(node));
  top.back().id = "tls";
}

void TlsPart::WriteJson(JsonWriter& json) const {
  json.Key("tls");
  if (!read_) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Member("start", start());
  json.Member("end", end());
  json.Member("index", index());
  json.Member("callbacks_va", callbacks_va());
  json.Key("callbacks");
  json.BeginArray();
  for (uint64_t c : callbacks_) json.Number(c);
  json.EndArray();
  json.EndObject();
}

}  // namespace tarvil::pe
