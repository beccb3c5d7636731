/*
 * Reads and writes bytes at a position kept by the base class, while the memory and file streams
 * do the transfer at an absolute offset. Read is a Peek that then advances the position by the
 * bytes delivered, and Write advances by the bytes written, so a short transfer leaves the
 * position just after the last byte moved. File streams hold an exclusive lock while open and pass
 * small reads through one buffer, which a write or a size query empties.
 */
#include "stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors.h"

namespace tarvil {

namespace {
constexpr int32_t kReadBufferSize = 64 * 1024;
}

int64_t Stream::Seek(int32_t offset) {
  if (offset >= 0) position_ = offset;
  return position_;
}

int32_t Stream::Read(void* buffer, int32_t count) {
  int32_t n = Peek(buffer, count);
  position_ += n;
  return n;
}

int32_t Stream::Peek(void* buffer, int32_t count) {
  read_failed_ = false;
  if (count <= 0) return 0;
  bool failed = false;
  int32_t n = DoRead(position_, buffer, count, failed);
  // An error counts only when it left the caller short; reaching the end of the stream is a short
  // read without failure.
  read_failed_ = failed && n < count;
  return n;
}

int32_t Stream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int32_t n = DoWrite(position_, buffer, count);
  position_ += n;
  return n;
}

// On a file stream this also drops the read buffer, since Size() does.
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
  // Growing fills any gap with zeros: writing 4 bytes at offset 20 into 10 bytes gives 24, with 10
  // to 19 zero.
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + offset, buffer, static_cast<size_t>(count));
  return count;
}

// --- FileStream ---

FileStream::FileStream(std::string name, int fd, bool regular)
    : Stream(std::move(name)), fd_(fd), regular_(regular) {}

// Closing the descriptor also gives up the lock taken when the file was opened.
FileStream::~FileStream() {
  ::close(fd_);
}

std::unique_ptr<FileStream> FileStream::OpenRead(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO; such files are refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw EFOpenError(path);
  struct stat st;
  // Not shared: the exclusive lock keeps every other handle of this program
  // (and of any program that locks the same way) from opening the file.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    throw EFOpenError(path);
  }
  return std::unique_ptr<FileStream>(new FileStream(path, fd, true));
}

std::unique_ptr<FileStream> FileStream::Create(const std::string& path) {
  // Without O_TRUNC an existing file keeps its bytes at this point; ftruncate empties it only once
  // the lock is held.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) throw EFCreateError(path);
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode));
  // Lock before emptying, so that a file held open elsewhere (the viewed file
  // among them) keeps its bytes.
  ok = ok && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ok = ok && (!S_ISREG(st.st_mode) || ::ftruncate(fd, 0) == 0);
  // O_NONBLOCK was wanted only for the open. Left on, a write to a character device could return
  // early with EAGAIN, which DoWrite takes as the end of writing.
  ok = ok && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
  if (!ok) {
    ::close(fd);
    throw EFCreateError(path);
  }
  return std::unique_ptr<FileStream>(new FileStream(path, fd, S_ISREG(st.st_mode)));
}

int32_t FileStream::DoRead(int64_t offset, void* buffer, int32_t count, bool& failed) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t total = 0;
  // Each pass either copies from the buffer, reads directly or refills the buffer. With bytes 0 to
  // 65535 buffered, reading 100 at 65500 copies 36, refills from 65536 and copies the other 64.
  while (total < count) {
    int64_t pos = offset + total;
    int64_t buffer_end = buffer_start_ + buffer_length_;
    if (pos >= buffer_start_ && pos < buffer_end) {
      int32_t n = static_cast<int32_t>(std::min<int64_t>(count - total, buffer_end - pos));
      std::memcpy(out + total, buffer_.data() + (pos - buffer_start_), static_cast<size_t>(n));
      total += n;
      continue;
    }
    int32_t want = count - total;
    // A remainder of 64 KiB or more goes straight into the caller's memory, sparing a copy; the
    // buffer keeps what it held.
    bool direct = want >= kReadBufferSize;
    if (!direct && buffer_.empty()) buffer_.resize(kReadBufferSize);
    uint8_t* dest = direct ? out + total : buffer_.data();
    ssize_t n = ::pread(fd_, dest, direct ? static_cast<size_t>(want) : buffer_.size(), pos);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (n == 0) break;  // end of file
    if (direct) {
      total += static_cast<int32_t>(n);
    } else {
      // Nothing is delivered yet: total stays, and the next pass finds pos inside the refilled
      // buffer. As n is above zero here, that pass always moves forward.
      buffer_start_ = pos;
      buffer_length_ = static_cast<int32_t>(n);
    }
  }
  return total;
}

int32_t FileStream::DoWrite(int64_t offset, const void* buffer, int32_t count) {
  buffer_length_ = 0;  // what was buffered may be overwritten
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t total = 0;
  while (total < count) {
    size_t want = static_cast<size_t>(count - total);
    // pwrite places bytes by offset in a regular file; a character device takes them in sequence,
    // so offset is ignored there. Either call may take fewer bytes than asked, hence the loop.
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
  buffer_length_ = 0;
  // A character device reports size 0, as does a failed fstat.
  return regular_ ? static_cast<int64_t>(st.st_size) : 0;
}

}  // namespace tarvil
