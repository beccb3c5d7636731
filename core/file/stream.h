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
#include <memory>
#include <string>
#include <vector>

#include "file/page_window.h"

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
  int32_t Read(void* buffer, int32_t count) {
    const int32_t n = Peek(buffer, count);
    position_ += n;
    return n;
  }
  // Like Read, but leaves the position where it was.
  int32_t Peek(void* buffer, int32_t count) {
    read_failed_ = false;
    // A read inside a page the stream keeps in view is copied at once: the
    // views' many small reads cost no call through the stream.
    if (windows_.Copy(position_, buffer, count)) return count;
    return PeekStream(buffer, count);
  }
  // Reads up to count bytes at offset without moving the position or touching
  // ReadFailed(); returns the count delivered and sets failed on an error.
  // The reader of the whole file reads this way, so the views' read position
  // and state stay as they were.
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count, bool& failed) {
    failed = false;
    if (offset < 0 || count <= 0) return 0;
    return DoRead(offset, buffer, count, failed);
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
  // The descriptor of the regular file the stream reads or writes, for work the
  // kernel does on the file itself (disk room set aside, copies between files);
  // -1 when the stream is not a regular file. Such work goes around the stream:
  // its caller moves the position and calls Reload() afterwards.
  virtual int RegularFile() const { return -1; }

 protected:
  explicit Stream(std::string name) : name_(std::move(name)) {}
  // Reads at an absolute offset; returns the count delivered (short only at the
  // end or on an error, which sets failed).
  virtual int32_t DoRead(int64_t offset, void* buffer, int32_t count, bool& failed) = 0;
  // Writes at an absolute offset; returns the count written (less on failure).
  virtual int32_t DoWrite(int64_t offset, const void* buffer, int32_t count) = 0;
  virtual int64_t DoSize() = 0;
  // Pages of the stream that a stream keeping its bytes in pages shows here
  // (none by default); they must hold the stream's bytes as DoRead gives them.
  PageWindows windows_;

 private:
  // Peek past the windows.
  int32_t PeekStream(void* buffer, int32_t count);
  std::string name_;
  int64_t position_ = 0;
  bool read_failed_ = false;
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
// reading a name byte by byte costs no system call per byte; a read inside one
// of the last two pages filled is copied without looking the page up.
class FileStream : public Stream {
 public:
  ~FileStream() override;

  // How a file opened for reading is shared.
  enum class Sharing {
    kNone,  // an exclusive lock that no other handle can take while it is open;
            // the open fails when another handle holds that lock
    kRead,  // no lock taken, none heeded: for reading alongside other readers
  };

  // Opens an existing regular file for reading, shared as sharing says. A
  // directory, FIFO, socket or device fails. Throws OpenFileError "Cannot open
  // file <path>", with the platform's reason where it gives one.
  static std::unique_ptr<FileStream> OpenRead(const std::string& path,
                                              Sharing sharing = Sharing::kNone);

  // Creates a file, or empties an existing one, for writing, not shared: the
  // lock is taken before anything is emptied, so a file held by another handle
  // (the viewed file included) is left untouched. A character device such as
  // /dev/null is opened as it is, and shared: others may write to it too.
  // Throws CreateFileError "Cannot create file <path>".
  static std::unique_ptr<FileStream> Create(const std::string& path);

  // A second read-only handle of the regular file that held reads, for reading
  // it apart from held (on another thread, say): it takes no lock, since held
  // keeps the file's, and sees the file's bytes as they are now. Null when
  // held is not a regular file or the file cannot be opened again.
  static std::unique_ptr<FileStream> OpenAlongside(const Stream& held);

 protected:
  int32_t DoRead(int64_t offset, void* buffer, int32_t count, bool& failed) override;
  int32_t DoWrite(int64_t offset, const void* buffer, int32_t count) override;
  int64_t DoSize() override;

 public:
  void Reload() override { DropCache(); }
  int RegularFile() const override { return regular_ ? fd_ : -1; }

 private:
  FileStream(std::string name, int fd, bool regular);
  // Reads through the page cache; returns the count delivered.
  int32_t ReadCached(int64_t offset, uint8_t* out, int32_t count, bool& failed);
  void DropCache();

  int fd_;
  bool regular_;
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
