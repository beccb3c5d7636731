// The headers: the DOS header and stub, the file header, the optional header
// with its real PE32 or PE32+ fields, the data directories and the section table.
#pragma once

#include "pe/parts/fingerprints.h"
#include "pe/parts/part.h"

namespace tarvil::pe {

class HeadersPart : public Part {
 public:
  void Read(const Image& image) override;
  // Reads as Read does, and writes beside each section in the JSON the entropy
  // fingerprints finds for it (null where it finds none). The fingerprints
  // are read after the headers, and only for the whole file: they are asked
  // for when the JSON is written; fingerprints must outlive the part.
  void Read(const Image& image, const FingerprintsPart& fingerprints);
  // The DOS header's and stub's nodes (ids "dos", "dos_stub"), then those of
  // the PE headers and the section table.
  void AddNodes(std::vector<Node>& top) const;
  void WriteJson(JsonWriter& json) const;

 private:
  void AddDosNodes(std::vector<Node>& top) const;
  void AddPeNodes(std::vector<Node>& top) const;

  const Image* image_ = nullptr;
  const FingerprintsPart* fingerprints_ = nullptr;
};

// The name of a data directory as IMAGE_DIRECTORY_ENTRY_ without the prefix.
const char* DirectoryName(uint32_t index);

}  // namespace tarvil::pe
