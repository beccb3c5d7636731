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

// A certificate the signature carries, its names in the one-line form
// "CN=…, O=…" and its dates as "YYYY-MM-DDTHH:MM:SSZ".
struct SignedCertificate {
  std::string subject;
  std::string issuer;
  std::string serial;  // upper-case hex
  std::optional<std::string> not_before;
  std::optional<std::string> not_after;
};

// Where the signing time was found.
enum class SigningTimeSource {
  kNone,
  kSigner,            // the signer's signingTime attribute
  kCounterSignature,  // the signingTime of a counter-signature (an unsigned attribute)
  kTimeStamp,         // an RFC 3161 time-stamp token (an unsigned attribute)
};

class SignaturePart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const;
  void WriteJson(JsonWriter& json) const;

  // Whether the table holds a PKCS#7 SignedData entry, read or not.
  bool present() const { return present_; }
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

 private:
  void Decode(const Image& image, const std::vector<uint8_t>& der);
  void Digest(const Image& image, const evp_md_st* md, const std::vector<uint8_t>& signed_digest);

  bool present_ = false;   // the table has a PKCS#7 SignedData entry
  uint64_t entry_ = 0;     // its WIN_CERTIFICATE header's file offset
  uint64_t der_size_ = 0;  // the DER's size as dwLength gives it
  std::optional<std::string> signer_;
  std::optional<std::string> issuer_;
  std::optional<std::string> serial_;
  std::optional<std::string> algorithm_;
  std::optional<std::string> signing_time_;
  SigningTimeSource time_source_ = SigningTimeSource::kNone;
  std::string signed_digest_;  // upper-case hex; "" where not read
  std::string file_digest_;    // upper-case hex; "" where not computed
  std::optional<bool> digest_ok_;
  std::optional<bool> digest_matches_;
  uint64_t after_table_ = 0;
  uint64_t after_entries_ = 0;
  bool table_walked_ = false;  // the walk of the table reached its end
  std::vector<SignedCertificate> certificates_;
  uint64_t certificates_left_out_ = 0;
  std::vector<std::string> problems_;
};

}  // namespace tarvil::pe
