// The warnings: each rule tripped by a small image that shows its fault, with
// the id, level, node and row it marks, and clean images that trip none.
#include "pe/warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

#include "coff_builder.h"
#include "files.h"
#include "image_builder.h"
#include "import_tables.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

// "Now" for the rule of a time stamp in the future: 60000000h, January 2021.
constexpr uint32_t kNow = 0x60000000;

class FixedClock {
 public:
  FixedClock() {
    pe::Warnings::SetClock([]() -> int64_t { return kNow; });
  }
  ~FixedClock() { pe::Warnings::SetClock(nullptr); }
};

// Where BuildImage puts the fields a case changes after building (no stub).
constexpr size_t kFileHeader = 0x44;
constexpr size_t kOptional = 0x58;
constexpr size_t kSectionTable = kOptional + 0xE0;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                               uint32_t{b[at + 3]} << 24);
}

// A well-formed executable: code at 1000h where the entry is, read-only data at
// 2000h, a time stamp before "now", 16 directories, no checksum.
ImageLayout Clean(bool plus = false, SectionBytes rdata = SectionBytes(0x2000)) {
  ImageLayout l;
  l.pe32plus = plus;
  l.image_base = plus ? 0x140000000ull : 0x400000;
  l.entry_rva = 0x1000;
  l.timestamp = 0x5F000000;
  SectionBytes text(0x1000);
  text.String("code");
  if (rdata.bytes().empty()) rdata.String("data");
  l.sections.push_back({".text", 0x1000, text.bytes(), 0x100, 0x60000020});
  l.sections.push_back({".rdata", 0x2000, rdata.bytes(), 0, 0x40000040});
  return l;
}

std::vector<uint8_t> Built(const std::function<void(ImageLayout&)>& change) {
  ImageLayout l = Clean();
  change(l);
  return BuildImage(l);
}

// A Rich header in the stub whose key is not its checksum.
std::vector<uint8_t> BadRichStub() {
  return RichStub({{0x0103, 31415, 7}}, 0x12345678);
}

// A certificate table of one PKCS#7 entry (a DER SEQUENCE of 5 bytes, padded
// to 16) with extra bytes inside the entry after it, or after the entry in the
// table, laid as the overlay; then bytes after the table.
std::vector<uint8_t> WithCertificate(uint32_t entry_extra, uint32_t table_extra,
                                     uint32_t after_table = 0) {
  ImageLayout l = Clean();
  std::vector<uint8_t> entry = {0, 0, 0, 0, 0x00, 0x02, 0x02, 0x00, 0x30, 0x03, 0x02, 0x01, 0x00};
  entry.resize(16 + entry_extra);
  Put32(entry, 0, static_cast<uint32_t>(entry.size()));
  l.overlay = entry;
  l.overlay.resize(entry.size() + table_extra);
  l.directories[4] = {static_cast<uint32_t>(OverlayOffset(l)),
                      static_cast<uint32_t>(l.overlay.size())};
  l.overlay.resize(l.overlay.size() + after_table, 0xAA);
  return BuildImage(l);
}

// A CLR header and a metadata root of two streams, "#~" and "#US", whose
// second stream ends us_end bytes from the root; MetaData.Size is 40h. The
// "#~" stream of 8 bytes is too short for the tables' header, which its
// problem "clr-tables-header-cut" says.
std::vector<uint8_t> WithClr(uint32_t us_end) {
  SectionBytes rdata(0x2000);
  const uint32_t clr = rdata.Zeros(72);
  const uint32_t root = rdata.U32(0x424A5342);  // "BSJB"
  rdata.U16(1);
  rdata.U16(1);
  rdata.U32(0);
  rdata.U32(4);  // Length
  rdata.String("v4");
  rdata.U8(0);
  rdata.U16(0);  // Flags
  rdata.U16(2);  // Streams
  rdata.U32(0x30);
  rdata.U32(8);
  rdata.String("#~");
  rdata.U8(0);
  rdata.U32(0x38);
  rdata.U32(us_end - 0x38);
  rdata.String("#US");
  rdata.Set32(clr, 72);
  rdata.Set16(clr + 4, 2);
  rdata.Set16(clr + 6, 5);
  rdata.Set32(clr + 8, root);
  rdata.Set32(clr + 12, 0x40);
  rdata.Set32(clr + 16, 1);  // COMIMAGE_FLAGS_ILONLY
  ImageLayout l = Clean(false, rdata);
  l.directories[14] = {clr, 72};
  return BuildImage(l);
}

