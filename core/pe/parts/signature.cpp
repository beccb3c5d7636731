#include "pe/parts/signature.h"

#include <openssl/asn1t.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <tuple>
#include <utility>

#include "pe/bytes.h"
#include "pe/layout/extras.h"
#include "pe/layout/headers.h"
#include "pe/parts/authenticode.h"

namespace tarvil::pe {

namespace L = layout;
namespace C = layout::certificate;

namespace {

using authenticode::AlgorithmName;
using authenticode::AttributeTime;
using authenticode::kRfc3161CounterSign;
using authenticode::kSpcIndirectData;
using authenticode::NameText;
using authenticode::Object;
using authenticode::OpenSslError;
using authenticode::Pkcs7;
using authenticode::SequenceOf;
using authenticode::SerialText;
using authenticode::SignerInfo;
using authenticode::TimeOf;
using authenticode::TstInfo;

std::optional<SignatureTime> SignerSigningTime(PKCS7_SIGNER_INFO* si) {
  return AttributeTime(PKCS7_get_signed_attribute(si, NID_pkcs9_signingTime));
}

// The signing time a counter-signature (an older time stamp) or an RFC 3161
// time-stamp token among the signer's unsigned attributes gives.
std::pair<std::optional<SignatureTime>, SigningTimeSource> StampTime(PKCS7_SIGNER_INFO* si) {
  if (auto der = SequenceOf(PKCS7_get_attribute(si, NID_pkcs9_countersignature))) {
    const unsigned char* p = der->first;
    SignerInfo counter(d2i_PKCS7_SIGNER_INFO(nullptr, &p, der->second));
    if (counter) {
      if (auto time = SignerSigningTime(counter.get())) {
        return {time, SigningTimeSource::kCounterSignature};
      }
    }
    ERR_clear_error();
  }
  const STACK_OF(X509_ATTRIBUTE)* unsigned_attributes = PKCS7_get_attributes(si);
  Object rfc3161(OBJ_txt2obj(kRfc3161CounterSign, 1));
  if (unsigned_attributes != nullptr && rfc3161) {
    const int at = X509at_get_attr_by_OBJ(unsigned_attributes, rfc3161.get(), -1);
    if (at >= 0) {
      X509_ATTRIBUTE* attribute = X509at_get_attr(unsigned_attributes, at);
      if (auto der = SequenceOf(X509_ATTRIBUTE_get0_type(attribute, 0))) {
        const unsigned char* p = der->first;
        Pkcs7 token(d2i_PKCS7(nullptr, &p, der->second));
        if (token) {
          TstInfo info(PKCS7_to_TS_TST_INFO(token.get()));
          if (info) {
            if (auto time = TimeOf(TS_TST_INFO_get_time(info.get()))) {
              return {time, SigningTimeSource::kTimeStamp};
            }
          }
        }
      }
    }
  }
  ERR_clear_error();
  return {std::nullopt, SigningTimeSource::kNone};
}

}  // namespace

// The first WIN_CERT_TYPE_PKCS_SIGNED_DATA entry of the certificate table is
// the signature Windows checks; its bytes after the header are the DER of a
// PKCS#7 ContentInfo.
void SignaturePart::Read(const Image& image) {
  const std::optional<Directory> dir = image.directory(L::data_directory::kSecurity);
  if (!dir) return;
  const auto file_size = static_cast<uint64_t>(image.file_size());
  const uint64_t table = dir->rva;  // a file offset
  const uint64_t end = std::min<uint64_t>(table + dir->size, file_size);
  // The whole table is walked, so that bytes after its last entry are known:
  // the first PKCS#7 entry is the signature, the others are passed over.
  uint64_t at = table;
  for (uint32_t n = 0; n < image.limits().certificates && at < table + dir->size; ++n) {
    if (at + C::kSize > end) {
      // Fewer bytes than a header: trailing bytes where the file holds the
      // table whole, a cut table (the certificate table's node says so) where not.
      if (table + dir->size <= file_size) after_entries_ = end - at;
      at = end;
      break;
    }
    uint8_t h[C::kSize];
    if (image.ReadFile(at, h, C::kSize) != C::kSize) break;
    const auto length = static_cast<uint32_t>(LeValue(h + C::dwLength, 4));
    const auto type = static_cast<uint16_t>(LeValue(h + C::wCertificateType, 2));
    if (length < C::kSize) {
      // No entry: what is left of the table is bytes after its entries (the
      // certificate table's node tells why).
      after_entries_ = end - at;
      at = end;
      break;
    }
    if (type == C::kTypePkcsSignedData && !present_) {
      present_ = true;
      entry_ = at;
      der_size_ = length - C::kSize;
    }
    at += (uint64_t{length} + C::kAlignment - 1) / C::kAlignment * C::kAlignment;
  }
  table_walked_ = at >= end;
  if (!present_) return;
  if (table + dir->size < file_size) after_table_ = file_size - (table + dir->size);
  if (after_table_ > 0) {
    problems_.push_back(
        {ProblemCode::kSignatureUncoveredAfterTable, {after_table_, table + dir->size}});
  }
  if (after_entries_ > 0) {
    problems_.push_back(
        {ProblemCode::kSignatureUncoveredAfterEntries, {after_entries_, end - after_entries_}});
  }

  const uint64_t der_offset = entry_ + C::kSize;
  if (der_size_ > image.limits().signature_bytes) {
    problems_.push_back({ProblemCode::kSignatureTooLong, {image.limits().signature_bytes}});
    return;
  }
  uint64_t available = der_size_;
  if (der_offset + der_size_ > end) {
    available = end > der_offset ? end - der_offset : 0;
    problems_.push_back({table + dir->size <= file_size ? ProblemCode::kSignatureEntryPastTable
                                                        : ProblemCode::kSignatureEntryPastFile,
                         {der_size_ + C::kSize, available}});
  }
  std::vector<uint8_t> der(static_cast<size_t>(available));
  der.resize(image.ReadFile(der_offset, der.data(), der.size()));
  Decode(image, der);
}

void SignaturePart::Decode(const Image& image, const std::vector<uint8_t>& der) {
  ERR_clear_error();
  const unsigned char* p = der.data();
  Pkcs7 p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!p7) {
    const std::string why = OpenSslError();
    if (why.empty()) {
      problems_.push_back({ProblemCode::kSignatureNotPkcs7Unexplained, {}});
    } else {
      problems_.push_back({ProblemCode::kSignatureNotPkcs7, {why}});
    }
    return;
  }
  if (!PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr) {
    problems_.push_back({ProblemCode::kSignatureNotSignedData, {AlgorithmName(p7->type)}});
    return;
  }
  PKCS7_SIGNED* sd = p7->d.sign;

