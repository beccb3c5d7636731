// The export directory: the DLL's name, its functions, their names and forwarders.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pe/layout/exports.h"
#include "pe/parts/imports.h"
#include "pe/parts/part.h"

namespace tarvil::pe {

class ExportsPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const;
  void WriteJson(JsonWriter& json) const;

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

  bool present() const { return present_; }
  // Entries of the address table and names the caps left unread.
  uint64_t functions_left_out() const { return functions_left_out_; }
  uint64_t names_left_out() const { return names_left_out_; }

 private:
  // The names of the function at functions_[f], as a range of names_, for
  // functions asked for in their order: from is where the names of the
  // functions from f on start (0 for the first), moved past those returned.
  std::pair<size_t, size_t> NamesOf(size_t f, size_t& from) const;
  void Fill(NodeRows& out) const;
  std::string_view Text(uint32_t rva, uint16_t size, std::string& buffer) const;

  const Image* image_ = nullptr;
  bool present_ = false;   // the directory is given
  bool readable_ = false;  // its record lies in the image
  uint32_t rva_ = 0;
  uint32_t size_ = 0;
  std::array<uint8_t, layout::export_directory::kSize> record_{};
  std::string dll_;
  NameReader::Got dll_got_ = NameReader::Got::kWhole;
  std::vector<Function> functions_;  // by index
  std::vector<Name> names_;          // by index, then in the name table's order
  uint64_t functions_left_out_ = 0;
  uint64_t names_left_out_ = 0;
  uint64_t elements_ = 0;  // functions and their extra names: the rows and JSON entries
  std::vector<std::string> problems_;
};

}  // namespace tarvil::pe
