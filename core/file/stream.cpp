#include "file/stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <system_error>

#include "text/errors.h"

namespace tarvil {

namespace {
// Reads this large bypass the cache.
constexpr int32_t kDirectReadSize = 16 * 1024;
constexpr int32_t kPageSize = 16 * 1024;
// The cache holds kSets sets of kWays pages; a page can lie only in the set of
// its number, so finding it looks at kWays slots.
constexpr int32_t kSets = 8;
constexpr int32_t kWays = 2;
constexpr int32_t kPageSlots = kSets * kWays;

// The platform's words for an error number ("No such file or directory"), in
// the language of the messages locale the program runs in.
std::string PlatformReason(int error) {
  return std::error_code(error, std::generic_category()).message();
}
}  // namespace

int64_t Stream::Seek(int32_t offset) {
  if (offset >= 0) position_ = offset;
  return position_;
}

int32_t Stream::PeekStream(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  bool failed = false;
  int32_t n = DoRead(position_, buffer, count, failed);
  read_failed_ = failed && n < count;
  return n;
}

int32_t Stream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int32_t n = DoWrite(position_, buffer, count);
  position_ += n;
  return n;
}

int32_t OffsetLimit(Stream& stream) {
  return static_cast<int32_t>(std::min<int64_t>(stream.Size(), INT32_MAX));
}

// --- MemoryStream ---

int32_t MemoryStream::DoRead(int64_t offset, void* buffer, int32_t count, bool&) {
  int64_t size = static_cast<int64_t>(bytes_.size());
  if (offset >= size) return 0;
  int32_t n = static_cast<int32_t>(std::min<int64_t>(count, size - offset));
  std::memcpy(buffer, bytes_.data() + offset, static_cast<size_t>(n));
  return n;
}

int32_t MemoryStream::DoWrite(int64_t offset, const void* buffer, int32_t count) {
  size_t end = static_cast<size_t>(offset) + static_cast<size_t>(count);
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + offset, buffer, static_cast<size_t>(count));
  return count;
}

// --- FileStream ---

FileStream::FileStream(std::string name, int fd, bool regular)
    : Stream(std::move(name)), fd_(fd), regular_(regular) {}

FileStream::~FileStream() {
  ::close(fd_);
}

std::unique_ptr<FileStream> FileStream::OpenRead(const std::string& path, Sharing sharing) {
  // O_NONBLOCK keeps the open from waiting on a FIFO; such files are refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw OpenFileError(path, PlatformReason(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    throw OpenFileError(path, PlatformReason(error));
  }
  // A folder is named as the platform names it; a FIFO, socket or device has
  // no reason of the platform's to give.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw OpenFileError(path, S_ISDIR(st.st_mode) ? PlatformReason(EISDIR) : std::string());
  }
  // Not shared: the exclusive lock keeps every other handle of this program
  // (and of any program that locks the same way) from opening the file. The
  // platform's word for a lock held elsewhere ("Resource temporarily
  // unavailable") would mislead, so none is given.
  if (sharing == Sharing::kNone && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    throw OpenFileError(path);
  }
  return std::unique_ptr<FileStream>(new FileStream(path, fd, true));
}

std::unique_ptr<FileStream> FileStream::Create(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) throw CreateFileError(path);
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode));
  // Lock before emptying, so that a file held open elsewhere (the viewed file
  // among them) keeps its bytes. A device is shared by every program that
  // writes to it, and nothing of it is emptied: it is not locked.
  ok = ok && (!S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) == 0);
  // An empty file is left as it is: emptying it would change nothing, but it
  // would make some file systems (ext4) write the whole new contents out to the
  // disk at close, as they do for a file that is being replaced.
  ok = ok && (!S_ISREG(st.st_mode) || (::fstat(fd, &st) == 0 && st.st_size == 0) ||
              ::ftruncate(fd, 0) == 0);
  ok = ok && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
  if (!ok) {
    ::close(fd);
    throw CreateFileError(path);
  }
  return std::unique_ptr<FileStream>(new FileStream(path, fd, S_ISREG(st.st_mode)));
}

