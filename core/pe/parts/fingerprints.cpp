#include "pe/parts/fingerprints.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string_view>

#include "pe/layout/headers.h"
#include "pe/layout/imports.h"
#include "pe/parts/hash_pass.h"
#include "pe/parts/ordinal_names.h"
#include "pe/parts/overlay.h"

namespace tarvil::pe {

namespace L = layout;

namespace {

// Adds the bytes to counts; four tables of counts so that runs of one byte
// value do not wait on the same counter.
void Count(const uint8_t* p, size_t n, std::array<uint64_t, 256>& counts) {
  uint32_t c[4][256] = {};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++c[0][p[i]];
    ++c[1][p[i + 1]];
    ++c[2][p[i + 2]];
    ++c[3][p[i + 3]];
  }
  for (; i < n; ++i) ++c[0][p[i]];
  for (int b = 0; b < 256; ++b) counts[b] += uint64_t{c[0][b]} + c[1][b] + c[2][b] + c[3][b];
}

// The PE checksum's sum of little-endian dwords with the carry out of 32 bits
// added back in: that is the sum modulo FFFFFFFFh, except that a sum that is
// not 0 stays so (FFFFFFFFh stands for a multiple of FFFFFFFFh).
constexpr uint64_t kOnes = 0xFFFFFFFFu;
uint64_t FoldCarries(uint64_t sum) {
  if (sum == 0) return 0;
  const uint64_t r = sum % kOnes;
  return r == 0 ? kOnes : r;
}

// The little-endian dword at p, of which only have bytes are there (the rest zeros).
uint64_t Dword(const uint8_t* p, size_t have) {
  uint8_t b[4] = {};
  std::memcpy(b, p, std::min<size_t>(have, 4));
  return LeValue(b, 4);
}

// A range of the file whose bytes are counted for an entropy.
struct Counted {
  uint64_t begin = 0;
  uint64_t end = 0;
  std::array<uint64_t, 256> counts{};
};

// What python3-pefile reads as a section's data (SectionStructure.get_data()):
// from PointerToRawData rounded down to a multiple of 200h (where
// FileAlignment is at least 200h), SizeOfRawData bytes, cut at the file's end.
Counted SectionData(const Image& image, const Section& s) {
  constexpr uint32_t kLoaderFileAlignment = 0x200;
  const uint64_t size = static_cast<uint64_t>(image.file_size());
  uint64_t begin = s.raw_pointer;
  if (image.file_alignment() >= kLoaderFileAlignment) begin -= begin % kLoaderFileAlignment;
  Counted c;
  c.end = std::min(begin + s.raw_size, size);
  c.begin = std::min(begin, c.end);
  return c;
}

// --- The import hash, as pefile 2023.2.7 walks the import table ------------

constexpr uint64_t kMaxImportSymbols = 0x2000;  // entries read of all tables
constexpr size_t kMaxNameLength = 0x200;        // of a DLL's name and of a function's
constexpr uint64_t kMaxAddressSpread = 128u << 20;
constexpr int kMaxRepeatedAddresses = 15;
constexpr uint64_t k4Gb = uint64_t{1} << 32;

bool AllIn(std::string_view s, std::string_view extra) {
  return std::all_of(s.begin(), s.end(), [extra](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The name pefile gives an import by ordinal from dll (its name lower-cased).
std::string OrdinalName(std::string_view dll, uint16_t ordinal) {
  std::span<const ordinals::Named> table;
  if (dll == "ws2_32.dll" || dll == "wsock32.dll") {
    table = ordinals::kWs2_32;
  } else if (dll == "oleaut32.dll") {
    table = ordinals::kOleaut32;
  }
  const auto it =
      std::lower_bound(table.begin(), table.end(), ordinal,
                       [](const ordinals::Named& n, uint16_t o) { return n.ordinal < o; });
  if (it != table.end() && it->ordinal == ordinal) return std::string(it->name);
  return "ord" + std::to_string(ordinal);
}

class PefileImports {
 public:
  explicit PefileImports(const Image& image)
      : image_(image),
        width_(image.pe32plus() ? L::thunk64::kSize : L::thunk32::kSize),
        flag_(image.pe32plus() ? L::thunk64::kOrdinalFlag : L::thunk32::kOrdinalFlag),
        address_mask_(image.pe32plus() ? L::thunk64::kOrdinalFlag - 1
                                       : L::thunk32::kOrdinalFlag - 1) {}

  std::optional<std::string> Hash();

 private:
  struct Symbol {
    uint16_t ordinal = 0;
    std::string name;  // empty: by ordinal
  };

  // pefile's get_data(rva, count): the bytes of the section that holds rva (up
  // to the end of its raw data), or where no section does, the file's bytes at
  // rva as an offset; nothing where it gives up (rva past the file's end).
  std::optional<std::string> Data(uint64_t rva, size_t count) const {
    std::string out(count, '\0');
    if (rva <= UINT32_MAX) {
      if (const std::optional<Place> p = image_.Locate(static_cast<uint32_t>(rva))) {
        out.resize(image_.ReadFile(p->offset, out.data(), std::min<uint64_t>(count, p->in_file)));
        return out;
      }
    }
    if (rva >= static_cast<uint64_t>(image_.file_size())) return std::nullopt;
    out.resize(image_.ReadFile(rva, out.data(), count));
    return out;
  }
  // pefile's get_string_at_rva(rva, 200h): never gives up.
  std::string String(uint64_t rva) const {
    std::string s = Data(rva, kMaxNameLength).value_or(std::string());
    s.resize(std::min(s.size(), s.find('\0')));
    return s;
  }
  std::optional<std::vector<uint64_t>> Table(uint64_t rva, int64_t max_length);
  std::vector<Symbol> Imports(uint32_t lookup, uint32_t iat, int64_t max_length);

  const Image& image_;
  uint32_t width_;
  uint64_t flag_;
  uint64_t address_mask_;
  uint64_t total_ = 0;  // entries read of all tables, pefile's __total_import_symbols
};

// pefile's get_import_table(): the entries of a thunk table up to its zero,
// nothing where an entry cannot be read, and none at all where the table looks
// bogus (an address repeated, addresses spread over more than 128 MB, an
// ordinal above FFFFh).
std::optional<std::vector<uint64_t>> PefileImports::Table(uint64_t rva, int64_t max_length) {
  std::vector<uint64_t> table;
  const uint64_t start = rva;
  int repeated = 0;
  std::set<uint64_t> seen[2];  // below 4 GB, at or above
  auto spread = [](const std::set<uint64_t>& s) {
    return s.empty() ? 0 : *s.rbegin() - *s.begin();
  };
  while (rva != 0) {
    if (static_cast<int64_t>(rva) >= static_cast<int64_t>(start) + max_length) break;
    if (total_ > kMaxImportSymbols) break;
    ++total_;
    if (repeated >= kMaxRepeatedAddresses) return std::vector<uint64_t>{};
    if (spread(seen[0]) > kMaxAddressSpread || spread(seen[1]) > kMaxAddressSpread) {
      return std::vector<uint64_t>{};
    }
    const std::optional<std::string> data = Data(rva, width_);
    if (!data || data->size() != width_) return std::nullopt;
    const uint64_t value = LeValue(reinterpret_cast<const uint8_t*>(data->data()), width_);
    if (value >= start && value <= rva) break;
    if (value != 0) {
      if ((value & flag_) != 0) {
        if ((value & 0x7FFFFFFF) > L::thunk::kOrdinalMask) return std::vector<uint64_t>{};
      } else if (!seen[value >= k4Gb ? 1 : 0].insert(value).second) {
        ++repeated;
      }
    }
    if (value == 0) break;
    rva += width_;
    table.push_back(value);
  }
  return table;
}

// pefile's parse_imports(): the imports of one DLL, none where pefile gives up on them.
std::vector<PefileImports::Symbol> PefileImports::Imports(uint32_t lookup, uint32_t iat,
                                                          int64_t max_length) {
  const std::optional<std::vector<uint64_t>> ilt = Table(lookup, max_length);
  const std::optional<std::vector<uint64_t>> at = Table(iat, max_length);
  const bool has_ilt = ilt && !ilt->empty();
  if (!has_ilt && !(at && !at->empty())) return {};
  const std::vector<uint64_t>& table = has_ilt ? *ilt : *at;
  std::vector<Symbol> symbols;
  uint64_t invalid = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const uint64_t value = table[i];
    Symbol s;
    if ((value & flag_) != 0) {
      s.ordinal = static_cast<uint16_t>(value & L::thunk::kOrdinalMask);
      if (s.ordinal == 0) continue;
    } else {
      // Where its hint cannot be read, the entry has neither name nor ordinal
      // and pefile drops the DLL's whole list.
      if (!Data(value & address_mask_, 2)) return {};
      s.name = String(value + L::import_by_name::Name);
      if (!AllIn(s.name, "._?@$()<>")) {
        if (invalid > 1000 && invalid == i) return {};
        ++invalid;
        continue;
      }
      if (s.name.empty()) continue;
    }
    symbols.push_back(std::move(s));
  }
  return symbols;
}

// pefile's parse_import_directory() and get_imphash().
std::optional<std::string> PefileImports::Hash() {
  const std::vector<Directory>& dirs = image_.directories();
  if (dirs.size() <= L::data_directory::kImport || dirs[L::data_directory::kImport].rva == 0) {
    return std::nullopt;
  }
  namespace I = L::import_descriptor;
  uint64_t rva = dirs[L::data_directory::kImport].rva;
  const auto file_size = static_cast<int64_t>(image_.file_size());
  int errors = 0;
  bool any = false;
  std::string joined;
  for (uint32_t d = 0; d < image_.limits().import_dlls; ++d) {
    const std::optional<std::string> data = Data(rva, I::kSize);
    if (!data || data->size() != I::kSize) break;
    const auto* desc = reinterpret_cast<const uint8_t*>(data->data());
    if (std::all_of(desc, desc + I::kSize, [](uint8_t b) { return b == 0; })) break;
    const std::optional<uint64_t> offset =
        rva <= UINT32_MAX ? image_.OffsetOf(static_cast<uint32_t>(rva)) : std::nullopt;
    rva += I::kSize;
    const auto lookup = static_cast<uint32_t>(LeValue(desc + I::OriginalFirstThunk, 4));
    const auto iat = static_cast<uint32_t>(LeValue(desc + I::FirstThunk, 4));
    // A table that starts before its descriptor ends where the descriptors are.
    int64_t max_length = file_size - static_cast<int64_t>(offset.value_or(rva - I::kSize));
    if (rva > lookup || rva > iat) {
      max_length = std::max(static_cast<int64_t>(rva) - lookup, static_cast<int64_t>(rva) - iat);
    }
    const std::vector<Symbol> symbols = Imports(lookup, iat, max_length);
    if (errors > 5) break;
    if (symbols.empty()) {
      ++errors;
      continue;
    }
    std::string dll = String(LeValue(desc + I::Name, 4));
    if (!AllIn(dll, "!#$%&'()-@^_`{}~+,.;=[]\\/")) dll = "*invalid*";
    if (dll.empty()) continue;
    any = true;
    dll = Lower(std::move(dll));
    std::string_view library = dll;
    if (const size_t dot = library.rfind('.'); dot != std::string_view::npos) {
      const std::string_view ext = library.substr(dot + 1);
      if (ext == "dll" || ext == "ocx" || ext == "sys") library = library.substr(0, dot);
    }
    for (const Symbol& s : symbols) {
      if (!joined.empty()) joined += ',';
      joined += library;
      joined += '.';
      joined += Lower(s.name.empty() ? OrdinalName(dll, s.ordinal) : s.name);
    }
  }
  if (!any) return std::nullopt;
  return Md5Hex(joined);
}

}  // namespace

double Entropy(const std::array<uint64_t, 256>& counts) {
  uint64_t total = 0;
  for (uint64_t c : counts) total += c;
  double e = 0;
  for (uint64_t c : counts) {
    if (c == 0) continue;
    const double p = static_cast<double>(c) / static_cast<double>(total);
    e -= p * std::log2(p);
  }
  return e;
}

std::optional<std::string> ImportHash(const Image& image) {
  if (!image.is_pe()) return std::nullopt;
  return PefileImports(image).Hash();
}

// The sections whose entropy is worked out: each keeps a histogram of 2 KiB
// and takes its share of every chunk it covers, so that the 65,535 sections a
// file may have would hold 128 MiB and, each covering a large file, take time
// the file's size does not bound. The rest have no entropy, and the node says
// how many.
constexpr size_t kEntropySections = 1024;

// One pass over the file in chunks: the three hashes, the checksum's sum and
// the counts of the bytes of each section's data and of the overlay.
void FingerprintsPart::Read(const Image& image) {
  read_ = true;
  pe_ = image.is_pe();
  const auto size = static_cast<uint64_t>(image.file_size());
  std::vector<Counted> counted;
  const size_t entropies = std::min(image.sections().size(), kEntropySections);
  for (size_t i = 0; i < entropies; ++i) counted.push_back(SectionData(image, image.sections()[i]));
  overlay_offset_ = OverlayStart(image);
  if (overlay_offset_) counted.push_back({*overlay_offset_, size, {}});

  const bool pe = pe_;
  // The dword that holds the checksum field is left out (the field's offset
  // rounded down to a multiple of 4, as pefile does).
  checksum_offset_ = image.optional_header_offset() + L::optional32::CheckSum;
  stored_checksum_ = image.checksum();
  const uint64_t skipped = checksum_offset_ / 4 * 4;
  // Summed beside the hashes, chunk by chunk in order; whole once they are.
  uint64_t sum = 0;
  // A multiple of 4: only the last chunk ends inside a dword.
  constexpr size_t kChunk = HashPass::kChunk;
  static_assert(kChunk % 4 == 0);
  // After the sum, so that it is gone only once the pass is done with it.
  const std::unique_ptr<HashPass> hashes = MakeHashPass(size);
  std::array<uint64_t, 256> chunk_counts;
  for (uint64_t at = 0; at < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, size - at));
    uint8_t* const p = hashes->Buffer();
    if (image.ReadFile(at, p, want) != want) {
      problems_.push_back({ProblemCode::kFingerprintsUnread, {at}});
      return;
    }
    // The checksum's sum of the chunk, which the pass may work out beside the
    // caller's work.
    std::function<void()> summing;
    if (pe) {
      summing = [p, want, at, skipped, &sum] {
        uint64_t total = 0;
        size_t i = 0;
        for (; i + 4 <= want; i += 4) {
          total += uint32_t{p[i]} | uint32_t{p[i + 1]} << 8 | uint32_t{p[i + 2]} << 16 |
                   uint32_t{p[i + 3]} << 24;
        }
        if (i < want) total += Dword(p + i, want - i);
        if (skipped >= at && skipped < at + want) {
          total -= Dword(p + (skipped - at), want - static_cast<size_t>(skipped - at));
        }
        sum = FoldCarries(sum + total);
      };
    }
    hashes->Start(want, std::move(summing));
    // A range that covers the whole chunk takes its counts, made once; a range
    // that covers a part counts that part.
    bool chunk_counted = false;
    for (Counted& c : counted) {
      const uint64_t begin = std::max(c.begin, at);
      const uint64_t end = std::min(c.end, at + want);
      if (begin >= end) continue;
      if (end - begin == want) {
        if (!chunk_counted) {
          chunk_counts.fill(0);
          Count(p, want, chunk_counts);
          chunk_counted = true;
        }
        for (int b = 0; b < 256; ++b) c.counts[b] += chunk_counts[b];
      } else {
        Count(p + (begin - at), static_cast<size_t>(end - begin), c.counts);
      }
    }
    at += want;
  }
  FileHashes digests = hashes->Finish();
  md5_ = std::move(digests.md5);
  sha1_ = std::move(digests.sha1);
  sha256_ = std::move(digests.sha256);
  if (pe) {
    uint64_t folded = (sum & 0xFFFF) + (sum >> 16);
    folded = (folded + (folded >> 16)) & 0xFFFF;
    // pefile adds the file's length to the 16-bit sum; the field keeps 32 bits of it.
    computed_checksum_ = static_cast<uint32_t>(folded + size);
  }
  section_count_ = image.sections().size();
  for (size_t i = 0; i < entropies; ++i) {
    const Section& s = image.sections()[i];
    section_entropy_.push_back(Entropy(counted[i].counts));
    entropy_sections_.push_back({s.name, s.long_name, s.virtual_address, counted[i].begin,
                                 counted[i].end - counted[i].begin});
  }
  if (overlay_offset_) overlay_entropy_ = Entropy(counted.back().counts);
  imphash_ = ImportHash(image);
}

}  // namespace tarvil::pe
