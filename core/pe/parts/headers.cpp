#include "pe/parts/headers.h"

#include <algorithm>

#include "pe/bytes.h"
#include "pe/layout/headers.h"

namespace tarvil::pe {

namespace L = layout;

const char* DirectoryName(uint32_t index) {
  return index < L::data_directory::kCount ? L::data_directory::kNames[index] : "?";
}

void HeadersPart::Read(const Image& image) {
  image_ = &image;
  const auto file_size = static_cast<uint64_t>(image.file_size());
  const uint64_t end =
      std::min<uint64_t>(image.nt_offset() != 0 ? image.nt_offset() : file_size, file_size);
  stub_offset_ = L::dos::kSize;
  stub_size_ = end > L::dos::kSize ? end - L::dos::kSize : 0;
  if (image.has_file_header()) {
    uint8_t bytes[4] = {};
    image.ReadFile(image.nt_offset(), bytes, 4);
    signature_ = static_cast<uint32_t>(LeValue(bytes, 4));
  }
  error_ = image.error_problem();
  if (!image.is_pe()) return;
  const uint32_t counted = image.number_of_rva_and_sizes();
  const size_t read = image.directories().size();
  if (counted > read) {
    // Those past the 16 the loader reads, or past SizeOfOptionalHeader, are
    // left out as the loader leaves them; else the file's end cut them.
    const uint32_t wanted = std::min(counted, L::data_directory::kCount);
    const uint64_t declared =
        LeValue(&image.file_header()[L::file_header::SizeOfOptionalHeader], 2);
    const uint64_t need =
        (image.pe32plus() ? L::optional64::DataDirectory : L::optional32::DataDirectory) +
        uint64_t{wanted} * L::data_directory::kSize;
    const bool file_end = read < wanted && declared >= need;
    directory_problems_.push_back(
        {file_end ? ProblemCode::kHeadersDirectoriesCut : ProblemCode::kHeadersDirectoriesUnread,
         {counted, read}});
  }
  if (image.sections_past_end() > 0) {
    section_table_problems_.push_back(
        {ProblemCode::kHeadersSectionTablePastEnd, {image.sections_past_end()}});
  }
  const std::vector<Section>& sections = image.sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].long_name_capped) {
      section_problems_.push_back(
          {i, {ProblemCode::kHeadersLongNameCapped, {image.limits().name_bytes}}});
    }
  }
}

}  // namespace tarvil::pe