std::string CertificateAt(uint32_t after) {
  return pe::OffsetCell(OverlayOffset(Clean()) + after);
}

struct Case {
  const char* what;
  std::function<std::vector<uint8_t>()> build;
  const char* id;
  const char* level;
  std::vector<std::string> node;       // titles from the top
  const char* row;                     // the "Имя" of the row it marks; null for the node
  std::string offset = {};             // the row's "Физ", where the name is not enough
  std::vector<std::string> also = {};  // other warnings the fixture gives (rules, problems)
  pe::Limits limits = {};
};

const std::vector<std::string> kDos = {"Заголовок DOS"};
const std::vector<std::string> kFile = {"Заголовок файла"};
const std::vector<std::string> kOpt = {"Необязательный заголовок (PE32)"};
const std::vector<std::string> kDirs = {"Каталоги данных"};
std::vector<std::string> SectionNode(const char* title) {
  return {"Таблица секций", title};
}

std::vector<Case> Cases() {
  std::vector<Case> c;
  c.push_back({"e_lfanew past the file's end",
               [] {
                 auto b = BuildImage(Clean());
                 Put32(b, 0x3C, static_cast<uint32_t>(b.size() + 0x100));
                 return b;
               },
               "pe-header-past-end", "warning", kDos, "e_lfanew"});
  c.push_back({"SizeOfOptionalHeader B0h for 16 directories of PE32",
               [] {
                 ImageLayout l = Clean();
                 l.number_of_rva_and_sizes = 10;
                 auto b = BuildImage(l);
                 Put32(b, kOptional + 0x5C, 16);
                 return b;
               },
               "optional-header-size", "warning", kFile, "SizeOfOptionalHeader"});
  c.push_back({"FileAlignment 300h, no power of two",
               [] { return Built([](ImageLayout& l) { l.file_alignment = 0x300; }); },
               "file-alignment", "warning", kOpt, "FileAlignment"});
  c.push_back({"FileAlignment 100h below 200h",
               [] { return Built([](ImageLayout& l) { l.file_alignment = 0x100; }); },
               "file-alignment", "warning", kOpt, "FileAlignment"});
  c.push_back({"FileAlignment 200h with SectionAlignment 800h below the page",
               [] { return Built([](ImageLayout& l) { l.section_alignment = 0x800; }); },
               "file-alignment", "warning", kOpt, "FileAlignment"});
  c.push_back({"SectionAlignment 100h below FileAlignment",
               [] { return Built([](ImageLayout& l) { l.section_alignment = 0x100; }); },
               "section-alignment",
               "warning",
               kOpt,
               "SectionAlignment",
               "",
               {"file-alignment"}});
  c.push_back({"SizeOfImage a page too large",
               [] {
                 auto b = BuildImage(Clean());
                 Put32(b, kOptional + 0x38, Get32(b, kOptional + 0x38) + 0x1000);
                 return b;
               },
               "size-of-image", "warning", kOpt, "SizeOfImage"});
  c.push_back({"SizeOfHeaders 300h, no multiple of FileAlignment",
               [] {
                 auto b = BuildImage(Clean());
                 Put32(b, kOptional + 0x3C, 0x300);
                 return b;
               },
               "size-of-headers", "warning", kOpt, "SizeOfHeaders"});
  c.push_back({"SizeOfHeaders short of the section table",
               [] {
                 auto b = BuildImage(Clean());
                 Put32(b, kOptional + 0x3C, 0x100);
                 return b;
               },
               "size-of-headers", "warning", kOpt, "SizeOfHeaders"});
  c.push_back({"entry point past every section",
               [] { return Built([](ImageLayout& l) { l.entry_rva = 0x9000; }); },
               "entry-outside-sections", "warning", kOpt, "AddressOfEntryPoint"});
  c.push_back({"entry point 0 in an executable",
               [] { return Built([](ImageLayout& l) { l.entry_rva = 0; }); },
               "entry-outside-sections", "warning", kOpt, "AddressOfEntryPoint"});
  c.push_back({"entry point in read-only data",
               [] { return Built([](ImageLayout& l) { l.entry_rva = 0x2000; }); },
               "entry-not-executable", "warning", kOpt, "AddressOfEntryPoint"});
  c.push_back({"second section starts inside the first",
               [] { return Built([](ImageLayout& l) { l.sections[1].rva = 0x1080; }); },
               "sections-overlap-virtual", "warning", SectionNode("2: .rdata"), "VirtualAddress"});
  c.push_back({"two sections on the same raw data",
               [] {
                 return Built([](ImageLayout& l) {
                   l.sections[1].raw_pointer = 0x200;
                   l.sections[1].raw_size = 0x200;
                 });
               },
               "sections-overlap-raw", "warning", SectionNode("2: .rdata"), "PointerToRawData"});
  c.push_back({"file cut inside the last section's raw data",
               [] {
                 auto b = BuildImage(Clean());
                 b.resize(b.size() - 0x100);
                 return b;
               },
               "section-raw-past-end", "warning", SectionNode("2: .rdata"), "SizeOfRawData"});
  c.push_back({"file cut inside the second section header",
               [] {
                 auto b = BuildImage(Clean());
                 b.resize(kSectionTable + 40 + 20);
                 return b;
               },
               "section-table-past-end",
               "warning",
               {"Таблица секций"},
               "Ошибка",
               "",
               {"section-raw-past-end"}});
  {
    Case k{"sections past the cap", [] { return BuildImage(Clean()); },
           "sections-capped",       "warning",
           {"Таблица секций"},      nullptr};
    k.limits.sections = 1;
    c.push_back(k);
  }
  c.push_back(
      {"code writable",
       [] { return Built([](ImageLayout& l) { l.sections[0].characteristics = 0xE0000020; }); },
       "section-writable-executable", "warning", SectionNode("1: .text"), "Characteristics"});
  c.push_back({"time stamp after now",
               [] { return Built([](ImageLayout& l) { l.timestamp = kNow + 1; }); },
               "timestamp-future", "warning", kFile, "TimeDateStamp"});
  c.push_back({"REPRO debug entry: the stamp is a hash, even one after now",
               [] {
                 SectionBytes rdata(0x2000);
                 const uint32_t dir = rdata.Zeros(28);
                 const uint32_t data = rdata.U32(32);
                 rdata.Zeros(32);
                 rdata.Set32(dir + 4, kNow + 5);
                 rdata.Set32(dir + 12, 16);  // IMAGE_DEBUG_TYPE_REPRO
                 rdata.Set32(dir + 16, 36);
                 rdata.Set32(dir + 20, data);
                 rdata.Set32(dir + 24, 0x400 + (data - 0x2000));
                 ImageLayout l = Clean(false, rdata);
                 l.timestamp = kNow + 5;
                 l.directories[6] = {dir, 28};
                 return BuildImage(l);
               },
               "timestamp-reproducible", "note", kFile, "TimeDateStamp"});
  c.push_back({"resource directory past SizeOfImage",
               [] { return Built([](ImageLayout& l) {
                      l.directories[2] = {0x50000, 0x10};
                    }); },
               "directory-outside",
               "warning",
               kDirs,
               "RESOURCE",
               {},
               // The resources' root node says its root lies outside the image.
               {"resources-root-outside"}});
  c.push_back({"debug directory in the zeros after a section's raw data",
               [] {
                 return Built([](ImageLayout& l) {
                   l.sections[1].virtual_size = 0x3000;
                   l.directories[6] = {0x2800, 28};
                 });
               },
               "directory-outside", "warning", kDirs, "DEBUG"});
  c.push_back({"certificate table past the file's end",
               [] { return Built([](ImageLayout& l) {
                      l.directories[4] = {0x100000, 0x10};
                    }); },
               "directory-outside", "warning", kDirs, "SECURITY"});
  c.push_back({"import directory of size 0, read by its address",
               [] {
                 SectionBytes rdata(0x2000);
                 const BuiltTable t = AddImports(rdata, {{"KERNEL32.dll", {{"A"}}}}, false);
                 ImageLayout l = Clean(false, rdata);
                 l.directories[1] = {t.rva, 0};
                 return BuildImage(l);
               },
               "directory-size-zero", "warning", kDirs, "IMPORT"});
  c.push_back({"NumberOfRvaAndSizes 17",
               [] { return Built([](ImageLayout& l) { l.number_of_rva_and_sizes = 17; }); },
               "directory-count-large", "warning", kOpt, "NumberOfRvaAndSizes"});
  c.push_back({"NumberOfRvaAndSizes 10",
               [] { return Built([](ImageLayout& l) { l.number_of_rva_and_sizes = 10; }); },
               "directory-count-small", "note", kOpt, "NumberOfRvaAndSizes"});
  {
    Case k{
        "a DLL's functions past the cap",
        [] {
          SectionBytes rdata(0x2000);
          const BuiltTable t = AddImports(rdata, {{"KERNEL32.dll", {{"A"}, {"B"}, {"C"}}}}, false);
          ImageLayout l = Clean(false, rdata);
          l.directories[1] = {t.rva, t.size};
          return BuildImage(l);
        },
        "imports-capped",
        "warning",
        {"Импорт", "KERNEL32.dll"},
        nullptr};
    k.limits.import_functions = 2;
    c.push_back(k);
  }
  {
    Case k{
        "DLLs past the cap",
        [] {
          SectionBytes rdata(0x2000);
          const BuiltTable t = AddImports(rdata, {{"A.dll", {{"A"}}}, {"B.dll", {{"B"}}}}, false);
          ImageLayout l = Clean(false, rdata);
          l.directories[1] = {t.rva, t.size};
          return BuildImage(l);
        },
        "imports-capped",
        "warning",
        {"Импорт"},
        nullptr};
    k.limits.import_dlls = 1;
    c.push_back(k);
  }
  {
    Case k{"export address table past the cap",
           [] {
             SectionBytes rdata(0x2000);
             const BuiltExports e =
                 AddExports(rdata, "x.dll", 1, 0, {{0x1000, ""}, {0x1010, ""}, {0x1020, ""}}, {});
             ImageLayout l = Clean(false, rdata);
             l.directories[0] = {e.rva, e.size};
             return BuildImage(l);
           },
           "exports-capped",
           "warning",
           {"Экспорт: x.dll"},
           nullptr};
    k.limits.export_functions = 2;
    c.push_back(k);
  }
  {
    Case k{"sections past the cap", [] { return BuildImage(Clean()); },
           "sections-capped",       "warning",
           {"Таблица секций"},      nullptr};
    k.limits.sections = 1;
    c.push_back(k);
  }
  {
    // Two data entries at the root, one past a cap of one entry.
    Case k{"resource entries past the cap",
           [] {
             SectionBytes rdata(0x2000);
             const uint32_t root = rdata.Zeros(12);
             rdata.U16(0);
             rdata.U16(2);
             rdata.U32(1);
             rdata.U32(0x20);
             rdata.U32(2);
             rdata.U32(0x20);
             rdata.U32(root);  // the data entry, at 20h
             rdata.U32(4);
             rdata.Zeros(8);
             ImageLayout l = Clean(false, rdata);
             l.directories[2] = {root, 0x30};
             return BuildImage(l);
           },
           "resources-capped",
           "warning",
           {"Ресурсы"},
           nullptr};
    k.limits.resource_entries = 1;
    // The data entry lies at the root, not on the third level, and its node says so.
    k.also = {"resources-data-level"};
    c.push_back(k);
  }
  {
    Case k{"relocation blocks past the cap",
           [] {
             SectionBytes rdata(0x2000);
             const uint32_t relocs = rdata.Here();
             for (uint32_t page : {0x1000u, 0x2000u}) {
               rdata.U32(page);
               rdata.U32(12);
               rdata.U16(0x3000);
               rdata.U16(0);
             }
             ImageLayout l = Clean(false, rdata);
             l.directories[5] = {relocs, 24};
             return BuildImage(l);
           },
           "relocations-capped",
           "warning",
           {"Перемещения"},
           nullptr};
    k.limits.relocation_blocks = 1;
    c.push_back(k);
    k.what = "relocation entries past the cap";
    k.limits = {};
    k.limits.relocation_entries = 3;
    c.push_back(k);
    k.what = "a block's entries past what its node shows";
    k.limits = {};
    k.limits.relocation_block_entries = 1;
    c.push_back(k);
  }
  {
    Case k{"debug entries past the cap",
           [] {
             SectionBytes rdata(0x2000);
             const uint32_t dir = rdata.Zeros(56);
             ImageLayout l = Clean(false, rdata);
             l.directories[6] = {dir, 56};
             return BuildImage(l);
           },
           "debug-capped",
           "warning",
           {"Отладочная информация"},
           nullptr};
    k.limits.debug_entries = 1;
    c.push_back(k);
  }
  {
    Case k{"TLS callbacks past the cap",
           [] {
             SectionBytes rdata(0x2000);
             const uint32_t tls = rdata.Zeros(24);
             const uint32_t array = rdata.U32(0x401000);
             rdata.U32(0x401010);
             rdata.U32(0);
             const uint32_t index = rdata.U32(0);
             rdata.Set32(tls + 0, 0x400000 + index);
             rdata.Set32(tls + 4, 0x400000 + index + 4);
             rdata.Set32(tls + 8, 0x400000 + index);
             rdata.Set32(tls + 12, 0x400000 + array);
             ImageLayout l = Clean(false, rdata);
             l.directories[9] = {tls, 24};
             return BuildImage(l);
           },
           "tls-callbacks-capped",
           "warning",
           {"Локальная память потоков (TLS)"},
           "AddressOfCallBacks",
           "",
           {"tls-callbacks"}};
    k.limits.tls_callbacks = 1;
    c.push_back(k);
  }
  {
    Case k{"x64 exception entries past the cap",
           [] {
             SectionBytes rdata(0x2000);
             const uint32_t pdata = rdata.Here();
             for (uint32_t begin : {0x1000u, 0x1010u}) {
               rdata.U32(begin);
               rdata.U32(begin + 0x10);
               rdata.U32(0x2100);
             }
             ImageLayout l = Clean(true, rdata);
             l.directories[3] = {pdata, 24};
             return BuildImage(l);
           },
           "exceptions-capped",
           "warning",
           {"Исключения (x64)"},
           nullptr};
    k.limits.exception_entries = 1;
    c.push_back(k);
  }
  {
    // Two X.509 entries of 16 bytes, one past a cap of one entry.
    Case k{"certificate entries past the cap",
           [] {
             ImageLayout l = Clean();
             const std::vector<uint8_t> entry = {16,   0,    0, 0, 0, 2, 1, 0,
                                                 0x30, 0x03, 2, 1, 0, 0, 0, 0};
             l.overlay = entry;
             l.overlay.insert(l.overlay.end(), entry.begin(), entry.end());
             l.directories[4] = {static_cast<uint32_t>(OverlayOffset(l)), 32};
             return BuildImage(l);
           },
           "certificates-capped",
           "warning",
           {"Таблица сертификатов"},
           nullptr};
    k.limits.certificates = 1;
    c.push_back(k);
  }
  {
    Case k{"Rich entries past the cap",
           [] { return Built([](ImageLayout& l) { l.stub = BadRichStub(); }); },
           "rich-capped",
           "warning",
           {"Заголовок Rich"},
           nullptr,
           "",
           {"rich-checksum"}};
    k.limits.rich_entries = 0;
    c.push_back(k);
  }
  {
    Case k{"metadata streams past the cap",
           [] { return WithClr(0x40); },
           "clr-streams-capped",
           "warning",
           {"Заголовок CLR", "Метаданные"},
           nullptr,
           {},
           {"clr-tables-header-cut"}};
    k.limits.metadata_streams = 1;
    c.push_back(k);
  }
  {
    Case k{"COFF symbols past the cap",
           CoffObjectBytes,
           "coff-symbols-capped",
           "warning",
           {"Символы COFF"},
           nullptr};
    k.limits.coff_symbols = 2;
    c.push_back(k);
  }
  {
    Case k{"archive members past the cap",
           ArchiveBytes,
           "archive-members-capped",
           "warning",
           {"Архив"},
           nullptr};
    k.limits.archive_members = 1;
    c.push_back(k);
  }
  c.push_back({"a metadata stream past MetaData.Size",
               [] { return WithClr(0x48); },
               "clr-stream-outside",
               "warning",
               {"Заголовок CLR", "Метаданные"},
               "#US",
               {},
               {"clr-tables-header-cut"}});
  for (uint32_t size : {0xC4u, 0x100u}) {
    // The directory as large as the known structure, Size beyond it: the
    // fields read lie in the directory, so only this warning says so (a
    // larger Size is said by a problem row too).
    c.push_back({size == 0xC4 ? "load configuration Size 4 bytes past its directory"
                              : "load configuration Size far past its directory",
                 [size] {
                   SectionBytes rdata(0x2000);
                   const uint32_t lc = rdata.Zeros(0x100);
                   rdata.Set32(lc, size);
                   ImageLayout l = Clean(false, rdata);
                   l.directories[10] = {lc, 0xC0};
                   return BuildImage(l);
                 },
                 "load-config-size-past-directory",
                 "warning",
                 {"Конфигурация загрузки (32 бита)"},
                 "Size"});
  }
  c.push_back({"a TLS callback",
               [] {
                 SectionBytes rdata(0x2000);
                 const uint32_t tls = rdata.Zeros(24);
                 const uint32_t array = rdata.U32(0x401000);
                 rdata.U32(0);
                 const uint32_t index = rdata.U32(0);
                 rdata.Set32(tls + 0, 0x400000 + index);
                 rdata.Set32(tls + 4, 0x400000 + index + 4);
                 rdata.Set32(tls + 8, 0x400000 + index);
                 rdata.Set32(tls + 12, 0x400000 + array);
                 ImageLayout l = Clean(false, rdata);
                 l.directories[9] = {tls, 24};
                 return BuildImage(l);
               },
               "tls-callbacks",
               "note",
               {"Локальная память потоков (TLS)"},
               "AddressOfCallBacks"});
  c.push_back({"Rich header with a wrong key",
               [] { return Built([](ImageLayout& l) { l.stub = BadRichStub(); }); },
               "rich-checksum",
               "warning",
               {"Заголовок Rich"},
               "Контрольная сумма"});
  c.push_back({"bytes inside a PKCS#7 entry after its DER object",
               [] { return WithCertificate(16, 0); },
               "certificate-extra-bytes",
               "warning",
               {"Таблица сертификатов"},
               "dwLength",
               CertificateAt(0),
               {"signature-not-pkcs7"}});
  c.push_back({"zeros in the table after its entry",
               [] { return WithCertificate(0, 32); },
               "certificate-extra-bytes",
               "warning",
               {"Таблица сертификатов"},
               "dwLength",
               CertificateAt(16),
               {"signature-not-pkcs7"}});
  c.push_back({"fewer bytes than an entry header after the entry",
               [] { return WithCertificate(0, 4); },
               "certificate-extra-bytes",
               "warning",
               {"Таблица сертификатов"},
               "Таблица",
               {},
               {"signature-not-pkcs7"}});
  c.push_back({"bytes after the certificate table",
               [] { return WithCertificate(0, 0, 8); },
               "signature-bytes-after-table",
               "warning",
               {"Таблица сертификатов"},
               "Таблица",
               {},
               {"signature-not-pkcs7"}});
  return c;
}

