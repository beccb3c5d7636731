// Files of 2 GiB and more, through tarvil-cli. Offsets are signed 32-bit, so the
// dump and the export see such a file as ending at 7FFFFFFFh: its first 2 GiB
// less one byte show and export as in any other file, and nothing past them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_run.h"
#include "files.h"
#include "reference.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using tarvil::testing::CliRun;
using tarvil::testing::Hex;
using tarvil::testing::JsonLines;
using tarvil::testing::ReadFile;
using tarvil::testing::ReferenceCsv;
using tarvil::testing::ReferenceDumpRow;
using tarvil::testing::Row;
using tarvil::testing::RunCommand;
using tarvil::testing::TempDir;

constexpr int64_t kFileSize = int64_t{3} << 30;
// The last offset a signed 32-bit offset reaches, and so the size the views see.
constexpr int64_t kLimit = 0x7FFFFFFF;

// The bytes written into the sparse file; every other byte reads as zero.
// Below the limit they are 00h to 7Eh, so their characters are plain ASCII or
// blanks; at and past the limit they are markers that must never show.
std::map<int64_t, uint8_t> KnownBytes() {
  std::map<int64_t, uint8_t> bytes;
  const auto below_limit = [](int64_t offset) { return static_cast<uint8_t>(offset * 13 % 0x7F); };
  for (int64_t offset = 0; offset < 0x40; ++offset) bytes[offset] = below_limit(offset);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  for (int64_t offset = 0x7FFFFEE8; offset < kLimit; ++offset) bytes[offset] = below_limit(offset);
  bytes[kLimit] = 0xEE;
  for (int64_t offset = 0x80000000; offset < 0x80000020; ++offset) bytes[offset] = 0xAB;
  bytes[kFileSize - 1] = 0xCD;
  return bytes;
}

class LargeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("large.bin");
    known_ = KnownBytes();
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << strerror(errno);
    if (ftruncate(fd, kFileSize) != 0) {
      const int error = errno;
      close(fd);
      GTEST_SKIP() << "the temporary folder's filesystem refuses a sparse file of 3 GiB: "
                   << strerror(error);
    }
    for (const auto& [offset, byte] : known_) {
      ASSERT_EQ(pwrite(fd, &byte, 1, offset), 1) << strerror(errno);
    }
    ASSERT_EQ(close(fd), 0);
  }

  uint8_t ByteAt(int64_t offset) const {
    const auto found = known_.find(offset);
    return found == known_.end() ? 0 : found->second;
  }

  // The dump row of the file's bytes from first up to, not including, end.
  json DumpRow(int64_t first, int64_t end) const {
    std::vector<uint8_t> bytes;
    for (int64_t offset = first; offset < end; ++offset) bytes.push_back(ByteAt(offset));
    const Row row = ReferenceDumpRow(bytes.data(), static_cast<uint32_t>(first), bytes.size());
    return json::array({row.caption, row.sub[0], row.sub[1], row.sub[2]});
  }

  std::vector<json> Run(const std::vector<std::string>& steps) {
    std::vector<std::string> command = {TARVIL_CLI, "--json", "open=" + path_};
    command.insert(command.end(), steps.begin(), steps.end());
    const CliRun run = RunCommand(command, dir_.path());
    EXPECT_TRUE(run.finished) << "tarvil-cli was still running after its time";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<json> lines = JsonLines(run.out);
    EXPECT_EQ(lines.size(), steps.size() + 1);
    for (const json& line : lines) EXPECT_TRUE(line["error"].is_null()) << line["error"];
    return lines;
  }

  // The file must be as it was made: same size, same bytes where they were written.
  void ExpectFileUnchanged() const {
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(path_)), kFileSize);
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const auto& [offset, byte] : known_) {
      uint8_t now = 0;
      ASSERT_EQ(pread(fd, &now, 1, offset), 1);
      EXPECT_EQ(now, byte) << "offset " << Hex(static_cast<uint64_t>(offset));
    }
    close(fd);
  }

  TempDir dir_{"tarvil-large"};
  std::string path_;
  std::map<int64_t, uint8_t> known_;
};

