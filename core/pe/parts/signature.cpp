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

namespace tarvil::pe {

namespace L = layout;
namespace C = layout::certificate;

namespace {

// --- The Authenticode content that SignedData signs -------------------------
//
// SpcIndirectDataContent ::= SEQUENCE {
//     data           SpcAttributeTypeAndOptionalValue,  -- what is signed (a PE image)
//     messageDigest  DigestInfo }                       -- its algorithm and digest
// SpcAttributeTypeAndOptionalValue ::= SEQUENCE { type OBJECT IDENTIFIER, value ANY OPTIONAL }
// DigestInfo is X509_SIG in OpenSSL.

struct SpcAttributeTypeAndOptionalValue {
  ASN1_OBJECT* type;
  ASN1_TYPE* value;
};

struct SpcIndirectDataContent {
  SpcAttributeTypeAndOptionalValue* data;
  X509_SIG* messageDigest;
};

ASN1_SEQUENCE(SpcAttributeTypeAndOptionalValue) =
    {
        ASN1_SIMPLE(SpcAttributeTypeAndOptionalValue, type, ASN1_OBJECT),
        ASN1_OPT(SpcAttributeTypeAndOptionalValue, value, ASN1_ANY),
} static_ASN1_SEQUENCE_END(SpcAttributeTypeAndOptionalValue)

        ASN1_SEQUENCE(SpcIndirectDataContent) =
            {
                ASN1_SIMPLE(SpcIndirectDataContent, data, SpcAttributeTypeAndOptionalValue),
                ASN1_SIMPLE(SpcIndirectDataContent, messageDigest, X509_SIG),
} static_ASN1_SEQUENCE_END(SpcIndirectDataContent)