  // The certificates it carries.
  const STACK_OF(X509)* certs = sd->cert;
  const int count = certs != nullptr ? sk_X509_num(certs) : 0;
  for (int i = 0; i < count; ++i) {
    if (certificates_.size() >= image.limits().signature_certificates) {
      certificates_left_out_ = static_cast<uint64_t>(count - i);
      break;
    }
    const X509* x = sk_X509_value(certs, i);
    SignedCertificate c;
    c.subject = NameText(X509_get_subject_name(x));
    c.issuer = NameText(X509_get_issuer_name(x));
    c.serial = SerialText(X509_get0_serialNumber(x));
    c.not_before = TimeOf(X509_get0_notBefore(x));
    c.not_after = TimeOf(X509_get0_notAfter(x));
    certificates_.push_back(std::move(c));
  }

  // The signer: its issuer and serial, and its subject from the certificate of those.
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
  PKCS7_SIGNER_INFO* si = signers != nullptr && sk_PKCS7_SIGNER_INFO_num(signers) > 0
                              ? sk_PKCS7_SIGNER_INFO_value(signers, 0)
                              : nullptr;
  if (si == nullptr || si->issuer_and_serial == nullptr) {
    problems_.push_back({ProblemCode::kSignatureNoSigner, {}});
  } else {
    X509_NAME* issuer = si->issuer_and_serial->issuer;
    ASN1_INTEGER* serial = si->issuer_and_serial->serial;
    issuer_ = NameText(issuer);
    serial_ = SerialText(serial);
    if (certs != nullptr) {
      if (X509* x = X509_find_by_issuer_and_serial(sd->cert, issuer, serial)) {
        signer_ = NameText(X509_get_subject_name(x));
      }
    }
    if (!signer_) problems_.push_back({ProblemCode::kSignatureSignerCertificateMissing, {}});
    signing_time_ = SignerSigningTime(si);
    if (signing_time_) {
      time_source_ = SigningTimeSource::kSigner;
    } else {
      std::tie(signing_time_, time_source_) = StampTime(si);
    }
  }