std::set<std::string> Ids(const nlohmann::json& warnings) {
  std::set<std::string> ids;
  for (const auto& w : warnings) ids.insert(w["id"].get<std::string>());
  return ids;
}

TEST(Warnings, EachRuleMarksItsRow) {
  FixedClock clock;
  std::set<std::string> tripped;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    ReadImage r(c.build(), c.limits);
    const nlohmann::json warnings = r.Json()["warnings"];
    std::set<std::string> want(c.also.begin(), c.also.end());
    want.insert(c.id);
    EXPECT_EQ(Ids(warnings), want) << warnings.dump(1);
    const auto w = std::find_if(warnings.begin(), warnings.end(),
                                [&c](const nlohmann::json& w) { return w["id"] == c.id; });
    ASSERT_NE(w, warnings.end());
    tripped.insert(c.id);
    EXPECT_EQ((*w)["level"], c.level);
    EXPECT_EQ((*w)["node"].get<std::vector<std::string>>(), c.node);
    const std::string text = (*w)["text"].get<std::string>();
    EXPECT_FALSE(text.empty());
    const pe::Node* node = r.Find(c.node);
    ASSERT_NE(node, nullptr);
    if (c.row == nullptr) {
      EXPECT_TRUE((*w)["row"].is_null());
    } else {
      ASSERT_TRUE((*w)["row"].is_number()) << w->dump();
      const auto row = (*w)["row"].get<size_t>();
      const auto rows = r.Rows(c.node);
      ASSERT_LT(row, rows.size());
      EXPECT_EQ(rows[row][2], c.row);
      if (!c.offset.empty()) {
        EXPECT_EQ(rows[row][0], c.offset);
      }
    }
    // The node carries the mark on that row, and the top node of its path is
    // marked at the rule's level.
    const bool on_node = (*w)["row"].is_null();
    const size_t row = on_node ? 0 : (*w)["row"].get<size_t>();
    EXPECT_TRUE(std::any_of(node->marks.begin(), node->marks.end(), [&](const pe::RowMark& m) {
      const bool same_place = on_node ? !m.row.has_value() : m.row.has_value() && *m.row == row;
      return same_place && m.text == text;
    }));
    const pe::Node* top = r.Find({c.node[0]});
    const pe::MarkLevel level =
        std::string(c.level) == "note" ? pe::MarkLevel::kNote : pe::MarkLevel::kWarning;
    EXPECT_GE(top->marked, level);
  }
  // Every rule of the table has its case here, but those whose inputs come
  // from the checksum and a real signature (cases of their own below and in
  // signature_test.cpp).
  for (const pe::WarningRule& rule : pe::Warnings::Rules()) {
    const std::string id = rule.id;
    if (id == "checksum-mismatch" || id == "signature-digest-mismatch" ||
        id == "signature-certificates-capped") {
      continue;
    }
    EXPECT_TRUE(tripped.count(id)) << "no case trips " << id;
  }
}

