// The resource tree, the version resource decoded and the manifest's place
// (its lines are read when asked for).
//
// The tree of type, name and language is walked without recursion, each path
// from the root on its own: a directory that two paths share (two types of one
// name directory) is read for each, and an entry that leads to a directory on
// its own path (itself or an ancestor) is reported and not followed. No path
// goes deeper than Limits::resource_depth, and all the directories read list
// at most Limits::resource_entries entries together.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pe/layout/resources.h"
#include "pe/parts/part.h"
#include "pe/parts/resource_contents.h"

namespace tarvil::pe {

// UTF-16LE units as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const uint8_t* units, size_t count);

class ResourcesPart : public Part {
 public:
  void Read(const Image& image) override;

  // What was wrong with an entry, which is then not followed.
  enum class EntryProblem : uint8_t {
    kNone,
    kLoop,         // leads to its own directory or an ancestor
    kTooDeep,      // leads deeper than the depth limit
    kOutside,      // leads to a directory or data entry the image does not map whole
    kNameOutside,  // its name lies where the image maps nothing
    kNameCut,      // its name runs past the mapping, the longest name read or all names' bytes
  };

  struct Directory {
    uint32_t rva = 0;
    std::array<uint8_t, layout::resource_directory::kSize> header{};
    uint32_t depth = 0;        // 0 the root (the types), 1 the names, 2 the languages
    uint32_t first_entry = 0;  // in entries()
    uint32_t entry_count = 0;  // entries read
    uint32_t left_out = 0;     // entries counted that the cap left out
    uint32_t missing = 0;      // entries counted that the image does not hold
    // What was wrong with its entries, in their order, then with the entries
    // it misses (ProblemsOf).
    uint32_t first_problem = 0;
    uint32_t problem_count = 0;
  };
  struct Entry {
    uint32_t rva = 0;
    uint32_t name = 0;        // Name as it lies
    uint32_t target = 0;      // OffsetToData as it lies
    int32_t name_index = -1;  // in names() for a named entry whose name was read
    int32_t directory = -1;   // the directory it leads to
    int32_t leaf = -1;        // the data entry it leads to
    // What was wrong with it; where its name was cut or not found and it
    // then could not be followed either, the latter, and the former in name_problem.
    EntryProblem problem = EntryProblem::kNone;
    EntryProblem name_problem = EntryProblem::kNone;  // kNameOutside, kNameCut or kNone
    bool named() const { return (name & layout::resource_entry::kNameIsString) != 0; }
    bool to_directory() const { return (target & layout::resource_entry::kDataIsDirectory) != 0; }
  };
  // A data entry, and the entries of type, name and language on its path (-1
  // where the path is shorter).
  struct Leaf {
    uint32_t rva = 0;
    std::array<uint8_t, layout::resource_data::kSize> record{};
    uint32_t data_rva = 0;
    uint32_t size = 0;
    uint32_t codepage = 0;
    uint32_t depth = 0;  // of the directory that lists it (2 in a tree of three levels)
    std::array<int32_t, 3> path{-1, -1, -1};
    bool mapped = false;                  // the image maps the data's first byte
    std::optional<uint64_t> data_offset;  // file offset of the data's first byte
    uint64_t in_file = 0;                 // bytes of the data the file holds
    // What was wrong with its data's place and its level (ProblemsOf).
    uint32_t first_problem = 0;
    uint32_t problem_count = 0;
  };

  struct VersionString {
    uint32_t rva = 0;  // of its block
    std::string key;
    std::string value;
  };
  struct VersionTable {
    uint32_t rva = 0;
    std::string key;  // "040904B0"
    uint32_t first = 0;
    uint32_t count = 0;
  };
  struct Version {
    int32_t leaf = -1;
    uint32_t rva = 0;
    std::array<uint8_t, layout::version_block::kSize> header{};
    bool has_header = false;
    std::string key;
    std::optional<uint32_t> fixed_rva;
    std::array<uint8_t, layout::fixed_file_info::kSize> fixed{};
    std::vector<VersionTable> tables;
    std::vector<VersionString> strings;
    uint32_t strings_left_out = 0;
    std::vector<std::pair<uint32_t, uint32_t>> translations;  // RVA, language and code page
    std::vector<Problem> problems;
  };

