// Writes the seed corpus of the fuzz targets, built from PE fixtures, and the
// kept regression inputs that are built by code:
//   make_seeds DIR                creates DIR/model, DIR/hex_input, DIR/export
//                                 and DIR/structure;
//   make_seeds --regressions DIR  writes the built inputs of fuzz/regressions/ to DIR.
// Two structure seeds are signed as the seeds are made, by osslsigncode with a
// key and certificate from openssl (both must be on PATH).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "coff_builder.h"
#include "files.h"
#include "image_builder.h"
#include "model_script.h"
#include "pe_builder.h"

namespace {

namespace fs = std::filesystem;
namespace pe = tarvil::testing;
using tarvil::Button;
using tarvil::fuzz::Action;
using tarvil::fuzz::ScriptWriter;
using Bytes = std::vector<uint8_t>;

pe::PeLayout SmallImportsLayout() {
  pe::PeLayout layout;
  layout.sections.push_back({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
  layout.imports.push_back({"KERNEL32.dll", {{0x10, "ExitProcess"}, {0x2A0, "GetModuleHandleA"}}});
  layout.imports.push_back({"msvcrt.dll", {{1, "printf"}, {0xFFFF, "__getmainargs"}, {2, "exit"}}});
  return layout;
}

// The fixtures: ordinary files and files that take the views down their odd paths.
std::vector<std::pair<std::string, Bytes>> Fixtures() {
  std::vector<std::pair<std::string, Bytes>> files;
  files.emplace_back("imports", pe::BuildPe(SmallImportsLayout()));

  pe::PeLayout no_imports = SmallImportsLayout();
  no_imports.imports.clear();
  no_imports.sections.push_back({".data", 0x100, 0x2000, 0x200, 0x600, 0xC0000040});
  files.emplace_back("no_imports", pe::BuildPe(no_imports));

  pe::PeLayout no_sections = SmallImportsLayout();
  no_sections.number_of_sections = 0;
  files.emplace_back("no_sections", pe::BuildPe(no_sections));

  Bytes ordinal = pe::BuildPe(SmallImportsLayout());
  // The first lookup entry of the first library: an import by ordinal.
  const size_t idata = SmallImportsLayout().idata_file_offset;
  const uint32_t lookup = ordinal[idata] | ordinal[idata + 1] << 8;
  pe::Put32(ordinal, idata + (lookup - SmallImportsLayout().idata_rva), 0x80000010);
  files.emplace_back("ordinal", ordinal);

  pe::PeLayout long_name = SmallImportsLayout();
  long_name.imports[0].library = std::string(300, 'L') + ".dll";
  long_name.imports[1].functions.emplace_back(7, std::string(400, 'F'));
  files.emplace_back("long_names", pe::BuildPe(long_name));

  pe::PeLayout many = SmallImportsLayout();
  many.imports.clear();
  for (int d = 0; d < 4; ++d) {
    pe::ImportLayout import{"lib" + std::to_string(d) + ".dll", {}};
    for (int f = 0; f < 150; ++f) import.functions.emplace_back(f, "Fn" + std::to_string(f));
    many.imports.push_back(import);
  }
  files.emplace_back("many_imports", pe::BuildPe(many));

  Bytes far_header = pe::BuildPe(SmallImportsLayout());
  pe::Put32(far_header, 0x3C, 0x80000000);  // e_lfanew beyond every seek
  files.emplace_back("far_header", far_header);

  Bytes cut = pe::BuildPe(SmallImportsLayout());
  cut.resize(0x1F0);  // ends inside the section table
  files.emplace_back("truncated", cut);

  files.emplace_back(
      "tiny", Bytes{'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xB8, 0, 0, 0});
  Bytes cyrillic;
  for (int b = 0; b < 256; ++b) cyrillic.push_back(static_cast<uint8_t>(b));
  files.emplace_back("all_bytes", cyrillic);
  files.emplace_back("empty", Bytes{});
  return files;
}

// --- Images that hold every structure, for fuzz_structure -------------------

constexpr uint32_t kRdata = 0x1000;  // imports, exports, debug, TLS, load config, CLR...
constexpr uint32_t kRsrc = 0x4000;   // the resource tree
constexpr uint32_t kReloc = 0x6000;  // base relocations
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kRdataRaw = 0x400;  // past the headers of either format
constexpr uint32_t kRsrcRaw = 0x1400;
constexpr uint32_t kRelocRaw = 0x1A00;

// The thunk width of the image's format.
void Thunk(pe::SectionBytes& b, bool plus, uint64_t v) {
  if (plus) {
    b.U64(v);
  } else {
    b.U32(static_cast<uint32_t>(v));
  }
}

// Names and thunk arrays of a DLL's imports: lookup table and address table
// alike; returns their RVAs. An ordinal import has the top bit of the thunk set.
std::pair<uint32_t, uint32_t> ImportThunks(pe::SectionBytes& b, bool plus,
                                           const std::vector<std::string>& names) {
  std::vector<uint32_t> hint_names;
  uint16_t hint = 1;
  for (const std::string& name : names) {
    if (name.empty()) {
      hint_names.push_back(0);
      continue;
    }
    b.Align(2);
    hint_names.push_back(b.U16(hint++));
    b.String(name);
  }
  b.Align(8);
  uint32_t tables[2];
  for (uint32_t& table : tables) {
    table = b.Here();
    uint16_t ordinal = 7;
    for (uint32_t hn : hint_names) {
      Thunk(b, plus, hn != 0 ? hn : (plus ? (1ull << 63) : (1ull << 31)) | ordinal++);
    }
    Thunk(b, plus, 0);
  }
  return {tables[0], tables[1]};
}

// A version resource: VS_VERSIONINFO with its fixed information and one string table.
void VersionInfo(pe::SectionBytes& b) {
  const uint32_t root = b.U16(0);
  b.U16(52);
  b.U16(0);
  b.Utf16("VS_VERSION_INFO");
  b.Align(4);
  for (uint32_t v : {0xFEEF04BDu, 0x00010000u, 0x00010002u, 0x00030004u, 0x00050006u, 0x00070008u,
                     0x3Fu, 0u, 0x40004u, 1u, 0u, 0u, 0u}) {
    b.U32(v);
  }
  b.Align(4);
  const uint32_t sfi = b.U16(0);
  b.U16(0);
  b.U16(1);
  b.Utf16("StringFileInfo");
  b.Align(4);
  const uint32_t table = b.U16(0);
  b.U16(0);
  b.U16(1);
  b.Utf16("040904B0");
  b.Align(4);
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"CompanyName", "Tarvil test"},
        {"FileVersion", "1.2.3.4"},
        {"ProductName", "Seeds"}}) {
    b.Align(4);
    const uint32_t entry = b.U16(0);
    b.U16(static_cast<uint16_t>(value.size() + 1));
    b.U16(1);
    b.Utf16(key);
    b.Align(4);
    b.Utf16(value);
    b.Set16(entry, static_cast<uint16_t>(b.Here() - entry));
  }
  b.Set16(table, static_cast<uint16_t>(b.Here() - table));
  b.Set16(sfi, static_cast<uint16_t>(b.Here() - sfi));
  b.Set16(root, static_cast<uint16_t>(b.Here() - root));
}

// A resource directory with its entries: ids, or names (offsets of the names
// relative to the section start, top bit set); each entry's target is an
// offset from the section start, with the top bit set for a subdirectory.
uint32_t ResourceDirectory(pe::SectionBytes& b, uint16_t named, uint16_t ids) {
  const uint32_t at = b.U32(0);
  b.U32(0);
  b.U32(0);
  b.U16(named);
  b.U16(ids);
  b.Zeros(8u * (named + ids));
  return at;
}

void ResourceEntry(pe::SectionBytes& b, uint32_t directory, int index, uint32_t name,
                   uint32_t target) {
  b.Set32(directory + 16 + 8 * index, name);
  b.Set32(directory + 16 + 8 * index + 4, target);
}

pe::ImageSection ResourceSection() {
  pe::SectionBytes b(kRsrc);
  const auto off = [&](uint32_t rva) { return rva - kRsrc; };
  const uint32_t root = ResourceDirectory(b, 1, 2);
  const uint32_t named_type = ResourceDirectory(b, 0, 1);
  const uint32_t version_type = ResourceDirectory(b, 0, 1);
  const uint32_t manifest_type = ResourceDirectory(b, 0, 1);
  const uint32_t dirs_by_name[3] = {ResourceDirectory(b, 0, 1), ResourceDirectory(b, 0, 1),
                                    ResourceDirectory(b, 0, 1)};
  b.Align(2);
  const uint32_t type_name = b.U16(6);
  b.Utf16("MYTYPE", false);
  b.Align(4);
  uint32_t leaves[3];
  for (uint32_t& leaf : leaves) leaf = b.Zeros(16);
  b.Align(4);
  const uint32_t blob = b.String("custom resource bytes");
  b.Align(4);
  const uint32_t version = b.Here();
  VersionInfo(b);
  const uint32_t version_size = b.Here() - version;
  b.Align(4);
  const std::string manifest_text =
      "<?xml version=\"1.0\"?><assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
      "manifestVersion=\"1.0\"></assembly>";
  const uint32_t manifest = b.String(manifest_text);
  const uint32_t data[3][2] = {
      {blob, 22}, {version, version_size}, {manifest, static_cast<uint32_t>(manifest_text.size())}};
  for (int i = 0; i < 3; ++i) {
    b.Set32(leaves[i], data[i][0]);
    b.Set32(leaves[i] + 4, data[i][1]);
    b.Set32(leaves[i] + 8, i == 0 ? 1251 : 0);
  }
  ResourceEntry(b, root, 0, 0x80000000u | off(type_name), 0x80000000u | off(named_type));
  ResourceEntry(b, root, 1, 16, 0x80000000u | off(version_type));   // RT_VERSION
  ResourceEntry(b, root, 2, 24, 0x80000000u | off(manifest_type));  // RT_MANIFEST
  const uint32_t types[3] = {named_type, version_type, manifest_type};
  for (int i = 0; i < 3; ++i) {
    ResourceEntry(b, types[i], 0, i == 2 ? 1 : 101, 0x80000000u | off(dirs_by_name[i]));
    ResourceEntry(b, dirs_by_name[i], 0, i == 0 ? 0x419 : 0x409, off(leaves[i]));
  }
  return {".rsrc", kRsrc, b.bytes(), 0, 0x40000040, kRsrcRaw, -1};
}

pe::ImageSection RelocSection(bool plus) {
  pe::SectionBytes b(kReloc);
  const uint16_t type = plus ? 10 : 3;  // DIR64 or HIGHLOW
  for (uint32_t page : {0x1000u, 0x2000u}) {
    const uint32_t block = b.U32(page);
    b.U32(0);
    for (uint16_t offset : {0x10, 0x18, 0x20}) b.U16(static_cast<uint16_t>(type << 12 | offset));
    b.U16(0);  // padding, type ABSOLUTE
    b.Set32(block + 4, b.Here() - block);
  }
  return {".reloc", kReloc, b.bytes(), 0, 0x42000040, kRelocRaw, -1};
}

// A Rich header in the stub: "DanS" and its padding, two entries, "Rich" and
// the key, everything before "Rich" masked with the key.
std::vector<uint8_t> RichStub() {
  const uint32_t key = 0x12345678;
  std::vector<uint32_t> words = {0x536E6144 ^ key, key, key, key};
  for (auto [comp_id, count] : {std::pair<uint32_t, uint32_t>{0x01047809, 12}, {0x00FF7809, 1}}) {
    words.push_back(comp_id ^ key);
    words.push_back(count ^ key);
  }
  words.push_back(0x68636952);
  words.push_back(key);
  std::vector<uint8_t> stub(0x40, 0);  // where a DOS program would be
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) stub.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return stub;
}

// An image of either format with imports, delay-load and bound imports,
// exports with a forwarder and an ordinal-only entry, resources with a named
// type, a version resource and a manifest, relocations, a CodeView debug entry,
// TLS with callbacks, a load configuration, exception entries, a CLR header
// with metadata, a Rich header, a certificate and an overlay.
pe::ImageLayout EveryStructure(bool plus) {
  pe::ImageLayout l;
  l.pe32plus = plus;
  l.image_base = plus ? 0x140000000ull : 0x400000;
  l.entry_rva = 0x3000;
  l.timestamp = 0x5F5E1000;
  l.characteristics = plus ? 0x2022 : 0x2102;
  l.file_alignment = kFileAlignment;
  l.stub = RichStub();
  pe::SectionBytes b(kRdata);
  const uint64_t base = l.image_base;

  // Imports.
  const uint32_t kernel = b.String("KERNEL32.dll");
  const uint32_t user = b.String("USER32.dll");
  const auto [k_lookup, k_iat] = ImportThunks(b, plus, {"ExitProcess", "GetTickCount", ""});
  const auto [u_lookup, u_iat] = ImportThunks(b, plus, {"MessageBoxA"});
  b.Align(4);
  const uint32_t imports = b.Here();
  for (auto [lookup, name, iat] : {std::tuple{k_lookup, kernel, k_iat}, {u_lookup, user, u_iat}}) {
    b.U32(lookup);
    b.U32(0);
    b.U32(0);
    b.U32(name);
    b.U32(iat);
  }
  b.Zeros(20);
  l.directories[1] = {imports, b.Here() - imports};
  l.directories[12] = {k_iat, 16};

  // Delay-load imports: one DLL, its names, a handle slot and an address table.
  const uint32_t delay_dll = b.String("ADVAPI32.dll");
  const auto [d_names, d_iat] = ImportThunks(b, plus, {"RegOpenKeyExA", ""});
  const uint32_t handle = b.U64(0);
  b.Align(4);
  const uint32_t delay = b.U32(1);
  for (uint32_t v : {delay_dll, handle, d_iat, d_names, 0u, 0u, 0u}) b.U32(v);
  b.Zeros(32);
  l.directories[13] = {delay, 64};

  // Bound imports: two descriptors, names relative to the table.
  b.Align(4);
  const uint32_t bound = b.Here();
  b.U32(0x5F000000);
  b.U16(24);
  b.U16(0);
  b.U32(0x5F000001);
  b.U16(37);
  b.U16(0);
  b.Zeros(8);
  b.String("KERNEL32.dll");
  b.String("USER32.dll");
  l.directories[11] = {bound, b.Here() - bound};

  // Exports: three entries (one a forwarder, one without a name) and an empty slot.
  b.Align(4);
  const uint32_t exports = b.Zeros(40);
  const uint32_t dll_name = b.String("seeds.dll");
  const uint32_t names[2] = {b.String("Alpha"), b.String("Forwarded")};
  const uint32_t forwarder = b.String("NTDLL.RtlGetVersion");
  b.Align(4);
  const uint32_t functions = b.Here();
  for (uint32_t f : {0x3000u, forwarder, 0u, 0x3010u}) b.U32(f);
  const uint32_t name_table = b.U32(names[0]);
  b.U32(names[1]);
  const uint32_t ordinals = b.U16(0);
  b.U16(1);
  b.Set32(exports + 4, 0x5F5E1000);
  b.Set32(exports + 12, dll_name);
  b.Set32(exports + 16, 5);  // ordinal base
  b.Set32(exports + 20, 4);
  b.Set32(exports + 24, 2);
  b.Set32(exports + 28, functions);
  b.Set32(exports + 32, name_table);
  b.Set32(exports + 36, ordinals);
  l.directories[0] = {exports, b.Here() - exports};

  // Debug: a CodeView (RSDS) entry and a REPRO entry.
  b.Align(4);
  const uint32_t codeview = b.Bytes({'R', 'S', 'D', 'S'});
  for (uint8_t g = 0; g < 16; ++g) b.U8(static_cast<uint8_t>(0x10 + g));
  b.U32(3);
  b.String("C:\\build\\seeds.pdb");
  const uint32_t codeview_size = b.Here() - codeview;
  b.Align(4);
  const uint32_t repro = b.U32(32);
  for (uint8_t h = 0; h < 32; ++h) b.U8(h);
  const uint32_t repro_size = b.Here() - repro;
  b.Align(4);
  const uint32_t debug = b.Here();
  for (auto [type, rva, size] :
       {std::tuple{2u, codeview, codeview_size}, {16u, repro, repro_size}}) {
    b.U32(0);
    b.U32(0x5F5E1000);
    b.U32(0);
    b.U32(type);
    b.U32(size);
    b.U32(rva);
    b.U32(rva - kRdata + kRdataRaw);
  }
  l.directories[6] = {debug, b.Here() - debug};

  // TLS: a raw data range, the index slot and two callbacks.
  b.Align(8);
  const uint32_t tls_data = b.String("tls template");
  b.Align(8);
  const uint32_t tls_index = b.U32(0);
  b.Align(8);
  const uint32_t callbacks = b.Here();
  Thunk(b, plus, base + 0x3020);
  Thunk(b, plus, base + 0x3030);
  Thunk(b, plus, 0);
  const uint32_t tls = b.Here();
  for (uint64_t va : {base + tls_data, base + tls_data + 13, base + tls_index, base + callbacks}) {
    Thunk(b, plus, va);
  }
  b.U32(0);
  b.U32(0);
  l.directories[9] = {tls, b.Here() - tls};

  // Load configuration: as far as the security cookie and the guard flags.
  b.Align(8);
  const uint32_t cookie = b.U64(0);
  const uint32_t load_size = plus ? 0x94 : 0x5C;
  const uint32_t load = b.Zeros(load_size);
  b.Set32(load, load_size);
  if (plus) {
    b.Set64(load + 0x58, base + cookie);
    b.Set32(load + 0x90, 0x10500);
  } else {
    b.Set32(load + 0x3C, static_cast<uint32_t>(base + cookie));
    b.Set32(load + 0x58, 0x10500);
  }
  l.directories[10] = {load, load_size};

  // Exceptions: x64 function entries.
  if (plus) {
    b.Align(4);
    const uint32_t unwind = b.U32(0x00000001);
    const uint32_t exceptions = b.Here();
    for (uint32_t start : {0x3000u, 0x3010u, 0x3020u}) {
      b.U32(start);
      b.U32(start + 0x10);
      b.U32(unwind);
    }
    l.directories[3] = {exceptions, 36};
  }

  // CLR header with metadata of two streams: the tables of a Module row and a
  // TypeDef row (2-byte indexes), and the names they give.
  const std::vector<uint8_t> tables = {
      0, 0, 0, 0, 2, 0, 0, 1, 0x05, 0, 0, 0, 0, 0, 0, 0,  // versions, HeapSizes, Valid
      0, 0, 0, 0, 0, 0, 0, 0, 1,    0, 0, 0, 1, 0, 0, 0,  // Sorted, the rows of each
      0, 0, 1, 0, 0, 0, 0, 0, 0,    0,                    // Module
      1, 0, 0, 0, 7, 0, 9, 0, 0,    0, 1, 0, 1, 0,        // TypeDef
  };
  const std::vector<uint8_t> heap = {0, 'm', '.', 'd', 'l', 'l', 0, 'T', 0, 'N', 0, 0};
  b.Align(4);
  const uint32_t metadata = b.U32(0x424A5342);  // "BSJB"
  b.U16(1);
  b.U16(1);
  b.U32(0);
  b.U32(12);
  b.Bytes({'v', '4', '.', '0', '.', '3', '0', '3', '1', '9', 0, 0});
  b.U16(0);
  b.U16(2);
  // The two stream headers end 40h bytes from the root, where the streams start.
  b.U32(0x40);
  b.U32(static_cast<uint32_t>(tables.size()));
  b.String("#~");
  b.Align(4);
  b.U32(0x40 + static_cast<uint32_t>(tables.size()));
  b.U32(static_cast<uint32_t>(heap.size()));
  b.String("#Strings");
  b.Align(4);
  b.Bytes(tables);
  b.Bytes(heap);
  const uint32_t metadata_size = b.Here() - metadata;
  b.Align(4);
  const uint32_t clr = b.U32(72);
  b.U16(2);
  b.U16(5);
  b.U32(metadata);
  b.U32(metadata_size);
  b.U32(1);  // COMIMAGE_FLAGS_ILONLY
  b.Zeros(72 - 20);
  l.directories[14] = {clr, 72};

  l.sections.push_back({".rdata", kRdata, b.bytes(), 0x3000, 0x40000040, kRdataRaw, -1});
  l.sections.push_back(ResourceSection());
  l.directories[2] = {kRsrc, static_cast<uint32_t>(l.sections.back().data.size())};
  l.sections.push_back(RelocSection(plus));
  l.directories[5] = {kReloc, static_cast<uint32_t>(l.sections.back().data.size())};

  // A certificate entry in the overlay, then bytes of no structure.
  const size_t overlay = pe::OverlayOffset(l);
  std::vector<uint8_t> certificate = {0x10, 0, 0, 0, 0, 2, 2, 0, 0x30, 0x82, 0, 4, 0, 0, 0, 0};
  l.overlay = certificate;
  l.overlay.insert(l.overlay.end(), {'o', 'v', 'e', 'r', 'l', 'a', 'y'});
  l.directories[4] = {static_cast<uint32_t>(overlay), 16};
  return l;
}

// Images of every structure and hostile shapes of them: the loops, counts and
// sizes that a reader must stop on.
std::vector<std::pair<std::string, Bytes>> StructureSeeds() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  for (bool plus : {false, true}) {
    const std::string format = plus ? "pe32plus" : "pe32";
    const pe::ImageLayout every = EveryStructure(plus);
    const Bytes whole = pe::BuildImage(every);
    seeds.emplace_back(format + "-every", whole);
    // Cut short inside the sections and inside the headers.
    for (size_t cut : {size_t{0x1C0}, size_t{0x600}, size_t{0x1500}}) {
      seeds.emplace_back(format + "-cut" + std::to_string(cut),
                         Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    }
    const auto patched = [&](const std::string& name, uint32_t rva, uint32_t value) {
      Bytes bytes = whole;
      for (const pe::ImageSection& s : every.sections) {
        if (rva >= s.rva && rva - s.rva + 4 <= s.data.size()) {
          pe::Put32(bytes, s.raw_pointer + (rva - s.rva), value);
        }
      }
      seeds.emplace_back(format + "-" + name, bytes);
    };
    // The resource root's first entry pointing back at the root.
    patched("resource-loop", kRsrc + 16 + 4, 0x80000000u);
    // A relocation block of size 0.
    patched("reloc-size0", kReloc + 4, 0);
    // An export count of FFFFFFFFh.
    patched("export-count", every.directories[0].first + 20, 0xFFFFFFFFu);
    // An import descriptor whose lookup table is its own descriptor table.
    patched("import-loop", every.directories[1].first, every.directories[1].first);
    pe::ImageLayout many = every;
    many.number_of_sections = 0xFFFF;
    seeds.emplace_back(format + "-65535-sections", pe::BuildImage(many));
  }
  return seeds;
}

// --- Signed images, for the signature's decoding in fuzz_structure ----------

// The program's path through PATH, or "".
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) {
      return dir + "/" + program;
    }
    start = end + 1;
  }
  return "";
}

