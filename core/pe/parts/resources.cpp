#include "pe/parts/resources.h"

#include <algorithm>

#include "pe/decode.h"
#include "pe/layout/headers.h"
#include "text/hex.h"

namespace tarvil::layout {

std::optional<Meaning> resource_directory::StampMeaning(uint64_t value) {
  if (value == 0) return std::nullopt;
  return DateMeaning(static_cast<uint32_t>(value));
}

std::optional<Meaning> fixed_file_info::SignatureMeaning(uint64_t value) {
  Meaning m;
  m.text = value == kSignatureValue ? "Сигнатура VS_FIXEDFILEINFO"
                                    : "Не сигнатура VS_FIXEDFILEINFO (FEEF04BD)";
  return m;
}

std::optional<Meaning> fixed_file_info::FlagsMeaning(uint64_t value) {
  static constexpr std::pair<uint32_t, const char*> kFlags[] = {
      {0x01, "VS_FF_DEBUG"},        {0x02, "VS_FF_PRERELEASE"},   {0x04, "VS_FF_PATCHED"},
      {0x08, "VS_FF_PRIVATEBUILD"}, {0x10, "VS_FF_INFOINFERRED"}, {0x20, "VS_FF_SPECIALBUILD"},
  };
  static constexpr const char* kTexts[] = {"отладочная сборка", "предварительная версия",
                                           "исправленная",      "частная сборка",
                                           "сведения выведены", "особая сборка"};
  if (value == 0) return decode::Text("Флагов нет");
  Meaning m;
  for (size_t i = 0; i < std::size(kFlags); ++i) {
    if ((value & kFlags[i].first) == 0) continue;
    if (!m.text.empty()) m.text += ", ";
    m.text += kTexts[i];
    m.names.emplace_back(kFlags[i].second);
  }
  if ((value & ~uint64_t{0x3F}) != 0) {
    if (!m.text.empty()) m.text += ", ";
    m.text += "неизвестные флаги";
  }
  return m;
}

std::optional<Meaning> fixed_file_info::OsMeaning(uint64_t value) {
  switch (value) {
    case 0x00000000:
      return decode::Text("ОС не указана", "VOS_UNKNOWN");
    case 0x00000004:
      return decode::Text("32-разрядная Windows", "VOS__WINDOWS32");
    case 0x00010001:
      return decode::Text("16-разрядная Windows под MS-DOS", "VOS_DOS_WINDOWS16");
    case 0x00010004:
      return decode::Text("32-разрядная Windows под MS-DOS", "VOS_DOS_WINDOWS32");
    case 0x00040000:
      return decode::Text("Windows NT", "VOS_NT");
    case 0x00040004:
      return decode::Text("Windows NT, Win32", "VOS_NT_WINDOWS32");
    default:
      return decode::Text("Неизвестная ОС");
  }
}

std::optional<Meaning> fixed_file_info::TypeMeaning(uint64_t value) {
  switch (value) {
    case 0:
      return decode::Text("Тип не указан", "VFT_UNKNOWN");
    case 1:
      return decode::Text("Программа", "VFT_APP");
    case 2:
      return decode::Text("DLL", "VFT_DLL");
    case 3:
      return decode::Text("Драйвер устройства", "VFT_DRV");
    case 4:
      return decode::Text("Шрифт", "VFT_FONT");
    case 5:
      return decode::Text("Виртуальное устройство", "VFT_VXD");
    case 7:
      return decode::Text("Статическая библиотека", "VFT_STATIC_LIB");
    default:
      return decode::Text("Неизвестный тип");
  }
}

}  // namespace tarvil::layout

namespace tarvil::pe {

namespace L = layout;
namespace RD = layout::resource_directory;
namespace RE = layout::resource_entry;
namespace RA = layout::resource_data;
namespace VB = layout::version_block;
namespace FI = layout::fixed_file_info;

namespace {

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

// Bytes that should be UTF-8, with each byte that is not part of a valid
// sequence as U+FFFD.
std::string ValidUtf8(const uint8_t* p, size_t n) {
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    size_t len = 0;
    uint32_t c = 0;
    uint32_t min = 0;
    if (b < 0x80) {
      len = 1;
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
      c = b & 0x1F;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      c = b & 0x0F;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      c = b & 0x07;
      min = 0x10000;
    }
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      AppendUtf8(out, kReplacement);
      ++i;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p + i), len);
    i += len;
  }
  return out;
}

std::string Hex8(uint32_t v) {
  return HexCell(v, 8);
}