TEST(Warnings, CleanImagesHaveNone) {
  FixedClock clock;
  struct Clean_ {
    const char* what;
    std::vector<uint8_t> bytes;
    // The one warning of a fixture whose signature is none (its DER reads as
    // no PKCS#7): its problem's, on the node "Подпись", which alone is marked.
    const char* signature_problem = nullptr;
  };
  ImageLayout dll = Clean();
  dll.characteristics = 0x2102;
  dll.entry_rva = 0;
  for (const Clean_& c :
       {Clean_{"PE32", BuildImage(Clean())}, Clean_{"PE32+", BuildImage(Clean(true))},
        Clean_{"DLL without an entry point", BuildImage(dll)},
        Clean_{"certificate table of one whole entry", WithCertificate(0, 0),
               "signature-not-pkcs7"}}) {
    SCOPED_TRACE(c.what);
    ReadImage r(c.bytes);
    const nlohmann::json warnings = r.Json()["warnings"];
    if (c.signature_problem == nullptr) {
      EXPECT_EQ(warnings, nlohmann::json::array());
    } else {
      ASSERT_EQ(warnings.size(), 1u) << warnings.dump(1);
      EXPECT_EQ(warnings[0]["id"], c.signature_problem);
      EXPECT_EQ(warnings[0]["node"], nlohmann::json::array({"Подпись"}));
    }
    for (const pe::Node& n : r.structure->Nodes()) {
      if (c.signature_problem != nullptr && n.id == "signature") continue;
      EXPECT_EQ(n.marked, pe::MarkLevel::kNone) << n.title;
      EXPECT_TRUE(n.marks.empty()) << n.title;
    }
  }
}

