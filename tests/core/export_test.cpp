// The export of a byte range: CSV in both styles and raw bytes, the save
// dialog's values, conversion and file errors, and the read position.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "export/csv_text.h"
#include "export/exporter.h"
#include "files.h"
#include "memory_files.h"
#include "reference.h"
#include "text/errors.h"
#include "window.h"

namespace tarvil::testing {
namespace {

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The main window on a real source file, exporting into a temporary folder.
class ExportTest : public ::testing::Test {
 protected:
  TempDir dir;
  CheckedUi ui;
  Stream* file = nullptr;  // the open source file, owned by the model
  MainWindowModel model{ui, FileSystem{[this](const std::string& path) -> std::unique_ptr<Stream> {
                                         std::unique_ptr<Stream> stream =
                                             FileStream::OpenRead(path);
                                         file = stream.get();
                                         return stream;
                                       },
                                       FileSystem::Posix().create}};
  Bytes source;
  std::string source_path;

  void OpenSource(Bytes bytes) {
    source = std::move(bytes);
    source_path = dir.File("source.exe");
    WriteFile(source_path, source);
    ui.open_answers.push_back(source_path);
    model.ChooseAndOpenFile();
  }
  SaveDialogModel& dialog() { return model.save_dialog(); }
  // Sets the dialog's controls as the user would before "OK", and answers it with "OK".
  void Fill(const std::string& beg, const std::string& end,
            ExportFormat format = ExportFormat::kCsv, CsvStyle style = CsvStyle::kPrefix0x,
            const std::string& name = "out.csv") {
    ui.modal_result = ModalResult::kOk;
    dialog().start_text = beg;
    dialog().end_text = end;
    dialog().format = format;
    dialog().style = style;
    dialog().file_name = dir.File(name);
  }
  // Runs the dialog's Execute on the open file, as "Сохранить" does.
  bool Execute() { return dialog().Execute(*file); }
  int64_t Position() { return model.FilePosition().value(); }
  std::string Output(const std::string& name = "out.csv") { return Text(ReadFile(dir.File(name))); }
  Bytes Range(size_t from, size_t to) {  // both included, cut at the end
    to = std::min(to, source.size() - 1);
    return from > to ? Bytes{} : Bytes(source.begin() + from, source.begin() + to + 1);
  }
};

TEST_F(ExportTest, TheFirstBytesOfADosHeaderInEachFormat) {
  OpenSource({0x4D, 0x5A, 0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF,
              0x00, 0x00, 0xB8, 0x00});
  struct Case {
    std::string end;
    ExportFormat format;
    CsvStyle style;
    std::string text;
    size_t length;  // of the file written: 6 or 5 a byte in CSV, and 2 a line break
  };
  const std::string line =
      "0x4D, 0x5A, 0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, "
      "0x00, \r\n";
  const std::string line_h =
      "4Dh, 5Ah, 90h, 00h, 03h, 00h, 00h, 00h, 04h, 00h, 00h, 00h, FFh, FFh, 00h, 00h, \r\n";
  const Case cases[] = {
      {"0", ExportFormat::kCsv, CsvStyle::kPrefix0x, "0x4D, ", 6},
      {"0", ExportFormat::kCsv, CsvStyle::kSuffixH, "4Dh, ", 5},
      {"0", ExportFormat::kBin, CsvStyle::kPrefix0x, "M", 1},
      {"2", ExportFormat::kCsv, CsvStyle::kPrefix0x, "0x4D, 0x5A, 0x90, ", 18},
      {"2", ExportFormat::kCsv, CsvStyle::kSuffixH, "4Dh, 5Ah, 90h, ", 15},
      {"11", ExportFormat::kCsv, CsvStyle::kPrefix0x, line + "0xB8, 0x00, ", 110},
      {"11", ExportFormat::kCsv, CsvStyle::kSuffixH, line_h + "B8h, 00h, ", 92},
      {"F", ExportFormat::kCsv, CsvStyle::kPrefix0x, line, 98},
      {"11", ExportFormat::kBin, CsvStyle::kSuffixH, std::string(source.begin(), source.end()), 18},
  };
  for (const Case& c : cases) {
    Fill("0", c.end, c.format, c.style);
    EXPECT_TRUE(Execute());
    const std::string text = Output();
    EXPECT_EQ(text, c.text) << c.end;
    EXPECT_EQ(text.size(), c.length) << c.end;
  }
}

struct RangeCase {
  const char* label;
  const char* beg;
  const char* end;
  size_t from, to;   // the bytes expected, both included (from > to: none)
  int64_t position;  // of the source afterwards
};

class ExportRange : public ExportTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ExportRange, AllFormatsAndThePositionAfterwards) {
  OpenSource(Pattern(0x140, 7, 3));  // 320 bytes
  const RangeCase& c = GetParam();
  const Bytes bytes = Range(c.from, c.to);
  const size_t n = bytes.size();
  for (CsvStyle style : {CsvStyle::kPrefix0x, CsvStyle::kSuffixH}) {
    file->Seek(0x11);
    Fill(c.beg, c.end, ExportFormat::kCsv, style);
    EXPECT_TRUE(Execute());
    const std::string text = Output();
    EXPECT_EQ(text, ReferenceCsv(bytes, style));
    EXPECT_EQ(text.size(), (style == CsvStyle::kPrefix0x ? 6 : 5) * n + 2 * (n / 16));
    EXPECT_EQ(Position(), c.position);
  }
  for (CsvStyle style : {CsvStyle::kPrefix0x, CsvStyle::kSuffixH}) {
    file->Seek(0x11);
    Fill(c.beg, c.end, ExportFormat::kBin, style, "out.bin");
    EXPECT_TRUE(Execute());
    EXPECT_EQ(ReadFile(dir.File("out.bin")), bytes);
    EXPECT_EQ(Position(), c.position);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportRange,
    ::testing::Values(RangeCase{"defaults", "0", "FF", 0, 0xFF, 0x100},
                      RangeCase{"sixteen", "0", "F", 0, 0xF, 0x10},
                      RangeCase{"seventeen", "0", "10", 0, 0x10, 0x11},
                      RangeCase{"inside", "23", "57", 0x23, 0x57, 0x58},
                      RangeCase{"lower_case", "a0", "ff", 0xA0, 0xFF, 0x100},
                      RangeCase{"end_past_the_file", "100", "FFFF", 0x100, 0x13F, 0x140},
                      RangeCase{"last_byte", "13F", "13F", 0x13F, 0x13F, 0x140},
                      RangeCase{"start_above_end", "10", "F", 1, 0, 0x10},
                      RangeCase{"start_at_the_end", "140", "200", 1, 0, 0x140},
                      RangeCase{"start_past_the_end", "1000", "2000", 1, 0, 0x1000},
                      RangeCase{"end_minus_one", "0", "FFFFFFFF", 1, 0, 0},
                      // A negative start lies beyond every file: nothing, position kept.
                      RangeCase{"negative_start", "80000000", "FFFFFFFF", 1, 0, 0x11},
                      RangeCase{"negative_start_positive_end", "FFFFFFF0", "10", 1, 0, 0x11}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ExportTest, TheDefaultsOnAShortAndALongFile) {
  const std::vector<std::tuple<size_t, CsvStyle, size_t>> cases = {{20, CsvStyle::kPrefix0x, 122},
                                                                   {20, CsvStyle::kSuffixH, 102},
                                                                   {256, CsvStyle::kPrefix0x, 1568},
                                                                   {300, CsvStyle::kSuffixH, 1312}};
  for (const auto& [size, style, length] : cases) {
    model.CloseFile();
    OpenSource(Pattern(size));
    Fill("0", "FF", ExportFormat::kCsv, style);
    EXPECT_TRUE(Execute());
    EXPECT_EQ(Output().size(), length) << size;
  }
}

TEST_F(ExportTest, ConfirmedThroughTheWindowAndReplacingAnExistingFile) {
  OpenSource(Pattern(0x40));
  WriteFile(dir.File("out.csv"), Pattern(5000));
  Fill("0", "2");
  ui.modal_result = ModalResult::kOk;
  model.SaveRange();
  EXPECT_EQ(ui.modal_calls, 1);
  EXPECT_EQ(Output(), "0x00, 0x01, 0x02, ");
  EXPECT_EQ(Position(), 3);
  EXPECT_FALSE(model.HexTableVisible());
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ExportTest, CancellingCreatesNothingAndKeepsEverything) {
  OpenSource(Pattern(0x40));
  model.ShowDumpPage();
  Fill("1", "2", ExportFormat::kBin, CsvStyle::kSuffixH, "cancelled.bin");
  file->Seek(0x22);
  ui.modal_result = ModalResult::kCancel;
  EXPECT_FALSE(Execute());
  model.SaveRange();
  EXPECT_FALSE(std::filesystem::exists(dir.File("cancelled.bin")));
  EXPECT_EQ(Position(), 0x22);
  EXPECT_TRUE(model.HexTableVisible());
  EXPECT_EQ(dialog().start_text, "1");
  EXPECT_EQ(dialog().end_text, "2");
  EXPECT_EQ(dialog().format, ExportFormat::kBin);
  EXPECT_EQ(dialog().style, CsvStyle::kSuffixH);
  EXPECT_EQ(dialog().file_name, dir.File("cancelled.bin"));
}

TEST_F(ExportTest, TheSaveDialogButtonPutsOnlyAConfirmedName) {
  OpenSource(Pattern(0x40));
  Fill("0", "1", ExportFormat::kBin);
  ui.save_answers = {dir.File("picked.csv"), std::nullopt};
  dialog().ChooseFileName();
  EXPECT_EQ(dialog().file_name, dir.File("picked.csv"));
  dialog().ChooseFileName();  // cancelled
  EXPECT_EQ(dialog().file_name, dir.File("picked.csv"));
  EXPECT_EQ(ui.save_dialog_calls, 2);
  // The format follows the buttons, not the picked name's extension.
  EXPECT_TRUE(Execute());
  EXPECT_EQ(ReadFile(dir.File("picked.csv")), (Bytes{0, 1}));
}

TEST_F(ExportTest, AnOffsetThatDoesNotConvertCreatesNoFile) {
  OpenSource(Pattern(0x40));
  struct Case {
    std::string beg, end, message;
  };
  const Case cases[] = {
      {"0x10", "FF", "'0x0x10' is not a valid integer value."},
      {"10h", "zz", "'0x10h' is not a valid integer value."},  // the end is not converted
      {"", "FF", "'0x' is not a valid integer value."},
      {"10", "1 0", "'0x1 0' is not a valid integer value."},
      {"10", "-1", "'0x-1' is not a valid integer value."},
  };
  for (const Case& c : cases) {
    Fill(c.beg, c.end);
    file->Seek(0x21);
    try {
      model.SaveRange();
      ADD_FAILURE() << "converted " << c.beg << " " << c.end;
    } catch (const ConversionError& e) {
      EXPECT_EQ(ErrorBoxText(e.what()), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.csv"))) << c.message;
    EXPECT_EQ(Position(), 0x21);
    // The rejected text is still there for the next time.
    EXPECT_EQ(dialog().start_text, c.beg);
    EXPECT_EQ(dialog().end_text, c.end);
  }
}

TEST_F(ExportTest, AFileThatCannotBeCreatedIsReportedWithItsNameAsTyped) {
  OpenSource(Pattern(0x40));
  const std::vector<std::string> names = {"", dir.File("no/such/folder.csv"), dir.path(),
                                          source_path};
  for (const std::string& name : names) {
    Fill("0", "FF");
    dialog().file_name = name;
    file->Seek(0x21);
    try {
      model.SaveRange();
      ADD_FAILURE() << "created '" << name << "'";
    } catch (const CreateFileError& e) {
      EXPECT_EQ(ErrorBoxText(e.what()),
                name.empty() ? "Cannot create file " : "Cannot create file " + name + ".");
    }
    EXPECT_EQ(Position(), 0x21) << name;
  }
  // The viewed file is left as it was.
  model.CloseFile();
  EXPECT_EQ(ReadFile(source_path), source);
}

TEST_F(ExportTest, AFailingWriteIsReportedWithTheOutputName) {
  OpenSource(Pattern(0x40));
  for (ExportFormat format : {ExportFormat::kCsv, ExportFormat::kBin}) {
    Fill("0", "3F", format);
    dialog().file_name = "/dev/./full";
    try {
      model.SaveRange();
      ADD_FAILURE() << "a write to /dev/full succeeded";
    } catch (const WriteFileError& e) {
      EXPECT_EQ(ErrorBoxText(e.what()), "Cannot write file /dev/./full.");
    }
  }
}

TEST_F(ExportTest, AnEmptyRangeToAFullDeviceIsNoError) {
  OpenSource(Pattern(0x40));
  Fill("10", "F");
  dialog().file_name = "/dev/full";
  EXPECT_TRUE(Execute());
}

TEST_F(ExportTest, AFailingReadIsReportedWithTheSourceNameAndKeepsWhatWasWritten) {
  const Bytes bytes = Pattern(0x40, 1, 0x10);
  ShortStream failing(bytes, 0x40, 0x40, /*fail_at=*/5, "viewed.exe");
  Fill("0", "FF");
  try {
    dialog().Execute(failing);
    ADD_FAILURE() << "a failing read went unnoticed";
  } catch (const ReadFileError& e) {
    EXPECT_EQ(ErrorBoxText(e.what()), "Cannot read file viewed.exe.");
  }
  EXPECT_EQ(Output(), "0x10, 0x11, 0x12, 0x13, 0x14, ");
}

// An export into a file sets aside the disk room for all of its bytes at
// once; when a read fails early the room past what was written is given back,
// and a whole export keeps exactly its own bytes.
TEST_F(ExportTest, AnExportThatEndsEarlyLeavesNoRoomSetAsideOnTheDisk) {
  constexpr int64_t kClaimed = 8 << 20;
  const Bytes bytes = Pattern(kClaimed, 1, 0x10);
  struct Case {
    const char* label;
    ExportFormat format;
    int64_t fail_at;
    size_t written;  // bytes of output
  };
  const Case cases[] = {
      {"CSV, a read fails at the sixth byte", ExportFormat::kCsv, 5, 5 * 6},
      {"CSV, a read fails after 3 MiB", ExportFormat::kCsv, 3 << 20, (3 << 20) / 16 * 98},
      {"raw bytes, a read fails after 100 KiB", ExportFormat::kBin, 100 << 10, 100 << 10},
      {"CSV, no failure", ExportFormat::kCsv, -1, kClaimed / 16 * 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ShortStream source(bytes, kClaimed, kClaimed, c.fail_at, "viewed.exe");
    Fill("0", "7FFFFFFF", c.format);
    try {
      EXPECT_TRUE(dialog().Execute(source));
      EXPECT_LT(c.fail_at, 0) << "a failing read went unnoticed";
    } catch (const ReadFileError&) {
      EXPECT_GE(c.fail_at, 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("out.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(c.written));
    // Blocks beyond the file's own (rounded up to the file system's blocks).
    EXPECT_LE(st.st_blocks * 512, static_cast<int64_t>(c.written) + 64 * 1024)
        << "blocks: " << st.st_blocks;
  }
}

// --- The writer on its own ---

TEST(WriteRangeTest, WritesIntoAnyStream) {
  MemoryStream source(Pattern(40, 1, 0xF0));
  MemoryStream out;
  WriteRange(source, 14, 17, ExportFormat::kCsv, CsvStyle::kSuffixH, out);
  EXPECT_EQ(Text(out.Bytes()), "FEh, FFh, 00h, 01h, ");
  EXPECT_EQ(source.Position(), 18);
}

TEST(WriteRangeTest, LineBreaksCountFromTheFirstEntryOfTheExport) {
  MemoryStream source(Pattern(64));
  MemoryStream out;
  WriteRange(source, 5, 5 + 31, ExportFormat::kCsv, CsvStyle::kPrefix0x, out);
  const std::string text = Text(out.Bytes());
  EXPECT_EQ(text.size(), 32u * 6 + 4);
  EXPECT_EQ(text.substr(16 * 6, 2), "\r\n");
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(text.substr(0, 6), "0x05, ");
}

// Exports of a few MB pass through the writer in many chunks (128 KiB read at a
// time for CSV, 256 KiB for raw bytes), and the count of entries to the next
// line break goes on from one chunk to the next.
TEST(WriteRangeTest, ExportsAcrossManyChunksMatchTheReferenceWriter) {
  constexpr int32_t kChunk = 256 * 1024;
  std::mt19937 random(7);
  Bytes data(12 * kChunk + 1234);  // a little over 3 MiB
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  MemoryStream source(data, "big.bin");
  const auto size = static_cast<int32_t>(data.size());

  struct Case {
    const char* label;
    int32_t start, end;  // both included
    ExportFormat format;
    CsvStyle style;
  };
  const Case cases[] = {
      {"0x, inside the first chunk to inside the eleventh", 0x1235, 10 * kChunk + 0x777,
       ExportFormat::kCsv, CsvStyle::kPrefix0x},
      {"h, half a chunk in to a few bytes before a chunk's end", kChunk / 2 + 7, 9 * kChunk - 5,
       ExportFormat::kCsv, CsvStyle::kSuffixH},
      {"bin, inside the first chunk to inside the last", 3, 12 * kChunk + 11, ExportFormat::kBin,
       CsvStyle::kPrefix0x},
      {"0x, whole chunks from an odd offset", 13, 13 + 8 * kChunk - 1, ExportFormat::kCsv,
       CsvStyle::kPrefix0x},
      {"h, an odd offset to past the end of the file", 3 * kChunk + 1, 0x7FFFFFFF,
       ExportFormat::kCsv, CsvStyle::kSuffixH},
      {"bin, four chunks and one byte", kChunk - 1, 5 * kChunk - 1, ExportFormat::kBin,
       CsvStyle::kSuffixH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    source.Seek(0);
    MemoryStream out;
    WriteRange(source, c.start, c.end, c.format, c.style, out);
    const Bytes expected = ReferenceExport(data, c.start, c.end, c.format, c.style);
    ASSERT_GT(expected.size(), 1u << 20);
    // Compared byte by byte, so that a failure names the first difference
    // rather than printing megabytes.
    const Bytes& written = out.Bytes();
    EXPECT_EQ(written.size(), expected.size());
    const auto differ =
        std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
    EXPECT_EQ(static_cast<size_t>(differ.first - written.begin()),
              std::min(written.size(), expected.size()))
        << "first difference at this output offset";
    EXPECT_EQ(source.Position(), std::min<int64_t>(int64_t{c.end} + 1, size));
  }
}

// A stream that takes the first `room` bytes written to it, then fails, as a
// disk that fills up.
class FillingStream : public MemoryStream {
 public:
  explicit FillingStream(size_t room) : MemoryStream({}, "out.csv"), room_(room) {}

 protected:
  int32_t DoWrite(int64_t offset, const void* buffer, int32_t count) override {
    const auto end = static_cast<size_t>(offset) + static_cast<size_t>(count);
    if (end > room_) return 0;
    return MemoryStream::DoWrite(offset, buffer, count);
  }

 private:
  size_t room_;
};

// A large CSV export is read ahead of what is formatted and written. When a
// write or a read fails, what was written, the error and where the source is
// left are as if each piece (128 KiB of the source) were read only after the
// text of the one before it was written.
TEST(WriteRangeTest, ALargeCsvExportStopsAtAFailureAsIfReadPieceByPiece) {
  constexpr size_t kPiece = 128 * 1024;
  std::mt19937 random(5);
  Bytes data(20 * kPiece + 77);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  const auto size = static_cast<int64_t>(data.size());
  const auto text_of = [&](size_t from, size_t to) {  // the reference text of data[from, to)
    const Bytes range(data.begin() + static_cast<ptrdiff_t>(from),
                      data.begin() + static_cast<ptrdiff_t>(to));
    return ReferenceCsv(range, CsvStyle::kPrefix0x);
  };
  const size_t line = 16 * 6 + 2;  // the text of 16 bytes
  const size_t piece_text = kPiece / 16 * line;

  struct Case {
    const char* label;
    int32_t start;
    int64_t fail_at;   // reads fail from here on (-1: never)
    size_t room;       // bytes the output takes before its writes fail
    bool write_error;  // else a read error
    size_t read_to;    // bytes of data whose text was written, from start
    int64_t position;  // the source's position afterwards
  };
  const Case cases[] = {
      {"the first write fails", 0, -1, 0, true, 0, kPiece},
      {"the fourth write fails", 16, -1, 3 * piece_text + 100, true, 3 * kPiece, 16 + 4 * kPiece},
      {"a read fails in the sixth piece", 0, 5 * kPiece + 1000, SIZE_MAX, false, 5 * kPiece + 1000,
       5 * kPiece + 1000},
      {"a read fails at the first byte of a piece", 32, 32 + 7 * kPiece, SIZE_MAX, false,
       7 * kPiece, 32 + 7 * kPiece},
      {"a write fails before the failing read", 0, 5 * kPiece + 1000, 2 * piece_text, true,
       2 * kPiece, 3 * kPiece},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ShortStream source(data, size, size, c.fail_at, "viewed.exe");
    FillingStream out(c.room);
    try {
      WriteRange(source, c.start, 0x7FFFFFFF, ExportFormat::kCsv, CsvStyle::kPrefix0x, out);
      ADD_FAILURE() << "the export ended without an error";
    } catch (const WriteFileError& e) {
      EXPECT_TRUE(c.write_error) << e.what();
      EXPECT_EQ(ErrorBoxText(e.what()), "Cannot write file out.csv.");
    } catch (const ReadFileError& e) {
      EXPECT_FALSE(c.write_error) << e.what();
      EXPECT_EQ(ErrorBoxText(e.what()), "Cannot read file viewed.exe.");
    }
    const Bytes& written = out.Bytes();
    EXPECT_TRUE(std::string(written.begin(), written.end()) ==
                text_of(static_cast<size_t>(c.start), static_cast<size_t>(c.start) + c.read_to))
        << "written: " << written.size() << " bytes";
    EXPECT_EQ(source.Position(), c.position);
  }
}

// The CSV text of bytes given in pieces of every length from 0 to 40, and a few
// of hundreds, so that pieces begin and end at every place of a line: whole
// lines go through the processor's byte shuffles where it has them, the rest
// entry by entry. Both ways give the reference writer's text, and neither
// writes past the room the writer asks for (the sanitized build checks that).
TEST(CsvWriterTest, PiecesOfEveryLengthGiveTheReferenceText) {
  std::mt19937 random(11);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  for (size_t n : {255, 256, 257, 1000, 4096}) lengths.push_back(n);
  std::shuffle(lengths.begin(), lengths.end(), random);
  Bytes data;
  for (size_t n : lengths) {
    for (size_t i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(random()));
  }
  for (CsvStyle style : {CsvStyle::kPrefix0x, CsvStyle::kSuffixH}) {
    for (CsvCode code : {CsvCode::kPortable, CsvCode::kSsse3, CsvCode::kAvx2}) {
      if (code > BestCsvCode()) {
        std::printf("note: this processor lacks CSV code %d; it goes untested\n",
                    static_cast<int>(code));
        continue;
      }
      SCOPED_TRACE(::testing::Message() << (style == CsvStyle::kPrefix0x ? "0x" : "h") << ", code "
                                        << static_cast<int>(code));
      CsvWriter writer(style, code);
      std::string text;
      size_t at = 0;
      for (size_t n : lengths) {
        std::vector<char> out(CsvTextCapacity(n));
        text.append(out.data(), writer.Write(data.data() + at, n, out.data()));
        at += n;
      }
      EXPECT_EQ(text, ReferenceCsv(data, style));
    }
  }
}

}  // namespace
}  // namespace tarvil::testing
