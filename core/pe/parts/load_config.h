// The load configuration directory, as far as its size covers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

class LoadConfigPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const;
  void WriteJson(JsonWriter& json) const;

  // Whether its Size field was read.
  bool present() const { return bytes_.size() >= 4; }
  uint32_t size_field() const { return size_field_; }
  // Whether Size runs past the directory's size (where that is not the old
  // fixed 40h, which leaves the structure's size to Size).
  bool size_past_directory() const { return size_past_directory_; }
  // A field's value when the bytes read cover it whole.
  std::optional<uint64_t> Field(const char* name) const;

 private:
  void FillTop(NodeRows& out) const;

  const Image* image_ = nullptr;
  std::optional<Directory> directory_;
  uint32_t size_field_ = 0;
  bool size_past_directory_ = false;
  std::vector<uint8_t> bytes_;  // the structure's bytes as far as they were read
  std::string note_;            // a Size beyond the fields the program knows
  std::string problem_;
};

}  // namespace tarvil::pe
