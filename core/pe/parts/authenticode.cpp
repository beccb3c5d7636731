#include "pe/parts/authenticode.h"

#include <openssl/asn1t.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <algorithm>
#include <ctime>

#include "pe/layout/headers.h"

namespace tarvil::pe::authenticode {

namespace L = layout;

// SpcAttributeTypeAndOptionalValue ::= SEQUENCE { type OBJECT IDENTIFIER, value ANY OPTIONAL }
struct SpcAttributeTypeAndOptionalValue {
  ASN1_OBJECT* type;
  ASN1_TYPE* value;
};

struct SpcIndirectDataContent {
  SpcAttributeTypeAndOptionalValue* data;
  X509_SIG* messageDigest;
};

// clang-format off
ASN1_SEQUENCE(SpcAttributeTypeAndOptionalValue) = {
    ASN1_SIMPLE(SpcAttributeTypeAndOptionalValue, type, ASN1_OBJECT),
    ASN1_OPT(SpcAttributeTypeAndOptionalValue, value, ASN1_ANY),
} static_ASN1_SEQUENCE_END(SpcAttributeTypeAndOptionalValue)

ASN1_SEQUENCE(SpcIndirectDataContent) = {
    ASN1_SIMPLE(SpcIndirectDataContent, data, SpcAttributeTypeAndOptionalValue),
    ASN1_SIMPLE(SpcIndirectDataContent, messageDigest, X509_SIG),
} static_ASN1_SEQUENCE_END(SpcIndirectDataContent)
    // clang-format on

    namespace {
  using Bio = Owned<BIO, BIO_free>;
  using Bignum = Owned<BIGNUM, BN_free>;

  void FreeText(char* p) {
    OPENSSL_free(p);
  }
  using Text = Owned<char, FreeText>;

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

void FreeIndirectData(SpcIndirectDataContent* p) {
  ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(p), ASN1_ITEM_rptr(SpcIndirectDataContent));
}

IndirectData DecodeIndirectData(const unsigned char* der, long size) {
  return IndirectData(reinterpret_cast<SpcIndirectDataContent*>(
      ASN1_item_d2i(nullptr, &der, size, ASN1_ITEM_rptr(SpcIndirectDataContent))));
}

const X509_SIG* IndirectDigest(const SpcIndirectDataContent& content) {
  return content.messageDigest;
}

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

std::optional<SignatureTime> AttributeTime(const ASN1_TYPE* value) {
  if (value == nullptr) return std::nullopt;
  if (value->type == V_ASN1_UTCTIME) return TimeOf(value->value.utctime);
  if (value->type == V_ASN1_GENERALIZEDTIME) return TimeOf(value->value.generalizedtime);
  return std::nullopt;
}

std::optional<std::pair<const unsigned char*, long>> SequenceOf(const ASN1_TYPE* value) {
  if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) {
    return std::nullopt;
  }
  return std::pair{value->value.sequence->data, static_cast<long>(value->value.sequence->length)};
}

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

// Bytes between sections (a gap a linker left) are taken where they lie, as
// signers take them, and a byte that two sections (or the headers and a
// section) share is taken once: so the digest is of the file from its start to
// the end of the last section or the table's start, whichever is further, in
// one run without the three parts left out. For sections that do not overlap,
// this is the section-by-section rule; what follows the table and the sections
// is not covered.
bool FileDigest(const Image& image, const EVP_MD* md, std::vector<uint8_t>& out) {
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
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return false;
  std::vector<uint8_t> buffer(64 * 1024);
  if (!HashRange(image, ctx.get(), 0, end, left_out, buffer)) return false;
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), value, &size) != 1) return false;
  out.assign(value, value + size);
  return true;
}

}  // namespace tarvil::pe::authenticode
