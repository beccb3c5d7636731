// The load configuration directory, as far as its size covers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pe/layout/field.h"
#include "pe/parts/guard_tables.h"
#include "pe/parts/part.h"

namespace tarvil::pe {

class LoadConfigPart : public Part {
 public:
  void Read(const Image& image) override;

  const std::optional<Directory>& directory() const { return directory_; }
  // Whether the structure is IMAGE_LOAD_CONFIG_DIRECTORY64 (a PE32+ image's).
  bool pe32plus() const { return pe32plus_; }
  // Whether its Size field was read.
  bool present() const { return bytes_.size() >= 4; }
  uint32_t size_field() const { return size_field_; }
  // Whether Size runs past the directory's size (where that is not the old
  // fixed 40h, which leaves the structure's size to Size).
  bool size_past_directory() const { return size_past_directory_; }
  // The fields of the structure of the image's width, as its layout declares them.
  std::span<const layout::Field> fields() const;
  // The size of that structure as this program knows it.
  uint32_t known_size() const;
  // Whether Size says more than the known structure: the fields past it are not read.
  bool beyond_known() const { return beyond_known_; }
  // The structure's bytes as far as they were read, and where they lie in the file.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::optional<uint64_t> offset() const { return offset_; }
  // A field's value when the bytes read cover it whole.
  std::optional<uint64_t> Field(const char* name) const;
  // Where the reading stopped or what was wrong with Size.
  const std::optional<Problem>& problem() const { return problem_; }
  // The guard tables and SEHandlerTable its fields point at.
  const GuardTables& guard_tables() const { return guard_tables_; }

 private:
  template <class Record>
  void ReadAs(const Image& image);

  std::optional<Directory> directory_;
  bool pe32plus_ = false;
  uint32_t size_field_ = 0;
  bool size_past_directory_ = false;
  bool beyond_known_ = false;
  std::vector<uint8_t> bytes_;
  std::optional<uint64_t> offset_;
  std::optional<Problem> problem_;
  GuardTables guard_tables_;
};

}  // namespace tarvil::pe