// Runs a program with its arguments, its output going to log; throws where it fails.
void Run(const std::vector<std::string>& args, const std::string& log) {
  std::string line;
  for (const std::string& a : args) {
    line += '\'';
    for (char c : a) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += "' ";
  }
  line += ">'" + log + "' 2>&1";
  if (std::system(line.c_str()) != 0) {
    throw std::runtime_error(args[0] + " failed:\n" + pe::Slurp(log));
  }
}

// The images of every structure without their made-up certificate entry,
// signed by osslsigncode with a key and certificate openssl makes now.
std::vector<std::pair<std::string, Bytes>> SignedSeeds() {
  const std::string openssl = OnPath("openssl");
  const std::string osslsigncode = OnPath("osslsigncode");
  if (openssl.empty() || osslsigncode.empty()) {
    throw std::runtime_error(
        "openssl and osslsigncode must be on PATH for the signed seeds: install the Debian "
        "packages openssl and osslsigncode (scripts/install-deps test)");
  }
  pe::TempDir dir("tarvil-seeds");
  const std::string key = dir.File("key.pem");
  const std::string cert = dir.File("cert.pem");
  const std::string log = dir.File("log");
  Run({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
       "-days", "30", "-subj", "/CN=Tarvil Fuzz Seed/O=Tarvil"},
      log);
  std::vector<std::pair<std::string, Bytes>> seeds;
  for (bool plus : {false, true}) {
    pe::ImageLayout l = EveryStructure(plus);
    l.overlay = {'o', 'v', 'e', 'r', 'l', 'a', 'y'};
    l.directories[4] = {0, 0};
    const std::string in = dir.File("in.exe");
    const std::string out = dir.File("out.exe");
    pe::WriteFile(in, pe::BuildImage(l));
    fs::remove(out);  // osslsigncode does not overwrite
    Run({osslsigncode, "sign", "-certs", cert, "-key", key, "-in", in, "-out", out}, log);
    seeds.emplace_back(std::string(plus ? "pe32plus" : "pe32") + "-signed", pe::ReadFile(out));
  }
  return seeds;
}