// "a.b.c.d" of two 32-bit halves of a version.
std::string VersionText(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

std::string EntryProblemText(ResourcesPart::EntryProblem p) {
  using P = ResourcesPart::EntryProblem;
  switch (p) {
    case P::kNone:
      return {};
    case P::kLoop:
      return "ведёт в свой же каталог или в каталог выше: не пройден";
    case P::kTooDeep:
      return "каталог глубже предела вложенности: не пройден";
    case P::kOutside:
      return "ведёт за пределы образа: не прочитан";
    case P::kNameOutside:
      return "имя лежит за пределами образа";
    case P::kNameCut:
      return "имя обрезано концом образа или пределом чтения";
  }
  return {};
}

// A block of the version resource, read from the resource's bytes.
struct Block {
  uint32_t at = 0;   // from the resource's start
  uint32_t end = 0;  // at + wLength, no further than the parent's end
  uint16_t length = 0;
  uint16_t value_length = 0;
  uint16_t type = 0;
  std::string key;
  uint32_t value_at = 0;  // the value's start, after the key
};

// Reads the version resource: its bytes, the RVA of its first byte (the
// alignment of the blocks is to 32-bit RVAs) and where the problems go.
class VersionReader {
 public:
  VersionReader(const std::vector<uint8_t>& bytes, uint32_t rva, uint32_t max_strings,
                ResourcesPart::Version& out)
      : v_(bytes), rva_(rva), max_strings_(max_strings), out_(out) {}

  void Read() {
    const auto size = static_cast<uint32_t>(v_.size());
    Block root;
    if (!ReadBlock(0, size, "VS_VERSIONINFO", root)) return;
    std::copy_n(v_.begin(), VB::kSize, out_.header.begin());
    out_.has_header = true;
    out_.key = root.key;
    if (root.key != "VS_VERSION_INFO") {
      Say(ProblemCode::kResourcesVersionRootKey, {root.key});
      return;
    }
    uint32_t children = root.value_at;
    if (root.value_length != 0) {
      if (root.value_length != FI::kSize) {
        Say(ProblemCode::kResourcesVersionFixedLength, {root.value_length});
      }
      if (root.value_length >= FI::kSize && root.value_at + FI::kSize <= root.end) {
        std::copy_n(v_.begin() + root.value_at, FI::kSize, out_.fixed.begin());
        out_.fixed_rva = rva_ + root.value_at;
        if (LeValue(out_.fixed.data() + FI::dwSignature, 4) != FI::kSignatureValue) {
          Say(ProblemCode::kResourcesVersionFixedSignature, {});
        }
      } else if (root.value_length >= FI::kSize) {
        Say(ProblemCode::kResourcesVersionFixedPastBlock, {});
      }
      children = Align(root.value_at + root.value_length);
    }
    for (uint32_t at = children; at < root.end;) {
      Block info;
      if (!ReadBlock(at, root.end, nullptr, info)) break;
      if (info.key == "StringFileInfo") {
        ReadStringFileInfo(info);
      } else if (info.key == "VarFileInfo") {
        ReadVarFileInfo(info);
      } else {
        Say(ProblemCode::kResourcesVersionUnknownBlock, {info.key, rva_ + at});
      }
      at = Align(info.end);
    }
  }

 private:
  uint32_t Align(uint32_t at) const {
    const uint32_t rest = (rva_ + at) % VB::kAlignment;
    return rest == 0 ? at : at + (VB::kAlignment - rest);
  }

  void Say(ProblemCode code, std::vector<ProblemArg> args) {
    out_.problems.push_back({code, std::move(args)});
  }

  // UTF-16 units from at, up to a NUL unit, end, or max units; whether a NUL ended them.
  bool Text(uint32_t at, uint32_t end, uint32_t max, std::string& out, uint32_t& after) const {
    uint32_t n = 0;
    bool nul = false;
    while (n < max && at + 2 * n + 2 <= end) {
      if (v_[at + 2 * n] == 0 && v_[at + 2 * n + 1] == 0) {
        nul = true;
        break;
      }
      ++n;
    }
    out = Utf16ToUtf8(v_.data() + at, n);
    after = at + 2 * n + (nul ? 2 : 0);
    return nul;
  }

  // A problem of the block of kind what (null for a block under the root,
  // StringFileInfo or VarFileInfo) at at: the code of the one kind or the other,
  // the kind and the block's RVA before the values.
  void SayOfBlock(const char* what, uint32_t at, ProblemCode block, ProblemCode info,
                  std::vector<ProblemArg> values = {}) {
    std::vector<ProblemArg> args;
    if (what != nullptr) args.emplace_back(std::string_view(what));
    args.emplace_back(rva_ + at);
    args.insert(args.end(), values.begin(), values.end());
    Say(what != nullptr ? block : info, std::move(args));
  }

  // The block at `at`, which must lie before limit (its parent's end). False
  // where none can be read there; a length that lies is said and cut to the
  // parent's end.
  bool ReadBlock(uint32_t at, uint32_t limit, const char* what, Block& b) {
    using C = ProblemCode;
    if (at + VB::kSize > limit) {
      SayOfBlock(what, at, C::kResourcesVersionBlockCut, C::kResourcesVersionInfoCut);
      return false;
    }
    b.at = at;
    b.length = static_cast<uint16_t>(LeValue(v_.data() + at + VB::wLength, 2));
    b.value_length = static_cast<uint16_t>(LeValue(v_.data() + at + VB::wValueLength, 2));
    b.type = static_cast<uint16_t>(LeValue(v_.data() + at + VB::wType, 2));
    if (b.length == 0) {
      SayOfBlock(what, at, C::kResourcesVersionBlockEmpty, C::kResourcesVersionInfoEmpty);
      return false;
    }
    if (b.length < VB::kSize) {
      SayOfBlock(what, at, C::kResourcesVersionBlockShort, C::kResourcesVersionInfoShort,
                 {b.length});
      return false;
    }
    if (b.length % 2 != 0) {
      SayOfBlock(what, at, C::kResourcesVersionBlockOdd, C::kResourcesVersionInfoOdd, {b.length});
    }
    b.end = at + b.length;
    if (b.end > limit) {
      SayOfBlock(what, at, C::kResourcesVersionBlockLong, C::kResourcesVersionInfoLong,
                 {b.length, rva_ + limit});
      b.end = limit;
    }
    uint32_t after = 0;
    if (!Text(at + VB::kKey, b.end, b.end, b.key, after)) {
      SayOfBlock(what, at, C::kResourcesVersionBlockKeyOpen, C::kResourcesVersionInfoKeyOpen);
    }
    b.value_at = std::min(Align(after), b.end);
    return true;
  }

  void ReadStringFileInfo(const Block& info) {
    for (uint32_t at = Align(info.value_at + info.value_length); at < info.end;) {
      Block table;
      if (!ReadBlock(at, info.end, "StringTable", table)) break;
      ResourcesPart::VersionTable t;
      t.rva = rva_ + at;
      t.key = table.key;
      t.first = static_cast<uint32_t>(out_.strings.size());
      for (uint32_t s = table.value_at; s < table.end;) {
        Block str;
        if (!ReadBlock(s, table.end, "String", str)) break;
        if (out_.strings.size() >= max_strings_) {
          ++out_.strings_left_out;
        } else {
          ResourcesPart::VersionString vs;
          vs.rva = rva_ + s;
          vs.key = str.key;
          // The value: wValueLength UTF-16 units at most, up to its NUL.
          uint32_t after = 0;
          Text(str.value_at, str.end, str.value_length, vs.value, after);
          out_.strings.push_back(std::move(vs));
        }
        s = Align(str.end);
      }
      t.count = static_cast<uint32_t>(out_.strings.size()) - t.first;
      out_.tables.push_back(std::move(t));
      at = Align(table.end);
    }
  }

  void ReadVarFileInfo(const Block& info) {
    for (uint32_t at = Align(info.value_at + info.value_length); at < info.end;) {
      Block var;
      if (!ReadBlock(at, info.end, "Var", var)) break;
      if (var.key == "Translation") {
        const uint32_t end = std::min<uint32_t>(var.value_at + var.value_length, var.end);
        if (var.value_at + var.value_length > var.end) {
          Say(ProblemCode::kResourcesVersionTranslationLong, {var.value_length});
        }
        for (uint32_t p = var.value_at; p + 4 <= end; p += 4) {
          out_.translations.emplace_back(rva_ + p,
                                         static_cast<uint32_t>(LeValue(v_.data() + p, 4)));
        }
      }
      at = Align(var.end);
    }
  }

  const std::vector<uint8_t>& v_;
  uint32_t rva_;
  uint32_t max_strings_;
  ResourcesPart::Version& out_;
};

}  // namespace

