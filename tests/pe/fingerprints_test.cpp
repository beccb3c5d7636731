// The fingerprints of the reader of the whole file: the hashes, the import
// hash, the entropy and the computed checksum. The expected values were
// computed once from the built files with python3's hashlib and python3-pefile
// 2023.2.7 (get_imphash(), sections[i].get_entropy(), generate_checksum()).
#include "pe/present/fingerprints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "image_builder.h"
#include "import_tables.h"
#include "memory_files.h"
#include "pe/parts/hash_pass.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

const std::vector<ImportedDll> kDlls = {
    {"KERNEL32.dll", {{"GetProcAddress", -1, 1}, {"LoadLibraryA", -1, 2}}},
    {"WS2_32.dll", {{"", 3}, {"", 999}}},  // closesocket; an ordinal pefile has no name for
    {"OLEAUT32.dll", {{"", 2}}},           // SysAllocString
    {"custom.ocx", {{"", 7}}},
    {"drv.SYS", {{"Foo", -1, 0}}},
};

// Every byte value twice: as much data as FileAlignment, so no padding.
std::vector<uint8_t> Distinct() {
  std::vector<uint8_t> v(0x200);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

// Sections of the 256 byte values, of zeros, of the imports; an overlay of 3
// bytes, so that the file's length is not a multiple of 4.
std::vector<uint8_t> Built(bool plus, const std::vector<ImportedDll>& dlls) {
  ImageLayout l;
  l.pe32plus = plus;
  l.image_base = plus ? 0x140000000ull : 0x400000;
  l.sections.push_back({".text", 0x1000, Distinct(), 0, 0x60000020});
  l.sections.push_back({".data", 0x2000, std::vector<uint8_t>(0x200, 0), 0, 0xC0000040});
  if (!dlls.empty()) {
    SectionBytes s(0x3000);
    const BuiltTable t = AddImports(s, dlls, plus);
    l.sections.push_back({".idata", 0x3000, s.bytes(), 0, 0xC0000040});
    l.directories[1] = {t.rva, t.size};
  }
  l.overlay = {'a', 'b', 'c'};
  return BuildImage(l);
}

TEST(StructureFingerprints, HashesChecksumAndEntropyOfABuiltFile) {
  struct Case {
    bool plus;
    const char* md5;
    const char* sha1;
    const char* sha256;
    uint32_t checksum;
  };
  const Case cases[] = {
      {false, "3f74e3480db0c0c96a59f40780059c05", "3ce29f68327f68856be007c5697c11de782dd331",
       "347b39671af0d380b54e53ab360c47d0259fc6b5bc8c2cdba3937f91256c86d2", 38034},
      {true, "ee850babdf17a00a250a46fb9a04eb32", "a02f3750d4e6f59d0a8efd26878c0fd6ae8f0134",
       "72a3047ec8b5f1107a69a7d9e96c1b5918a3b6ca6a5b2d4e9ae7cd8dfa6a0590", 24116},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plus ? "PE32+" : "PE32");
    const std::vector<uint8_t> bytes = Built(c.plus, kDlls);
    ReadImage r(bytes);
    const nlohmann::json j = r.Json();
    const nlohmann::json& f = j["fingerprints"];
    EXPECT_EQ(f["md5"], c.md5);
    EXPECT_EQ(f["sha1"], c.sha1);
    EXPECT_EQ(f["sha256"], c.sha256);
    EXPECT_EQ(f["checksum_computed"], c.checksum);
    // "abc": three bytes of one count each.
    EXPECT_NEAR(f["overlay_entropy"].get<double>(), std::log2(3.0), 1e-12);
    ASSERT_EQ(j["sections"].size(), 3u);
    EXPECT_EQ(j["sections"][0]["entropy"].get<double>(), 8.0);
    EXPECT_EQ(j["sections"][1]["entropy"].get<double>(), 0.0);
    EXPECT_EQ(r.Value({"Отпечатки"}, "MD5"), c.md5);
    EXPECT_EQ(r.Value({"Отпечатки"}, "CheckSum (в заголовке)"), "00000000");
  }
}

