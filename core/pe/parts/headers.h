// The headers: the DOS header and stub, the file header, the optional header
// with its real PE32 or PE32+ fields, the data directories and the section table.
#pragma once

#include "pe/parts/part.h"

namespace tarvil::pe {

class HeadersPart : public Part {
 public:
  void Read(const Image& image) override;
  // The DOS header's and stub's nodes; AddNodes gives the others, so that the
  // Rich header can stand between them.
  void AddDosNodes(std::vector<Node>& top) const;
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;
  // The entropy of each section's data, written beside the section in the
  // JSON (null where not given); entropy must outlive the part.
  void set_section_entropy(const std::vector<double>* entropy) { section_entropy_ = entropy; }

 private:
  const Image* image_ = nullptr;
  const std::vector<double>* section_entropy_ = nullptr;
};

// The name of a data directory as IMAGE_DIRECTORY_ENTRY_ without the prefix.
const char* DirectoryName(uint32_t index);

}  // namespace tarvil::pe
