// Every signature of the certificate table: an image built here, signed by
// osslsigncode with SHA-1, then SHA-256 and SHA-512 nested in it (-nest), each
// with an RFC 3161 time stamp of osslsigncode's own time-stamp authority; a
// key and certificates openssl makes at test time. Then read, changed, cut.
#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "files.h"
#include "image_builder.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kSigner[] = "CN=Tarvil Nest Signer, O=Tarvil Tests";
constexpr char kAuthority[] = "CN=Tarvil Test TSA";
// The time-stamp authority's times (-TSA-time) of the three signatures, and
// the same in ISO 8601.
constexpr const char* kStampTimes[] = {"1700000000", "1700000100", "1700000200"};
constexpr const char* kStampIso[] = {"2023-11-14T22:13:20Z", "2023-11-14T22:15:00Z",
                                     "2023-11-14T22:16:40Z"};

std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
      return dir + "/" + program;
  }
  return "";
}

uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// The certificate directory's entry of a PE32 image.
size_t SecurityEntry(const Bytes& b) {
  return Get32(b, 0x3C) + 24 + 0x60 + 4 * 8;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

ImageLayout Unsigned() {
  ImageLayout l;
  l.image_base = 0x400000;
  l.entry_rva = 0x1000;
  l.timestamp = 0x5F000000;
  SectionBytes text(0x1000);
  for (int i = 0; i < 0x180; ++i) text.U8(static_cast<uint8_t>(0x90 + i % 5));
  l.sections.push_back({".text", 0x1000, text.bytes(), 0, 0x60000020});
  return l;
}

// The keys, the certificates and the file signed three times, made once.
class Nest {
 public:
  static Nest& Get() {
    static Nest nest;
    return nest;
  }
  const std::string& error() const { return error_; }
  // The file signed three times, and signed once (SHA-1 with its stamp).
  const Bytes& image() const { return image_; }
  const Bytes& once() const { return once_; }
  const std::string& key() const { return key_; }

  // osslsigncode verify's "Calculated message digest" of each signature of
  // the file, by its "Message digest algorithm" in lower case.
  std::map<std::string, std::string> Calculated(const Bytes& image) {
    const std::string path = dir_.File("verify.exe");
    WriteFile(path, image);
    const CliRun run = RunCommand({osslsigncode_, "verify", "-in", path}, dir_.path());
    std::istringstream lines(run.out + run.err);
    std::map<std::string, std::string> out;
    std::string line, algorithm;
    const std::string kAlgorithm = "Message digest algorithm  :";
    const std::string kCalculated = "Calculated message digest :";
    while (std::getline(lines, line)) {
      if (line.rfind(kAlgorithm, 0) == 0) {
        algorithm = line.substr(kAlgorithm.size());
        algorithm.erase(std::remove(algorithm.begin(), algorithm.end(), ' '), algorithm.end());
        for (char& c : algorithm)
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else if (line.rfind(kCalculated, 0) == 0) {
        std::string hex = line.substr(kCalculated.size());
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        out[algorithm] = hex;
      }
    }
    return out;
  }

 private:
  Nest() : dir_("tarvil-signatures") {
    osslsigncode_ = OnPath("osslsigncode");
    const std::string openssl = OnPath("openssl");
    if (osslsigncode_.empty() || openssl.empty()) {
      error_ =
          "osslsigncode or openssl is not on PATH: install the Debian packages osslsigncode "
          "and openssl (scripts/install-deps test installs them)";
      return;
    }
    const std::string cnf = dir_.File("tsa.cnf");
    WriteFile(cnf, [] {
      const std::string text =
          "[req]\ndistinguished_name=dn\n[dn]\n[ext]\nbasicConstraints=CA:FALSE\n"
          "extendedKeyUsage=critical,timeStamping\n";
      return Bytes(text.begin(), text.end());
    }());
    const std::string key = dir_.File("key.pem"), cert = dir_.File("cert.pem");
    const std::string tsa_key = dir_.File("tsakey.pem"), tsa_cert = dir_.File("tsacert.pem");
    const std::vector<std::vector<std::string>> make = {
        {openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
         "-days", "30", "-subj", "/CN=Tarvil Nest Signer/O=Tarvil Tests"},
        {openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", tsa_key, "-out",
         tsa_cert, "-days", "30", "-subj", "/CN=Tarvil Test TSA", "-config", cnf, "-extensions",
         "ext"},
    };
    for (const auto& command : make) {
      const CliRun run = RunCommand(command, dir_.path());
      if (run.status != 0) {
        error_ = "openssl req failed: " + run.err;
        return;
      }
    }
    WriteFile(dir_.File("0.exe"), BuildImage(Unsigned()));
    const char* algorithms[] = {"sha1", "sha256", "sha512"};
    for (int i = 0; i < 3; ++i) {
      std::vector<std::string> command = {osslsigncode_, "sign"};
      if (i > 0) command.push_back("-nest");
      const std::vector<std::string> rest = {
          "-h",         algorithms[i],
          "-certs",     cert,
          "-key",       key,
          "-TSA-certs", tsa_cert,
          "-TSA-key",   tsa_key,
          "-TSA-time",  kStampTimes[i],
          "-in",        dir_.File(std::to_string(i) + ".exe"),
          "-out",       dir_.File(std::to_string(i + 1) + ".exe")};
      command.insert(command.end(), rest.begin(), rest.end());
      const CliRun run = RunCommand(command, dir_.path());
      if (run.status != 0) {
        error_ = "osslsigncode sign failed: " + run.out + run.err;
        return;
      }
    }
    image_ = ReadFile(dir_.File("3.exe"));
    once_ = ReadFile(dir_.File("1.exe"));
    key_ = key;
  }

  TempDir dir_;
  std::string osslsigncode_;
  std::string error_;
  Bytes image_;
  Bytes once_;
  std::string key_;
};

#define NEED_NEST()         \
  Nest& nest = Nest::Get(); \
  ASSERT_TRUE(nest.error().empty()) << nest.error()

// The nested signature of the list by its algorithm, or null.
const nlohmann::json* NestedBy(const nlohmann::json& top, const std::string& algorithm) {
  for (const auto& n : top["nested"]) {
    if (n["digest_algorithm"] == algorithm) return &n;
  }
  return nullptr;
}

std::vector<std::string> WarningIds(const nlohmann::json& j) {
  std::vector<std::string> ids;
  for (const auto& w : j["warnings"]) ids.push_back(w["id"]);
  return ids;
}

// The file's certificate table replaced by entries, each a DER padded to 8.
Bytes WithEntries(Bytes image, const std::vector<Bytes>& ders) {
  const size_t entry = SecurityEntry(image);
  const uint32_t table = Get32(image, entry);
  image.resize(table);
  for (const Bytes& der : ders) {
    const size_t at = image.size();
    image.resize(at + 8);
    Put32(image, at, static_cast<uint32_t>(8 + der.size()));
    image[at + 4] = 0x00;
    image[at + 5] = 0x02;  // WIN_CERT_REVISION_2_0
    image[at + 6] = 0x02;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA
    image[at + 7] = 0x00;
    image.insert(image.end(), der.begin(), der.end());
    image.resize((image.size() + 7) / 8 * 8, 0);
  }
  Put32(image, entry + 4, static_cast<uint32_t>(image.size() - table));
  return image;
}

// The first entry's DER, as osslsigncode wrote it, without the zeros that
// pad the entry to 8 bytes.
Bytes FirstDer(const Bytes& image) {
  const uint32_t table = Get32(image, SecurityEntry(image));
  const Bytes entry(image.begin() + table + 8, image.begin() + table + Get32(image, table));
  size_t size = entry.size();
  if (entry.size() >= 2 && entry[0] == 0x30) {
    const size_t count = entry[1] & 0x80 ? entry[1] & 0x7F : 0;
    size_t length = entry[1] & 0x80 ? 0 : entry[1];
    for (size_t i = 0; i < count && 2 + i < entry.size(); ++i) length = length << 8 | entry[2 + i];
    size = std::min(entry.size(), 2 + count + length);
  }
  return Bytes(entry.begin(), entry.begin() + static_cast<long>(size));
}

TEST(StructureSignatures, NestedSignaturesAndTheirTimeStampsAgreeWithOsslsigncode) {
  NEED_NEST();
  ReadImage r(nest.image());
  const nlohmann::json j = r.Json();
  const nlohmann::json& list = j["signatures"];
  ASSERT_EQ(list.size(), 1u) << list;
  const nlohmann::json& top = list[0];
  ASSERT_EQ(top["nested"].size(), 2u) << top;
  const nlohmann::json* sha256 = NestedBy(top, "sha256");
  const nlohmann::json* sha512 = NestedBy(top, "sha512");
  ASSERT_TRUE(sha256 != nullptr && sha512 != nullptr) << top;
  const std::map<std::string, std::string> calculated = nest.Calculated(nest.image());
  ASSERT_EQ(calculated.size(), 3u);
  const std::pair<const nlohmann::json*, int> each[] = {{&top, 0}, {sha256, 1}, {sha512, 2}};
  for (const auto& [s, stamp] : each) {
    const std::string algorithm = (*s)["digest_algorithm"];
    SCOPED_TRACE(algorithm);
    EXPECT_EQ((*s)["signer"], kSigner);
    EXPECT_EQ((*s)["issuer"], kSigner);
    EXPECT_EQ((*s)["digest_ok"], true);
    EXPECT_EQ((*s)["signed_digest"], (*s)["file_digest"]);
    ASSERT_TRUE((*s)["file_digest"].is_string());
    EXPECT_EQ(Upper((*s)["file_digest"]), calculated.at(algorithm));
    ASSERT_EQ((*s)["timestamps"].size(), 1u);
    EXPECT_EQ((*s)["timestamps"][0]["kind"], "rfc3161");
    EXPECT_EQ((*s)["timestamps"][0]["signer"], kAuthority);
    EXPECT_EQ((*s)["timestamps"][0]["time"], kStampIso[stamp]);
    ASSERT_EQ((*s)["certificates"].size(), 1u);
    EXPECT_EQ((*s)["certificates"][0]["subject"], kSigner);
  }
  EXPECT_EQ(top["digest_algorithm"], "sha1");
  EXPECT_TRUE(sha256->at("nested").empty());
  // The first signature is today's "signature" too, which says the same.
  EXPECT_EQ(j["signature"]["digest_algorithm"], "sha1");
  EXPECT_EQ(j["signature"]["digest_ok"], true);
  for (const std::string& id : WarningIds(j))
    EXPECT_EQ(id.rfind("signature", 0), std::string::npos) << id;

  // The tree: a node per signature, the nested ones under theirs.
  const std::string title = std::string("Подпись 1: ") + kSigner;
  EXPECT_EQ(r.Value({"Подписи", title}, "Алгоритм дайджеста"), "sha1");
  EXPECT_EQ(r.Value({"Подписи", title}, "Метка времени 1 (RFC 3161)"), kStampIso[0]);
  EXPECT_EQ(r.Value({"Подписи", title}, "Кто поставил метку"), kAuthority);
  const pe::Node* node = r.Find({"Подписи", title});
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->children.size(), 2u);
  for (const pe::Node& child : node->children) {
    EXPECT_EQ(child.title.rfind("Вложенная подпись ", 0), 0u) << child.title;
    EXPECT_EQ(r.Value({"Подписи", title, child.title}, "Дайджест сходится"), "да");
  }
}

// The digest a nested signature signs, changed in the file by one byte: that
// signature's digest no longer agrees, the outer one's still does.
TEST(StructureSignatures, AByteChangedInTheNestedDigestOnlyBreaksThatSignature) {
  NEED_NEST();
  const nlohmann::json before = ReadImage(nest.image()).Json(std::string("t.exe"), false);
  const Bytes digest = FromHex((*NestedBy(before["signatures"][0], "sha256"))["signed_digest"]);
  Bytes image = nest.image();
  auto at = std::search(image.begin(), image.end(), digest.begin(), digest.end());
  ASSERT_NE(at, image.end());
  ASSERT_EQ(std::search(at + 1, image.end(), digest.begin(), digest.end()), image.end());
  at[7] ^= 0x01;
  ReadImage r(image);
  const nlohmann::json j = r.Json("t.exe", false);
  const nlohmann::json& top = j["signatures"][0];
  EXPECT_EQ(top["digest_ok"], true);
  EXPECT_EQ(j["signature"]["digest_ok"], true);
  const nlohmann::json* sha256 = NestedBy(top, "sha256");
  ASSERT_NE(sha256, nullptr);
  EXPECT_EQ((*sha256)["digest_ok"], false);
  EXPECT_NE((*sha256)["signed_digest"], (*sha256)["file_digest"]);
  EXPECT_EQ((*sha256)["file_digest"],
            (*NestedBy(before["signatures"][0], "sha256"))["file_digest"]);
  EXPECT_EQ((*NestedBy(top, "sha512"))["digest_ok"], true);
}

// Hostile and capped: nesting cut at its cap, the count of signatures cut,
// a time that does not parse, a second entry cut short or of another type.
TEST(StructureSignatures, CapsAndFaultsGiveProblemsNotCrashes) {
  NEED_NEST();
  {
    SCOPED_TRACE("nesting cap 0");
    pe::Limits limits;
    limits.signature_nesting = 0;
    ReadImage r(nest.image(), limits);
    const nlohmann::json j = r.Json("t.exe", false);
    EXPECT_TRUE(j["signatures"][0]["nested"].empty());
    const auto ids = WarningIds(j);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "signatures-nested-too-deep"), 2);
  }
  {
    SCOPED_TRACE("two signatures and stamps at most");
    pe::Limits limits;
    limits.signatures = 2;
    ReadImage r(nest.image(), limits);
    const nlohmann::json j = r.Json("t.exe", false);
    const nlohmann::json& top = j["signatures"][0];
    EXPECT_EQ(top["nested"].size() + top["timestamps"].size(), 1u) << top;
    const auto ids = WarningIds(j);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "signatures-capped"), ids.end());
  }
  {
    SCOPED_TRACE("a time stamp's genTime that does not parse");
    Bytes image = nest.image();
    const std::string when = "20231114221500Z";  // the SHA-256 signature's, as GeneralizedTime
    auto at = std::search(image.begin(), image.end(), when.begin(), when.end());
    ASSERT_NE(at, image.end());
    at[4] = 'x';
    const nlohmann::json j = ReadImage(image).Json("t.exe", false);
    const nlohmann::json* sha256 = NestedBy(j["signatures"][0], "sha256");
    ASSERT_NE(sha256, nullptr);
    ASSERT_EQ((*sha256)["timestamps"].size(), 1u);
    EXPECT_TRUE((*sha256)["timestamps"][0]["time"].is_null());
    const auto ids = WarningIds(j);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "signatures-stamp-time-unreadable"), ids.end());
  }
  {
    SCOPED_TRACE("a second entry: truncated DER, then a ContentInfo of data");
    const Bytes der = FirstDer(nest.image());
    const Bytes cut(der.begin(), der.begin() + static_cast<long>(der.size() / 2));
    const Bytes data = {0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48,
                        0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};  // id-data
    ReadImage r(WithEntries(nest.image(), {der, cut, data, der}));
    const nlohmann::json j = r.Json("t.exe", false);
    ASSERT_EQ(j["signatures"].size(), 2u);
    EXPECT_EQ(j["signatures"][1]["nested"].size(), 2u);
    const auto ids = WarningIds(j);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "signature-not-pkcs7"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "signature-not-signed-data"), ids.end());
    ExpectProblemsWarn(r, {"Подписи"});
  }
  {
    SCOPED_TRACE("the first entry cut: today's signature tells it, once");
    const Bytes der = FirstDer(nest.image());
    ReadImage r(WithEntries(nest.image(), {Bytes(der.begin(), der.begin() + 100)}));
    const nlohmann::json j = r.Json("t.exe", false);
    EXPECT_TRUE(j["signatures"].empty());
    const auto ids = WarningIds(j);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "signature-not-pkcs7"), 1);
  }
}

