#include "pe/parts/signatures.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <map>
#include <utility>

#include "pe/bytes.h"
#include "pe/layout/extras.h"
#include "pe/layout/headers.h"
#include "pe/parts/authenticode.h"

namespace tarvil::pe {

namespace L = layout;
namespace C = layout::certificate;
namespace A = authenticode;

namespace {

// The signer's certificate among certs, by the issuer and serial its
// SignerInfo names, or nullptr.
X509* SignerCertificate(STACK_OF(X509) * certs, const PKCS7_SIGNER_INFO* si) {
  if (certs == nullptr || si == nullptr || si->issuer_and_serial == nullptr) return nullptr;
  return X509_find_by_issuer_and_serial(certs, si->issuer_and_serial->issuer,
                                        si->issuer_and_serial->serial);
}

// Reads one entry's signature and all it holds, counting what it reads
// against the cap of signatures.
class Reader {
 public:
  Reader(const Image& image, uint64_t& left_out) : image_(image), left_out_(left_out) {}

  // The signature of der, or nothing where it is no SignedData: the problems
  // of that go to `problems` where `report` says so (the first entry's are
  // the signature part's own).
  std::optional<SignatureEntry> Signature(const unsigned char* der, long size, int depth,
                                          uint64_t entry, bool report,
                                          std::vector<Problem>& problems);

 private:
  bool Take() {
    if (taken_ < image_.limits().signatures) {
      ++taken_;
      return true;
    }
    ++left_out_;
    return false;
  }
  void Content(PKCS7* content, bool report, SignatureEntry& out);
  void Unsigned(PKCS7_SIGNER_INFO* si, STACK_OF(X509) * certs, SignatureEntry& out);
  void Rfc3161(const ASN1_TYPE* value, SignatureEntry& out);
  void Pkcs9(const ASN1_TYPE* value, STACK_OF(X509) * certs, SignatureEntry& out);

