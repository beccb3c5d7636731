#include "pe/parts/resources.h"

#include <algorithm>

#include "text/hex.h"
#include "text/lcid_names.h"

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
  contents_.Read(*this, image);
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
    entry.problem = entry.name_problem = known->second.second;
    return;
  }
  const uint64_t rva = uint64_t{root_rva_} + offset;
  uint8_t count_bytes[RE::kNameLengthSize] = {};
  if (rva + RE::kNameLengthSize > UINT32_MAX ||
      image_->ReadRva(static_cast<uint32_t>(rva), count_bytes, RE::kNameLengthSize) <
          RE::kNameLengthSize) {
    entry.problem = entry.name_problem = EntryProblem::kNameOutside;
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
  if (held < units.size() || want < count) {
    entry.problem = entry.name_problem = EntryProblem::kNameCut;
  }
  entry.name_index = static_cast<int32_t>(names_.size());
  units.resize(held / 2 * 2);
  names_.emplace_back(units.begin(), units.end());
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
  leaf.first_problem = static_cast<uint32_t>(tree_problems_.size());
  if (!leaf.mapped) {
    tree_problems_.push_back({ProblemCode::kResourcesDataOutside, {leaf.data_rva}});
  } else if (leaf.in_file < leaf.size) {
    tree_problems_.push_back({ProblemCode::kResourcesDataPastFile, {leaf.in_file, leaf.size}});
  }
  if (leaf.depth != 2) {
    tree_problems_.push_back({ProblemCode::kResourcesDataLevel, {leaf.depth + 1}});
  }
  leaf.problem_count = static_cast<uint32_t>(tree_problems_.size()) - leaf.first_problem;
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
// the image does not hold. An entry whose name was cut or not found and
// that then could not be followed says both.
void ResourcesPart::SayEntryProblems() {
  const auto code_of = [](EntryProblem p) {
    switch (p) {
      case EntryProblem::kLoop:
        return ProblemCode::kResourcesEntryLoop;
      case EntryProblem::kTooDeep:
        return ProblemCode::kResourcesEntryTooDeep;
      case EntryProblem::kOutside:
        return ProblemCode::kResourcesEntryOutside;
      case EntryProblem::kNameOutside:
        return ProblemCode::kResourcesNameOutside;
      case EntryProblem::kNone:
      case EntryProblem::kNameCut:
        break;
    }
    return ProblemCode::kResourcesNameCut;
  };
  for (Directory& d : directories_) {
    d.first_problem = static_cast<uint32_t>(tree_problems_.size());
    for (uint32_t i = 0; i < d.entry_count; ++i) {
      const Entry& e = entries_[d.first_entry + i];
      if (e.problem == EntryProblem::kNone) continue;
      tree_problems_.push_back({code_of(e.problem), {EntryKey(e, d.depth)}});
      if (e.name_problem != EntryProblem::kNone && e.name_problem != e.problem) {
        tree_problems_.push_back({code_of(e.name_problem), {EntryKey(e, d.depth)}});
      }
    }
    if (d.missing > 0) {
      tree_problems_.push_back({ProblemCode::kResourcesEntriesOutside, {d.missing}});
    }
    d.problem_count = static_cast<uint32_t>(tree_problems_.size()) - d.first_problem;
  }
}

std::string ResourcesPart::Name(int32_t index) const {
  const std::string& units = names_[static_cast<size_t>(index)];
  return Utf16ToUtf8(reinterpret_cast<const uint8_t*>(units.data()), units.size() / 2);
}

std::string ResourcesPart::EntryKey(const Entry& e, uint32_t level) const {
  if (e.named()) {
    if (e.name_index < 0) return "\"?\"";
    return "\"" + Name(e.name_index) + "\"";
  }
  if (level == 0) {
    if (const char* rt = L::resource_type::Name(e.name)) {
      return std::string(rt) + " (" + std::to_string(e.name) + ")";
    }
  }
  if (level == 2) {
    const std::string_view tag = LcidName(e.name);
    return std::to_string(e.name) + " (" + HexNumber(e.name, 4) + "h" +
           (tag.empty() ? std::string() : ", " + std::string(tag)) + ")";
  }
  return std::to_string(e.name);
}

void ResourcesPart::ForEachManifestLine(
    const std::function<void(const ManifestLine&)>& take) const {
  if (manifest_ < 0) return;
  const Leaf& leaf = leaves_[static_cast<size_t>(manifest_)];
  std::vector<uint8_t> bytes(manifest_shown_);
  bytes.resize(leaf.mapped && !bytes.empty()
                   ? image_->ReadRva(leaf.data_rva, bytes.data(), bytes.size())
                   : 0);
  size_t start = 0;
  // A byte order mark is no part of the text.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
  ManifestLine line;
  while (start < bytes.size()) {
    size_t end = start;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    size_t text_end = end;
    if (text_end > start && bytes[text_end - 1] == '\r') --text_end;
    ++line.number;
    line.rva = leaf.data_rva + static_cast<uint32_t>(start);
    line.bytes =
        std::string_view(reinterpret_cast<const char*>(bytes.data()) + start, text_end - start);
    take(line);
    start = end + 1;
  }
}

}  // namespace tarvil::pe