// --- Signatures built from a real one with libcrypto ------------------------

using Pkcs7 = std::unique_ptr<PKCS7, decltype(&PKCS7_free)>;

Pkcs7 ParsePkcs7(const Bytes& der) {
  const unsigned char* p = der.data();
  return Pkcs7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())), PKCS7_free);
}

Bytes DerOf(PKCS7* p7) {
  unsigned char* out = nullptr;
  const int n = i2d_PKCS7(p7, &out);
  Bytes bytes(out, out + std::max(n, 0));
  OPENSSL_free(out);
  return bytes;
}

PKCS7_SIGNER_INFO* FirstSigner(PKCS7* p7) {
  return sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
}

// The NID of a dotted OID, made known to libcrypto where it is not.
int NidOf(const char* oid) {
  const int nid = OBJ_txt2nid(oid);
  return nid != NID_undef ? nid : OBJ_create(oid, nullptr, nullptr);
}
const int kNestedNid = NidOf("1.3.6.1.4.1.311.2.4.1");
const int kRfc3161Nid = NidOf("1.3.6.1.4.1.311.3.3.1");

// Sets the signer's unsigned attribute nid to one value, the SEQUENCE der
// (libcrypto replaces an attribute of that nid that is there).
void SetUnsigned(PKCS7* p7, int nid, const Bytes& der) {
  ASN1_STRING* value = ASN1_STRING_new();
  ASSERT_EQ(ASN1_STRING_set(value, der.data(), static_cast<int>(der.size())), 1);
  ASSERT_EQ(PKCS7_add_attribute(FirstSigner(p7), nid, V_ASN1_SEQUENCE, value), 1);
}

