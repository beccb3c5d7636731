// What the signature in the certificate table says: its signer, the
// certificates it carries, and whether its digest fits the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/parts/part.h"

struct evp_md_st;  // OpenSSL's EVP_MD

namespace tarvil::pe {

// A time of the signature, in UTC, as its ASN.1 UTCTime or GeneralizedTime
// gives it.
struct SignatureTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const SignatureTime&) const = default;
};

// A certificate the signature carries: its names in the one-line form
// libcrypto gives, "CN=…, O=…" (UTF-8, RFC 2253 escapes for ',' '+' '"' and
// the like), nothing for a time that does not parse.
struct SignedCertificate {
  std::string subject;
  std::string issuer;
  std::string serial;  // upper-case hex, as libcrypto writes the number
  std::optional<SignatureTime> not_before;
  std::optional<SignatureTime> not_after;
};

// Where the signing time was found.
enum class SigningTimeSource {
  kNone,
  kSigner,            // the signer's signingTime attribute
  kCounterSignature,  // the signingTime of a counter-signature (an unsigned attribute)
  kTimeStamp,         // an RFC 3161 time-stamp token (an unsigned attribute)
};

// Everything is decoded while the part is read: no object of libcrypto is
// kept past Read.
class SignaturePart : public Part {
 public:
  void Read(const Image& image) override;

  // Whether the table holds a PKCS#7 SignedData entry, read or not.
  bool present() const { return present_; }
  // The entry's WIN_CERTIFICATE header's file offset, and the size of the DER
  // after it as dwLength gives it.
  uint64_t entry_offset() const { return entry_; }
  uint64_t der_size() const { return der_size_; }
  // Whether the signature fits the file: its signed digest equals the file's
  // and it covers every byte of the file but the certificate table's entries.
  // False where the digests differ, or where the file holds bytes after the
  // table or the table bytes after its last entry (no digest covers those, and
  // Windows and osslsigncode refuse such a signature); nothing where the file
  // has no signature, it cannot be read, or the walk of the table stopped at
  // its cap before the table's end (whether bytes trail is not known then).
  std::optional<bool> digest_ok() const { return digest_ok_; }
  // Whether the signed digest equals the file's, whatever else the file holds.
  std::optional<bool> digest_matches() const { return digest_matches_; }
  // The file's bytes after the certificate table, and the table's bytes after
  // its last entry that make no entry (zeros, or fewer than a header).
  uint64_t bytes_after_table() const { return after_table_; }
  uint64_t bytes_after_entries() const { return after_entries_; }
  // Certificates of the signature the cap left out.
  uint64_t certificates_left_out() const { return certificates_left_out_; }

  // The signer's subject (from its certificate among the signature's), its
  // issuer and serial (from its SignerInfo), in the forms of SignedCertificate.
  const std::optional<std::string>& signer() const { return signer_; }
  const std::optional<std::string>& issuer() const { return issuer_; }
  const std::optional<std::string>& serial() const { return serial_; }
  // The digest algorithm of SpcIndirectDataContent: libcrypto's long name
  // ("sha256"), or its dotted OID where libcrypto has no name for it.
  const std::optional<std::string>& digest_algorithm() const { return algorithm_; }
  const std::optional<SignatureTime>& signing_time() const { return signing_time_; }
  SigningTimeSource signing_time_source() const { return time_source_; }
  // The digest the signature signs and the one computed of the file; empty
  // where not read or not computed.
  const std::vector<uint8_t>& signed_digest() const { return signed_digest_; }
  const std::vector<uint8_t>& file_digest() const { return file_digest_; }
  // The certificates the signature carries, up to the cap.
  const std::vector<SignedCertificate>& certificates() const { return certificates_; }
  const std::vector<Problem>& problems() const { return problems_; }

 private:
  void Decode(const Image& image, const std::vector<uint8_t>& der);
  void Digest(const Image& image, const evp_md_st* md);

  bool present_ = false;   // the table has a PKCS#7 SignedData entry
  uint64_t entry_ = 0;     // its WIN_CERTIFICATE header's file offset
  uint64_t der_size_ = 0;  // the DER's size as dwLength gives it
  std::optional<std::string> signer_;
  std::optional<std::string> issuer_;
  std::optional<std::string> serial_;
  std::optional<std::string> algorithm_;
  std::optional<SignatureTime> signing_time_;
  SigningTimeSource time_source_ = SigningTimeSource::kNone;
  std::vector<uint8_t> signed_digest_;
  std::vector<uint8_t> file_digest_;
  std::optional<bool> digest_ok_;
  std::optional<bool> digest_matches_;
  uint64_t after_table_ = 0;
  uint64_t after_entries_ = 0;
  bool table_walked_ = false;  // the walk of the table reached its end
  std::vector<SignedCertificate> certificates_;
  uint64_t certificates_left_out_ = 0;
  std::vector<Problem> problems_;
};

}  // namespace tarvil::pe