// pefile's rules on which imports count and how they are named, the same for
// PE32 and PE32+.
TEST(StructureFingerprints, ImportHashAsPefileComputesIt) {
  struct Case {
    const char* what;
    std::vector<ImportedDll> dlls;
    const char* imphash;  // null: none
  };
  const Case cases[] = {
      // MD5 of "kernel32.getprocaddress,kernel32.loadlibrarya,ws2_32.closesocket,
      // ws2_32.ord999,oleaut32.sysallocstring,custom.ord7,drv.foo" (no line break).
      {"named and ordinal-only imports, .dll/.ocx/.sys cut", kDlls,
       "73d624b9c978db213e1f7f1d93ef1227"},
      {"wsock32 takes ws2_32's names; a name without .dll is not looked up",
       {{"WSOCK32.DLL", {{"", 3}}}, {"ws2_32", {{"", 3}}}},
       "87f929e930e0d286ed8c68ff9fc6b491"},  // "wsock32.closesocket,ws2_32.ord3"
      {"a name of characters pefile refuses and ordinal 0 are left out",
       {{"A.dll", {{"Good", -1, 0}, {"bad name", -1, 0}, {"", 0}}}},
       "31720bfbc6fa26a26463701a673cc97a"},  // "a.good"
      {"no import table", {}, nullptr},
  };
  for (const Case& c : cases) {
    for (bool plus : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (plus ? ", PE32+" : ", PE32"));
      const nlohmann::json imphash =
          ReadImage(Built(plus, c.dlls)).Json()["fingerprints"]["imphash"];
      if (c.imphash == nullptr) {
        EXPECT_TRUE(imphash.is_null());
      } else {
        EXPECT_EQ(imphash, c.imphash);
      }
    }
  }
}

