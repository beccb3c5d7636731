// An archive ("!<arch>"): the import libraries (.lib, .a) and static
// libraries of Windows toolchains. Its members one after another, each after
// a header of text fields: the linker members ("/"), the long names ("//"),
// short import objects (IMPORT_OBJECT_HEADER) and COFF objects. The members
// are walked when asked for, never kept.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

// A short import object: what one import of a DLL is.
struct ImportObject {
  uint16_t version = 0;
  uint16_t machine = 0;
  uint32_t timestamp = 0;
  uint32_t data_size = 0;
  uint16_t ordinal_or_hint = 0;
  uint8_t type = 0;       // IMPORT_OBJECT_CODE, _DATA, _CONST
  uint8_t name_type = 0;  // IMPORT_OBJECT_ORDINAL, _NAME, _NAME_NOPREFIX, ...
  std::string symbol;     // as bytes
  std::string dll;
};

struct ArchiveMember {
  enum class Kind : uint8_t { kLinker, kLongNames, kImport, kObject, kBigobj, kOther };

  uint64_t index = 0;
  uint64_t header_offset = 0;
  std::vector<uint8_t> header;  // its 60 bytes
  uint64_t data_offset = 0;
  uint64_t size = 0;  // as its header says
  uint64_t held = 0;  // of those, the bytes the file holds
  std::string name;   // resolved in the long names where it is "/123", as bytes
  Kind kind = Kind::kOther;
  std::optional<ImportObject> import;
};

class ArchivePart : public Part {
 public:
  void Read(const Image& image) override;

  bool present() const { return image_ != nullptr; }
  const Image& image() const { return *image_; }
  // The members walked (up to the cap), and those the cap left out.
  uint64_t count() const { return count_; }
  uint64_t left_out() const { return left_out_; }
  const std::vector<Problem>& problems() const { return problems_; }

  void ForEachMember(const std::function<void(const ArchiveMember&)>& take) const;

 private:
  // The header at offset; false where it is no member's header.
  bool ReadMember(uint64_t offset, ArchiveMember& out, bool decode) const;

  const Image* image_ = nullptr;
  uint64_t count_ = 0;
  uint64_t left_out_ = 0;
  uint64_t long_names_offset_ = 0;
  uint64_t long_names_size_ = 0;
  std::vector<Problem> problems_;
};

}  // namespace tarvil::pe
