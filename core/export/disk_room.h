// Disk room set aside for an export's output before it is written.
#pragma once

#include <cstdint>

#include "file/stream.h"

namespace tarvil {

// Sets disk room aside for count bytes about to be written from out's position,
// leaving the file's size and bytes as they are, and gives back what is left
// unused past the end of the file when it goes (the writes stopped early).
// Writing into room set aside costs the file system less than growing the file
// write by write. Nothing happens where out is not a regular file or the file
// system cannot do it; the writes then fail or succeed as they would have.
class DiskRoom {
 public:
  DiskRoom(Stream& out, int64_t count);
  ~DiskRoom();
  DiskRoom(const DiskRoom&) = delete;
  DiskRoom& operator=(const DiskRoom&) = delete;

 private:
  int fd_ = -1;
  int64_t reserved_to_ = 0;  // the end of the room set aside, 0 when none
};

}  // namespace tarvil
