// The signature in the certificate table: images built here, signed by
// osslsigncode with a key and a self-signed certificate openssl makes at test
// time, then read, changed after signing, or cut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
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

constexpr char kSubject[] = "/CN=Tarvil Test Signer/O=Tarvil Tests";
constexpr char kName[] = "CN=Tarvil Test Signer, O=Tarvil Tests";

// The program's path through PATH, or "".
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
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

// Where the optional header's CheckSum and the certificate directory's entry lie.
size_t OptionalHeader(const Bytes& b) {
  return Get32(b, 0x3C) + 24;
}
size_t ChecksumOffset(const Bytes& b) {
  return OptionalHeader(b) + 0x40;
}
size_t SecurityEntry(const Bytes& b, bool plus) {
  return OptionalHeader(b) + (plus ? 0x70 : 0x60) + 4 * 8;
}
// PointerToRawData of section index.
size_t RawData(const Bytes& b, size_t index) {
  const size_t optional_size = b[Get32(b, 0x3C) + 20] | b[Get32(b, 0x3C) + 21] << 8;
  return Get32(b, OptionalHeader(b) + optional_size + 40 * index + 20);
}

// A small image with code, data and an overlay, which the digest covers too;
// with a gap, its .data lies 200h past the end of .text.
ImageLayout Unsigned(bool plus, bool gap = false) {
  ImageLayout l;
  l.pe32plus = plus;
  l.image_base = plus ? 0x140000000ull : 0x400000;
  l.entry_rva = 0x1000;
  l.timestamp = 0x5F000000;
  SectionBytes text(0x1000);
  for (int i = 0; i < 0x180; ++i) text.U8(static_cast<uint8_t>(0x90 + i % 7));
  SectionBytes data(0x2000);
  data.String("signed data");
  l.sections.push_back({".text", 0x1000, text.bytes(), 0, 0x60000020});
  l.sections.push_back({".data", 0x2000, data.bytes(), 0x100, 0xC0000040, gap ? 0x600u : 0u});
  l.overlay = Bytes(24, 0xA5);
  return l;
}

