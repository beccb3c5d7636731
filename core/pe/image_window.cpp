#include "pe/image_window.h"

#include <algorithm>
#include <cstring>

namespace tarvil::pe {

namespace {

// A window reads this much at once: one read of the stream for the names of
// a few hundred functions, and few enough bytes that reads jumping about cost
// no more than the stream's own pages would.
constexpr size_t kWindowSize = 32 * 1024;
// It starts at the page of the read that fills it (or at its run's start),
// so that the names just below that read are in it too.
constexpr uint64_t kPage = 4096;

}  // namespace

size_t ReadMapped(const Image& image, uint64_t rva, uint8_t* out, size_t count) {
  size_t done = 0;
  while (done < count && rva + done <= UINT32_MAX) {
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(count - done, uint64_t{UINT32_MAX} + 1 - rva - done));
    const size_t got = image.ReadRva(static_cast<uint32_t>(rva + done), out + done, want);
    if (got == 0) break;
    done += got;
  }
  return done;
}

ImageWindow::ImageWindow(const Image& image)
    : image_(image), bytes_(std::make_unique_for_overwrite<uint8_t[]>(kWindowSize)) {}

bool ImageWindow::Maps(uint32_t rva) const {
  return rva - start_ < size_ || image_.Locate(rva).has_value();
}

uint64_t ImageWindow::FillStart(uint32_t rva) const {
  return std::max(run_start_, rva / kPage * kPage);
}

bool ImageWindow::Fill(uint32_t rva) {
  const std::optional<Image::Run> run = image_.RunOf(rva);
  if (!run) return false;
  run_start_ = run->start;
  run_end_ = run->end;
  start_ = FillStart(rva);
  const size_t want = static_cast<size_t>(std::min<uint64_t>(kWindowSize, run_end_ - start_));
  // Inside one run the image maps the bytes as it maps start_: ReadRva gives
  // them all, the file's and then the zeros the loader maps after them.
  size_ = image_.ReadRva(static_cast<uint32_t>(start_), bytes_.get(), want);
  return true;
}

const uint8_t* ImageWindow::Span(uint32_t rva, size_t count) {
  const auto inside = [&] { return rva - start_ < size_ && count <= size_ - (rva - start_); };
  if (!inside() && (!Fill(rva) || !inside())) return nullptr;
  return bytes_.get() + (rva - start_);
}

uint64_t ImageWindow::ValueAt(uint32_t rva, uint32_t width) {
  if (const uint8_t* p = Span(rva, width)) return LeValue(p, width);
  return image_.ValueAt(rva, width);
}

bool ImageWindow::ReadString(uint32_t rva, size_t max, std::string_view& out,
                             std::string& scratch) {
  // The window tells where the NUL or the max-th byte lies in it. A string
  // that runs to the window's end is looked for once more in a window read
  // for it; one that runs to the end of its run, the Image reads.
  for (int pass = 0; pass < 2 && max > 0; ++pass) {
    const uint8_t* p = Span(rva, 1);
    if (p == nullptr) break;
    const auto look = static_cast<size_t>(std::min<uint64_t>(start_ + size_ - rva, max));
    if (const void* nul = std::memchr(p, 0, look)) {
      out = {reinterpret_cast<const char*>(p),
             static_cast<size_t>(static_cast<const uint8_t*>(nul) - p)};
      return true;
    }
    if (look == max) {
      out = {reinterpret_cast<const char*>(p), max};
      return false;
    }
    if (start_ + size_ >= run_end_ || start_ == FillStart(rva) || !Fill(rva)) break;
  }
  const bool whole = image_.ReadString(rva, scratch, max);
  out = scratch;
  return whole;
}

std::string_view ImageWindow::Read(uint32_t rva, size_t count, std::string& scratch) {
  if (count == 0) return {};
  if (const uint8_t* p = Span(rva, count)) return {reinterpret_cast<const char*>(p), count};
  scratch.resize(count);
  scratch.resize(ReadMapped(image_, rva, reinterpret_cast<uint8_t*>(scratch.data()), count));
  return scratch;
}

}  // namespace tarvil::pe