std::string Utf16ToUtf8(const uint8_t* units, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t u = units[2 * i] | (uint32_t{units[2 * i + 1]} << 8);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const uint32_t low = units[2 * i + 2] | (uint32_t{units[2 * i + 3]} << 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
  }
  return out;
}

void ResourcesPart::Read(const Image& image) {
  image_ = &image;
  if (!image.directory(L::data_directory::kResource)) return;
  has_root_ = true;
  root_rva_ = image.directories()[L::data_directory::kResource].rva;
  ReadTree();
  if (directories_.empty()) {
    problems_.push_back({ProblemCode::kResourcesRootOutside, {root_rva_}});
    return;
  }
  SayEntryProblems();
  for (size_t i = 0; i < leaves_.size(); ++i) {
    const int32_t type = leaves_[i].path[0];
    if (type < 0 || entries_[static_cast<size_t>(type)].named()) continue;
    const uint32_t id = entries_[static_cast<size_t>(type)].name;
    if (id == L::resource_type::kVersion && !version_) {
      version_ = Version{};
      version_->leaf = static_cast<int32_t>(i);
    } else if (id == L::resource_type::kManifest) {
      if (manifest_ < 0) manifest_ = static_cast<int32_t>(i);
      ++manifests_;
    }
  }
  if (version_) ReadVersion();
  if (manifest_ >= 0) ReadManifest();
}