// The upper-case hex after "label ... : " in text, or "".
std::string HexAfter(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  if (at == std::string::npos) return "";
  at = text.find(':', at);
  if (at == std::string::npos) return "";
  at = text.find_first_not_of(' ', at + 1);
  if (at == std::string::npos) return "";
  const size_t end = text.find_first_not_of("0123456789ABCDEF", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Whether text is a time "YYYY-MM-DDTHH:MM:SSZ".
bool IsUtcTime(const std::string& text) {
  static const std::string kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kShape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool ok = kShape[i] == 'd' ? text[i] >= '0' && text[i] <= '9' : text[i] == kShape[i];
    if (!ok) return false;
  }
  return true;
}

// The key, the certificate and the tools, made once for all the tests.
class Signer {
 public:
  static Signer& Get() {
    static Signer signer;
    return signer;
  }

  // The problem that stops signing, or "".
  const std::string& error() const { return error_; }
  const std::string& serial() const { return serial_; }

  // The bytes signed with algorithm (osslsigncode's -h), or nothing (the
  // test has failed then).
  std::optional<Bytes> Sign(const Bytes& unsigned_image, const std::string& algorithm) {
    const std::string in = dir_.File("in.exe");
    const std::string out = dir_.File("out.exe");
    WriteFile(in, unsigned_image);
    std::remove(out.c_str());
    const CliRun run = RunCommand({osslsigncode_, "sign", "-h", algorithm, "-certs", cert_, "-key",
                                   key_, "-in", in, "-out", out},
                                  dir_.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    if (run.status != 0) return std::nullopt;
    return ReadFile(out);
  }

  // Whether osslsigncode verifies the file, its certificate trusted.
  bool Accepts(const Bytes& image) {
    const std::string path = dir_.File("accepts.exe");
    WriteFile(path, image);
    return RunCommand({osslsigncode_, "verify", "-CAfile", cert_, "-in", path}, dir_.path())
               .status == 0;
  }

  // osslsigncode's "Current" (signed) and "Calculated" digests of a file.
  std::pair<std::string, std::string> Verify(const Bytes& image) {
    const std::string path = dir_.File("verify.exe");
    WriteFile(path, image);
    const CliRun run = RunCommand({osslsigncode_, "verify", "-in", path}, dir_.path());
    const std::string all = run.out + run.err;
    const std::string current = HexAfter(all, "Current message digest");
    const std::string calculated = HexAfter(all, "Calculated message digest");
    EXPECT_FALSE(current.empty()) << all;
    EXPECT_FALSE(calculated.empty()) << all;
    return {current, calculated};
  }

 private:
  Signer() : dir_("tarvil-signature") {
    osslsigncode_ = OnPath("osslsigncode");
    openssl_ = OnPath("openssl");
    if (osslsigncode_.empty() || openssl_.empty()) {
      error_ = std::string(osslsigncode_.empty() ? "osslsigncode" : "openssl") +
               " is not on PATH: install the Debian packages osslsigncode and openssl "
               "(scripts/install-deps test installs them)";
      return;
    }
    key_ = dir_.File("key.pem");
    cert_ = dir_.File("cert.pem");
    const CliRun made =
        RunCommand({openssl_, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key_,
                    "-out", cert_, "-days", "30", "-subj", kSubject},
                   dir_.path());
    if (made.status != 0) {
      error_ = "openssl req failed: " + made.err;
      return;
    }
    const CliRun serial =
        RunCommand({openssl_, "x509", "-in", cert_, "-noout", "-serial"}, dir_.path());
    const std::string prefix = "serial=";
    if (serial.status != 0 || serial.out.rfind(prefix, 0) != 0) {
      error_ = "openssl x509 -serial failed: " + serial.out + serial.err;
      return;
    }
    serial_ = serial.out.substr(prefix.size());
    while (!serial_.empty() && (serial_.back() == '\n' || serial_.back() == '\r'))
      serial_.pop_back();
  }

  TempDir dir_;
  std::string osslsigncode_;
  std::string openssl_;
  std::string key_;
  std::string cert_;
  std::string serial_;
  std::string error_;
};

#define NEED_SIGNER()             \
  Signer& signer = Signer::Get(); \
  ASSERT_TRUE(signer.error().empty()) << signer.error()

// The digests the node "Подпись" shows: signed and computed.
std::pair<std::string, std::string> NodeDigests(const ReadImage& r) {
  return {r.Value({"Подпись"}, "Дайджест в подписи").value_or(""),
          r.Value({"Подпись"}, "Дайджест файла").value_or("")};
}

bool HasProblem(const ReadImage& r, const std::string& part) {
  for (const auto& row : r.Rows({"Подпись"})) {
    if (row[2] == pe::kProblemName && row[3].find(part) != std::string::npos) return true;
  }
  return false;
}

// Whether the problem row of "Подпись" whose text holds part gives its
// warning, of id, on that row.
bool ProblemWarns(const ReadImage& r, const std::string& part, const std::string& id) {
  const auto rows = r.Rows({"Подпись"});
  const nlohmann::json warnings = r.Json()["warnings"];
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i][2] != pe::kProblemName || rows[i][3].find(part) == std::string::npos) continue;
    return std::any_of(warnings.begin(), warnings.end(), [&](const nlohmann::json& w) {
      return w["id"] == id && w["row"] == i && w["text"] == rows[i][3] &&
             w["node"] == nlohmann::json::array({"Подпись"});
    });
  }
  return false;
}

// The ids of the warnings of the signature and the certificate table.
std::set<std::string> SignatureWarnings(const nlohmann::json& j) {
  std::set<std::string> ids;
  for (const auto& w : j["warnings"]) {
    const std::string id = w["id"].get<std::string>();
    if (id.rfind("signature", 0) == 0 || id.rfind("certificate", 0) == 0) ids.insert(id);
  }
  return ids;
}