    // SPC_INDIRECT_DATA_OBJID, the content type of an Authenticode signature, and
    // szOID_RFC3161_counterSign, the unsigned attribute of an RFC 3161 time stamp.
    constexpr char kSpcIndirectData[] = "1.3.6.1.4.1.311.2.1.4";
constexpr char kRfc3161CounterSign[] = "1.3.6.1.4.1.311.3.3.1";

// --- Owners of OpenSSL's objects --------------------------------------------

template <auto Free>
struct Freer {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
template <typename T, auto Free>
using Owned = std::unique_ptr<T, Freer<Free>>;

using Pkcs7 = Owned<PKCS7, PKCS7_free>;
using SignerInfo = Owned<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;
using TstInfo = Owned<TS_TST_INFO, TS_TST_INFO_free>;
using Object = Owned<ASN1_OBJECT, ASN1_OBJECT_free>;
using Bio = Owned<BIO, BIO_free>;
using Bignum = Owned<BIGNUM, BN_free>;
using MdContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;

void FreeText(char* p) {
  OPENSSL_free(p);
}
using Text = Owned<char, FreeText>;

void FreeIndirectData(SpcIndirectDataContent* p) {
  ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(p), ASN1_ITEM_rptr(SpcIndirectDataContent));
}
using IndirectData = Owned<SpcIndirectDataContent, FreeIndirectData>;

// OpenSSL's last error as text, and its queue emptied.
std::string OpenSslError() {
  const unsigned long code = ERR_peek_error();  // the first, where the reading went wrong
  std::string text;
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text = buffer;
  }
  ERR_clear_error();
  return text;
}

// A name in one line, its parts in the order the certificate holds them:
// "CN=Tarvil, O=Example" (UTF-8, RFC 2253 escapes for ',' '+' '"' and the like).
std::string NameText(const X509_NAME* name) {
  if (name == nullptr) return {};
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio) return {};
  const unsigned long flags = (ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) |
                              XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_FN_SN | XN_FLAG_DUMP_UNKNOWN_FIELDS;
  if (X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) {
    ERR_clear_error();
    return {};
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::string SerialText(const ASN1_INTEGER* serial) {
  if (serial == nullptr) return {};
  Bignum bn(ASN1_INTEGER_to_BN(serial, nullptr));
  if (!bn) {
    ERR_clear_error();
    return {};
  }
  const Text hex(BN_bn2hex(bn.get()));
  return hex ? std::string(hex.get()) : std::string();
}

// The time in UTC, or nothing where it does not parse.
std::optional<SignatureTime> TimeOf(const ASN1_TIME* time) {
  if (time == nullptr) return std::nullopt;
  std::tm tm{};
  if (ASN1_TIME_to_tm(time, &tm) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  return SignatureTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

// The time an attribute value of signingTime holds.
std::optional<SignatureTime> AttributeTime(const ASN1_TYPE* value) {
  if (value == nullptr) return std::nullopt;
  if (value->type == V_ASN1_UTCTIME) return TimeOf(value->value.utctime);
  if (value->type == V_ASN1_GENERALIZEDTIME) return TimeOf(value->value.generalizedtime);
  return std::nullopt;
}

std::optional<SignatureTime> SignerSigningTime(PKCS7_SIGNER_INFO* si) {
  return AttributeTime(PKCS7_get_signed_attribute(si, NID_pkcs9_signingTime));
}

// The DER inside an attribute value that is a SEQUENCE, or nothing.
std::optional<std::pair<const unsigned char*, long>> SequenceOf(const ASN1_TYPE* value) {
  if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) {
    return std::nullopt;
  }
  return std::pair{value->value.sequence->data, static_cast<long>(value->value.sequence->length)};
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

// A digest algorithm's name in lower case ("sha256"), or its dotted OID.
std::string AlgorithmName(const ASN1_OBJECT* object) {
  const int nid = OBJ_obj2nid(object);
  if (nid != NID_undef) {
    if (const char* ln = OBJ_nid2ln(nid)) return ln;
  }
  // The whole OID, however long: OBJ_obj2txt gives its length first.
  const int n = OBJ_obj2txt(nullptr, 0, object, 1);
  if (n <= 0) return "?";
  std::string text(static_cast<size_t>(n) + 1, '\0');
  OBJ_obj2txt(text.data(), n + 1, object, 1);
  text.resize(static_cast<size_t>(n));
  return text;
}

// A range of file offsets.
struct Range {
  uint64_t begin;
  uint64_t end;
};

// Feeds the file's bytes [begin, end) to the digest, without the bytes of the
// left-out ranges.
bool HashRange(const Image& image, EVP_MD_CTX* ctx, uint64_t begin, uint64_t end,
               const std::vector<Range>& left_out, std::vector<uint8_t>& buffer) {
  uint64_t at = begin;
  while (at < end) {
    uint64_t stop = end;
    bool skip = false;
    for (const Range& r : left_out) {
      if (at >= r.begin && at < r.end) {
        stop = std::min(end, r.end);
        skip = true;
        break;
      }
      if (r.begin > at) stop = std::min(stop, r.begin);
    }
    if (!skip) {
      while (at < stop) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(stop - at, buffer.size()));
        const size_t got = image.ReadFile(at, buffer.data(), want);
        if (got == 0) return true;  // past the file's end: nothing more to read
        if (EVP_DigestUpdate(ctx, buffer.data(), got) != 1) return false;
        at += got;
      }
    }
    at = stop;
  }
  return true;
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
  const unsigned char* q = inner->first;
  IndirectData idc(reinterpret_cast<SpcIndirectDataContent*>(
      ASN1_item_d2i(nullptr, &q, inner->second, ASN1_ITEM_rptr(SpcIndirectDataContent))));
  if (!idc || idc->messageDigest == nullptr) {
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
  X509_SIG_get0(idc->messageDigest, &algorithm, &digest);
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

// The Authenticode digest: the headers up to SizeOfHeaders without the
// CheckSum field and the certificate directory's entry, then each section's
// raw data in the order of PointerToRawData, then the rest of the file up to
// the certificate table, which is left out. Bytes between sections (a gap a
// linker left) are taken where they lie, as signers take them, and a byte that
// two sections (or the headers and a section) share is taken once: so the
// digest is of the file from its start to the end of the last section or the
// table's start, whichever is further, in one run without the three parts
// left out. For sections that do not overlap, this is the section-by-section
// rule; what follows the table and the sections is not covered.
void SignaturePart::Digest(const Image& image, const evp_md_st* md) {
  const auto file_size = static_cast<uint64_t>(image.file_size());
  const std::optional<Directory> dir = image.directory(L::data_directory::kSecurity);
  const uint64_t checksum = image.optional_header_offset() + L::optional32::CheckSum;
  static_assert(L::optional32::CheckSum == L::optional64::CheckSum);
  std::vector<Range> left_out = {{checksum, checksum + 4}};
  uint64_t end = std::min<uint64_t>(image.size_of_headers(), file_size);
  if (dir) {
    left_out.push_back({dir->entry_offset, dir->entry_offset + L::data_directory::kSize});
    left_out.push_back({dir->rva, uint64_t{dir->rva} + dir->size});
    end = std::max(end, std::min<uint64_t>(dir->rva, file_size));
  }
  std::sort(left_out.begin(), left_out.end(),
            [](const Range& a, const Range& b) { return a.begin < b.begin; });
  for (const Section& s : image.sections()) {
    if (s.raw_size == 0) continue;
    end = std::max(end, std::min<uint64_t>(uint64_t{s.raw_pointer} + s.raw_size, file_size));
  }

  MdContext ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
    problems_.push_back({ProblemCode::kSignatureDigestFailed, {*algorithm_, OpenSslError()}});
    return;
  }
  std::vector<uint8_t> buffer(64 * 1024);
  if (!HashRange(image, ctx.get(), 0, end, left_out, buffer)) {
    problems_.push_back({ProblemCode::kSignatureDigestFailed, {*algorithm_, OpenSslError()}});
    return;
  }
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), value, &size) != 1) {
    problems_.push_back({ProblemCode::kSignatureDigestFailed, {*algorithm_, OpenSslError()}});
    return;
  }
  file_digest_.assign(value, value + size);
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
