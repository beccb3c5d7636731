#include "pe/parts/certificates.h"

#include <algorithm>

#include "pe/bytes.h"
#include "pe/layout/extras.h"

namespace tarvil::pe {

namespace L = layout;
namespace C = layout::certificate;

namespace {

// The table's bytes through a window of 64 KiB, so that a table of many small
// entries is not read eight bytes at a time.
class TableReader {
 public:
  explicit TableReader(const Image& image) : image_(image), buffer_(kWindow) {}

  // The entry header at offset, which lies whole in the file.
  const uint8_t* At(uint64_t offset) {
    // The window is refilled when the header does not lie whole inside it, so a header that
    // straddles the window's end is read again from its own first byte. At first size_ is 0, so
    // the first call fills the window.
    if (offset < start_ || offset + C::kSize > start_ + size_) {
      start_ = offset;
      size_ = image_.ReadFile(offset, buffer_.data(), kWindow);
      // After a short read the caller gets a zeroed header. Read then sees dwLength 0 and stops
      // there, instead of taking stale bytes for an entry.
      if (size_ < C::kSize) {
        std::fill(buffer_.begin(), buffer_.begin() + C::kSize, 0);
        return buffer_.data();
      }
    }
    // The pointer is into buffer_ and holds only until the next call, which may refill it. Read
    // copies the fields out at once.
    return buffer_.data() + (offset - start_);
  }

 private:
  static constexpr size_t kWindow = 64 * 1024;
  const Image& image_;
  std::vector<uint8_t> buffer_;
  uint64_t start_ = 0;
  uint64_t size_ = 0;
};

}  // namespace

// The table is a run of WIN_CERTIFICATE entries, each starting at a multiple of
// 8 from the table's start, from the file offset the directory gives (the loader
// never maps it) for the directory's size.
void CertificatesPart::Read(const Image& image) {
  const std::optional<Directory> dir = image.directory(L::data_directory::kSecurity);
  if (!dir) return;
  present_ = true;
  table_ = dir->rva;
  size_ = dir->size;
  const auto file_size = static_cast<uint64_t>(image.file_size());
  in_file_ = table_ < file_size;
  const uint64_t end = table_ + size_;
  if (table_ >= file_size) {
    problem_ = Problem{ProblemCode::kCertificatesPastFile, {file_size}};
    return;
  }
  const uint64_t in_file = std::min(end, file_size);
  TableReader reader(image);
  uint64_t at = table_;
  while (at < end) {
    if (at + C::kSize > in_file) {
      if (in_file < end) {
        problem_ = Problem{ProblemCode::kCertificatesCutByFile, {file_size}};
      } else {
        problem_ = Problem{ProblemCode::kCertificatesTrailingShort, {end - at}};
        trailing_offset_ = at;
        trailing_size_ = end - at;
      }
      break;
    }
    const uint8_t* h = reader.At(at);
    Certificate c;
    c.offset = at;
    c.length = static_cast<uint32_t>(LeValue(h + C::dwLength, 4));
    c.revision = static_cast<uint16_t>(LeValue(h + C::wRevision, 2));
    c.type = static_cast<uint16_t>(LeValue(h + C::wCertificateType, 2));
    if (entries_.size() < image.limits().certificates) {
      entries_.push_back(c);
    } else {
      ++left_out_;
    }
    if (c.length < C::kSize) {
      problem_ = Problem{ProblemCode::kCertificatesLengthBelowHeader, {c.offset, c.length}};
      trailing_offset_ = at;
      trailing_size_ = end - at;
      break;
    }
    if (at + c.length > end) {
      problem_ = Problem{ProblemCode::kCertificatesEntryPastTable, {c.offset, c.length, end}};
      break;
    }
    if (at + c.length > file_size) {
      problem_ = Problem{ProblemCode::kCertificatesEntryPastFile, {c.offset, c.length, file_size}};
      break;
    }
    at += AlignUp(c.length, C::kAlignment);
  }
}

}  // namespace tarvil::pe
