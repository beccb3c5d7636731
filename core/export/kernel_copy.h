// Raw bytes copied from one regular file to another inside the kernel.
#pragma once

#include <cstdint>

#include "file/stream.h"

namespace tarvil {

// Copies up to count bytes from source's position to out's position inside the
// kernel (copy_file_range) and moves both positions past them. Returns the count
// copied: 0 when either stream is not a regular file or the kernel refuses
// (other file systems, old kernels), less than count when it stopped on an
// error or at the end of source. The caller goes on with reads and writes from
// there, which meet the same end or error.
int64_t KernelCopy(Stream& source, Stream& out, int64_t count);

}  // namespace tarvil