  // The signed content: SpcIndirectDataContent with the image's digest.
  PKCS7* content = sd->contents;
  Object spc(OBJ_txt2obj(kSpcIndirectData, 1));
  if (content == nullptr || content->type == nullptr || !spc ||
      OBJ_cmp(content->type, spc.get()) != 0) {
    if (content != nullptr && content->type != nullptr) {
      problems_.push_back(
          {ProblemCode::kSignatureContentNotIndirectData, {AlgorithmName(content->type)}});
    } else {
      problems_.push_back({ProblemCode::kSignatureContentMissing, {}});
    }
    ERR_clear_error();
    return;
  }
  const auto inner = SequenceOf(content->d.other);
  if (!inner) {
    problems_.push_back({ProblemCode::kSignatureIndirectDataNotSequence, {}});
    return;
  }
  const authenticode::IndirectData idc =
      authenticode::DecodeIndirectData(inner->first, inner->second);
  if (!idc || authenticode::IndirectDigest(*idc) == nullptr) {
    const std::string why = OpenSslError();
    if (why.empty()) {
      problems_.push_back({ProblemCode::kSignatureIndirectDataUnreadableUnexplained, {}});
    } else {
      problems_.push_back({ProblemCode::kSignatureIndirectDataUnreadable, {why}});
    }
    return;
  }
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* digest = nullptr;
  X509_SIG_get0(authenticode::IndirectDigest(*idc), &algorithm, &digest);
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  if (object == nullptr || digest == nullptr) {
    problems_.push_back({ProblemCode::kSignatureNoDigest, {}});
    return;
  }
  algorithm_ = AlgorithmName(object);
  const unsigned char* digest_bytes = ASN1_STRING_get0_data(digest);
  signed_digest_.assign(digest_bytes, digest_bytes + ASN1_STRING_length(digest));
  const EVP_MD* md = EVP_get_digestbyobj(object);
  if (md == nullptr) {
    ERR_clear_error();
    problems_.push_back({ProblemCode::kSignatureDigestAlgorithmUnknown, {*algorithm_}});
    return;
  }
  Digest(image, md);
}

// The Authenticode digest (authenticode::FileDigest) by the signature's algorithm.
void SignaturePart::Digest(const Image& image, const evp_md_st* md) {
  if (!authenticode::FileDigest(image, md, file_digest_)) {
    file_digest_.clear();
    problems_.push_back({ProblemCode::kSignatureDigestFailed, {*algorithm_, OpenSslError()}});
    return;
  }
  digest_matches_ = signed_digest_ == file_digest_;
  if (!*digest_matches_ || after_table_ > 0 || after_entries_ > 0) {
    digest_ok_ = false;
  } else if (table_walked_) {
    digest_ok_ = true;
  } else {
    problems_.push_back({ProblemCode::kSignatureTableNotWalked, {}});
  }
}

}  // namespace tarvil::pe
