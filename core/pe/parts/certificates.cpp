#include "pe/parts/certificates.h"

#include <algorithm>
#include <array>

#include "pe/decode.h"
#include "pe/layout/extras.h"

namespace tarvil::pe {

namespace L = layout;
namespace C = layout::certificate;

Meaning CertificateRevisionMeaning(uint16_t revision) {
  switch (revision) {
    case C::kRevision1:
      return decode::Text("Версия 1.0 (устаревшая)", "WIN_CERT_REVISION_1_0");
    case C::kRevision2:
      return decode::Text("Версия 2.0", "WIN_CERT_REVISION_2_0");
    default:
      return decode::Text("Неизвестная версия");
  }
}

Meaning CertificateTypeMeaning(uint16_t type) {
  switch (type) {
    case C::kTypeX509:
      return decode::Text("Сертификат X.509", "WIN_CERT_TYPE_X509");
    case C::kTypePkcsSignedData:
      return decode::Text("Подпись PKCS#7 SignedData (Authenticode)",
                          "WIN_CERT_TYPE_PKCS_SIGNED_DATA");
    case C::kTypeReserved1:
      return decode::Text("Зарезервирован", "WIN_CERT_TYPE_RESERVED_1");
    case C::kTypeTsStackSigned:
      return decode::Text("Подпись стека протоколов сервера терминалов",
                          "WIN_CERT_TYPE_TS_STACK_SIGNED");
    default:
      return decode::Text("Неизвестный тип");
  }
}

namespace {

// The table's bytes through a window of 64 KiB, so that a table of many small
// entries is not read eight bytes at a time.
class TableReader {
 public:
  explicit TableReader(const Image& image) : image_(image), buffer_(kWindow) {}

  // The entry header at offset, which lies whole in the file.
  const uint8_t* At(uint64_t offset) {
    if (offset < start_ || offset + C::kSize > start_ + size_) {
      start_ = offset;
      size_ = image_.ReadFile(offset, buffer_.data(), kWindow);
      if (size_ < C::kSize) {
        std::fill(buffer_.begin(), buffer_.begin() + C::kSize, 0);
        return buffer_.data();
      }
    }
    return buffer_.data() + (offset - start_);
  }

 private:
  static constexpr size_t kWindow = 64 * 1024;
  const Image& image_;
  std::vector<uint8_t> buffer_;
  uint64_t start_ = 0;
  uint64_t size_ = 0;
};

}  // namespace

// The table is a run of WIN_CERTIFICATE entries, each starting at a multiple of
// 8 from the table's start, from the file offset the directory gives (the loader
// never maps it) for the directory's size.
void CertificatesPart::Read(const Image& image) {
  const std::optional<Directory> dir = image.directory(L::data_directory::kSecurity);
  if (!dir) return;
  present_ = true;
  table_ = dir->rva;
  size_ = dir->size;
  const auto file_size = static_cast<uint64_t>(image.file_size());
  in_file_ = table_ < file_size;
  const uint64_t end = table_ + size_;
  if (table_ >= file_size) {
    problem_ = "Таблица лежит за концом файла (" + OffsetCell(file_size) + ")";
    return;
  }
  const uint64_t in_file = std::min(end, file_size);
  TableReader reader(image);
  uint64_t at = table_;
  while (at < end) {
    if (at + C::kSize > in_file) {
      problem_ = in_file < end ? "Таблица обрезана концом файла (" + OffsetCell(file_size) + ")"
                               : "После записей остаётся " + std::to_string(end - at) +
                                     " байт, меньше заголовка записи";
      if (in_file == end) {
        trailing_offset_ = at;
        trailing_size_ = end - at;
      }
      break;
    }
    const uint8_t* h = reader.At(at);
    Certificate c;
    c.offset = at;
    c.length = static_cast<uint32_t>(LeValue(h + C::dwLength, 4));
    c.revision = static_cast<uint16_t>(LeValue(h + C::wRevision, 2));
    c.type = static_cast<uint16_t>(LeValue(h + C::wCertificateType, 2));
    if (entries_.size() < image.limits().certificates) {
      entries_.push_back(c);
    } else {
      ++left_out_;
    }
    auto where = [&c] {
      return "Запись в " + OffsetCell(c.offset) + ": dwLength " + HexCell(c.length);
    };
    if (c.length < C::kSize) {
      problem_ = where() + " меньше заголовка записи (8 байт)";
      trailing_offset_ = at;
      trailing_size_ = end - at;
      break;
    }
    if (at + c.length > end) {
      problem_ = where() + " выходит за таблицу (её конец в " + OffsetCell(end) + ")";
      break;
    }
    if (at + c.length > file_size) {
      problem_ = where() + " выходит за конец файла (" + OffsetCell(file_size) + ")";
      break;
    }
    at += AlignUp(c.length, C::kAlignment);
  }
}

void CertificatesPart::AddNodes(std::vector<Node>& top) const {
  if (!present_) return;
  top.push_back(
      {"Таблица сертификатов", entries_.size() + left_out_, [this](NodeRows& out) {
         RowWriter w(out);
         // "Физ" only where the file holds the table's start.
         w.Add(in_file_ ? std::optional<uint64_t>(table_) : std::nullopt, std::nullopt, "Таблица",
               "смещение " + OffsetCell(table_) + ", размер " + HexCell(size_) + "h",
               decode::Text("Каталог 4 даёт смещение в файле, а не RVA: таблица не отображается "
                            "в память",
                            "IMAGE_DIRECTORY_ENTRY_SECURITY"));
         for (const Certificate& c : entries_) {
           std::array<uint8_t, C::kSize> h{};
           for (uint32_t i = 0; i < 4; ++i)
             h[C::dwLength + i] = static_cast<uint8_t>(c.length >> (8 * i));
           for (uint32_t i = 0; i < 2; ++i) {
             h[C::wRevision + i] = static_cast<uint8_t>(c.revision >> (8 * i));
             h[C::wCertificateType + i] = static_cast<uint8_t>(c.type >> (8 * i));
           }
           for (const L::Field& f : C::kFields) {
             std::optional<Meaning> m;
             if (f.offset == C::dwLength) {
               m = decode::Text(std::to_string(c.length) +
                                " байт с заголовком; следующая запись с " +
                                OffsetCell(c.offset + (uint64_t{c.length} + 7) / 8 * 8));
             } else if (f.offset == C::wRevision) {
               m = CertificateRevisionMeaning(c.revision);
             } else if (f.offset == C::wCertificateType) {
               m = CertificateTypeMeaning(c.type);
             }
             w.Add(c.offset + f.offset, std::nullopt, f.name, FieldValue(f, h.data()),
                   std::move(m));
           }
         }
         if (left_out_ > 0) w.AddLeftOut(left_out_);
         if (!problem_.empty()) w.AddProblem(problem_);
       }});
  top.back().id = "certificates";
}

void CertificatesPart::WriteJson(JsonWriter& json) const {
  json.Key("certificates");
  json.BeginArray();
  for (const Certificate& c : entries_) {
    json.BeginObject();
    json.Member("offset", c.offset);
    json.Member("length", c.length);
    json.Member("revision", c.revision);
    json.Member("type", c.type);
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace tarvil::pe
