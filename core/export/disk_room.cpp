#include "export/disk_room.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarvil {

DiskRoom::DiskRoom(Stream& out, int64_t count) : fd_(out.RegularFile()) {
  const int64_t offset = out.Position();
  if (fd_ < 0 || count <= 0) return;
  // The room may be taken in part before the file system runs out of it; it is
  // given back below either way.
  reserved_to_ = offset + count;
  int result;
  do {
    result = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, offset, count);
  } while (result != 0 && errno == EINTR);
}

DiskRoom::~DiskRoom() {
  // Cutting a file at its own size keeps its bytes and frees the blocks past them.
  struct stat st;
  if (reserved_to_ > 0 && ::fstat(fd_, &st) == 0 && st.st_size < reserved_to_) {
    int result;
    do {
      result = ::ftruncate(fd_, st.st_size);
    } while (result != 0 && errno == EINTR);
  }
}

}  // namespace tarvil