int32_t ResourcesPart::ReadDirectory(uint32_t offset, uint32_t depth) {
  const uint64_t rva = uint64_t{root_rva_} + offset;
  if (rva + RD::kSize > UINT32_MAX) return -1;
  Directory d;
  d.rva = static_cast<uint32_t>(rva);
  d.depth = depth;
  if (image_->ReadRva(d.rva, d.header.data(), RD::kSize) < RD::kSize) return -1;
  const uint32_t counted =
      static_cast<uint32_t>(LeValue(d.header.data() + RD::NumberOfNamedEntries, 2) +
                            LeValue(d.header.data() + RD::NumberOfIdEntries, 2));
  const uint64_t budget =
      image_->limits().resource_entries -
      std::min<uint64_t>(entries_.size() + left_out_, image_->limits().resource_entries);
  const auto taken = static_cast<uint32_t>(std::min<uint64_t>(counted, budget));
  d.left_out = counted - taken;
  left_out_ += d.left_out;
  std::vector<uint8_t> bytes(size_t{taken} * RE::kSize);
  const uint64_t first = rva + RD::kSize;
  size_t held = 0;
  if (!bytes.empty() && first <= UINT32_MAX) {
    held = image_->ReadRva(static_cast<uint32_t>(first), bytes.data(), bytes.size());
  }
  d.entry_count = static_cast<uint32_t>(held / RE::kSize);
  d.missing = taken - d.entry_count;
  d.first_entry = static_cast<uint32_t>(entries_.size());
  for (uint32_t i = 0; i < d.entry_count; ++i) {
    const uint8_t* p = bytes.data() + size_t{i} * RE::kSize;
    Entry e;
    e.rva = static_cast<uint32_t>(first + uint64_t{i} * RE::kSize);
    e.name = static_cast<uint32_t>(LeValue(p + RE::Name, 4));
    e.target = static_cast<uint32_t>(LeValue(p + RE::OffsetToData, 4));
    entries_.push_back(e);
  }
  directories_.push_back(d);
  return static_cast<int32_t>(directories_.size() - 1);
}

void ResourcesPart::ReadName(Entry& entry) {
  const uint32_t offset = entry.name & RE::kOffsetMask;
  if (const auto known = name_at_.find(offset); known != name_at_.end()) {
    entry.name_index = known->second.first;
    entry.problem = known->second.second;
    return;
  }
  const uint64_t rva = uint64_t{root_rva_} + offset;
  uint8_t count_bytes[RE::kNameLengthSize] = {};
  if (rva + RE::kNameLengthSize > UINT32_MAX ||
      image_->ReadRva(static_cast<uint32_t>(rva), count_bytes, RE::kNameLengthSize) <
          RE::kNameLengthSize) {
    entry.problem = EntryProblem::kNameOutside;
    name_at_[offset] = {-1, entry.problem};
    return;
  }
  const auto count = static_cast<uint32_t>(LeValue(count_bytes, 2));
  const auto want = static_cast<uint32_t>(
      std::min<uint64_t>({count, image_->limits().name_bytes / 2, name_budget_ / 2}));
  name_budget_ -= uint64_t{want} * 2;
  std::vector<uint8_t> units(size_t{want} * 2);
  const uint64_t text = rva + RE::kNameLengthSize;
  size_t held = 0;
  if (!units.empty() && text + units.size() <= UINT32_MAX) {
    held = image_->ReadRva(static_cast<uint32_t>(text), units.data(), units.size());
  }
  if (held < units.size() || want < count) entry.problem = EntryProblem::kNameCut;
  entry.name_index = static_cast<int32_t>(names_.size());
  names_.push_back(Utf16ToUtf8(units.data(), held / 2));
  name_at_[offset] = {entry.name_index, entry.problem};
}

