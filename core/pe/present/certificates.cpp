#include "pe/present/certificates.h"

#include <array>
#include <iterator>
#include <optional>
#include <string>

#include "pe/decode.h"
#include "pe/layout/extras.h"
#include "text/format.h"
#include "text/tr.h"

namespace tarvil::pe::present {

namespace {

namespace L = layout;
namespace C = layout::certificate;

// A value of a field and what it means, by its published name.
struct Named {
  uint16_t value;
  const char* text;
  const char* name;
};

constexpr Named kRevisions[] = {
    {C::kRevision1, TrMark("Версия 1.0 (устаревшая)"), "WIN_CERT_REVISION_1_0"},
    {C::kRevision2, TrMark("Версия 2.0"), "WIN_CERT_REVISION_2_0"},
};
constexpr const char* kUnknownRevision = TrMark("Неизвестная версия");

constexpr Named kTypes[] = {
    {C::kTypeX509, TrMark("Сертификат X.509"), "WIN_CERT_TYPE_X509"},
    {C::kTypePkcsSignedData, TrMark("Подпись PKCS#7 SignedData (Authenticode)"),
     "WIN_CERT_TYPE_PKCS_SIGNED_DATA"},
    {C::kTypeReserved1, TrMark("Зарезервирован"), "WIN_CERT_TYPE_RESERVED_1"},
    {C::kTypeTsStackSigned, TrMark("Подпись стека протоколов сервера терминалов"),
     "WIN_CERT_TYPE_TS_STACK_SIGNED"},
};
constexpr const char* kUnknownType = TrMark("Неизвестный тип");

// The meanings of one field's values, their texts read once: the known
// values' in the table's order, then the unknown's.
template <size_t N>
class FieldMeanings {
 public:
  FieldMeanings(const Named (&table)[N], const char* unknown) : table_(table) {
    for (size_t i = 0; i < N; ++i) meanings_[i] = decode::Text(Tr(table[i].text), table[i].name);
    meanings_[N] = decode::Text(Tr(unknown));
  }

  const Meaning& Of(uint16_t value) const {
    for (size_t i = 0; i < N; ++i) {
      if (table_[i].value == value) return meanings_[i];
    }
    return meanings_[N];
  }

 private:
  const Named (&table_)[N];
  std::array<Meaning, N + 1> meanings_;
};

void FillTable(const CertificatesPart& part, NodeRows& out) {
  RowWriter w(out);
  const uint64_t table = part.table_offset();
  // "Физ" only where the file holds the table's start.
  w.Add(part.in_file() ? std::optional<uint64_t>(table) : std::nullopt, std::nullopt, Tr("Таблица"),
        Format(Tr("смещение {0}, размер {1}h"), {OffsetCell(table), HexCell(part.table_size())}),
        decode::Text(Tr("Каталог 4 даёт смещение в файле, а не RVA: таблица не отображается "
                        "в память"),
                     "IMAGE_DIRECTORY_ENTRY_SECURITY"));
  const std::string length_text = Tr("{0} байт с заголовком; следующая запись с {1}");
  const FieldMeanings revisions(kRevisions, kUnknownRevision);
  const FieldMeanings types(kTypes, kUnknownType);
  for (const Certificate& c : part.entries()) {
    std::array<uint8_t, C::kSize> h{};
    for (uint32_t i = 0; i < 4; ++i) h[C::dwLength + i] = static_cast<uint8_t>(c.length >> (8 * i));
    for (uint32_t i = 0; i < 2; ++i) {
      h[C::wRevision + i] = static_cast<uint8_t>(c.revision >> (8 * i));
      h[C::wCertificateType + i] = static_cast<uint8_t>(c.type >> (8 * i));
    }
    for (const L::Field& f : C::kFields) {
      std::optional<Meaning> m;
      if (f.offset == C::dwLength) {
        m = decode::Text(Format(
            length_text,
            {std::to_string(c.length), OffsetCell(c.offset + (uint64_t{c.length} + 7) / 8 * 8)}));
      } else if (f.offset == C::wRevision) {
        m = revisions.Of(c.revision);
      } else if (f.offset == C::wCertificateType) {
        m = types.Of(c.type);
      }
      w.Add(c.offset + f.offset, std::nullopt, f.name, FieldValue(f, h.data()), std::move(m));
    }
  }
  if (part.left_out() > 0) w.AddLeftOut(part.left_out());
  if (part.problem()) w.AddProblem(*part.problem());
}

}  // namespace

Meaning CertificateRevisionMeaning(uint16_t revision) {
  return FieldMeanings(kRevisions, kUnknownRevision).Of(revision);
}

Meaning CertificateTypeMeaning(uint16_t type) {
  return FieldMeanings(kTypes, kUnknownType).Of(type);
}

void CertificatesNodes(const CertificatesPart& part, std::vector<Node>& top) {
  if (!part.present()) return;
  top.push_back({Tr("Таблица сертификатов"), part.entries().size() + part.left_out(),
                 [&part](NodeRows& out) { FillTable(part, out); }});
  top.back().id = "certificates";
  if (part.problem()) top.back().problems.push_back(&*part.problem());
}

void CertificatesJson(const CertificatesPart& part, JsonWriter& json) {
  json.Key("certificates");
  json.BeginArray();
  for (const Certificate& c : part.entries()) {
    json.BeginObject();
    json.Member("offset", c.offset);
    json.Member("length", c.length);
    json.Member("revision", c.revision);
    json.Member("type", c.type);
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace tarvil::pe::present
