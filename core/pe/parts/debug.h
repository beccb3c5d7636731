// The debug directory: its entries, CodeView records and REPRO hashes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/layout/directories.h"
#include "pe/parts/part.h"

namespace tarvil::pe {

class DebugPart : public Part {
 public:
  void Read(const Image& image) override;

  // What an entry's data holds, as far as the reader decodes it.
  enum class Data : uint8_t { kNone, kRsds, kNb10, kRepro };

  struct Entry {
    uint32_t rva = 0;                // of its record
    std::optional<uint64_t> offset;  // of its record in the file, where it lies there
    std::array<uint8_t, layout::debug_directory::kSize> record{};
    Data data = Data::kNone;
    // Where the data was read: the file offset (PointerToRawData, or where
    // AddressOfRawData lies in the file) and the RVA, where there are ones.
    std::optional<uint64_t> data_offset;
    std::optional<uint32_t> data_rva;
    // CodeView: the record before the path, and the path's bytes as they lie
    // (cut at the cap of a name's bytes).
    std::array<uint8_t, layout::codeview_rsds::kSize> head{};
    std::string pdb;
    // REPRO: the hash's length as the data says, and its bytes (cut at kHashShown).
    uint32_t hash_length = 0;
    std::vector<uint8_t> hash;
    std::optional<Problem> problem;  // what was wrong with the data

    uint32_t Value(uint32_t offset, uint32_t width) const;
    uint32_t type() const { return Value(layout::debug_directory::Type, 4); }
  };
  static constexpr uint32_t kHashShown = 64;

  const std::optional<Directory>& directory() const { return directory_; }
  const std::vector<Entry>& entries() const { return entries_; }
  // Entries the cap left out.
  uint64_t left_out() const { return left_out_; }
  // What was wrong with the directory itself.
  const std::optional<Problem>& problem() const { return problem_; }

 private:
  void ReadData(const Image& image, Entry& e) const;

  std::optional<Directory> directory_;
  std::vector<Entry> entries_;
  uint64_t left_out_ = 0;
  std::optional<Problem> problem_;
};

}  // namespace tarvil::pe
