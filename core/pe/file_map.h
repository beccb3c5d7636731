// The file's layout as the map draws it: where the headers, each section, the
// data directories and the overlay lie in the file on disk and in the image
// the loader maps, each with the node of the tree that shows it; and the
// entropy of the file's bytes block by block.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "file/stream.h"

namespace tarvil::pe {

class Structure;

struct MapRegion {
  enum class Kind { kHeaders, kSection, kDirectory, kOverlay };
  Kind kind = Kind::kHeaders;
  // A section's name as its bytes ("/4" with the name it stands for), a
  // directory's IMAGE_DIRECTORY_ENTRY_ name without the prefix, else empty.
  std::string name;
  uint32_t index = 0;  // the section's or the directory's number
  // Its bytes in the file; file_size 0 where it has none there.
  uint64_t file_offset = 0;
  uint64_t file_size = 0;
  // Its place in the image; image_size 0 where it is not mapped.
  uint64_t rva = 0;
  uint64_t image_size = 0;
  // The top node that shows it (Node::id) and, where that node's child shows
  // it (a section's own node), the child's row; -1 for the node itself.
  std::string node_id;
  int child = -1;
};

struct FileMap {
  uint64_t file_size = 0;
  uint64_t image_size = 0;  // SizeOfImage; 0 for a file that is no PE image
  // Headers, sections in the table's order, directories by number, overlay.
  std::vector<MapRegion> regions;
};

// The map of what structure read: headers, sections and directories only for a
// PE image, the overlay where there is one. A stretch is clipped to the file.
FileMap MakeFileMap(const Structure& structure);

// The size of the entropy's blocks for a file of size bytes: 256 bytes up to
// 4 KiB, so that a file takes at most about 4096 blocks until the blocks are
// 4 KiB.
uint32_t EntropyBlockSize(uint64_t size);

// Shannon entropy in bits per byte (0 to 8) of each block of block_size bytes
// of file, from its start (the last block may be short), read page by page.
// Ends early, with the blocks worked out so far, once stop is set.
std::vector<float> BlockEntropy(Stream& file, uint32_t block_size,
                                const std::atomic<bool>* stop = nullptr);

}  // namespace tarvil::pe