void ResourcesPart::ReadLeaf(Entry& entry, uint32_t depth, const std::array<int32_t, 3>& path) {
  const uint64_t rva = uint64_t{root_rva_} + (entry.target & RE::kOffsetMask);
  Leaf leaf;
  if (rva + RA::kSize > UINT32_MAX ||
      image_->ReadRva(static_cast<uint32_t>(rva), leaf.record.data(), RA::kSize) < RA::kSize) {
    entry.problem = EntryProblem::kOutside;
    return;
  }
  leaf.rva = static_cast<uint32_t>(rva);
  leaf.depth = depth;
  leaf.path = path;
  leaf.data_rva = static_cast<uint32_t>(LeValue(leaf.record.data() + RA::OffsetToData, 4));
  leaf.size = static_cast<uint32_t>(LeValue(leaf.record.data() + RA::Size, 4));
  leaf.codepage = static_cast<uint32_t>(LeValue(leaf.record.data() + RA::CodePage, 4));
  if (const std::optional<Place> place = image_->Locate(leaf.data_rva)) {
    leaf.mapped = true;
    leaf.in_file = std::min<uint64_t>(leaf.size, place->in_file);
    if (place->in_file > 0) leaf.data_offset = place->offset;
  }
  if (!leaf.mapped) {
    leaf.problems.push_back({ProblemCode::kResourcesDataOutside, {leaf.data_rva}});
  } else if (leaf.in_file < leaf.size) {
    leaf.problems.push_back({ProblemCode::kResourcesDataPastFile, {leaf.in_file, leaf.size}});
  }
  if (leaf.depth != 2)
    leaf.problems.push_back({ProblemCode::kResourcesDataLevel, {leaf.depth + 1}});
  entry.leaf = static_cast<int32_t>(leaves_.size());
  leaves_.push_back(leaf);
}

