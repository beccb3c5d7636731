#include "pe/present/signature.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "pe/decode.h"
#include "pe/layout/extras.h"
#include "text/format.h"
#include "text/hex.h"
#include "text/tr.h"

namespace tarvil::pe::present {

namespace {

namespace C = layout::certificate;

constexpr const char* kNothing = "—";

std::optional<std::string> TimeText(const std::optional<SignatureTime>& time) {
  if (!time) return std::nullopt;
  return SignatureTimeText(*time);
}

std::string DigestText(const std::vector<uint8_t>& digest) {
  return digest.empty() ? std::string(kNothing) : HexBytes(digest.data(), digest.size());
}

Meaning DateMeaning(const std::optional<std::string>& utc, std::string text) {
  Meaning m;
  m.text = std::move(text);
  m.is_date = true;
  m.utc = utc;
  return m;
}

// What the signing time's row says of where it was found, by SigningTimeSource.
constexpr const char* kSources[] = {
    TrMark("Время подписи не указано"),
    TrMark("Атрибут signingTime подписанта"),
    TrMark("Время встречной подписи (countersignature)"),
    TrMark("Время метки RFC 3161"),
};

// What the verdict's row means.
const char* VerdictText(const SignaturePart& part) {
  const std::optional<bool> ok = part.digest_ok();
  if (!ok) {
    return part.digest_matches()
               ? Tr("Дайджест совпадает, но не проверено, охватывает ли подпись весь файл")
               : Tr("Не проверено: подпись не прочитана");
  }
  if (*ok) return Tr("Файл не менялся после подписи (доверие к цепочке не проверяется)");
  return *part.digest_matches()
             ? Tr("Дайджест совпадает, но подпись охватывает не весь файл: она к нему не подходит")
             : Tr("Файл изменён после подписи: подпись к нему не подходит");
}

void FillSignature(const SignaturePart& part, NodeRows& out) {
  RowWriter w(out);
  auto text = [](const std::optional<std::string>& s) { return s ? *s : std::string(kNothing); };
  w.Add(part.entry_offset() + C::kSize, std::nullopt, "PKCS#7 SignedData",
        Format(Tr("{0} байт"), {std::to_string(part.der_size())}),
        decode::Text(Tr("Подпись Authenticode: первая запись этого типа в таблице сертификатов"),
                     "WIN_CERT_TYPE_PKCS_SIGNED_DATA"));
  // A signature that did not decode at all shows no empty rows of what it would say.
  const bool decoded = part.issuer() || part.digest_algorithm() || !part.certificates().empty();
  if (decoded) {
    w.Add(std::nullopt, std::nullopt, Tr("Подписант"), text(part.signer()),
          decode::Text(Tr("Субъект сертификата подписанта")));
    w.Add(std::nullopt, std::nullopt, Tr("Издатель"), text(part.issuer()),
          decode::Text(Tr("Кто выдал сертификат подписанта")));
    w.Add(std::nullopt, std::nullopt, Tr("Серийный номер"), text(part.serial()),
          decode::Text(Tr("Серийный номер сертификата подписанта")));
    w.Add(std::nullopt, std::nullopt, Tr("Алгоритм дайджеста"), text(part.digest_algorithm()),
          decode::Text(Tr("Алгоритм дайджеста образа в SpcIndirectDataContent")));
    const std::optional<std::string> signing_time = TimeText(part.signing_time());
    w.Add(std::nullopt, std::nullopt, Tr("Время подписи"), text(signing_time),
          DateMeaning(signing_time, Tr(kSources[static_cast<int>(part.signing_time_source())])));
    w.Add(std::nullopt, std::nullopt, Tr("Дайджест в подписи"), DigestText(part.signed_digest()),
          decode::Text(Tr("Дайджест образа, который подписан")));
    w.Add(std::nullopt, std::nullopt, Tr("Дайджест файла"), DigestText(part.file_digest()),
          decode::Text(Tr("По правилу Authenticode: без поля CheckSum, без записи каталога "
                          "сертификатов и без самой таблицы сертификатов")));
  }
  const std::optional<bool> ok = part.digest_ok();
  w.Add(std::nullopt, std::nullopt, Tr("Дайджест сходится"),
        ok ? (*ok ? Tr("да") : Tr("нет")) : kNothing, decode::Text(VerdictText(part)));
  if (part.certificates_left_out() > 0) w.AddLeftOut(part.certificates_left_out());
  for (const Problem& p : part.problems()) w.AddProblem(p);
}

void FillCertificate(const SignedCertificate& c, NodeRows& out) {
  RowWriter w(out);
  const std::optional<std::string> not_before = TimeText(c.not_before);
  const std::optional<std::string> not_after = TimeText(c.not_after);
  w.Add(std::nullopt, std::nullopt, Tr("Субъект"), c.subject, decode::Text(Tr("Кому выдан")));
  w.Add(std::nullopt, std::nullopt, Tr("Издатель"), c.issuer, decode::Text(Tr("Кто выдал")));
  w.Add(std::nullopt, std::nullopt, Tr("Серийный номер"), c.serial);
  w.Add(std::nullopt, std::nullopt, Tr("Действителен с"), not_before.value_or(kNothing),
        DateMeaning(not_before, Tr("Начало срока действия (notBefore)")));
  w.Add(std::nullopt, std::nullopt, Tr("Действителен по"), not_after.value_or(kNothing),
        DateMeaning(not_after, Tr("Конец срока действия (notAfter)")));
}

}  // namespace

std::string SignatureTimeText(const SignatureTime& time) {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return buffer;
}

void SignatureNodes(const SignaturePart& part, std::vector<Node>& top) {
  if (!part.present()) return;
  const std::vector<SignedCertificate>& certificates = part.certificates();
  Node node(Tr("Подпись"), certificates.size() + part.certificates_left_out(),
            [&part](NodeRows& out) { FillSignature(part, out); });
  const std::string title = Tr("Сертификат {0}: {1}");
  for (size_t i = 0; i < certificates.size(); ++i) {
    const SignedCertificate& c = certificates[i];
    node.children.push_back({Format(title, {std::to_string(i + 1), c.subject}), std::nullopt,
                             [&c](NodeRows& out) { FillCertificate(c, out); }});
  }
  top.push_back(std::move(node));
  top.back().id = "signature";
  for (const Problem& p : part.problems()) top.back().problems.push_back(&p);
}

void SignatureJson(const SignaturePart& part, JsonWriter& json) {
  json.Key("signature");
  if (!part.present()) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.MemberText("signer", part.signer());
  json.MemberText("issuer", part.issuer());
  json.MemberText("serial", part.serial());
  json.MemberText("digest_algorithm", part.digest_algorithm());
  json.MemberText("signing_time", TimeText(part.signing_time()));
  json.MemberBool("digest_ok", part.digest_ok());
  json.Key("certificates");
  json.BeginArray();
  for (const SignedCertificate& c : part.certificates()) {
    json.BeginObject();
    json.Member("subject", c.subject);
    json.Member("issuer", c.issuer);
    json.MemberText("not_before", TimeText(c.not_before));
    json.MemberText("not_after", TimeText(c.not_after));
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

}  // namespace tarvil::pe::present