// Scripts that walk every click.
std::vector<std::pair<std::string, ScriptWriter>> Scripts() {
  std::vector<std::pair<std::string, ScriptWriter>> scripts;
  // A walk through every click, in three scripts to stay within kMaxActions.
  ScriptWriter tour;
  tour.Open(0)
      .Click(Button::kDosHeader)
      .Click(Button::kPeHeader)
      .Click(Button::kSectionHeader)
      .Click(Button::kSectionHeader)
      .Click(Button::kImports)
      .Click(Button::kSectionHeader)
      .Text(Action::kAddr, "0")
      .Click(Button::kDump)
      .Click(Button::kDump)
      .Text(Action::kAddr, "ff")
      .Click(Button::kDump)
      .Text(Action::kBeg, "0")
      .Text(Action::kEnd, "FF")
      .Name(Action::kOut, 1)
      .Save()
      .Do(Action::kStyleH)
      .Save()
      .Do(Action::kFormatBin)
      .Name(Action::kOut, 2)
      .Save()
      .Text(Action::kEnd, "FFFFFFFF")
      .Save()
      .Text(Action::kBeg, "80000000")
      .Save();
  scripts.emplace_back("tour", tour);

  ScriptWriter outputs;
  outputs.Open(0)
      .Text(Action::kBeg, "10")
      .Text(Action::kEnd, "7FFFFFFF")
      .Do(Action::kFormatCsv)
      .Name(Action::kOut, 0)
      .Save()
      .Name(Action::kOut, 3)
      .Save()
      .Name(Action::kOut, 4)
      .Save()
      .Name(Action::kOut, 5)
      .Save()
      .Name(Action::kOut, 6)
      .Save()
      .Save(false)
      .Name(Action::kBrowse, 1)
      .Save()
      .Click(Button::kDosHeader)
      .Edit(2, "edited")
      .Click(Button::kClose)
      .Open(1)
      .Click(Button::kDosHeader)
      .Click(Button::kDump)
      .Click(Button::kClose);
  scripts.emplace_back("outputs", outputs);

  ScriptWriter reopen;
  reopen.Open(6)
      .Open(tarvil::fuzz::kAbsentName)
      .Open(tarvil::fuzz::kOpenCancelled)
      .Open(0)
      .Click(Button::kDosHeader)
      .Click(Button::kPeHeader)
      .Number(Action::kFailReads, 0x100)
      .Text(Action::kAddr, "F0")
      .Click(Button::kDump)
      .Text(Action::kBeg, "0")
      .Name(Action::kOut, 1)
      .Save()
      .Click(Button::kImports)
      .Click(Button::kSectionHeader);
  scripts.emplace_back("reopen", reopen);

  // Texts typed into the address boxes, in three scripts to stay within kMaxActions.
  const std::vector<std::vector<const char*>> typed_texts = {
      {"1 0", "", "0x10", "10h"},
      {"12G", "-1", "000000000010", "100000000"},
      {"7FFFFFF0", "80000000", "FFFFFFFF"}};
  for (size_t part = 0; part < typed_texts.size(); ++part) {
    ScriptWriter typed;
    typed.Open(0);
    for (const char* text : typed_texts[part]) {
      typed.Text(Action::kAddr, text).Click(Button::kDump);
      typed.Text(Action::kBeg, text).Save();
      typed.Text(Action::kBeg, "0").Text(Action::kEnd, text).Save();
    }
    scripts.emplace_back("typed" + std::to_string(part + 1), typed);
  }

  ScriptWriter imports;
  imports.Open(0)
      .Click(Button::kDosHeader)
      .Click(Button::kPeHeader)
      .Click(Button::kImports)
      .Click(Button::kSectionHeader)
      .Click(Button::kImports)
      .Click(Button::kDosHeader)
      .Click(Button::kImports)
      .Click(Button::kSectionHeader);
  scripts.emplace_back("imports", imports);
  return scripts;
}