// The rule of the stored checksum reads the checksum the fingerprints compute;
// until they compute one, the case skips.
TEST(Warnings, ChecksumMismatchOnceTheChecksumIsComputed) {
  FixedClock clock;
  ImageLayout l = Clean();
  const std::optional<uint32_t> computed =
      ReadImage(BuildImage(l)).structure->fingerprints().computed_checksum();
  if (!computed) GTEST_SKIP() << "the fingerprints compute no checksum yet";
  l.checksum = *computed;
  EXPECT_EQ(ReadImage(BuildImage(l)).Json()["warnings"], nlohmann::json::array());
  l.checksum = *computed ^ 0x10;
  ReadImage r(BuildImage(l));
  const nlohmann::json warnings = r.Json()["warnings"];
  ASSERT_EQ(warnings.size(), 1u) << warnings.dump(1);
  EXPECT_EQ(warnings[0]["id"], "checksum-mismatch");
  EXPECT_EQ(warnings[0]["level"], "warning");
  EXPECT_EQ(warnings[0]["node"].get<std::vector<std::string>>(), kOpt);
  EXPECT_EQ(r.Rows(kOpt)[warnings[0]["row"].get<size_t>()][2], "CheckSum");
}

// The rule of the signature's digest reads what the signature part says of a
// file signed by osslsigncode and changed after; until it says, the case skips.
TEST(Warnings, SignatureDigestMismatchOnceSignaturesAreRead) {
  FixedClock clock;
  TempDir dir;
  const std::string key = dir.File("key.pem"), cert = dir.File("cert.pem");
  const std::string in = dir.File("in.exe"), out = dir.File("out.exe");
  WriteFile(in, BuildImage(Clean()));
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=tarvil -days 2 -keyout " + key +
      " -out " + cert + " >/dev/null 2>&1 && osslsigncode sign -certs " + cert + " -key " + key +
      " -in " + in + " -out " + out + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl or osslsigncode failed";
  std::vector<uint8_t> bytes = ReadFile(out);
  bytes[0x200] ^= 0xFF;  // the first byte of .text, after signing
  ReadImage r(bytes);
  if (!r.structure->signature().digest_ok()) GTEST_SKIP() << "signatures are not read yet";
  const nlohmann::json warnings = r.Json()["warnings"];
  const auto w = std::find_if(warnings.begin(), warnings.end(), [](const nlohmann::json& w) {
    return w["id"] == "signature-digest-mismatch";
  });
  ASSERT_NE(w, warnings.end()) << warnings.dump(1);
  EXPECT_EQ((*w)["level"], "warning");
  EXPECT_EQ((*w)["node"].get<std::vector<std::string>>(),
            std::vector<std::string>{"Таблица сертификатов"});
  EXPECT_EQ(r.Rows({"Таблица сертификатов"})[(*w)["row"].get<size_t>()][2], "dwLength");
}