TEST_F(LargeFileTest, DumpPagesEndAtTheLastSigned32BitOffset) {
  struct DumpCase {
    std::string addr;
    size_t rows;            // rows on the page
    size_t last_row;        // bytes in its last row
    std::string next_addr;  // the dump address box afterwards
    int64_t position;       // the read position afterwards: never past 7FFFFFFFh
  };
  const DumpCase cases[] = {
      {"0", 16, 16, "100", 0x100},
      {"7FFFFE00", 16, 16, "7FFFFF00", 0x7FFFFF00},
      {"7FFFFF00", 16, 15, "7FFFFF00", 0x7FFFFFFF},
      {"7FFFFFF0", 1, 15, "7FFFFFF0", 0x7FFFFFFF},
      {"7FFFFFFF", 0, 0, "7FFFFFFF", 0x7FFFFFFF},
      {"80000000", 0, 0, "80000000", 0x7FFFFFFF},  // no seek: where the last page left it
      {"BFFFFFF0", 0, 0, "BFFFFFF0", 0x7FFFFFFF},
  };
  std::vector<std::string> steps;
  for (const DumpCase& c : cases) {
    steps.push_back("addr=" + c.addr);
    steps.push_back("dump");
  }
  const std::vector<json> lines = Run(steps);
  ASSERT_EQ(lines.size(), steps.size() + 1);

  for (size_t k = 0; k < std::size(cases); ++k) {
    const DumpCase& c = cases[k];
    SCOPED_TRACE("addr=" + c.addr);
    const json& dump = lines[2 + 2 * k];
    EXPECT_EQ(dump["visible"], "lsvHex");
    EXPECT_EQ(dump["edtAddr"], c.next_addr);
    EXPECT_EQ(dump["position"], c.position);
    const json& rows = dump["lsvHex"];
    ASSERT_EQ(rows.size(), c.rows);
    const int64_t start = std::stoll(c.addr, nullptr, 16);
    for (size_t r = 0; r < rows.size(); ++r) {
      const int64_t first = start + static_cast<int64_t>(r) * 16;
      const size_t count = r + 1 == rows.size() ? c.last_row : 16;
      EXPECT_EQ(rows[r], DumpRow(first, first + static_cast<int64_t>(count))) << "row " << r;
      EXPECT_EQ(rows[r][2].get<std::string>().size(), 3 * count) << "row " << r;
    }
  }
  // The page at 7FFFFF00 ends with the byte at 7FFFFFFE, and the marker at
  // 7FFFFFFF is shown nowhere.
  const json& last_row = lines[6]["lsvHex"][15];
  EXPECT_EQ(last_row[0], "7FFFFFF0");
  EXPECT_EQ(last_row[2].get<std::string>().substr(42), Hex(ByteAt(0x7FFFFFFE), 2) + " ");
  ExpectFileUnchanged();
}

TEST_F(LargeFileTest, ExportsStopAtTheLastSigned32BitOffset) {
  struct ExportCase {
    std::string beg;
    std::string end;
    std::string format;
    std::string style;
    int64_t first;     // the range written: first to last, both included
    int64_t last;      // (last < first: nothing)
    int64_t position;  // the read position afterwards
  };
  const ExportCase cases[] = {
      {"7FFFFFF0", "7FFFFFFF", "bin", "0x", 0x7FFFFFF0, 0x7FFFFFFE, kLimit},
      {"7FFFFFF0", "7FFFFFFF", "csv", "0x", 0x7FFFFFF0, 0x7FFFFFFE, kLimit},
      {"7FFFFFF0", "7FFFFFFF", "csv", "h", 0x7FFFFFF0, 0x7FFFFFFE, kLimit},
      {"7FFFFFF0", "7FFFFFFE", "bin", "0x", 0x7FFFFFF0, 0x7FFFFFFE, kLimit},
      {"7FFFFF00", "7FFFFFFF", "csv", "0x", 0x7FFFFF00, 0x7FFFFFFE, kLimit},
      {"7FFFFFFF", "7FFFFFFF", "bin", "0x", 1, 0, kLimit},
      {"7FFFFFF0", "FFFFFFFF", "bin", "0x", 1, 0, 0x7FFFFFF0},
      {"80000000", "FFFFFFFF", "csv", "0x", 1, 0, 0},
      {"0", "3F", "bin", "0x", 0, 0x3F, 0x40},
      {"0", "3F", "csv", "h", 0, 0x3F, 0x40},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.beg + ".." + c.end + " " + c.format + " " + c.style);
    const std::string out = dir_.File("range.out");
    const std::vector<json> lines = Run({"beg=" + c.beg, "end=" + c.end, "format=" + c.format,
                                         "style=" + c.style, "out=" + out, "save"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["position"], c.position);

    std::vector<uint8_t> range;
    for (int64_t offset = c.first; offset <= c.last; ++offset) range.push_back(ByteAt(offset));
    const std::vector<uint8_t> written = ReadFile(out);
    if (c.format == "bin") {
      EXPECT_EQ(written, range);
    } else {
      EXPECT_EQ(std::string(written.begin(), written.end()),
                ReferenceCsv(range, c.style == "0x" ? tarvil::CsvStyle::kPrefix0x
                                                    : tarvil::CsvStyle::kSuffixH));
    }
    fs::remove(out);
  }
  ExpectFileUnchanged();
}

}  // namespace