// A section's data is read as pefile reads it: from PointerToRawData rounded
// down to a multiple of 200h, SizeOfRawData bytes, cut at the file's end.
TEST(StructureFingerprints, SectionEntropyReadsTheDataAsPefileDoes) {
  std::vector<uint8_t> half(0x200, 0);  // 100h zeros, then 80h..FFh twice
  for (size_t i = 0x100; i < half.size(); ++i) half[i] = static_cast<uint8_t>(0x80 | i);
  // Half the bytes 0, the other half 128 values twice each: 0.5 * 1 + 0.5 * 8 bits.
  constexpr double kHalf = 4.5;
  struct Case {
    const char* what;
    uint32_t raw_pointer;  // of the second section; the first's data lies at 200h
    int64_t raw_size;
    size_t file_size;  // the file cut to this size (0: as built)
    double entropy;
  };
  const Case cases[] = {
      {"as written", 0x200, 0x100, 0, 0.0},
      {"rounded down to 200h: the zeros, not the other bytes", 0x300, 0x100, 0, 0.0},
      {"past the file's end: what the file holds", 0x200, 0x10000, 0x400, kHalf},
      {"no raw data", 0, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageLayout l;
    l.sections.push_back({".a", 0x1000, half, 0, 0x40000040});
    l.sections.push_back({".b", 0x2000, {}, 0x100, 0x40000040, c.raw_pointer, c.raw_size});
    std::vector<uint8_t> bytes = BuildImage(l);
    if (c.file_size != 0) bytes.resize(c.file_size);
    const nlohmann::json j = ReadImage(bytes).Json();
    ASSERT_EQ(j["sections"].size(), 2u);
    EXPECT_DOUBLE_EQ(j["sections"][0]["entropy"].get<double>(), kHalf);
    EXPECT_DOUBLE_EQ(j["sections"][1]["entropy"].get<double>(), c.entropy);
  }
}

// Any file is hashed; what only a PE file has is null.
TEST(StructureFingerprints, FileThatIsNotPeHasItsHashesOnly) {
  ReadImage r(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
  const nlohmann::json f = r.Json()["fingerprints"];
  // echo -n hello | md5sum, sha1sum, sha256sum
  EXPECT_EQ(f["md5"], "5d41402abc4b2a76b9719d911017c592");
  EXPECT_EQ(f["sha1"], "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d");
  EXPECT_EQ(f["sha256"], "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
  for (const char* key : {"imphash", "checksum_computed", "overlay_entropy"}) {
    EXPECT_TRUE(f[key].is_null()) << key;
  }
  EXPECT_EQ(r.Value({"Отпечатки"}, "SHA-1"), "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d");
  EXPECT_FALSE(r.Value({"Отпечатки"}, "Imphash").has_value());
}

// A file of more than one chunk of reading, its last chunk short: the hashes
// still take every byte once and in order (MD5 is worked out on a thread of
// its own for large chunks).
TEST(StructureFingerprints, LargeFileIsHashedWhole) {
  std::vector<uint8_t> bytes((5u << 19) + 5);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  const nlohmann::json f = ReadImage(bytes).Json()["fingerprints"];
  // hashlib over the same bytes
  EXPECT_EQ(f["md5"], "2610667502abf790d9d1e063323838e8");
  EXPECT_EQ(f["sha1"], "e6a7f6268469eaa491b7c8d783c8f989eb484093");
  EXPECT_EQ(f["sha256"], "06d32917236756ec09eafb723b2385967a617adeef947cd352107375865bce33");
}

// The entropy of the first 1,024 sections is worked out, that of the rest is
// null and the node says how many have none: the histogram a section keeps
// would otherwise take 128 MiB for 65,535 sections.
TEST(StructureFingerprints, EntropyOfTheFirst1024Sections) {
  ImageLayout l;
  constexpr uint32_t kCount = 1100;
  const uint32_t first = (0x200 + kCount * 40 + 0xFFF) / 0x1000 * 0x1000;
  for (uint32_t i = 0; i < kCount; ++i) {
    l.sections.push_back(
        {"s", first + i * 0x1000, i % 2 == 0 ? Distinct() : std::vector<uint8_t>(0x200, 7)});
  }
  l.entry_rva = first;
  ReadImage r(BuildImage(l));
  const nlohmann::json j = r.Json();
  ASSERT_EQ(j["sections"].size(), kCount);
  EXPECT_EQ(j["sections"][1022]["entropy"], 8.0);
  EXPECT_EQ(j["sections"][1023]["entropy"], 0.0);
  EXPECT_TRUE(j["sections"][1024]["entropy"].is_null());
  const auto rows = r.Rows({"Отпечатки"});
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const auto& row) { return row[2].rfind("Энтропия ", 0) == 0; }),
            1024);
  EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                         [](const auto& row) {
                           return row[2] == "…" && row[3].find(" 76 ") != std::string::npos;
                         }),
            rows.end());
}

// A section named "/4" is named in its entropy row as the section table
// names it: the long name from the COFF string table beside it.
TEST(StructureFingerprints, EntropyRowNamesALongSectionNameAsTheTable) {
  const std::string name = ".debug_aranges";
  ImageLayout l = ImageLayout{};
  l.sections.push_back({"/4", 0x1000, Distinct(), 0, 0x42000040});
  l.sections.push_back({".data", 0x2000, std::vector<uint8_t>(0x200, 0), 0, 0xC0000040});
  l.pointer_to_symbol_table = static_cast<uint32_t>(OverlayOffset(l));
  SectionBytes strings(0);
  strings.U32(static_cast<uint32_t>(4 + name.size() + 1));
  strings.String(name);
  l.overlay = strings.bytes();
  ReadImage r(BuildImage(l));
  const std::string title = "1: /4 (" + name + ")";
  ASSERT_NE(r.Find({"Таблица секций", title}), nullptr);
  const auto rows = r.Rows({"Отпечатки"});
  const auto entropy = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
    return row[2].rfind("Энтропия 1:", 0) == 0;
  });
  ASSERT_NE(entropy, rows.end());
  EXPECT_EQ((*entropy)[2], "Энтропия " + title);
  EXPECT_EQ((*entropy)[3], "8.000000 бит/байт");
  // A short name stays as it was.
  EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                         [](const auto& row) { return row[2] == "Энтропия 2: .data"; }),
            rows.end());
}

