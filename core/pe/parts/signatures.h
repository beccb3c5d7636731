// Every Authenticode signature of the certificate table: each PKCS#7 entry's
// signature, the signatures nested in it (to a cap of depth), its time stamps,
// and for each whether its digest is the file's by its own algorithm.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/parts/part.h"
#include "pe/parts/signature.h"

namespace tarvil::pe {

// A counter-signature of a signature: a time stamp.
struct SignatureStamp {
  enum class Kind {
    kRfc3161,  // an RFC 3161 time-stamp token (szOID_RFC3161_counterSign)
    kPkcs9,    // a PKCS#9 countersignature (a SignerInfo)
  };
  Kind kind = Kind::kRfc3161;
  // The subject of the stamp's signer, from its certificate among those the
  // stamp (or, for PKCS#9, the signature) carries; nothing where it is not there.
  std::optional<std::string> signer;
  // The token's genTime, or the countersignature's signingTime.
  std::optional<SignatureTime> time;
};

// One signature, as its SignedData and its first SignerInfo say it.
struct SignatureEntry {
  uint64_t entry_offset = 0;          // the WIN_CERTIFICATE header of the entry holding it
  int depth = 0;                      // 0 for the entry's own signature, 1 for one nested in it...
  uint64_t der_size = 0;              // the bytes of its DER that were read
  std::optional<std::string> signer;  // the subject of the signer's certificate
  std::optional<std::string> issuer;  // the SignerInfo's issuer and serial
  std::optional<std::string> serial;
  // The digest algorithm of SpcIndirectDataContent, as SignaturePart names it.
  std::optional<std::string> digest_algorithm;
  // The signer's signingTime attribute.
  std::optional<SignatureTime> signing_time;
  std::vector<uint8_t> signed_digest;  // what SpcIndirectDataContent holds
  std::vector<uint8_t> file_digest;    // the file's Authenticode digest by that algorithm
  // Whether the two digests are equal; nothing where either is not known.
  std::optional<bool> digest_ok;
  std::vector<SignatureStamp> stamps;
  std::vector<SignedCertificate> certificates;  // the chain carried, up to the cap
  uint64_t certificates_left_out = 0;
  std::vector<SignatureEntry> nested;
  std::vector<Problem> problems;
};

class SignaturesPart : public Part {
 public:
  void Read(const Image& image) override;

  // The entries' signatures in the table's order, each with those nested in it.
  const std::vector<SignatureEntry>& signatures() const { return signatures_; }
  // Signatures and time stamps the cap of Limits::signatures left out.
  uint64_t left_out() const { return left_out_; }
  // The problems of no one signature (the caps, a digest that failed).
  const std::vector<Problem>& problems() const { return problems_; }

 private:
  std::vector<SignatureEntry> signatures_;
  uint64_t left_out_ = 0;
  std::vector<Problem> problems_;
};

}  // namespace tarvil::pe
