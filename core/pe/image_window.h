// The image's bytes read a window at a time, for the many small values and
// names of one table: a read that falls inside the window costs no lookup of
// its section and no call to the stream. Each read gives what the Image's own
// read of the same bytes gives; where the window cannot tell (the bytes run
// past the mapping the window holds), it asks the Image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pe/image.h"

namespace tarvil::pe {

// Reads count bytes of the image from rva on, across sections that lie back
// to back; returns the count read before the mapping ended.
size_t ReadMapped(const Image& image, uint64_t rva, uint8_t* out, size_t count);

class ImageWindow {
 public:
  explicit ImageWindow(const Image& image);

  const Image& image() const { return image_; }
  // Whether the image maps rva, as Image::Locate says.
  bool Maps(uint32_t rva) const;
  // A value of width 1, 2, 4 or 8 at rva, as Image::ValueAt reads it.
  uint64_t ValueAt(uint32_t rva, uint32_t width);
  // The NUL-terminated string at rva of at most max bytes, as
  // Image::ReadString reads it: out views the window or scratch, until the
  // next read.
  bool ReadString(uint32_t rva, size_t max, std::string_view& out, std::string& scratch);
  // count bytes from rva on across sections that lie back to back, as
  // ReadMapped reads them: the view is shorter where the mapping ends. It
  // views the window or scratch, until the next read.
  std::string_view Read(uint32_t rva, size_t count, std::string& scratch);

 private:
  // The bytes [rva, rva + count) inside the window, read anew around rva where
  // they are not; null where the mapping of rva (its run) does not hold them all.
  const uint8_t* Span(uint32_t rva, size_t count);
  // Reads the window from a little below rva on, within rva's run; false
  // where the image maps nothing at rva.
  bool Fill(uint32_t rva);
  // Where Fill(rva) starts the window, rva's run being the window's.
  uint64_t FillStart(uint32_t rva) const;

  const Image& image_;
  std::unique_ptr<uint8_t[]> bytes_;
  // The window holds the RVAs [start_, start_ + size_), all of one run,
  // [run_start_, run_end_).
  uint64_t start_ = 0;
  uint64_t size_ = 0;
  uint64_t run_start_ = 0;
  uint64_t run_end_ = 0;
};

}  // namespace tarvil::pe