  const Image& image_;
  uint64_t& left_out_;
  uint64_t taken_ = 0;
};

std::optional<SignatureEntry> Reader::Signature(const unsigned char* der, long size, int depth,
                                                uint64_t entry, bool report,
                                                std::vector<Problem>& problems) {
  ERR_clear_error();
  A::Pkcs7 p7(d2i_PKCS7(nullptr, &der, size));
  if (!p7) {
    const std::string why = A::OpenSslError();
    if (!report) return std::nullopt;
    if (why.empty()) {
      problems.push_back({ProblemCode::kSignatureNotPkcs7Unexplained, {}});
    } else {
      problems.push_back({ProblemCode::kSignatureNotPkcs7, {why}});
    }
    return std::nullopt;
  }
  if (!PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr) {
    if (report) {
      problems.push_back({ProblemCode::kSignatureNotSignedData, {A::AlgorithmName(p7->type)}});
    }
    return std::nullopt;
  }
  if (!Take()) return std::nullopt;
  PKCS7_SIGNED* sd = p7->d.sign;
  SignatureEntry out;
  out.entry_offset = entry;
  out.depth = depth;
  out.der_size = static_cast<uint64_t>(size);

  const int count = sd->cert != nullptr ? sk_X509_num(sd->cert) : 0;
  for (int i = 0; i < count; ++i) {
    if (out.certificates.size() >= image_.limits().signature_certificates) {
      out.certificates_left_out = static_cast<uint64_t>(count - i);
      break;
    }
    const X509* x = sk_X509_value(sd->cert, i);
    out.certificates.push_back(
        {A::NameText(X509_get_subject_name(x)), A::NameText(X509_get_issuer_name(x)),
         A::SerialText(X509_get0_serialNumber(x)), A::TimeOf(X509_get0_notBefore(x)),
         A::TimeOf(X509_get0_notAfter(x))});
  }

  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
  PKCS7_SIGNER_INFO* si = signers != nullptr && sk_PKCS7_SIGNER_INFO_num(signers) > 0
                              ? sk_PKCS7_SIGNER_INFO_value(signers, 0)
                              : nullptr;
  if (si == nullptr || si->issuer_and_serial == nullptr) {
    if (report) out.problems.push_back({ProblemCode::kSignatureNoSigner, {}});
  } else {
    out.issuer = A::NameText(si->issuer_and_serial->issuer);
    out.serial = A::SerialText(si->issuer_and_serial->serial);
    if (X509* x = SignerCertificate(sd->cert, si)) {
      out.signer = A::NameText(X509_get_subject_name(x));
    } else if (report) {
      out.problems.push_back({ProblemCode::kSignatureSignerCertificateMissing, {}});
    }
    out.signing_time = A::AttributeTime(PKCS7_get_signed_attribute(si, NID_pkcs9_signingTime));
  }
  Content(sd->contents, report, out);
  if (si != nullptr) Unsigned(si, sd->cert, out);
  ERR_clear_error();
  return out;
}

// The signed content: SpcIndirectDataContent with the image's digest.
void Reader::Content(PKCS7* content, bool report, SignatureEntry& out) {
  std::vector<Problem> quiet;
  std::vector<Problem>& problems = report ? out.problems : quiet;
  const A::Object spc(OBJ_txt2obj(A::kSpcIndirectData, 1));
  if (content == nullptr || content->type == nullptr || !spc ||
      OBJ_cmp(content->type, spc.get()) != 0) {
    if (content != nullptr && content->type != nullptr) {
      problems.push_back(
          {ProblemCode::kSignatureContentNotIndirectData, {A::AlgorithmName(content->type)}});
    } else {
      problems.push_back({ProblemCode::kSignatureContentMissing, {}});
    }
    ERR_clear_error();
    return;
  }
  const auto inner = A::SequenceOf(content->d.other);
  if (!inner) {
    problems.push_back({ProblemCode::kSignatureIndirectDataNotSequence, {}});
    return;
  }
  const A::IndirectData idc = A::DecodeIndirectData(inner->first, inner->second);
  if (!idc || A::IndirectDigest(*idc) == nullptr) {
    const std::string why = A::OpenSslError();
    if (why.empty()) {
      problems.push_back({ProblemCode::kSignatureIndirectDataUnreadableUnexplained, {}});
    } else {
      problems.push_back({ProblemCode::kSignatureIndirectDataUnreadable, {why}});
    }
    return;
  }
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* digest = nullptr;
  X509_SIG_get0(A::IndirectDigest(*idc), &algorithm, &digest);
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  if (object == nullptr || digest == nullptr) {
    problems.push_back({ProblemCode::kSignatureNoDigest, {}});
    return;
  }
  out.digest_algorithm = A::AlgorithmName(object);
  const unsigned char* bytes = ASN1_STRING_get0_data(digest);
  out.signed_digest.assign(bytes, bytes + ASN1_STRING_length(digest));
  if (EVP_get_digestbyobj(object) == nullptr) {
    ERR_clear_error();
    problems.push_back({ProblemCode::kSignatureDigestAlgorithmUnknown, {*out.digest_algorithm}});
  }
}

// The unsigned attributes: time stamps of both kinds and nested signatures,
// every value of every attribute, in the order they stand.
void Reader::Unsigned(PKCS7_SIGNER_INFO* si, STACK_OF(X509) * certs, SignatureEntry& out) {
  const STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_attributes(si);
  if (attributes == nullptr) return;
  const A::Object rfc3161(OBJ_txt2obj(A::kRfc3161CounterSign, 1));
  const A::Object nested(OBJ_txt2obj(A::kNestedSignature, 1));
  if (!rfc3161 || !nested) {
    ERR_clear_error();
    return;
  }
  const int count = X509at_get_attr_count(attributes);
  for (int i = 0; i < count; ++i) {
    X509_ATTRIBUTE* attribute = X509at_get_attr(attributes, i);
    const ASN1_OBJECT* type = X509_ATTRIBUTE_get0_object(attribute);
    if (type == nullptr) continue;
    const bool is_rfc3161 = OBJ_cmp(type, rfc3161.get()) == 0;
    const bool is_pkcs9 = OBJ_obj2nid(type) == NID_pkcs9_countersignature;
    const bool is_nested = OBJ_cmp(type, nested.get()) == 0;
    if (!is_rfc3161 && !is_pkcs9 && !is_nested) continue;
    const int values = X509_ATTRIBUTE_count(attribute);
    for (int v = 0; v < values; ++v) {
      const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
      if (is_rfc3161) {
        Rfc3161(value, out);
      } else if (is_pkcs9) {
        Pkcs9(value, certs, out);
      } else if (out.depth + 1 > static_cast<int>(image_.limits().signature_nesting)) {
        out.problems.push_back(
            {ProblemCode::kSignaturesNestedTooDeep, {image_.limits().signature_nesting}});
      } else if (const auto der = A::SequenceOf(value)) {
        if (auto entry = Signature(der->first, der->second, out.depth + 1, out.entry_offset, true,
                                   out.problems)) {
          out.nested.push_back(std::move(*entry));
        }
      } else {
        out.problems.push_back({ProblemCode::kSignaturesNestedNotSequence, {}});
      }
    }
  }
  ERR_clear_error();
}

// An RFC 3161 token: a SignedData whose content is a TSTInfo.
void Reader::Rfc3161(const ASN1_TYPE* value, SignatureEntry& out) {
  const auto der = A::SequenceOf(value);
  if (!der) {
    out.problems.push_back({ProblemCode::kSignaturesStampNotSequence, {std::string("RFC 3161")}});
    return;
  }
  const unsigned char* p = der->first;
  A::Pkcs7 token(d2i_PKCS7(nullptr, &p, der->second));
  A::TstInfo info(token ? PKCS7_to_TS_TST_INFO(token.get()) : nullptr);
  if (!info) {
    const std::string why = A::OpenSslError();
    out.problems.push_back({ProblemCode::kSignaturesStampUnreadable,
                            {std::string("RFC 3161"), why.empty() ? "?" : why}});
    return;
  }
  if (!Take()) return;
  SignatureStamp stamp;
  stamp.kind = SignatureStamp::Kind::kRfc3161;
  stamp.time = A::TimeOf(TS_TST_INFO_get_time(info.get()));
  if (!stamp.time) out.problems.push_back({ProblemCode::kSignaturesStampTimeUnreadable, {}});
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(token.get());
  if (signers != nullptr && sk_PKCS7_SIGNER_INFO_num(signers) > 0) {
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    if (X509* x = SignerCertificate(token->d.sign->cert, si)) {
      stamp.signer = A::NameText(X509_get_subject_name(x));
    }
  }
  ERR_clear_error();
  out.stamps.push_back(std::move(stamp));
}

// A PKCS#9 countersignature: a SignerInfo whose certificate the signature carries.
void Reader::Pkcs9(const ASN1_TYPE* value, STACK_OF(X509) * certs, SignatureEntry& out) {
  const auto der = A::SequenceOf(value);
  if (!der) {
    out.problems.push_back({ProblemCode::kSignaturesStampNotSequence, {std::string("PKCS#9")}});
    return;
  }
  const unsigned char* p = der->first;
  A::SignerInfo counter(d2i_PKCS7_SIGNER_INFO(nullptr, &p, der->second));
  if (!counter) {
    const std::string why = A::OpenSslError();
    out.problems.push_back({ProblemCode::kSignaturesStampUnreadable,
                            {std::string("PKCS#9"), why.empty() ? "?" : why}});
    return;
  }
  if (!Take()) return;
  SignatureStamp stamp;
  stamp.kind = SignatureStamp::Kind::kPkcs9;
  stamp.time = A::AttributeTime(PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime));
  if (!stamp.time) out.problems.push_back({ProblemCode::kSignaturesStampTimeUnreadable, {}});
  if (X509* x = SignerCertificate(certs, counter.get())) {
    stamp.signer = A::NameText(X509_get_subject_name(x));
  }
  ERR_clear_error();
  out.stamps.push_back(std::move(stamp));
}

// Every signature of the tree, its own and those nested, in order.
template <typename F>
void Walk(std::vector<SignatureEntry>& entries, F&& f) {
  for (SignatureEntry& e : entries) {
    f(e);
    Walk(e.nested, f);
  }
}

}  // namespace

