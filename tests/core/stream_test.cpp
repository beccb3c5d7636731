// The stream layer: seek refusal, reads up to the end, the read position,
// buffered file reads, opening only regular files, and the exclusive lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "files.h"
#include "memory_files.h"
#include "text/errors.h"

namespace tarvil::testing {
namespace {

// --- MemoryStream: seeks ---

struct SeekCase {
  const char* label;
  int32_t offset;
  int64_t expected;  // position afterwards, starting from 3
};

class MemorySeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(MemorySeek, RefusesNegativeOffsetsAndAcceptsThePastEnd) {
  MemoryStream stream(Pattern(10));
  ASSERT_EQ(stream.Seek(3), 3);
  const SeekCase& c = GetParam();
  EXPECT_EQ(stream.Seek(c.offset), c.expected);
  EXPECT_EQ(stream.Position(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Offsets, MemorySeek,
                         ::testing::Values(SeekCase{"zero", 0, 0}, SeekCase{"inside", 7, 7},
                                           SeekCase{"at_end", 10, 10},
                                           SeekCase{"past_end", 1000, 1000},
                                           SeekCase{"largest_positive", INT32_MAX, INT32_MAX},
                                           SeekCase{"minus_one", -1, 3},
                                           SeekCase{"high_bit", INT32_MIN, 3}),
                         [](const auto& info) { return std::string(info.param.label); });

// --- MemoryStream: reads ---

struct ReadCase {
  const char* label;
  int32_t start;
  int32_t count;
  int32_t delivered;
  int64_t position_after;
};

class MemoryRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MemoryRead, DeliversUpToTheEndAndMovesPastWhatItDelivered) {
  const Bytes data = Pattern(10, 3, 1);
  MemoryStream stream(data);
  const ReadCase& c = GetParam();
  stream.Seek(c.start);
  uint8_t buffer[32];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(stream.Read(buffer, c.count), c.delivered);
  EXPECT_EQ(stream.Position(), c.position_after);
  for (int i = 0; i < c.delivered; ++i) EXPECT_EQ(buffer[i], data[c.start + i]) << i;
  // Bytes not delivered are left alone.
  for (int i = c.delivered; i < 32; ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
  EXPECT_FALSE(stream.ReadFailed());
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryRead,
                         ::testing::Values(ReadCase{"full", 0, 4, 4, 4},
                                           ReadCase{"whole_file", 0, 10, 10, 10},
                                           ReadCase{"short_at_the_end", 8, 4, 2, 10},
                                           ReadCase{"more_than_the_file", 0, 32, 10, 10},
                                           ReadCase{"at_the_end", 10, 4, 0, 10},
                                           ReadCase{"past_the_end", 25, 4, 0, 25},
                                           ReadCase{"zero_count", 5, 0, 0, 5}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(MemoryStreamTest, PeekReadsWithoutMovingAndMoveToNeedsNoSeek) {
  MemoryStream stream(Pattern(10), "mem");
  EXPECT_EQ(stream.FileName(), "mem");
  stream.Seek(6);
  uint8_t buffer[8] = {};
  EXPECT_EQ(stream.Peek(buffer, 8), 4);
  EXPECT_EQ(buffer[0], 6);
  EXPECT_EQ(buffer[3], 9);
  EXPECT_EQ(stream.Position(), 6);

  // MoveTo goes where Seek refuses to, and clamps below zero.
  stream.MoveTo(0x90000000LL);
  EXPECT_EQ(stream.Position(), 0x90000000LL);
  EXPECT_EQ(stream.Read(buffer, 4), 0);
  EXPECT_EQ(stream.Position(), 0x90000000LL);
  stream.MoveTo(-5);
  EXPECT_EQ(stream.Position(), 0);
  stream.MoveTo(2);
  EXPECT_EQ(stream.Read(buffer, 1), 1);
  EXPECT_EQ(buffer[0], 2);
}

TEST(MemoryStreamTest, SizeLeavesThePositionAndWritesGoAtThePosition) {
  MemoryStream stream;
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Write("abc", 3), 3);
  EXPECT_EQ(stream.Position(), 3);
  EXPECT_EQ(stream.Write("de", 2), 2);
  EXPECT_EQ(stream.Size(), 5);
  EXPECT_EQ(stream.Position(), 5);
  EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "abcde");

  // Reads after a write see what it wrote, also when the bytes had to move to
  // grow (reads copy from the bytes directly until a write).
  char text[4] = {};
  stream.Seek(1);
  EXPECT_EQ(stream.Read(text, 3), 3);
  EXPECT_EQ(std::string(text, 3), "bcd");
  stream.Seek(2);
  EXPECT_EQ(stream.Write("XYZ", 3), 3);
  stream.Seek(1);
  EXPECT_EQ(stream.Read(text, 3), 3);
  EXPECT_EQ(std::string(text, 3), "bXY");
  stream.Seek(1000);
  EXPECT_EQ(stream.Write("!", 1), 1);
  stream.Seek(3);
  EXPECT_EQ(stream.Read(text, 2), 2);
  EXPECT_EQ(std::string(text, 2), "YZ");
}

// A stream of a given size whose reads fail from an offset on.
TEST(StreamTest, AFailedReadDeliversNothingAndIsReported) {
  ShortStream stream(Pattern(100), 100, 100, /*fail_at=*/50);
  uint8_t buffer[16];
  stream.Seek(40);
  EXPECT_EQ(stream.Read(buffer, 8), 8);
  EXPECT_FALSE(stream.ReadFailed());
  stream.Seek(60);
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  EXPECT_TRUE(stream.ReadFailed());
  EXPECT_EQ(stream.Position(), 60);
  EXPECT_EQ(stream.Peek(buffer, 8), 0);
  EXPECT_TRUE(stream.ReadFailed());
  // The end of the stream is no failure.
  stream.Seek(100);
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  EXPECT_FALSE(stream.ReadFailed());
  stream.Seek(0);
  EXPECT_EQ(stream.Read(buffer, 8), 8);
  EXPECT_FALSE(stream.ReadFailed());
}

// A stream that only claims a size, for the offset limit.
class SizedStream : public Stream {
 public:
  explicit SizedStream(int64_t size) : size_(size) {}

