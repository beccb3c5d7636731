// The exception directory: the function entries of x64 and ARM64 code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

class ExceptionsPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;

  // Whether the machine's entries are read (x64, IA-64 or ARM64).
  bool readable() const { return entry_size_ != 0; }
  // The entries read (the cap and the mapping may cut the directory).
  uint64_t count() const { return count_; }
  // Entries the cap left out.
  uint64_t left_out() const { return left_out_; }

 private:
  void FillTop(NodeRows& out) const;

  const Image* image_ = nullptr;
  std::optional<Directory> directory_;
  uint32_t entry_size_ = 0;  // 12 (x64, IA-64) or 8 (ARM64); 0 for other machines
  uint64_t count_ = 0;
  uint64_t left_out_ = 0;
  std::vector<std::string> problems_;
};

}  // namespace tarvil::pe
