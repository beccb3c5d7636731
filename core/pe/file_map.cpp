#include "pe/file_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "pe/layout/headers.h"
#include "pe/structure.h"

namespace tarvil::pe {

namespace {

namespace dd = layout::data_directory;

// The top node that shows each data directory; the import address table is
// shown with the imports, and a directory that no part reads by its entry in
// the directories' table.
constexpr std::array<const char*, dd::kCount> kDirectoryNodes = {
    "exports", "imports",       "resources",   "exceptions",  "certificates", "relocations",
    "debug",   "directories",   "directories", "tls",         "load_config",  "bound_imports",
    "imports", "delay_imports", "clr",         "directories",
};

// [offset, offset + size) cut to the file's size bytes.
void ClipToFile(uint64_t file_size, uint64_t& offset, uint64_t& size) {
  if (offset >= file_size) {
    size = 0;
    return;
  }
  size = std::min(size, file_size - offset);
}

}  // namespace

FileMap MakeFileMap(const Structure& structure) {
  const Image& image = structure.image();
  FileMap map;
  map.file_size = image.file_size() > 0 ? static_cast<uint64_t>(image.file_size()) : 0;
  if (image.is_pe()) {
    map.image_size = image.size_of_image();
    MapRegion headers;
    headers.kind = MapRegion::Kind::kHeaders;
    headers.file_size = image.size_of_headers();
    ClipToFile(map.file_size, headers.file_offset, headers.file_size);
    headers.image_size = image.size_of_headers();
    headers.node_id = "dos";
    map.regions.push_back(headers);

    const std::vector<Section>& sections = image.sections();
    for (size_t i = 0; i < sections.size(); ++i) {
      const Section& s = sections[i];
      MapRegion r;
      r.kind = MapRegion::Kind::kSection;
      r.name = s.long_name ? *s.long_name : s.name;
      r.index = static_cast<uint32_t>(i);
      r.file_offset = s.map_offset;
      r.file_size = s.file_bytes;
      ClipToFile(map.file_size, r.file_offset, r.file_size);
      r.rva = s.map_rva;
      r.image_size = s.map_size;
      r.node_id = "sections";
      r.child = static_cast<int>(i);
      map.regions.push_back(std::move(r));
    }

    const std::vector<Directory>& directories = image.directories();
    for (size_t i = 0; i < directories.size() && i < dd::kCount; ++i) {
      const Directory& d = directories[i];
      if (d.rva == 0 || d.size == 0) continue;
      MapRegion r;
      r.kind = MapRegion::Kind::kDirectory;
      r.name = layout::data_directory::kNames[i];
      r.index = static_cast<uint32_t>(i);
      r.node_id = kDirectoryNodes[i];
      if (i == dd::kSecurity) {
        // Its "address" is a file offset: the table is never mapped.
        r.file_offset = d.rva;
        r.file_size = d.size;
      } else {
        r.rva = d.rva;
        r.image_size = d.size;
        if (const std::optional<Place> place = image.Locate(d.rva)) {
          r.file_offset = place->offset;
          r.file_size = std::min<uint64_t>(d.size, place->in_file);
        }
      }
      ClipToFile(map.file_size, r.file_offset, r.file_size);
      map.regions.push_back(std::move(r));
    }
  }

  const OverlayPart& overlay = structure.overlay();
  if (overlay.offset() && overlay.size() > 0) {
    MapRegion r;
    r.kind = MapRegion::Kind::kOverlay;
    r.file_offset = *overlay.offset();
    r.file_size = overlay.size();
    ClipToFile(map.file_size, r.file_offset, r.file_size);
    r.node_id = "overlay";
    map.regions.push_back(std::move(r));
  }
  return map;
}

uint32_t EntropyBlockSize(uint64_t size) {
  constexpr uint64_t kBlocks = 4096;
  uint32_t block = 256;
  while (block < 4096 && size > kBlocks * block) block *= 2;
  return block;
}

std::vector<float> BlockEntropy(Stream& file, uint32_t block_size, const std::atomic<bool>* stop) {
  std::vector<float> out;
  if (block_size == 0) return out;
  const int64_t size = file.Size();
  if (size <= 0) return out;
  out.reserve(static_cast<size_t>((static_cast<uint64_t>(size) + block_size - 1) / block_size));
  // Read a whole number of blocks at a time.
  const int32_t chunk =
      static_cast<int32_t>(std::max<uint32_t>(block_size, 1u << 20) / block_size * block_size);
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(chunk));
  // n * log2(n) for every count a block can hold, so that a block's entropy is
  // log2(B) - sum(c * log2(c)) / B with no logarithm per block.
  std::vector<double> c_log_c(block_size + 1);
  for (uint32_t c = 1; c <= block_size; ++c) c_log_c[c] = c * std::log2(static_cast<double>(c));
  std::array<uint32_t, 256> counts;
  for (int64_t at = 0; at < size;) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) break;
    bool failed = false;
    const int32_t got = file.ReadAt(at, buffer.get(), chunk, failed);
    if (got <= 0) break;
    for (int32_t start = 0; start < got; start += static_cast<int32_t>(block_size)) {
      const uint32_t n = static_cast<uint32_t>(std::min<int32_t>(block_size, got - start));
      counts.fill(0);
      const uint8_t* p = buffer.get() + start;
      for (uint32_t i = 0; i < n; ++i) ++counts[p[i]];
      double sum = 0;
      for (const uint32_t c : counts) sum += c_log_c[c];
      const double bits = std::log2(static_cast<double>(n)) - sum / n;
      out.push_back(static_cast<float>(std::clamp(bits, 0.0, 8.0)));
    }
    at += got;
    if (got < chunk) break;
  }
  return out;
}

}  // namespace tarvil::pe