void SignaturesPart::Read(const Image& image) {
  const std::optional<Directory> dir = image.directory(L::data_directory::kSecurity);
  if (!dir) return;
  const auto file_size = static_cast<uint64_t>(image.file_size());
  const uint64_t table = dir->rva;  // a file offset
  const uint64_t end = std::min<uint64_t>(table + dir->size, file_size);
  Reader reader(image, left_out_);
  bool first = true;
  uint64_t at = table;
  // The walk of the certificate table stops where the certificates part's
  // does, which tells why.
  for (uint32_t n = 0; n < image.limits().certificates && at + C::kSize <= end; ++n) {
    uint8_t h[C::kSize];
    if (image.ReadFile(at, h, C::kSize) != C::kSize) break;
    const auto length = static_cast<uint32_t>(LeValue(h + C::dwLength, 4));
    const auto type = static_cast<uint16_t>(LeValue(h + C::wCertificateType, 2));
    if (length < C::kSize) break;
    if (type == C::kTypePkcsSignedData) {
      // The first entry's own faults are the signature part's to tell.
      const bool report = !first;
      first = false;
      const uint64_t der_size = length - C::kSize;
      if (der_size > image.limits().signature_bytes) {
        if (report)
          problems_.push_back({ProblemCode::kSignatureTooLong, {image.limits().signature_bytes}});
      } else {
        const uint64_t der_offset = at + C::kSize;
        const uint64_t available =
            der_offset + der_size <= end ? der_size : (end > der_offset ? end - der_offset : 0);
        std::vector<uint8_t> der(static_cast<size_t>(available));
        der.resize(image.ReadFile(der_offset, der.data(), der.size()));
        std::vector<Problem>& where = problems_;
        if (auto entry =
                reader.Signature(der.data(), static_cast<long>(der.size()), 0, at, report, where)) {
          signatures_.push_back(std::move(*entry));
        }
      }
    }
    at += (uint64_t{length} + C::kAlignment - 1) / C::kAlignment * C::kAlignment;
  }
  if (left_out_ > 0) problems_.push_back({ProblemCode::kSignaturesCapped, {left_out_}});

  // One pass over the file for each digest algorithm the signatures use.
  std::map<int, std::optional<std::vector<uint8_t>>> digests;
  Walk(signatures_, [&](SignatureEntry& e) {
    if (!e.digest_algorithm) return;
    const int nid = OBJ_txt2nid(e.digest_algorithm->c_str());
    const EVP_MD* md = nid != NID_undef ? EVP_get_digestbynid(nid) : nullptr;
    if (md == nullptr) {
      ERR_clear_error();
      return;
    }
    auto it = digests.find(nid);
    if (it == digests.end()) {
      std::vector<uint8_t> value;
      if (A::FileDigest(image, md, value)) {
        it = digests.emplace(nid, std::move(value)).first;
      } else {
        problems_.push_back(
            {ProblemCode::kSignatureDigestFailed, {*e.digest_algorithm, A::OpenSslError()}});
        it = digests.emplace(nid, std::nullopt).first;
      }
    }
    if (it->second) {
      e.file_digest = *it->second;
      e.digest_ok = e.file_digest == e.signed_digest;
    }
  });
}

}  // namespace tarvil::pe