 protected:
  int32_t DoRead(int64_t, void*, int32_t, bool&) override { return 0; }
  int32_t DoWrite(int64_t, const void*, int32_t) override { return 0; }
  int64_t DoSize() override { return size_; }

 private:
  int64_t size_;
};

TEST(StreamTest, OffsetLimitCapsTheSizeAtTheLargestSignedOffset) {
  for (const auto& [size, limit] :
       std::vector<std::pair<int64_t, int32_t>>{{0, 0},
                                                {10, 10},
                                                {0x7FFFFFFF, 0x7FFFFFFF},
                                                {0x80000000LL, 0x7FFFFFFF},
                                                {5'000'000'000LL, 0x7FFFFFFF}}) {
    SizedStream stream(size);
    EXPECT_EQ(OffsetLimit(stream), limit) << size;
  }
}

// --- FileStream ---

class FileStreamTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string Make(const std::string& name, const Bytes& bytes) {
    std::string path = dir.File(name);
    WriteFile(path, bytes);
    return path;
  }
  static std::string OpenError(const std::string& path) {
    try {
      FileStream::OpenRead(path);
    } catch (const OpenFileError& e) {
      return e.what();
    }
    return "(opened)";
  }
  static std::string CreateError(const std::string& path) {
    try {
      FileStream::Create(path);
    } catch (const CreateFileError& e) {
      return e.what();
    }
    return "(created)";
  }
};

TEST_F(FileStreamTest, ReadsLikeAMemoryStreamAcrossItsBuffer) {
  // Large enough to cross any reasonable read buffer several times.
  const Bytes data = Pattern(300'001, 7, 5);
  const std::string path = Make("big.bin", data);
  auto file = FileStream::OpenRead(path);
  EXPECT_EQ(file->Size(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(file->FileName(), path);

  // Byte by byte over the first stretch, then chunks of odd sizes to the end.
  Bytes got;
  uint8_t byte;
  for (int i = 0; i < 70'000; ++i) {
    ASSERT_EQ(file->Read(&byte, 1), 1);
    got.push_back(byte);
  }
  // Then chunks of varied sizes to the end; the last one comes up short.
  const int32_t sizes[] = {7, 4096, 65'537, 3, 100'000};
  std::vector<uint8_t> chunk(100'000);
  for (size_t k = 0;; ++k) {
    const int32_t size = sizes[k % 5];
    const int32_t n = file->Read(chunk.data(), size);
    got.insert(got.end(), chunk.begin(), chunk.begin() + n);
    if (n < size) break;
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(file->Position(), static_cast<int64_t>(data.size()));

  // Seeks backwards and forwards read what lies there, not the buffer's old bytes.
  for (int32_t offset : {299'990, 5, 150'000, 149'999, 0, 300'000}) {
    file->Seek(offset);
    uint8_t buffer[4] = {};
    const int32_t expected = std::min<int32_t>(4, static_cast<int32_t>(data.size()) - offset);
    ASSERT_EQ(file->Read(buffer, 4), expected) << offset;
    for (int i = 0; i < expected; ++i) EXPECT_EQ(buffer[i], data[offset + i]) << offset;
    EXPECT_EQ(file->Position(), offset + expected);
  }
  // Peek and MoveTo go through the same buffer.
  file->MoveTo(1234);
  uint8_t peeked = 0;
  EXPECT_EQ(file->Peek(&peeked, 1), 1);
  EXPECT_EQ(peeked, data[1234]);
  EXPECT_EQ(file->Position(), 1234);
  // Seeks refuse negative offsets and accept the past end.
  EXPECT_EQ(file->Seek(-1), 1234);
  EXPECT_EQ(file->Seek(400'000), 400'000);
  EXPECT_EQ(file->Read(&byte, 1), 0);
  EXPECT_EQ(file->Position(), 400'000);
  EXPECT_FALSE(file->ReadFailed());
}

TEST_F(FileStreamTest, ReadsJumpingBetweenManyPlacesStayExact) {
  // Jumps among more places than the read cache holds pages, as the import
  // view jumps between lookup arrays, names and descriptors.
  const Bytes data = Pattern(1'000'003, 11, 3);
  const std::string path = Make("jumps.bin", data);
  auto file = FileStream::OpenRead(path);
  std::mt19937 random(12345);
  std::vector<uint8_t> buffer(20'000);
  for (int i = 0; i < 20'000; ++i) {
    const int64_t offset = random() % (data.size() + 100);
    const int32_t count = i % 100 == 0 ? 17'000 : static_cast<int32_t>(1 + random() % 300);
    file->MoveTo(offset);
    const int32_t n = file->Read(buffer.data(), count);
    const int64_t expected =
        std::clamp<int64_t>(static_cast<int64_t>(data.size()) - offset, 0, count);
    ASSERT_EQ(n, expected) << offset << " " << count;
    ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + n, data.begin() + offset)) << offset;
  }
}

TEST_F(FileStreamTest, AfterSizeReadsSeeWhatAnotherWriterChanged) {
  const Bytes data = Pattern(10'000);
  const std::string path = Make("changing.bin", data);
  auto file = FileStream::OpenRead(path);
  uint8_t byte = 0;
  file->Seek(5000);
  ASSERT_EQ(file->Read(&byte, 1), 1);
  EXPECT_EQ(byte, data[5000]);
  {
    // flock is advisory: a writer that takes no lock can still change the file.
    std::ofstream other(path, std::ios::binary | std::ios::in | std::ios::out);
    other.seekp(5000);
    other.put(static_cast<char>(data[5000] ^ 0xFF));
  }
  EXPECT_EQ(file->Size(), 10'000);
  file->Seek(5000);
  ASSERT_EQ(file->Read(&byte, 1), 1);
  EXPECT_EQ(byte, static_cast<uint8_t>(data[5000] ^ 0xFF));
  ASSERT_EQ(::truncate(path.c_str(), 4000), 0);
  EXPECT_EQ(file->Size(), 4000);
  file->Seek(3999);
  EXPECT_EQ(file->Read(&byte, 1), 1);
  EXPECT_EQ(file->Read(&byte, 1), 0);
  EXPECT_EQ(file->Position(), 4000);
}

TEST_F(FileStreamTest, OpenReadRefusesAllButRegularFilesWithThePathAsGiven) {
  const std::string missing = dir.File("missing.exe");
  EXPECT_EQ(OpenError(missing), "Cannot open file " + missing);
  // The path is reported as given, not normalised.
  const std::string dotted = dir.path() + "/./missing.exe";
  EXPECT_EQ(OpenError(dotted), "Cannot open file " + dotted);
  EXPECT_EQ(OpenError(dir.path()), "Cannot open file " + dir.path());
  EXPECT_EQ(OpenError(""), "Cannot open file ");
  EXPECT_EQ(OpenError("/dev/null"), "Cannot open file /dev/null");
}

TEST_F(FileStreamTest, OpenReadOfAFifoFailsWithoutBlocking) {
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto result = std::async(std::launch::async, [&] { return OpenError(fifo); });
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Give the blocked open a writer so the test can end, then fail.
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    ADD_FAILURE() << "OpenRead blocked on a FIFO";
  }
  EXPECT_EQ(result.get(), "Cannot open file " + fifo);
}

TEST_F(FileStreamTest, AnOpenFileIsHeldExclusively) {
  const Bytes data = Pattern(100);
  const std::string path = Make("held.exe", data);
  {
    auto viewed = FileStream::OpenRead(path);
    EXPECT_EQ(OpenError(path), "Cannot open file " + path);
    // Exporting into the viewed file fails and leaves its bytes as they were.
    EXPECT_EQ(CreateError(path), "Cannot create file " + path);
    EXPECT_EQ(ReadFile(path), data);
    // The viewed file still reads.
    uint8_t buffer[4];
    EXPECT_EQ(viewed->Read(buffer, 4), 4);
  }
  // Once closed, it opens again.
  EXPECT_NO_THROW(FileStream::OpenRead(path));
}

TEST_F(FileStreamTest, ACreatedFileIsHeldTooUntilClosed) {
  const std::string path = dir.File("out.csv");
  {
    auto out = FileStream::Create(path);
    EXPECT_EQ(OpenError(path), "Cannot open file " + path);
    EXPECT_EQ(CreateError(path), "Cannot create file " + path);
    EXPECT_EQ(out->Write("xyz", 3), 3);
  }
  EXPECT_EQ(ReadFile(path), (Bytes{'x', 'y', 'z'}));
}

TEST_F(FileStreamTest, CreateEmptiesAnUnheldFile) {
  const std::string path = Make("old.csv", Pattern(500));
  {
    auto out = FileStream::Create(path);
    EXPECT_EQ(out->Size(), 0);
    EXPECT_EQ(out->FileName(), path);
    EXPECT_EQ(out->Write("ab", 2), 2);
  }
  EXPECT_EQ(ReadFile(path), (Bytes{'a', 'b'}));
}

TEST_F(FileStreamTest, CreateFailsWithTheNameAsTyped) {
  const std::string no_folder = dir.File("nowhere/x.csv");
  for (const std::string& name : {std::string(), no_folder, dir.path(), dir.path() + "/"}) {
    EXPECT_EQ(CreateError(name), "Cannot create file " + name);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));
}

TEST_F(FileStreamTest, DevicesAreWrittenAsTheyAre) {
  auto null_device = FileStream::Create("/dev/null");
  EXPECT_EQ(null_device->Write("abcd", 4), 4);
  auto full_device = FileStream::Create("/dev/full");
  EXPECT_LT(full_device->Write("abcd", 4), 4);
  // A device is not held: other programs, or a second export, write to it too.
  auto null_again = FileStream::Create("/dev/null");
  EXPECT_EQ(null_again->Write("ef", 2), 2);
  EXPECT_NO_THROW(FileStream::Create("/dev/full"));
}

}  // namespace
}  // namespace tarvil::testing