TEST(StructureSignature, AGoodSignatureGivesItsSignerAndADigestThatFits) {
  NEED_SIGNER();
  struct Case {
    bool plus;
    const char* option;  // osslsigncode's -h
    const char* name;    // digest_algorithm
    bool gap = false;
  } const cases[] = {
      {false, "sha256", "sha256"}, {true, "sha256", "sha256"},
      {false, "sha1", "sha1"},     {true, "sha512", "sha512"},
      {false, "md5", "md5"},       {false, "sha256", "sha256", true},  // a gap between the sections
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plus ? "PE32+ " : "PE32 ") + c.option + (c.gap ? ", gap" : ""));
    const std::optional<Bytes> image = signer.Sign(BuildImage(Unsigned(c.plus, c.gap)), c.option);
    ASSERT_TRUE(image);
    ReadImage r(*image);
    EXPECT_EQ(r.structure->signature().digest_ok(), std::optional<bool>(true));
    const nlohmann::json s = r.Json()["signature"];
    ASSERT_TRUE(s.is_object()) << s;
    EXPECT_EQ(s["signer"], kName);
    EXPECT_EQ(s["issuer"], kName);
    EXPECT_EQ(s["serial"], signer.serial());
    EXPECT_EQ(s["digest_algorithm"], c.name);
    EXPECT_EQ(s["digest_ok"], true);
    ASSERT_TRUE(s["signing_time"].is_string());
    EXPECT_TRUE(IsUtcTime(s["signing_time"].get<std::string>()));
    ASSERT_EQ(s["certificates"].size(), 1u);
    EXPECT_EQ(s["certificates"][0]["subject"], kName);
    EXPECT_EQ(s["certificates"][0]["issuer"], kName);
    EXPECT_TRUE(IsUtcTime(s["certificates"][0]["not_before"].get<std::string>()));
    EXPECT_LT(s["certificates"][0]["not_before"], s["certificates"][0]["not_after"]);

    EXPECT_EQ(r.Value({"Подпись"}, "Дайджест сходится"), "да");
    EXPECT_EQ(SignatureWarnings(r.Json()), std::set<std::string>{});
    EXPECT_EQ(r.Value({"Подпись", "Сертификат 1"}, "Субъект"), kName);
    // osslsigncode reads the same signed digest and computes the same one.
    EXPECT_EQ(NodeDigests(r), signer.Verify(*image));
  }
}

// What a change after signing does: a byte the digest covers breaks it; the
// checksum, which the digest leaves out, does not.
TEST(StructureSignature, ChangesAfterSigningBreakTheDigestWhereItCoversThem) {
  NEED_SIGNER();
  struct Case {
    const char* what;
    size_t (*offset)(const Bytes&);
    bool ok;
  } const cases[] = {
      {"a byte of .text", [](const Bytes& b) { return RawData(b, 0) + 5; }, false},
      {"a byte of .data", [](const Bytes& b) { return RawData(b, 1) + 1; }, false},
      {"the time stamp", [](const Bytes& b) -> size_t { return Get32(b, 0x3C) + 8; }, false},
      // The overlay starts 200h after .data's raw data.
      {"a byte of the overlay before the table",
       [](const Bytes& b) { return RawData(b, 1) + 0x200 + 3; }, false},
      // In the gap between the sections, where there is one; else in .text's padding.
      {"the byte 10h before .data", [](const Bytes& b) { return RawData(b, 1) - 0x10; }, false},
      {"the checksum", ChecksumOffset, true},
  };
  for (auto [plus, gap] : {std::pair{false, false}, {true, false}, {false, true}}) {
    const std::optional<Bytes> image = signer.Sign(BuildImage(Unsigned(plus, gap)), "sha256");
    ASSERT_TRUE(image);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(plus ? "PE32+, " : "PE32, ") + (gap ? "gap, " : "") + c.what);
      Bytes changed = *image;
      const size_t at = c.offset(changed);
      ASSERT_LT(at, Get32(changed, SecurityEntry(changed, plus)));
      changed[at] ^= 0x5A;
      ReadImage r(changed);
      EXPECT_EQ(r.structure->signature().digest_ok(), std::optional<bool>(c.ok));
      EXPECT_EQ(r.Json()["signature"]["digest_ok"], c.ok);
      EXPECT_EQ(r.Value({"Подпись"}, "Дайджест сходится"), c.ok ? "да" : "нет");
      const auto [signed_digest, file_digest] = NodeDigests(r);
      EXPECT_EQ(signed_digest == file_digest, c.ok);
      EXPECT_EQ(NodeDigests(r), signer.Verify(changed));
    }
  }
}