std::unique_ptr<FileStream> FileStream::OpenAlongside(const Stream& held) {
  const int held_fd = held.RegularFile();
  if (held_fd < 0) return nullptr;
  // Opened anew through the descriptor, so the file is the one held even
  // after a rename, and the new handle shares neither position nor lock.
  const std::string self = "/proc/self/fd/" + std::to_string(held_fd);
  int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileStream>(new FileStream(held.FileName(), fd, true));
}

int32_t FileStream::DoRead(int64_t offset, void* buffer, int32_t count, bool& failed) {
  if (windows_.Copy(offset, buffer, count)) return count;
  auto* out = static_cast<uint8_t*>(buffer);
  if (count < kDirectReadSize) return ReadCached(offset, out, count, failed);
  int32_t total = 0;
  while (total < count) {
    ssize_t n = ::pread(fd_, out + total, static_cast<size_t>(count - total), offset + total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    total += static_cast<int32_t>(n);
  }
  return total;
}

int32_t FileStream::ReadCached(int64_t offset, uint8_t* out, int32_t count, bool& failed) {
  if (pages_.empty()) {
    pages_.resize(kPageSlots);
    page_bytes_ =
        std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(kPageSlots) * kPageSize);
  }
  int32_t total = 0;
  while (total < count) {
    const int64_t pos = offset + total;
    const int64_t index = pos / kPageSize;
    const size_t slot = FindPage(index);
    Page& page = pages_[slot];
    page.last_use = ++uses_;
    uint8_t* bytes = page_bytes_.get() + slot * kPageSize;
    if (page.index != index) {
      page.index = -1;
      windows_.Forget(bytes);  // the slot is filled anew
      ssize_t n;
      do {
        n = ::pread(fd_, bytes, kPageSize, index * kPageSize);
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        failed = true;
        break;
      }
      page.index = index;
      page.length = static_cast<int32_t>(n);
    }
    windows_.Show(index * kPageSize, bytes, page.length);
    const int32_t in_page = static_cast<int32_t>(pos - index * kPageSize);
    if (in_page >= page.length) break;  // end of file
    const int32_t n = std::min(count - total, page.length - in_page);
    std::memcpy(out + total, bytes + in_page, static_cast<size_t>(n));
    total += n;
    // A page read short ends at the end of the file (as it was when read).
    if (page.length < kPageSize && in_page + n >= page.length) break;
  }
  return total;
}

size_t FileStream::FindPage(int64_t index) {
  // The page used last is the likeliest; else the slot of its set holding it;
  // else the slot of the set used less recently.
  if (pages_[last_slot_].index == index) return last_slot_;
  const size_t first = static_cast<size_t>(index % kSets) * kWays;
  size_t oldest = first;
  for (size_t slot = first; slot < first + kWays; ++slot) {
    if (pages_[slot].index == index) return last_slot_ = slot;
    if (pages_[slot].last_use < pages_[oldest].last_use) oldest = slot;
  }
  return last_slot_ = oldest;
}

void FileStream::DropCache() {
  windows_.ForgetAll();
  for (Page& page : pages_) page.index = -1;
}

int32_t FileStream::DoWrite(int64_t offset, const void* buffer, int32_t count) {
  DropCache();  // what was cached may be overwritten
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t total = 0;
  while (total < count) {
    size_t want = static_cast<size_t>(count - total);
    ssize_t n =
        regular_ ? ::pwrite(fd_, in + total, want, offset + total) : ::write(fd_, in + total, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<int32_t>(n);
  }
  return total;
}

int64_t FileStream::DoSize() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return 0;
  // Another process may have changed the file; read it afresh from here on.
  DropCache();
  return regular_ ? static_cast<int64_t>(st.st_size) : 0;
}

}  // namespace tarvil