// A mark names its row by name, so it stays on that row in a node of many rows;
// a node of more entries than a mark may make is marked itself.
TEST(Warnings, NodeMarksAndLevelsPropagate) {
  FixedClock clock;
  ImageLayout l = Clean();
  l.sections[0].characteristics = 0xE0000020;
  l.number_of_rva_and_sizes = 10;
  ReadImage r(BuildImage(l));
  const pe::Node* table = r.Find({"Таблица секций"});
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->marked, pe::MarkLevel::kWarning);
  EXPECT_TRUE(table->marks.empty());
  EXPECT_EQ(table->children[0].marked, pe::MarkLevel::kWarning);
  EXPECT_EQ(table->children[1].marked, pe::MarkLevel::kNone);
  const pe::Node* opt = r.Find(kOpt);
  EXPECT_EQ(opt->marked, pe::MarkLevel::kNote);
  ASSERT_EQ(opt->marks.size(), 1u);
  const auto rows = r.Rows(kOpt);
  EXPECT_EQ(rows[*opt->marks[0].row][2], "NumberOfRvaAndSizes");
  EXPECT_EQ(opt->MarksOf(*opt->marks[0].row).size(), 1u);
}

// A rule finds its node by the node's id, not by its title: with every top
// node retitled, as a translated tree would be, each warning lands on the same
// node and row, and names the node by its new title.
TEST(Warnings, NodesAreFoundByIdWhateverTheirTitles) {
  FixedClock clock;
  ImageLayout l = Clean();
  l.stub = BadRichStub();
  l.sections[1].characteristics = 0xE0000040;
  l.number_of_rva_and_sizes = 10;
  ReadImage r(BuildImage(l));
  const std::vector<pe::Warning>& as_read = r.structure->warnings().list();
  ASSERT_EQ(as_read.size(), 3u) << r.Json()["warnings"].dump(1);
  std::vector<pe::Node> retitled = r.structure->Nodes();
  for (pe::Node& n : retitled) n.title = "Node " + std::string(n.id);
  pe::Warnings found;
  found.Find(*r.structure, retitled);
  ASSERT_EQ(found.list().size(), as_read.size());
  for (size_t i = 0; i < as_read.size(); ++i) {
    const pe::Warning& was = as_read[i];
    const pe::Warning& now = found.list()[i];
    SCOPED_TRACE(was.id);
    ASSERT_FALSE(was.place.empty());
    EXPECT_TRUE(was.row.has_value());
    EXPECT_EQ(std::string(now.id), was.id);
    EXPECT_EQ(now.place, was.place);
    EXPECT_EQ(now.row, was.row);
    EXPECT_EQ(now.text, was.text);
    ASSERT_EQ(now.node.size(), was.node.size());
    EXPECT_EQ(now.node[0], "Node " + std::string(retitled[was.place[0]].id));
    EXPECT_NE(now.node[0], was.node[0]);
  }
}

}  // namespace
}  // namespace tarvil::testing
