#include "pe/present/signatures.h"

#include <optional>
#include <string>
#include <utility>

#include "pe/decode.h"
#include "pe/layout/extras.h"
#include "pe/present/signature.h"
#include "text/format.h"
#include "text/hex.h"
#include "text/tr.h"

namespace tarvil::pe::present {

namespace {

constexpr const char* kNothing = "—";

std::optional<std::string> TimeText(const std::optional<SignatureTime>& time) {
  if (!time) return std::nullopt;
  return SignatureTimeText(*time);
}

std::string DigestText(const std::vector<uint8_t>& digest) {
  return digest.empty() ? std::string(kNothing) : HexBytes(digest.data(), digest.size());
}

std::optional<std::string> DigestJson(const std::vector<uint8_t>& digest) {
  if (digest.empty()) return std::nullopt;
  return HexBytes(digest.data(), digest.size(), /*lower=*/true);
}

const char* KindName(SignatureStamp::Kind kind) {
  return kind == SignatureStamp::Kind::kRfc3161 ? "rfc3161" : "pkcs9";
}

Meaning DateMeaning(const std::optional<std::string>& utc, std::string text) {
  Meaning m;
  m.text = std::move(text);
  m.is_date = true;
  m.utc = utc;
  return m;
}

void FillSignature(const SignatureEntry& e, NodeRows& out) {
  RowWriter w(out);
  auto text = [](const std::optional<std::string>& s) { return s ? *s : std::string(kNothing); };
  const std::string size = Format(Tr("{0} байт"), {std::to_string(e.der_size)});
  if (e.depth == 0) {
    w.Add(
        e.entry_offset + layout::certificate::kSize, std::nullopt, "PKCS#7 SignedData", size,
        decode::Text(Tr("Подпись записи таблицы сертификатов"), "WIN_CERT_TYPE_PKCS_SIGNED_DATA"));
  } else {
    w.Add(std::nullopt, std::nullopt, "PKCS#7 SignedData",
          Format(Tr("{0}, уровень {1}"), {size, std::to_string(e.depth)}),
          decode::Text(Tr("Вложенная подпись: атрибут SPC_NESTED_SIGNATURE подписи выше"),
                       "1.3.6.1.4.1.311.2.4.1"));
  }
  w.Add(std::nullopt, std::nullopt, Tr("Подписант"), text(e.signer),
        decode::Text(Tr("Субъект сертификата подписанта")));
  w.Add(std::nullopt, std::nullopt, Tr("Издатель"), text(e.issuer),
        decode::Text(Tr("Кто выдал сертификат подписанта")));
  w.Add(std::nullopt, std::nullopt, Tr("Серийный номер"), text(e.serial),
        decode::Text(Tr("Серийный номер сертификата подписанта")));
  w.Add(std::nullopt, std::nullopt, Tr("Алгоритм дайджеста"), text(e.digest_algorithm),
        decode::Text(Tr("Алгоритм дайджеста образа в SpcIndirectDataContent")));
  const std::optional<std::string> signing_time = TimeText(e.signing_time);
  w.Add(std::nullopt, std::nullopt, Tr("Время подписи"), text(signing_time),
        DateMeaning(signing_time, Tr("Атрибут signingTime подписанта")));
  w.Add(std::nullopt, std::nullopt, Tr("Дайджест в подписи"), DigestText(e.signed_digest),
        decode::Text(Tr("Дайджест образа, который подписан")));
  w.Add(std::nullopt, std::nullopt, Tr("Дайджест файла"), DigestText(e.file_digest),
        decode::Text(Tr("Дайджест Authenticode файла по алгоритму этой подписи")));
  w.Add(
      std::nullopt, std::nullopt, Tr("Дайджест сходится"),
      e.digest_ok ? (*e.digest_ok ? Tr("да") : Tr("нет")) : kNothing,
      decode::Text(e.digest_ok ? (*e.digest_ok ? Tr("Дайджест в подписи равен дайджесту файла")
                                               : Tr("Дайджест в подписи не равен дайджесту файла"))
                               : Tr("Не проверено: дайджест не прочитан или не вычислен")));
  const std::string stamp_title = Tr("Метка времени {0} ({1})");
  for (size_t i = 0; i < e.stamps.size(); ++i) {
    const SignatureStamp& s = e.stamps[i];
    const std::optional<std::string> time = TimeText(s.time);
    const bool rfc3161 = s.kind == SignatureStamp::Kind::kRfc3161;
    w.Add(std::nullopt, std::nullopt,
          Format(stamp_title, {std::to_string(i + 1), rfc3161 ? "RFC 3161" : "PKCS#9"}), text(time),
          DateMeaning(time, rfc3161 ? Tr("genTime метки RFC 3161")
                                    : Tr("Время встречной подписи (countersignature)")));
    w.Add(std::nullopt, std::nullopt, Tr("Кто поставил метку"), text(s.signer),
          decode::Text(Tr("Субъект сертификата подписанта метки")));
  }
  const std::string certificate_title = Tr("Сертификат {0}");
  for (size_t i = 0; i < e.certificates.size(); ++i) {
    const SignedCertificate& c = e.certificates[i];
    w.Add(std::nullopt, std::nullopt, Format(certificate_title, {std::to_string(i + 1)}), c.subject,
          decode::Text(Format(Tr("Выдал: {0}"), {c.issuer})));
  }
  if (e.certificates_left_out > 0) w.AddLeftOut(e.certificates_left_out);
  for (const Problem& p : e.problems) w.AddProblem(p);
}

Node SignatureNode(const SignatureEntry& e, size_t index) {
  const std::string title =
      e.depth == 0 ? Tr("Подпись {0}: {1}") : Tr("Вложенная подпись {0}: {1}");
  Node node(Format(title, {std::to_string(index + 1), e.signer.value_or(kNothing)}),
            e.nested.empty() ? std::nullopt : std::optional<uint64_t>(e.nested.size()),
            [&e](NodeRows& out) { FillSignature(e, out); });
  for (const Problem& p : e.problems) node.problems.push_back(&p);
  for (size_t i = 0; i < e.nested.size(); ++i) {
    node.children.push_back(SignatureNode(e.nested[i], i));
  }
  return node;
}

void WriteSignature(const SignatureEntry& e, JsonWriter& json) {
  json.BeginObject();
  json.MemberText("signer", e.signer);
  json.MemberText("issuer", e.issuer);
  json.MemberText("serial", e.serial);
  json.MemberText("digest_algorithm", e.digest_algorithm);
  json.MemberText("signed_digest", DigestJson(e.signed_digest));
  json.MemberText("file_digest", DigestJson(e.file_digest));
  json.MemberBool("digest_ok", e.digest_ok);
  json.MemberText("signing_time", TimeText(e.signing_time));
  json.Key("timestamps");
  json.BeginArray();
  for (const SignatureStamp& s : e.stamps) {
    json.BeginObject();
    json.Member("kind", KindName(s.kind));
    json.MemberText("signer", s.signer);
    json.MemberText("time", TimeText(s.time));
    json.EndObject();
  }
  json.EndArray();
  json.Key("certificates");
  json.BeginArray();
  for (const SignedCertificate& c : e.certificates) {
    json.BeginObject();
    json.Member("subject", c.subject);
    json.Member("issuer", c.issuer);
    json.Member("serial", c.serial);
    json.EndObject();
  }
  json.EndArray();
  json.Key("nested");
  json.BeginArray();
  for (const SignatureEntry& n : e.nested) WriteSignature(n, json);
  json.EndArray();
  json.EndObject();
}

void FillTop(const SignaturesPart& part, NodeRows& out) {
  RowWriter w(out);
  w.Add(std::nullopt, std::nullopt, Tr("Подписей в таблице"),
        std::to_string(part.signatures().size()),
        decode::Text(Tr("Записи PKCS#7 таблицы сертификатов, которые читаются как SignedData")));
  if (part.left_out() > 0) w.AddLeftOut(part.left_out());
  for (const Problem& p : part.problems()) w.AddProblem(p);
}

}  // namespace

void SignaturesNodes(const SignaturesPart& part, std::vector<Node>& top) {
  if (part.signatures().empty() && part.problems().empty()) return;
  Node node(Tr("Подписи"), part.signatures().size(),
            [&part](NodeRows& out) { FillTop(part, out); });
  for (const Problem& p : part.problems()) node.problems.push_back(&p);
  for (size_t i = 0; i < part.signatures().size(); ++i) {
    node.children.push_back(SignatureNode(part.signatures()[i], i));
  }
  top.push_back(std::move(node));
  top.back().id = "signatures";
}

void SignaturesJson(const SignaturesPart& part, JsonWriter& json) {
  json.Key("signatures");
  json.BeginArray();
  for (const SignatureEntry& e : part.signatures()) WriteSignature(e, json);
  json.EndArray();
}

}  // namespace tarvil::pe::present
