#include "export/kernel_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tarvil {

int64_t KernelCopy(Stream& source, Stream& out, int64_t count) {
  const int from = source.RegularFile();
  const int to = out.RegularFile();
  if (from < 0 || to < 0) return 0;
  loff_t in_at = source.Position();
  loff_t out_at = out.Position();
  int64_t total = 0;
  while (total < count) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(count - total, 1 << 30));
    const ssize_t n = ::copy_file_range(from, &in_at, to, &out_at, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // refused, failed or at the end: reads and writes go on
    total += n;
  }
  source.MoveTo(source.Position() + total);
  out.MoveTo(out.Position() + total);
  out.Reload();  // bytes it kept of the output may have been overwritten
  return total;
}

}  // namespace tarvil
