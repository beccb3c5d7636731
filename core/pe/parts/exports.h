// The export directory: the DLL's name, its functions, their names and forwarders.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pe/layout/exports.h"
#include "pe/parts/imports.h"
#include "pe/parts/part.h"

namespace tarvil::pe {

// One exported name of a function, or the function itself where it has none:
// a row of the node and an element of the JSON list. Its texts are the
// file's bytes, viewed until the next element is handed on.
struct Export {
  uint64_t ordinal = 0;  // Base + the index in the address table
  // The function's first element; the next ones, of its other names, differ
  // from it only in the name.
  bool first = true;
  // The address table's entry: where it lies in the image (none past 4 GB)
  // and in the file.
  std::optional<uint32_t> entry_rva;
  std::optional<uint64_t> entry_offset;
  uint32_t rva = 0;        // the function's, or its forwarder string's
  bool forwarder = false;  // the entry lies inside the directory: a forwarder string
  // Whether the forwarder string was read (whole or up to the cap on a name).
  bool forwarder_read = false;
  std::string_view forwarder_text;
  bool named = false;
  std::string_view name;
};

class ExportsPart : public Part {
 public:
  void Read(const Image& image) override;

  // A non-zero entry of the address table. Names and forwarder strings are
  // kept as where they lie and read again where they are shown.
  struct Function {
    uint32_t index = 0;  // in the address table: the ordinal is Base + index
    uint32_t rva = 0;    // where the entry is a forwarder, its string's
    uint16_t forwarder_size = 0;
    bool forwarder = false;
    NameReader::Got forwarder_got = NameReader::Got::kWhole;
  };
  // A name of the name pointer table, with the address table index beside it.
  struct Name {
    uint32_t rva = 0;
    uint16_t size = 0;
    uint16_t index = 0;  // from the ordinal table
  };

  // Whether the directory is given, and whether its record lies in the image.
  bool present() const { return present_; }
  bool readable() const { return readable_; }
  // The record's bytes and where they lie.
  std::span<const uint8_t> record() const { return record_; }
  uint32_t rva() const { return rva_; }
  std::optional<uint64_t> record_offset() const;
  uint32_t timestamp() const;
  uint32_t base() const;
  // The DLL's name as the file's bytes, and where it lies.
  const std::string& dll() const { return dll_; }
  uint32_t dll_rva() const;
  std::optional<uint64_t> dll_offset() const;
  // The functions and their extra names: the rows and JSON elements.
  uint64_t elements() const { return elements_; }
  // Entries of the address table and names the caps left unread.
  uint64_t functions_left_out() const { return functions_left_out_; }
  uint64_t names_left_out() const { return names_left_out_; }
  const std::vector<Problem>& problems() const { return problems_; }

  // Reads the elements, by ordinal and each function's names in the name
  // table's order, each handed to take (a callable taking a const Export&):
  // their texts are read when asked for, not kept. A template, so that a node
  // of a million rows pays no call through a pointer for each.
  template <class Take>
  void ForEachExport(Take&& take) const;

 private:
  // The names of the function at functions_[f], as a range of names_, for
  // functions asked for in their order: from is where the names of the
  // functions from f on start (0 for the first), moved past those returned.
  std::pair<size_t, size_t> NamesOf(size_t f, size_t& from) const;
  std::string_view Text(uint32_t rva, uint16_t size, std::string& buffer) const;

  const Image* image_ = nullptr;
  bool present_ = false;   // the directory is given
  bool readable_ = false;  // its record lies in the image
  uint32_t rva_ = 0;
  uint32_t size_ = 0;
  std::array<uint8_t, layout::export_directory::kSize> record_{};
  std::string dll_;
  std::vector<Function> functions_;  // by index
  std::vector<Name> names_;          // by index, then in the name table's order
  uint64_t functions_left_out_ = 0;
  uint64_t names_left_out_ = 0;
  uint64_t elements_ = 0;  // functions and their extra names: the rows and JSON entries
  std::vector<Problem> problems_;
};

template <class Take>
void ExportsPart::ForEachExport(Take&& take) const {
  namespace E = layout::export_directory;
  if (!readable_) return;
  const Image& image = *image_;
  const uint64_t base = LeValue(record_.data() + E::Base, 4);
  const uint64_t table = LeValue(record_.data() + E::AddressOfFunctions, 4);
  // The texts are read into these, used again element after element.
  std::string forwarder;
  std::string name;
  Export e;
  size_t from = 0;
  for (size_t i = 0; i < functions_.size(); ++i) {
    const Function& f = functions_[i];
    const uint64_t entry = table + uint64_t{f.index} * E::kAddressSize;
    e.ordinal = base + f.index;
    e.entry_rva.reset();
    e.entry_offset.reset();
    if (entry <= UINT32_MAX) {
      e.entry_rva = static_cast<uint32_t>(entry);
      e.entry_offset = image.OffsetOf(static_cast<uint32_t>(entry));
    }
    e.rva = f.rva;
    e.forwarder = f.forwarder;
    e.forwarder_read = f.forwarder && (f.forwarder_got == NameReader::Got::kWhole ||
                                       f.forwarder_got == NameReader::Got::kCut);
    e.forwarder_text =
        e.forwarder_read ? Text(f.rva, f.forwarder_size, forwarder) : std::string_view();
    const auto [first, last] = NamesOf(i, from);
    e.first = true;
    e.named = false;
    e.name = {};
    if (first == last) take(static_cast<const Export&>(e));
    e.named = true;
    for (size_t n = first; n < last; ++n) {
      e.name = Text(names_[n].rva, names_[n].size, name);
      take(static_cast<const Export&>(e));
      e.first = false;
    }
  }
}

}  // namespace tarvil::pe