// The SHA-1 signature nested in itself, depth times.
Bytes NestedChain(const Bytes& once, int depth) {
  const Bytes base = FirstDer(once);
  Bytes inner = base;
  for (int i = 0; i < depth; ++i) {
    Pkcs7 outer = ParsePkcs7(base);
    EXPECT_TRUE(outer);
    if (!outer) return {};
    SetUnsigned(outer.get(), kNestedNid, inner);
    inner = DerOf(outer.get());
  }
  return inner;
}

int Depth(const nlohmann::json& s) {
  int depth = 0;
  for (const auto& n : s["nested"]) depth = std::max(depth, 1 + Depth(n));
  return depth;
}

TEST(StructureSignatures, NestingToAnyDepthUpToItsCap) {
  NEED_NEST();
  struct Case {
    int depth;      // signatures nested in one another
    int shown;      // the depth the list reaches
    bool too_deep;  // whether a warning says it was cut
  } const cases[] = {{3, 3, false}, {8, 8, false}, {12, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    ReadImage r(WithEntries(nest.once(), {NestedChain(nest.once(), c.depth)}));
    const nlohmann::json j = r.Json("t.exe", false);
    ASSERT_EQ(j["signatures"].size(), 1u);
    ASSERT_EQ(Depth(j["signatures"][0]), c.shown) << j["warnings"].dump();
    // Every level is the SHA-1 signature of the file, its stamp with it.
    const nlohmann::json* s = &j["signatures"][0];
    for (int level = 0; level <= c.shown; ++level) {
      EXPECT_EQ((*s)["digest_ok"], true) << level;
      EXPECT_EQ((*s)["timestamps"].size(), 1u) << level;
      if (level < c.shown) {
        ASSERT_FALSE((*s)["nested"].empty()) << level;
        s = &(*s)["nested"][0];
      }
    }
    const auto ids = WarningIds(j);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "signatures-nested-too-deep"), c.too_deep ? 1 : 0);
    // The tree nests the nodes as deep.
    std::vector<std::string> path = {"Подписи", "Подпись 1"};
    for (int level = 1; level <= c.shown; ++level) path.push_back("Вложенная подпись 1");
    EXPECT_NE(r.Find(path), nullptr);
  }
}