// The walk: a stack of the directories on the path from the root, each with
// the next of its entries to take. A directory's entries are read whole when
// it is reached, so they lie together in entries_.
void ResourcesPart::ReadTree() {
  struct Frame {
    int32_t directory;
    uint32_t next;
  };
  const int32_t root = ReadDirectory(0, 0);
  if (root < 0) return;
  name_budget_ = image_->limits().resource_name_bytes;
  std::vector<Frame> stack{{root, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Directory& d = directories_[static_cast<size_t>(top.directory)];
    if (top.next == d.entry_count) {
      stack.pop_back();
      continue;
    }
    const size_t index = d.first_entry + top.next++;
    if (entries_[index].named()) ReadName(entries_[index]);
    const uint32_t depth = static_cast<uint32_t>(stack.size()) - 1;
    if (!entries_[index].to_directory()) {
      std::array<int32_t, 3> path{-1, -1, -1};
      for (size_t level = 0; level < std::min<size_t>(3, stack.size()); ++level) {
        const Frame& f = stack[level];
        path[level] = static_cast<int32_t>(
            directories_[static_cast<size_t>(f.directory)].first_entry + f.next - 1);
      }
      ReadLeaf(entries_[index], depth, path);
      continue;
    }
    // A directory may be reached by several paths (two types may share a name
    // directory), and each path lists what lies below it; only a directory
    // already on the path from the root is not entered again, which is what
    // ends a loop. The caps on depth and on the entries of all the
    // directories read bound the walk of a tree whose paths share much.
    const uint32_t offset = entries_[index].target & RE::kOffsetMask;
    const uint64_t rva = uint64_t{root_rva_} + offset;
    const bool on_path = std::any_of(stack.begin(), stack.end(), [&](const Frame& f) {
      return directories_[static_cast<size_t>(f.directory)].rva == rva;
    });
    if (on_path) {
      entries_[index].problem = EntryProblem::kLoop;
      continue;
    }
    if (depth + 1 > image_->limits().resource_depth) {
      entries_[index].problem = EntryProblem::kTooDeep;
      continue;
    }
    const int32_t child = ReadDirectory(offset, depth + 1);
    if (child < 0) {
      entries_[index].problem = EntryProblem::kOutside;
      continue;
    }
    entries_[index].directory = child;
    stack.push_back({child, 0});
  }
  name_at_ = {};
}

void ResourcesPart::ReadVersion() {
  Version& v = *version_;
  const Leaf& leaf = leaves_[static_cast<size_t>(v.leaf)];
  v.rva = leaf.data_rva;
  if (!leaf.mapped) {
    v.problems.push_back({ProblemCode::kResourcesVersionOutside, {}});
    return;
  }
  // wLength is 16-bit: no version resource is longer than 65535 bytes.
  std::vector<uint8_t> bytes(std::min<uint32_t>(leaf.size, 0xFFFF));
  if (!bytes.empty()) bytes.resize(image_->ReadRva(leaf.data_rva, bytes.data(), bytes.size()));
  if (bytes.size() < leaf.size && bytes.size() < 0xFFFF) {
    v.problems.push_back({ProblemCode::kResourcesVersionCut, {bytes.size(), leaf.size}});
  }
  VersionReader(bytes, leaf.data_rva, image_->limits().version_strings, v).Read();
}

// The manifest's bytes shown are read when its node is filled; what the
// image holds of them is known from where they lie.
void ResourcesPart::ReadManifest() {
  const Leaf& leaf = leaves_[static_cast<size_t>(manifest_)];
  const uint32_t cap = image_->limits().manifest_bytes;
  manifest_shown_ = std::min(leaf.size, cap);
  if (const std::optional<Place> place = image_->Locate(leaf.data_rva); place && leaf.mapped) {
    manifest_held_ =
        static_cast<uint32_t>(std::min<uint64_t>(manifest_shown_, place->in_file + place->zeros));
  }
  if (!leaf.mapped) {
    manifest_problems_.push_back({ProblemCode::kResourcesManifestOutside, {leaf.data_rva}});
  } else if (manifest_held_ < manifest_shown_) {
    manifest_problems_.push_back({ProblemCode::kResourcesManifestCut, {manifest_held_, leaf.size}});
  }
  if (leaf.size > cap) {
    manifest_problems_.push_back({ProblemCode::kResourcesManifestCapped, {cap, leaf.size}});
  }
}

// Each directory's problems: its entries' in their order, then the entries
// the image does not hold.
void ResourcesPart::SayEntryProblems() {
  for (Directory& d : directories_) {
    for (uint32_t i = 0; i < d.entry_count; ++i) {
      const Entry& e = entries_[d.first_entry + i];
      ProblemCode code = ProblemCode::kResourcesEntryLoop;
      switch (e.problem) {
        case EntryProblem::kNone:
          continue;
        case EntryProblem::kLoop:
          code = ProblemCode::kResourcesEntryLoop;
          break;
        case EntryProblem::kTooDeep:
          code = ProblemCode::kResourcesEntryTooDeep;
          break;
        case EntryProblem::kOutside:
          code = ProblemCode::kResourcesEntryOutside;
          break;
        case EntryProblem::kNameOutside:
          code = ProblemCode::kResourcesNameOutside;
          break;
        case EntryProblem::kNameCut:
          code = ProblemCode::kResourcesNameCut;
          break;
      }
      d.problems.push_back({code, {EntryKey(e, d.depth)}});
    }
    if (d.missing > 0) d.problems.push_back({ProblemCode::kResourcesEntriesOutside, {d.missing}});
  }
}

std::string ResourcesPart::EntryKey(const Entry& e, uint32_t level) const {
  if (e.named()) {
    if (e.name_index < 0) return "\"?\"";
    return "\"" + names_[static_cast<size_t>(e.name_index)] + "\"";
  }
  if (level == 0) {
    if (const char* rt = L::resource_type::Name(e.name)) {
      return std::string(rt) + " (" + std::to_string(e.name) + ")";
    }
  }
  if (level == 2) return std::to_string(e.name) + " (" + HexNumber(e.name, 4) + "h)";
  return std::to_string(e.name);
}

void ResourcesPart::FillDirectory(NodeRows& out, int32_t index) const {
  const Directory& d = directories_[static_cast<size_t>(index)];
  RowWriter w(out);
  w.AddFields(RD::kFields, d.header, image_->OffsetOf(d.rva), d.rva);
  for (uint32_t i = 0; i < d.entry_count; ++i) {
    const Entry& e = entries_[d.first_entry + i];
    std::string value = Hex8(e.name) + ", " + Hex8(e.target);
    Meaning m;
    const uint32_t offset = e.target & RE::kOffsetMask;
    if (e.problem != EntryProblem::kNone && e.problem != EntryProblem::kNameCut &&
        e.problem != EntryProblem::kNameOutside) {
      m.text = EntryProblemText(e.problem);
    } else if (e.to_directory()) {
      m.text = "Каталог по смещению " + OffsetCell(offset) + " от начала ресурсов";
    } else {
      m.text = "Элемент данных по смещению " + OffsetCell(offset) + " от начала ресурсов";
    }
    if (!e.named() && d.depth == 0) {
      if (const char* rt = L::resource_type::Name(e.name)) m.names.emplace_back(rt);
    }
    if (e.named()) {
      m.names.emplace_back("IMAGE_RESOURCE_NAME_IS_STRING");
      if (e.problem == EntryProblem::kNameCut || e.problem == EntryProblem::kNameOutside) {
        m.text += "; " + EntryProblemText(e.problem);
      }
    }
    if (e.to_directory()) m.names.emplace_back("IMAGE_RESOURCE_DATA_IS_DIRECTORY");
    w.Add(image_->OffsetOf(e.rva), e.rva, EntryKey(e, d.depth), value, std::move(m));
  }
  for (const Problem& p : d.problems) w.AddProblem(p);
  if (d.left_out > 0) w.AddLeftOut(d.left_out);
}

void ResourcesPart::FillLeaf(NodeRows& out, int32_t index) const {
  const Leaf& leaf = leaves_[static_cast<size_t>(index)];
  RowWriter w(out);
  w.AddFields(RA::kFields, leaf.record, image_->OffsetOf(leaf.rva), leaf.rva);
  if (leaf.data_offset) {
    w.Add(*leaf.data_offset, leaf.data_rva, "Данные",
          OffsetCell(*leaf.data_offset) + " +" + HexCell(leaf.size));
  }
  for (const Problem& p : leaf.problems) w.AddProblem(p);
}

void ResourcesPart::FillVersion(NodeRows& out) const {
  const Version& v = *version_;
  RowWriter w(out);
  if (v.has_header) {
    w.AddFields(VB::kFields, v.header, image_->OffsetOf(v.rva), v.rva);
    w.Add(image_->OffsetOf(v.rva + VB::kKey), v.rva + VB::kKey, "szKey", v.key);
  }
  if (v.fixed_rva) {
    w.AddFields(FI::kFields, v.fixed, image_->OffsetOf(*v.fixed_rva), *v.fixed_rva);
    const auto dword = [&v](uint32_t at) {
      return static_cast<uint32_t>(LeValue(v.fixed.data() + at, 4));
    };
    w.Add(std::nullopt, std::nullopt, "Версия файла",
          VersionText(dword(FI::dwFileVersionMS), dword(FI::dwFileVersionLS)));
    w.Add(std::nullopt, std::nullopt, "Версия продукта",
          VersionText(dword(FI::dwProductVersionMS), dword(FI::dwProductVersionLS)));
  }
  for (const Problem& p : v.problems) w.AddProblem(p);
}

void ResourcesPart::FillManifest(NodeRows& out) const {
  const Leaf& leaf = leaves_[static_cast<size_t>(manifest_)];
  RowWriter w(out);
  std::vector<uint8_t> bytes(manifest_shown_);
  bytes.resize(leaf.mapped && !bytes.empty()
                   ? image_->ReadRva(leaf.data_rva, bytes.data(), bytes.size())
                   : 0);
  size_t start = 0;
  // A byte order mark is no part of the text.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
  uint32_t line = 1;
  while (start < bytes.size()) {
    size_t end = start;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    size_t text_end = end;
    if (text_end > start && bytes[text_end - 1] == '\r') --text_end;
    const uint32_t rva = leaf.data_rva + static_cast<uint32_t>(start);
    w.Add(image_->OffsetOf(rva), rva, std::to_string(line++),
          ValidUtf8(bytes.data() + start, text_end - start));
    start = end + 1;
  }
  for (const Problem& p : manifest_problems_) w.AddProblem(p);
  if (manifests_ > 1) {
    w.Add(std::nullopt, std::nullopt, kLeftOutName,
          "Других манифестов: " + std::to_string(manifests_ - 1));
  }
}

Node ResourcesPart::DirectoryNode(const std::string& title, int32_t index) const {
  const Directory& d = directories_[static_cast<size_t>(index)];
  Node node{title, d.entry_count + d.missing + d.left_out,
            [this, index](NodeRows& out) { FillDirectory(out, index); }};
  for (const Problem& p : d.problems) node.problems.push_back(&p);
  return node;
}

// The tree's nodes: each directory a node with its entries' rows, each data
// entry a node with its own; built by the same walk order as the directories
// were read, through a stack bounded by the depth of the tree that was read.
void ResourcesPart::AddNodes(std::vector<Node>& top) const {
  if (!has_root_) return;
  if (directories_.empty()) {
    top.push_back({"Ресурсы", std::nullopt, [this](NodeRows& out) {
                     RowWriter w(out);
                     for (const Problem& p : problems_) w.AddProblem(p);
                   }});
    top.back().id = "resources";
    for (const Problem& p : problems_) top.back().problems.push_back(&p);
    return;
  }
  Node root = DirectoryNode("Ресурсы", 0);
  struct Frame {
    Node* node;
    int32_t directory;
    uint32_t next;
  };
  std::vector<Frame> stack{{&root, 0, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Directory& d = directories_[static_cast<size_t>(f.directory)];
    if (f.next == d.entry_count) {
      stack.pop_back();
      continue;
    }
    const Entry& e = entries_[d.first_entry + f.next++];
    if (e.directory >= 0) {
      f.node->children.push_back(DirectoryNode(EntryKey(e, d.depth), e.directory));
      // The children vector of f.node may grow later, but only after this
      // child's subtree is done (it is on top of the stack until then).
      stack.push_back({&f.node->children.back(), e.directory, 0});
    } else if (e.leaf >= 0) {
      const int32_t leaf = e.leaf;
      f.node->children.push_back({EntryKey(e, d.depth), std::nullopt,
                                  [this, leaf](NodeRows& out) { FillLeaf(out, leaf); }});
      for (const Problem& p : leaves_[static_cast<size_t>(leaf)].problems) {
        f.node->children.back().problems.push_back(&p);
      }
    }
  }
  if (version_) {
    Node version{"Версия", std::nullopt, [this](NodeRows& out) { FillVersion(out); }};
    for (size_t t = 0; t < version_->tables.size(); ++t) {
      const VersionTable& table = version_->tables[t];
      version.children.push_back(
          {"StringFileInfo " + table.key, table.count, [this, t](NodeRows& out) {
             const VersionTable& table = version_->tables[t];
             RowWriter w(out);
             for (uint32_t i = 0; i < table.count; ++i) {
               const VersionString& s = version_->strings[table.first + i];
               w.Add(image_->OffsetOf(s.rva), s.rva, s.key, s.value);
             }
             if (t + 1 == version_->tables.size() && version_->strings_left_out > 0) {
               w.AddLeftOut(version_->strings_left_out);
             }
           }});
    }
    if (!version_->translations.empty()) {
      version.children.push_back(
          {"VarFileInfo", version_->translations.size(), [this](NodeRows& out) {
             RowWriter w(out);
             for (const auto& [rva, value] : version_->translations) {
               Meaning m;
               m.text = "Язык " + HexCell(value & 0xFFFF, 4) + "h, кодовая страница " +
                        std::to_string(value >> 16);
               w.Add(image_->OffsetOf(rva), rva, "Translation",
                     HexCell(value & 0xFFFF, 4) + HexCell(value >> 16, 4), std::move(m));
             }
           }});
    }
    for (const Problem& p : version_->problems) version.problems.push_back(&p);
    root.children.push_back(std::move(version));
  }
  if (manifest_ >= 0) {
    root.children.push_back(
        {"Манифест", std::nullopt, [this](NodeRows& out) { FillManifest(out); }});
    for (const Problem& p : manifest_problems_) root.children.back().problems.push_back(&p);
  }
  top.push_back(std::move(root));
  top.back().id = "resources";
}

void ResourcesPart::WriteJson(JsonWriter& json) const {
  json.Key("resources");
  json.BeginArray();
  auto key = [&](int32_t index) {
    if (index < 0) {
      json.Null();
      return;
    }
    const Entry& e = entries_[static_cast<size_t>(index)];
    if (!e.named()) {
      json.Number(e.name);
    } else if (e.name_index >= 0) {
      json.String(names_[static_cast<size_t>(e.name_index)]);
    } else {
      json.Null();
    }
  };
  for (const Leaf& leaf : leaves_) {
    json.BeginObject();
    json.Key("type");
    key(leaf.path[0]);
    json.Key("name");
    key(leaf.path[1]);
    json.Key("lang");
    key(leaf.path[2]);
    json.Member("rva", leaf.data_rva);
    json.Member("size", leaf.size);
    json.Member("codepage", leaf.codepage);
    json.EndObject();
  }
  json.EndArray();
  json.Key("version");
  if (!version_ || !version_->has_header) {
    json.Null();
    return;
  }
  const Version& v = *version_;
  json.BeginObject();
  const auto dword = [&v](uint32_t at) {
    return static_cast<uint32_t>(LeValue(v.fixed.data() + at, 4));
  };
  json.Key("file_version");
  if (v.fixed_rva) {
    json.String(VersionText(dword(FI::dwFileVersionMS), dword(FI::dwFileVersionLS)));
  } else {
    json.Null();
  }
  json.Key("product_version");
  if (v.fixed_rva) {
    json.String(VersionText(dword(FI::dwProductVersionMS), dword(FI::dwProductVersionLS)));
  } else {
    json.Null();
  }
  json.Key("strings");
  json.BeginArray();
  for (const VersionTable& t : v.tables) {
    for (uint32_t i = 0; i < t.count; ++i) {
      const VersionString& s = v.strings[t.first + i];
      json.BeginObject();
      json.Member("table", t.key);
      json.Member("key", s.key);
      json.Member("value", s.value);
      json.EndObject();
    }
  }
  json.EndArray();
  json.EndObject();
}

}  // namespace tarvil::pe