// Bytes no digest covers: after the certificate table, or in the table after
// its last entry. The signed digest still equals the file's, yet osslsigncode
// (as Windows) takes no such signature, and neither is it called good here;
// bytes inside the signature's entry after its DER, which osslsigncode takes,
// leave it good and are only warned of.
TEST(StructureSignature, BytesTheSignatureDoesNotCoverMakeItNoGood) {
  NEED_SIGNER();
  struct Case {
    const char* what;
    void (*change)(Bytes&, bool plus);
    bool ok;
    const char* warning;
    const char* problem;  // the start of a problem row of "Подпись", or null
  } const cases[] = {
      {"nothing changed", [](Bytes&, bool) {}, true, nullptr, nullptr},
      {"8 bytes appended after the table",
       [](Bytes& b, bool) {
         b.insert(b.end(), {'A', 'P', 'P', 'E', 'N', 'D', 'E', 'D'});
       },
       false, "signature-bytes-after-table", "После таблицы сертификатов в файле есть байты"},
      {"16 zeros in the table after its entry",
       [](Bytes& b, bool plus) {
         b.resize(b.size() + 16);
         Put32(b, SecurityEntry(b, plus) + 4, Get32(b, SecurityEntry(b, plus) + 4) + 16);
       },
       false, "certificate-extra-bytes", "В таблице сертификатов после записей есть байты"},
      {"4 zeros in the table after its entry, fewer than a header",
       [](Bytes& b, bool plus) {
         b.resize(b.size() + 4);
         Put32(b, SecurityEntry(b, plus) + 4, Get32(b, SecurityEntry(b, plus) + 4) + 4);
       },
       false, "certificate-extra-bytes", "В таблице сертификатов после записей есть байты"},
      {"16 zeros in the signature's entry after its DER",
       [](Bytes& b, bool plus) {
         b.resize(b.size() + 16);
         const uint32_t table = Get32(b, SecurityEntry(b, plus));
         Put32(b, table, Get32(b, table) + 16);
         Put32(b, SecurityEntry(b, plus) + 4, Get32(b, SecurityEntry(b, plus) + 4) + 16);
       },
       true, "certificate-extra-bytes", nullptr},
  };
  for (bool plus : {false, true}) {
    const std::optional<Bytes> image = signer.Sign(BuildImage(Unsigned(plus)), "sha256");
    ASSERT_TRUE(image);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(plus ? "PE32+, " : "PE32, ") + c.what);
      Bytes changed = *image;
      c.change(changed, plus);
      EXPECT_EQ(signer.Accepts(changed), c.ok);
      ReadImage r(changed);
      EXPECT_EQ(r.structure->signature().digest_matches(), std::optional<bool>(true));
      EXPECT_EQ(r.structure->signature().digest_ok(), std::optional<bool>(c.ok));
      const nlohmann::json j = r.Json();
      EXPECT_EQ(j["signature"]["digest_ok"], c.ok);
      EXPECT_EQ(r.Value({"Подпись"}, "Дайджест сходится"), c.ok ? "да" : "нет");
      const auto [signed_digest, file_digest] = NodeDigests(r);
      EXPECT_EQ(signed_digest, file_digest);
      std::set<std::string> ids;
      for (const auto& w : j["warnings"]) ids.insert(w["id"].get<std::string>());
      EXPECT_EQ(ids.count("signature-digest-mismatch"), 0u);
      if (c.warning != nullptr) {
        EXPECT_EQ(ids.count(c.warning), 1u) << j["warnings"].dump(1);
      }
      // The rule's warning is the fault's only one: the signature's problem
      // row of the same bytes gives none of its own.
      EXPECT_EQ(SignatureWarnings(j),
                c.warning != nullptr ? std::set<std::string>{c.warning} : std::set<std::string>{})
          << j["warnings"].dump(1);
      if (c.problem != nullptr) {
        EXPECT_TRUE(HasProblem(r, c.problem));
      }
    }
  }
}

// The DER cut short, the entry and the directory made to fit it: the entry is
// whole, the signature inside it is not.
TEST(StructureSignature, ACutSignatureGivesAProblemAndNoVerdict) {
  NEED_SIGNER();
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    std::optional<Bytes> image = signer.Sign(BuildImage(Unsigned(plus)), "sha256");
    ASSERT_TRUE(image);
    Bytes& b = *image;
    const size_t entry = SecurityEntry(b, plus);
    const uint32_t table = Get32(b, entry);
    const uint32_t der = Get32(b, table) - 8;
    ASSERT_GT(der, 200u);
    const uint32_t cut = der - 100;
    const uint32_t length = 8 + cut;
    const uint32_t size = (length + 7) / 8 * 8;
    Put32(b, table, length);
    Put32(b, entry + 4, size);
    b.resize(table + size);
    std::fill(b.begin() + table + length, b.end(), 0);

    ReadImage r(b);
    EXPECT_EQ(r.structure->signature().digest_ok(), std::nullopt);
    const nlohmann::json s = r.Json()["signature"];
    ASSERT_TRUE(s.is_object()) << s;
    EXPECT_TRUE(s["digest_ok"].is_null());
    EXPECT_TRUE(s["signer"].is_null());
    EXPECT_EQ(s["certificates"].size(), 0u);
    EXPECT_TRUE(HasProblem(r, "DER подписи не читается как PKCS#7")) << s;
    EXPECT_EQ(r.Value({"Подпись"}, "Дайджест сходится"), "—");
    EXPECT_EQ(r.Value({"Подпись"}, "Подписант"), std::nullopt);
    EXPECT_EQ(r.Value({"Подпись"}, "PKCS#7 SignedData"), std::to_string(cut) + " байт");
    // The certificate table itself is sound.
    EXPECT_EQ(r.Json()["certificates"][0]["length"], length);
  }
}