// The pass that spreads the hashes over the processors gives the digests of
// the one that works them out in turn, for no bytes, for a file below and
// above the size worth a thread, in chunks of any sizes, the last one short.
TEST(HashPass, SpreadOrNotTheDigestsAreTheSame) {
  struct Case {
    size_t size;
    size_t chunk;
  };
  // Chunks of at most the pass's buffer, as the reader reads them.
  constexpr size_t kChunk = pe::HashPass::kChunk;
  const Case cases[] = {{0, 1},
                        {1, 1},
                        {300 << 10, kChunk},
                        {(5u << 19) + 5, kChunk},
                        {(3u << 20) + 1, 100000},
                        {(3u << 20) + 1, kChunk - 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::vector<uint8_t> bytes = Pattern(c.size, 13, 5);
    pe::FileHashes got[2];
    int i = 0;
    for (pe::Spread spread : {pe::Spread::kOneThread, pe::Spread::kCores}) {
      const std::unique_ptr<pe::HashPass> pass = pe::MakeHashPass(c.size, spread);
      // Each chunk copied into the buffer the pass gives, as the reader reads
      // it, and a sum of its bytes worked out beside, which must see them all.
      uint64_t beside = 0;
      for (size_t at = 0; at < c.size; at += c.chunk) {
        const size_t n = std::min(c.chunk, c.size - at);
        uint8_t* buffer = pass->Buffer();
        std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(at), n, buffer);
        pass->Start(n, [buffer, n, &beside] {
          for (size_t k = 0; k < n; ++k) beside = beside * 31 + buffer[k];
        });
      }
      got[i++] = pass->Finish();
      uint64_t expected = 0;
      for (uint8_t b : bytes) expected = expected * 31 + b;
      EXPECT_EQ(beside, expected);
    }
    EXPECT_EQ(got[1].md5, got[0].md5);
    EXPECT_EQ(got[1].sha1, got[0].sha1);
    EXPECT_EQ(got[1].sha256, got[0].sha256);
    EXPECT_EQ(got[0].md5.size(), 32u);
    EXPECT_EQ(got[0].sha1.size(), 40u);
    EXPECT_EQ(got[0].sha256.size(), 64u);
    if (c.size == 0) {
      EXPECT_EQ(got[1].md5, "d41d8cd98f00b204e9800998ecf8427e");
      EXPECT_EQ(got[1].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }
  }
}

// Passes at once (files fingerprinted side by side) and one after another
// (the thread the first gave back, taken by the next) each give the digests
// of their own bytes.
TEST(HashPass, PassesAtOnceAndInTurnKeepTheirOwnDigests) {
  constexpr size_t kChunk = pe::HashPass::kChunk;
  const size_t size = 3 * kChunk + 7;
  const std::vector<uint8_t> bytes[2] = {Pattern(size, 13, 5), Pattern(size, 7, 3)};
  const auto alone = [&](const std::vector<uint8_t>& b) {
    const std::unique_ptr<pe::HashPass> pass = pe::MakeHashPass(size, pe::Spread::kOneThread);
    for (size_t at = 0; at < size; at += kChunk) {
      const size_t n = std::min(kChunk, size - at);
      std::copy_n(b.begin() + static_cast<ptrdiff_t>(at), n, pass->Buffer());
      pass->Start(n);
    }
    return pass->Finish();
  };
  const pe::FileHashes want[2] = {alone(bytes[0]), alone(bytes[1])};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<pe::HashPass> passes[2] = {pe::MakeHashPass(size), pe::MakeHashPass(size)};
    for (size_t at = 0; at < size; at += kChunk) {
      const size_t n = std::min(kChunk, size - at);
      for (int k = 0; k < 2; ++k) {
        std::copy_n(bytes[k].begin() + static_cast<ptrdiff_t>(at), n, passes[k]->Buffer());
        passes[k]->Start(n);
      }
    }
    for (int k = 0; k < 2; ++k) {
      const pe::FileHashes got = passes[k]->Finish();
      EXPECT_EQ(got.md5, want[k].md5) << k;
      EXPECT_EQ(got.sha1, want[k].sha1) << k;
      EXPECT_EQ(got.sha256, want[k].sha256) << k;
    }
    // The second ends first: its thread is kept, the first one's ended.
    passes[1].reset();
  }
}

