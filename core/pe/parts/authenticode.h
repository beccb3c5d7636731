// What the reader of the signatures shares: owners of libcrypto's objects,
// the texts of names, serials and times as libcrypto gives them, the
// Authenticode content that a signature signs, and the file's Authenticode
// digest by an algorithm.
#pragma once

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pe/image.h"
#include "pe/parts/signature.h"

namespace tarvil::pe::authenticode {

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
using MdContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;

// SpcIndirectDataContent ::= SEQUENCE {
//     data           SpcAttributeTypeAndOptionalValue,  -- what is signed (a PE image)
//     messageDigest  DigestInfo }                       -- its algorithm and digest
struct SpcIndirectDataContent;
void FreeIndirectData(SpcIndirectDataContent* p);
using IndirectData = Owned<SpcIndirectDataContent, FreeIndirectData>;

// The content's DER decoded, or nothing (libcrypto's error queue says why).
IndirectData DecodeIndirectData(const unsigned char* der, long size);
// Its DigestInfo (X509_SIG in OpenSSL), or nullptr.
const X509_SIG* IndirectDigest(const SpcIndirectDataContent& content);

// SPC_INDIRECT_DATA_OBJID, the content type of an Authenticode signature;
// szOID_RFC3161_counterSign, the unsigned attribute of an RFC 3161 time
// stamp; szOID_NESTED_SIGNATURE, that of a signature nested in another.
inline constexpr char kSpcIndirectData[] = "1.3.6.1.4.1.311.2.1.4";
inline constexpr char kRfc3161CounterSign[] = "1.3.6.1.4.1.311.3.3.1";
inline constexpr char kNestedSignature[] = "1.3.6.1.4.1.311.2.4.1";

// OpenSSL's first error as text, and its queue emptied.
std::string OpenSslError();

// A name in one line, its parts in the order the certificate holds them:
// "CN=Tarvil, O=Example" (UTF-8, RFC 2253 escapes for ',' '+' '"' and the like).
std::string NameText(const X509_NAME* name);
// A serial in upper-case hex, as libcrypto writes the number.
std::string SerialText(const ASN1_INTEGER* serial);
// The time in UTC, or nothing where it does not parse.
std::optional<SignatureTime> TimeOf(const ASN1_TIME* time);
// The time an attribute value of signingTime holds.
std::optional<SignatureTime> AttributeTime(const ASN1_TYPE* value);
// The DER inside an attribute value that is a SEQUENCE, or nothing.
std::optional<std::pair<const unsigned char*, long>> SequenceOf(const ASN1_TYPE* value);
// An algorithm's name in lower case ("sha256"), or its dotted OID.
std::string AlgorithmName(const ASN1_OBJECT* object);

// The file's Authenticode digest by md: the headers up to SizeOfHeaders
// without the CheckSum field and the certificate directory's entry, then the
// sections' raw data, then the rest of the file up to the certificate table,
// which is left out. False where libcrypto failed (its error queue says why).
bool FileDigest(const Image& image, const EVP_MD* md, std::vector<uint8_t>& out);

}  // namespace tarvil::pe::authenticode
