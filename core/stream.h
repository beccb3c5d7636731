// The file streams the views read from and the export writes to.
//
// A stream has a read position. Seek() takes a signed 32-bit offset from the
// beginning and refuses negative ones (80000000h and more), leaving the position;
// an offset at or past the end is accepted. Read() delivers the bytes from the
// position up to the end, at most the count asked for, moves the position past
// them and reports the count; at or past the end, or when the read fails, it
// delivers nothing and leaves the position. It never throws.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tarvil {

class Stream {
 public:
  virtual ~Stream() = default;
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Seek from the beginning. Returns the position afterwards.
  int64_t Seek(int32_t offset);
  // Reads up to count bytes at the position; returns the count delivered.
  int32_t Read(void* buffer, int32_t count);
  // Like Read, but leaves the position where it was.
  int32_t Peek(void* buffer, int32_t count) {
    // Bytes the stream already holds in a window are copied here, without a call.
    for (const Window& w : windows_) {
      const int64_t at = position_ - w.offset;
      if (count > 0 && at >= 0 && count < w.size && at <= w.size - count) {
        read_failed_ = false;
        std::memcpy(buffer, w.bytes + at, static_cast<size_t>(count));
        return count;
      }
    }
    return PeekThrough(buffer, count);
  }
  // Writes count bytes at the position; returns the count written.
  int32_t Write(const void* buffer, int32_t count);
  // The length of the stream. Leaves the position.
  int64_t Size() { return DoSize(); }
  int64_t Position() const { return position_; }
  // Places the position at any offset, with none of Seek's refusal. Views use it
  // to stand where a run of reads would have left the position, without
  // repeating those reads.
  void MoveTo(int64_t position) { position_ = position < 0 ? 0 : position; }
  // True when the last Read or Peek stopped short because of an error rather
  // than the end of the stream.
  bool ReadFailed() const { return read_failed_; }
  // The name the stream was opened with, exactly as given ("" for memory).
  const std::string& FileName() const { return name_; }
  // Forgets whatever bytes the stream kept from earlier reads, so that the
  // next read sees the file as it is now (another process may have changed it).
  virtual void Reload() {}

 protected:
  explicit Stream(std::string name) : name_(std::move(name)) {}
  // Reads at an absolute offset; returns the count delivered (short only at the
  // end or on an error, which sets failed).
  virtual int32_t DoRead(int64_t offset, void* buffer, int32_t count, bool& failed) = 0;
  // Writes at an absolute offset; returns the count written (less on failure).
  virtual int32_t DoWrite(int64_t offset, const void* buffer, int32_t count) = 0;
  virtual int64_t DoSize() = 0;
  // Lets reads of fewer than size bytes that lie inside the stream's bytes
  // [offset, offset + size), held at bytes, copy them without calling DoRead.
  // Two windows are kept, the older one replaced; the bytes must stay valid and
  // unchanged until ClearWindows() or ClearWindow(bytes).
  void SetWindow(int64_t offset, const uint8_t* bytes, int32_t size) {
    Window& w = windows_[0].bytes == bytes ? windows_[0] : windows_[1];
    if (&w == &windows_[1]) windows_[1] = windows_[0];  // the newest window comes first
    windows_[0] = {offset, bytes, size};
  }
  void ClearWindow(const uint8_t* bytes) {
    for (Window& w : windows_) {
      if (w.bytes == bytes) w = {};
    }
  }
  void ClearWindows() { windows_[0] = windows_[1] = {}; }

 private:
  struct Window {
    int64_t offset = 0;
    const uint8_t* bytes = nullptr;
    int32_t size = 0;
  };
  int32_t PeekThrough(void* buffer, int32_t count);

  std::string name_;
  int64_t position_ = 0;
  bool read_failed_ = false;
  Window windows_[2];
};

// The size that signed 32-bit offsets can reach: the stream's size capped at 7FFFFFFFh.
int32_t OffsetLimit(Stream& stream);

// A stream over bytes held in memory.
class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes, std::string name = "")
      : Stream(std::move(name)), bytes_(std::move(bytes)) {}
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 protected:
  int32_t DoRead(int64_t offset, void* buffer, int32_t count, bool& failed) override;
  int32_t DoWrite(int64_t offset, const void* buffer, int32_t count) override;
  int64_t DoSize() override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

// A file opened through POSIX. Small reads go through a cache of pages, so
// reading a name byte by byte costs no system call per byte.
class FileStream : public Stream {
 public:
  ~FileStream() override;

  // Opens an existing regular file for reading, not shared: it holds an
  // exclusive lock that no other handle can take while it is open, and the open
  // fails when another handle holds that lock. A directory, FIFO, socket or
  // device fails too. Throws OpenFileError "Cannot open file <path>".
  static std::unique_ptr<FileStream> OpenRead(const std::string& path);

  // Creates a file, or empties an existing one, for writing, not shared: the
  // lock is taken before anything is emptied, so a file held by another handle
  // (the viewed file included) is left untouched. A character device such as
  // /dev/null is opened as it is. Throws CreateFileError "Cannot create file <path>".
  static std::unique_ptr<FileStream> Create(const std::string& path);

  // Copies up to count bytes of source, from source_offset, into this file at
  // offset inside the kernel (copy_file_range), leaving both positions. Returns
  // the count copied: 0 when either file is not a regular file or the kernel
  // refuses (other file systems, old kernels), less than count when it stopped
  // on an error or at the end of source. The caller goes on with reads and
  // writes from there, which meet the same end or error.
  int64_t CopyFrom(FileStream& source, int64_t source_offset, int64_t offset, int64_t count);

  // Sets disk room aside for count bytes about to be written from offset,
  // leaving the file's size and bytes as they are. Writing into room set aside
  // costs the file system less than growing the file write by write. Nothing
  // happens where the file is not a regular file or the file system cannot do
  // it; the writes then fail or succeed as they would have.
  void Reserve(int64_t offset, int64_t count);
  // Gives back the room set aside past the end of the file, as when the writes
  // stopped early. Does nothing when nothing was set aside.
  void ReleaseReserve();

 protected:
  int32_t DoRead(int64_t offset, void* buffer, int32_t count, bool& failed) override;
  int32_t DoWrite(int64_t offset, const void* buffer, int32_t count) override;
  int64_t DoSize() override;

 public:
  void Reload() override { DropCache(); }

 private:
  FileStream(std::string name, int fd, bool regular);
  // Reads through the page cache; returns the count delivered.
  int32_t ReadCached(int64_t offset, uint8_t* out, int32_t count, bool& failed);
  void DropCache();

  int fd_;
  bool regular_;
  int64_t reserved_to_ = 0;  // the end of the room set aside, 0 when none
  // A small cache of file pages, the least recently used replaced first. The views jump between a
  // lookup array and the names it points at, so one window would be refilled at every jump.
  struct Page {
    int64_t index = -1;     // page number, -1 when empty
    int32_t length = 0;     // bytes of the file in it (short at the end of the file)
    uint64_t last_use = 0;  // when it was last read from
  };
  // The slot holding a page, or the one to fill with it.
  size_t FindPage(int64_t index);
  std::vector<Page> pages_;
  size_t last_slot_ = 0;
  uint64_t uses_ = 0;
  std::unique_ptr<uint8_t[]> page_bytes_;  // not zeroed: pages are touched as they fill
};

}  // namespace tarvil