// A file whose reading fails, in its first chunk or in a later one while MD5
// works on the one before, or that says it holds more than 4 GiB and delivers
// far less, gives the problem in place of its fingerprints, whole or none,
// and the problem's warning on its row.
TEST(StructureFingerprints, FileThatCannotBeReadWholeSaysWhere) {
  const std::vector<uint8_t> image = Built(false, kDlls);
  std::vector<uint8_t> bytes = image;
  bytes.resize(3u << 20, 0x5A);
  struct Case {
    int64_t size;
    int64_t delivered;
    int64_t fail_at;
    std::string where;  // the start of the chunk whose reading fails
  };
  const int64_t all = static_cast<int64_t>(bytes.size());
  constexpr int64_t kChunk = pe::HashPass::kChunk;
  const Case cases[] = {
      {int64_t{5} << 30, all, -1, "300000h"},
      {all, all, 4 * kChunk + 1000, pe::OffsetCell(4 * kChunk)},
      {all, all, 100, "0h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ShortStream stream(bytes, c.size, c.delivered, c.fail_at);
    const pe::Structure structure(stream, pe::Limits{}, pe::Reading::kWhole,
                                  pe::Fingerprints::kRead);
    EXPECT_FALSE(structure.fingerprints().computed_checksum().has_value());
    EXPECT_TRUE(structure.fingerprints().section_entropy().empty());
    std::string text;
    {
      JsonWriter writer([&text](std::string_view piece) { text += piece; });
      structure.WriteJson(writer, "short.bin");
    }
    const nlohmann::json j = nlohmann::json::parse(text);
    const nlohmann::json& f = j["fingerprints"];
    for (const char* key : {"md5", "sha1", "sha256", "checksum_computed"}) {
      EXPECT_TRUE(f[key].is_null()) << key;
    }
    const std::vector<pe::Node> nodes = structure.Nodes();
    ASSERT_FALSE(nodes.empty());
    ASSERT_EQ(nodes.back().title, pe::kFingerprintsTitle);
    const pe::NodeRows rows = nodes.back().Rows();
    ASSERT_EQ(rows.rows.size(), 1u);
    const std::string says = "Файл не прочитан с " + c.where + ": отпечатки не вычислены";
    EXPECT_EQ(rows.rows.Cell(0, 3), says);
    // The problem's row gives its warning, on that row of the node.
    const auto w =
        std::find_if(j["warnings"].begin(), j["warnings"].end(),
                     [](const nlohmann::json& w) { return w["id"] == "fingerprints-unread"; });
    ASSERT_NE(w, j["warnings"].end());
    EXPECT_EQ((*w)["text"], says);
    EXPECT_EQ((*w)["row"], 0);
    EXPECT_EQ((*w)["node"].back(), pe::kFingerprintsTitle);
  }
}

}  // namespace
}  // namespace tarvil::testing