  const std::vector<Directory>& directories() const { return directories_; }
  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<Leaf>& leaves() const { return leaves_; }
  // The names read, each as its UTF-16LE units lie in the file (a name cut
  // by a cap or by the image's end as far as it was read).
  const std::vector<std::string>& names() const { return names_; }
  // The name at index in names() as UTF-8 text.
  std::string Name(int32_t index) const;
  const std::optional<Version>& version() const { return version_; }
  // What the data entries of the decoded types hold.
  const ResourceContents& contents() const { return contents_; }
  // Entries the cap on all the directories' entries left out.
  uint64_t left_out() const { return left_out_; }
  // The problems of a directory or of a data entry.
  std::span<const Problem> ProblemsOf(const Directory& d) const {
    return {tree_problems_.data() + d.first_problem, d.problem_count};
  }
  std::span<const Problem> ProblemsOf(const Leaf& leaf) const {
    return {tree_problems_.data() + leaf.first_problem, leaf.problem_count};
  }
  // Whether the file has a resource directory; where its root lies.
  bool has_root() const { return has_root_; }
  uint32_t root_rva() const { return root_rva_; }
  // What was wrong with the root itself (it lies outside the image).
  const std::vector<Problem>& problems() const { return problems_; }

  // The first manifest's data entry (-1 for none), the manifests in all,
  // the bytes of the first one shown (the cap on them cuts a longer one),
  // how many of those the image holds, and what was wrong.
  int32_t manifest() const { return manifest_; }
  uint32_t manifests() const { return manifests_; }
  uint32_t manifest_shown() const { return manifest_shown_; }
  uint32_t manifest_held() const { return manifest_held_; }
  const std::vector<Problem>& manifest_problems() const { return manifest_problems_; }

  // One line of the manifest shown, without its line end: its number from
  // 1, the RVA of its first byte and its bytes as they lie.
  struct ManifestLine {
    uint32_t number = 0;
    uint32_t rva = 0;
    std::string_view bytes;
  };
  // Reads the manifest's bytes shown (a byte order mark is no part of the
  // text) and hands each line to take: they are read when asked for, not kept.
  void ForEachManifestLine(const std::function<void(const ManifestLine&)>& take) const;

  // An entry's key as the tree names it at a level: "name" in quotes,
  // RT_ICON (3) for a standard type, 1033 (0409h, en-US) for a language (its
  // tag where the table of language ids names it), else the id.
  std::string EntryKey(const Entry& entry, uint32_t level) const;
  // The file offset of an RVA's byte, where the file holds it.
  std::optional<uint64_t> OffsetOf(uint32_t rva) const { return image_->OffsetOf(rva); }

 private:
  void ReadTree();
  int32_t ReadDirectory(uint32_t offset, uint32_t depth);
  void ReadName(Entry& entry);
  void ReadLeaf(Entry& entry, uint32_t depth, const std::array<int32_t, 3>& path);
  void ReadVersion();
  void ReadManifest();
  void SayEntryProblems();

  const Image* image_ = nullptr;
  uint32_t root_rva_ = 0;
  bool has_root_ = false;
  std::vector<Directory> directories_;
  std::vector<Entry> entries_;
  std::vector<Leaf> leaves_;
  std::vector<std::string> names_;
  // While reading: each name read once, by its offset; what is left of the
  // bytes all the names may take.
  std::unordered_map<uint32_t, std::pair<int32_t, EntryProblem>> name_at_;
  uint64_t name_budget_ = 0;
  uint64_t left_out_ = 0;  // entries the cap left out in all
  std::optional<Version> version_;
  ResourceContents contents_;
  int32_t manifest_ = -1;  // the first manifest's leaf
  uint32_t manifests_ = 0;
  uint32_t manifest_shown_ = 0;
  uint32_t manifest_held_ = 0;
  std::vector<Problem> manifest_problems_;
  std::vector<Problem> problems_;
  // The directories' and the data entries' problems, each one's together.
  std::vector<Problem> tree_problems_;
};

}  // namespace tarvil::pe