// Chained exports that pass the harness's cap on a file's size: the viewed file
// (49,916 bytes) from 10h on as CSV to out.csv (305,636 bytes); out.csv's bytes
// 10h..3E6FAh as CSV over viewed.exe (1,566,302 bytes); then viewed.exe from 10h
// on as CSV to out.csv, 9,593,500 bytes, past the cap, which the model reports as
// "Cannot write file out.csv.".
std::vector<uint8_t> ExportCapInput() {
  pe::PeLayout layout = SmallImportsLayout();
  Bytes file = pe::BuildPe(layout);
  const size_t pe_size = file.size();
  file.resize(49916);
  for (size_t i = pe_size; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
  ScriptWriter script;
  script.Open(0)
      .Text(Action::kBeg, "10")
      .Text(Action::kEnd, "7FFFFFFF")
      .Name(Action::kOut, 1)
      .Save()
      .Click(Button::kClose)
      .Open(1)
      .Text(Action::kEnd, "3E6FA")
      .Name(Action::kOut, 0)
      .Save()
      .Click(Button::kClose)
      .Open(0)
      .Text(Action::kEnd, "7FFFFFFF")
      .Name(Action::kOut, 1)
      .Save()
      .Click(Button::kDosHeader)
      .Text(Action::kEnd, "FFFF")
      .Save();
  return script.Build(file);
}

void Write(const fs::path& path, const Bytes& bytes) {
  pe::WriteFile(path.string(), bytes);
}

Bytes ExportSeed(uint8_t flags, uint32_t start, uint32_t end, uint16_t number, const Bytes& data) {
  Bytes seed{flags};
  for (uint32_t v : {start, end}) {
    for (int i = 0; i < 4; ++i) seed.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  seed.push_back(static_cast<uint8_t>(number));
  seed.push_back(static_cast<uint8_t>(number >> 8));
  seed.insert(seed.end(), data.begin(), data.end());
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  const bool regressions = argc == 3 && std::string(argv[1]) == "--regressions";
  if (argc != 2 && !regressions) {
    std::fprintf(stderr, "usage: make_seeds DIR | make_seeds --regressions DIR\n");
    return 2;
  }
  try {
    if (regressions) {
      const fs::path dir = argv[2];
      fs::create_directories(dir);
      Write(dir / "model-export-cap", ExportCapInput());
      return 0;
    }
    const fs::path dir = argv[1];
    for (const char* sub : {"model", "hex_input", "export", "structure"}) {
      fs::create_directories(dir / sub);
    }

    const auto fixtures = Fixtures();
    for (const auto& [name, bytes] : StructureSeeds()) Write(dir / "structure" / name, bytes);
    for (const auto& [name, bytes] : SignedSeeds()) Write(dir / "structure" / name, bytes);
    // A COFF object and an archive of an import object and that object.
    Write(dir / "structure" / "coff-object", tarvil::testing::CoffObjectBytes());
    Write(dir / "structure" / "coff-archive", tarvil::testing::ArchiveBytes());
    for (const auto& [name, bytes] : fixtures) Write(dir / "structure" / name, bytes);
    for (const auto& [file, bytes] : fixtures) {
      for (const auto& [script, writer] : Scripts()) {
        Write(dir / "model" / (file + "-" + script), writer.Build(bytes));
      }
    }

    int n = 0;
    for (const char* text :
         {"0",         "ff",  "FF", "7FFFFFFF", "80000000", "FFFFFFFF", "0000000000ff",
          "100000000", "1 0", " 1", "1 ",       "",         "0x10",     "10h",
          "$10",       "-1",  "+1", "12G",      "fFfFfFfF", "0FFFFFFF0"}) {
      const std::string s = text;
      Write(dir / "hex_input" / ("text" + std::to_string(n++)), Bytes(s.begin(), s.end()));
    }

    // Offsets near the file are given plus 16 (see fuzz_export.cpp).
    n = 0;
    for (const auto& [file, bytes] : fixtures) {
      if (bytes.size() > 4096) continue;
      for (uint8_t flags : {0, 1, 2, 3, 16, 17, 32, 34, 33, 4 | 8, 48, 64, 66, 64 | 16, 64 | 32}) {
        Write(dir / "export" / (file + std::to_string(n++)),
              ExportSeed(flags, 16, 16 + 0x120, 0x40, bytes));
      }
      Write(dir / "export" / (file + std::to_string(n++)),
            ExportSeed(4 | 8, 0x80000000u, 0xFFFFFFFFu, 0, bytes));
      // Repeated bytes exported to the end, whole, to a full disk and from a
      // failing read.
      for (uint8_t flags : {64 | 8, 64 | 8 | 16, 64 | 8 | 32, 64 | 128 | 8, 64 | 128 | 8 | 16,
                            64 | 128 | 8 | 32 | 2}) {
        Write(dir / "export" / (file + std::to_string(n++)),
              ExportSeed(flags, 16, 0x7FFFFFFFu, 0x5000, bytes));
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