TEST(StructureSignatures, APkcs9CounterSignatureAndBrokenAttributes) {
  NEED_NEST();
  Pkcs7 p7 = ParsePkcs7(FirstDer(nest.once()));
  ASSERT_TRUE(p7);
  {
    // A countersignature by the signer's own certificate, signed in 2020.
    FILE* file = std::fopen(nest.key().c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_PrivateKey(file, nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::fclose(file);
    ASSERT_TRUE(key);
    std::unique_ptr<PKCS7_SIGNER_INFO, decltype(&PKCS7_SIGNER_INFO_free)> counter(
        PKCS7_SIGNER_INFO_new(), PKCS7_SIGNER_INFO_free);
    ASSERT_EQ(PKCS7_SIGNER_INFO_set(counter.get(), sk_X509_value(p7->d.sign->cert, 0), key.get(),
                                    EVP_sha256()),
              1);
    ASSERT_EQ(PKCS7_add_signed_attribute(counter.get(), NID_pkcs9_signingTime, V_ASN1_UTCTIME,
                                         ASN1_TIME_set(nullptr, 1600000000)),
              1);
    unsigned char* out = nullptr;
    const int n = i2d_PKCS7_SIGNER_INFO(counter.get(), &out);
    ASSERT_GT(n, 0);
    const Bytes der(out, out + n);
    OPENSSL_free(out);
    SetUnsigned(p7.get(), NID_pkcs9_countersignature, der);
  }
  const Bytes with_counter = DerOf(p7.get());
  // A stamp and a nested signature that are SEQUENCEs of nothing they should be.
  const Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x05};
  SetUnsigned(p7.get(), kRfc3161Nid, junk);
  SetUnsigned(p7.get(), kNestedNid, junk);
  const Bytes broken = DerOf(p7.get());

  ReadImage r(WithEntries(nest.once(), {with_counter, broken}));
  const nlohmann::json j = r.Json("t.exe", false);
  ASSERT_EQ(j["signatures"].size(), 2u);
  const nlohmann::json& stamps = j["signatures"][0]["timestamps"];
  ASSERT_EQ(stamps.size(), 2u) << stamps;
  const auto pkcs9 = std::find_if(stamps.begin(), stamps.end(),
                                  [](const nlohmann::json& s) { return s["kind"] == "pkcs9"; });
  ASSERT_NE(pkcs9, stamps.end());
  EXPECT_EQ((*pkcs9)["signer"], kSigner);
  EXPECT_EQ((*pkcs9)["time"], "2020-09-13T12:26:40Z");

  // The broken one: its PKCS#9 stamp still there, the junk left out with warnings.
  const nlohmann::json& second = j["signatures"][1];
  EXPECT_EQ(second["digest_ok"], true);
  EXPECT_TRUE(second["nested"].empty());
  ASSERT_EQ(second["timestamps"].size(), 1u);
  EXPECT_EQ(second["timestamps"][0]["kind"], "pkcs9");
  const auto ids = WarningIds(j);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "signatures-stamp-unreadable"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "signature-not-pkcs7"), ids.end());
  ExpectProblemsWarn(r, {"Подписи", "Подпись 2"});
}

}  // namespace
}  // namespace tarvil::testing