TEST(StructureSignature, NoSignatureNoKeyAndNoNode) {
  ReadImage plain(BuildImage(Unsigned(false)));
  EXPECT_TRUE(plain.Json()["signature"].is_null());
  EXPECT_EQ(plain.Find({"Подпись"}), nullptr);
  EXPECT_EQ(plain.structure->signature().digest_ok(), std::nullopt);

  // A table of an X.509 entry only: no signature either.
  ImageLayout l = Unsigned(false);
  const size_t at = OverlayOffset(l) + 24;
  l.overlay.insert(l.overlay.end(), {16, 0, 0, 0, 0, 2, 1, 0, 0x30, 0x03, 2, 1, 0, 0, 0, 0});
  l.directories[4] = {static_cast<uint32_t>(at), 16};
  ReadImage x509(BuildImage(l));
  EXPECT_TRUE(x509.Json()["signature"].is_null());
  EXPECT_EQ(x509.Find({"Подпись"}), nullptr);
}

// A signature longer than the cap is not decoded; a table longer than its cap
// of entries gives no verdict; garbage in the entry is a problem.
TEST(StructureSignature, ASignaturePastItsCapOrOfGarbageIsNotRead) {
  NEED_SIGNER();
  const std::optional<Bytes> image = signer.Sign(BuildImage(Unsigned(false)), "sha256");
  ASSERT_TRUE(image);
  pe::Limits small;
  small.signature_bytes = 256;
  ReadImage capped(*image, small);
  EXPECT_EQ(capped.structure->signature().digest_ok(), std::nullopt);
  EXPECT_TRUE(HasProblem(capped, "Подпись длиннее 256 байт"));
  EXPECT_TRUE(ProblemWarns(capped, "Подпись длиннее 256 байт", "signature-too-long"));
  EXPECT_TRUE(capped.Json()["signature"]["digest_ok"].is_null());

  // Its one certificate past a cap of none: the node and a warning say so.
  pe::Limits no_certificates;
  no_certificates.signature_certificates = 0;
  ReadImage uncertified(*image, no_certificates);
  EXPECT_EQ(uncertified.structure->signature().certificates_left_out(), 1u);
  const nlohmann::json warnings = uncertified.Json()["warnings"];
  const auto said = std::find_if(warnings.begin(), warnings.end(), [](const nlohmann::json& w) {
    return w["id"] == "signature-certificates-capped";
  });
  ASSERT_NE(said, warnings.end()) << warnings.dump(1);
  EXPECT_EQ((*said)["node"], nlohmann::json::array({"Подпись"}));
  EXPECT_EQ(uncertified.Find({"Подпись", "Сертификат 1"}), nullptr);

  // A second entry after the signature, past a cap of one entry: whether bytes
  // trail the entries is not known, so the digest that matches gives no verdict.
  Bytes two = *image;
  const size_t entry = SecurityEntry(two, false);
  const Bytes x509 = {16, 0, 0, 0, 0, 2, 1, 0, 0x30, 0x03, 2, 1, 0, 0, 0, 0};
  two.insert(two.end(), x509.begin(), x509.end());
  Put32(two, entry + 4, Get32(two, entry + 4) + 16);
  EXPECT_EQ(ReadImage(two).structure->signature().digest_ok(), std::optional<bool>(true));
  pe::Limits one;
  one.certificates = 1;
  ReadImage unwalked(two, one);
  EXPECT_EQ(unwalked.structure->signature().digest_matches(), std::optional<bool>(true));
  EXPECT_EQ(unwalked.structure->signature().digest_ok(), std::nullopt);
  EXPECT_TRUE(unwalked.Json()["signature"]["digest_ok"].is_null());
  EXPECT_TRUE(HasProblem(unwalked, "Таблица сертификатов пройдена не до конца"));
  EXPECT_TRUE(ProblemWarns(unwalked, "Таблица сертификатов пройдена не до конца",
                           "signature-table-not-walked"));

  Bytes garbage = *image;
  const uint32_t table = Get32(garbage, SecurityEntry(garbage, false));
  for (size_t i = table + 8 + 4; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 31);
  ReadImage r(garbage);
  EXPECT_EQ(r.structure->signature().digest_ok(), std::nullopt);
  EXPECT_TRUE(HasProblem(r, "не читается"));
  EXPECT_TRUE(ProblemWarns(r, "не читается", "signature-not-pkcs7"));
}

}  // namespace
}  // namespace tarvil::testing
