// The headers: the DOS header and stub, the file header, the optional header
// with its real PE32 or PE32+ fields, the data directories and the section
// table. The image (pe/image.h) reads and keeps their fields; the part keeps
// what it works out beside them and the problems it meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

class HeadersPart : public Part {
 public:
  // A problem of one section's header, by the section's index in the table.
  struct SectionProblem {
    size_t section = 0;
    Problem problem;
  };

  void Read(const Image& image) override;

  // The image read; its headers' fields, directories and sections are the
  // part's. The image outlives the part.
  const Image& image() const { return *image_; }
  // Where the DOS stub lies: after the DOS header up to the PE header (or
  // the file's end); size 0 where there is none.
  uint64_t stub_offset() const { return stub_offset_; }
  uint64_t stub_size() const { return stub_size_; }
  // The dword at e_lfanew (the PE signature where the file header was read).
  uint32_t signature() const { return signature_; }
  // What stopped the reading of the headers (Image::error_problem), or nothing.
  const std::optional<Problem>& error() const { return error_; }
  // The problems of the data directories and of the section table.
  const std::vector<Problem>& directory_problems() const { return directory_problems_; }
  const std::vector<Problem>& section_table_problems() const { return section_table_problems_; }
  // The problems of single sections, in the table's order.
  const std::vector<SectionProblem>& section_problems() const { return section_problems_; }

 private:
  const Image* image_ = nullptr;
  uint64_t stub_offset_ = 0;
  uint64_t stub_size_ = 0;
  uint32_t signature_ = 0;
  std::optional<Problem> error_;
  std::vector<Problem> directory_problems_;
  std::vector<Problem> section_table_problems_;
  std::vector<SectionProblem> section_problems_;
};

// The name of a data directory as IMAGE_DIRECTORY_ENTRY_ without the prefix.
const char* DirectoryName(uint32_t index);

}  // namespace tarvil::pe
