#include "text/rows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "text/format.h"
#include "text/hex.h"
#include "text/tr.h"

namespace tarvil {

namespace {

// Text blocks go 4 KiB, 64 KiB, then Buffer::LargeSize() each, or larger for a
// row that would not fit: a row always lies in one block.
constexpr size_t kFirstBlock = 4096;
constexpr size_t kSecondBlock = 64 * 1024;

std::string_view Cut(std::string_view text) {
  return CutAtNul(text).substr(0, Table::kMaxCell);
}

// Eight bytes tested at once: bit 7 of each byte of the result is set where
// the byte passes, and the result is zero exactly when no byte does.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t BytesBelow(uint64_t word, uint8_t n) {  // n at most 80h
  return (word - kOnes * n) & ~word & kHighBits;
}
constexpr uint64_t BytesAbove(uint64_t word, uint8_t n) {  // n below 80h
  return ((word + kOnes * (0x7F - n)) | word) & kHighBits;
}
constexpr uint64_t BytesEqual(uint64_t word, uint8_t value) {
  return BytesBelow(word ^ (kOnes * value), 1);
}

// Notes in summary what count bytes of text hold: whether any is not
// printable ASCII, or is '"' or '\\'.
void NoteBytes(Table::Summary& summary, const char* text, size_t count) {
  bool unprintable = false;
  bool quotes = false;
  if (count >= 16) {
    // Sixteen bytes at a time as a vector, the last sixteen over again where
    // they overlap: a row's cells take a few steps instead of a few dozen.
    // As signed bytes, 80h..FFh are negative: every byte below 20h or from
    // 80h on is below 20h, so one comparison and 7Fh's own test find them.
    using Bytes = int8_t __attribute__((vector_size(16)));
    Bytes bad = {};
    Bytes quote = {};
    const auto note = [&](const char* at) {
      Bytes v;
      std::memcpy(&v, at, sizeof v);
      bad |= (v < 0x20) | (v == 0x7F);
      quote |= (v == '"') | (v == '\\');
    };
    for (size_t i = 0; i + 16 <= count; i += 16) note(text + i);
    note(text + count - 16);
    uint64_t halves[2];
    std::memcpy(halves, &bad, sizeof halves);
    unprintable = (halves[0] | halves[1]) != 0;
    std::memcpy(halves, &quote, sizeof halves);
    quotes = (halves[0] | halves[1]) != 0;
  } else {
    uint64_t unprintable_bits = 0;
    uint64_t quote_bits = 0;
    const auto note = [&](uint64_t word) {
      unprintable_bits |= BytesBelow(word, 0x20) | BytesAbove(word, 0x7E);
      quote_bits |= BytesEqual(word, '"') | BytesEqual(word, '\\');
    };
    if (count >= 8) {
      // The first eight bytes and the last eight, which overlap them.
      uint64_t word;
      std::memcpy(&word, text, 8);
      note(word);
      std::memcpy(&word, text + count - 8, 8);
      note(word);
    } else {
      for (size_t i = 0; i < count; ++i) note(kOnes * static_cast<uint8_t>(text[i]));
    }
    unprintable = unprintable_bits != 0;
    quotes = quote_bits != 0;
  }
  if (unprintable) summary.printable = summary.printable_no_quotes = false;
  if (quotes) summary.printable_no_quotes = false;
}

// The chunks of a table's entries: chunk k holds kFirstEntryChunk * 16^k
// entries and starts at the row kEntryChunkStarts[k].
constexpr size_t kFirstEntryChunk = 64;
constexpr size_t kEntryChunks = 12;
constexpr std::array<size_t, kEntryChunks + 1> kEntryChunkStarts = [] {
  std::array<size_t, kEntryChunks + 1> starts{};
  for (size_t k = 0; k < starts.size(); ++k) {
    starts[k] = kFirstEntryChunk * ((size_t{1} << (4 * k)) - 1) / 15;
  }
  return starts;
}();

}  // namespace

struct Table::Entry {
  uint32_t block;  // in blocks_
  uint32_t offset;
  uint16_t lengths[4];
  uint8_t sub_count;
};

// Entries lie in chunks that are never moved: chunk k holds kFirstChunk * 16^k
// entries, so a small table takes little, and a large one mostly chunks of huge
// pages (the fourth holds 5 MiB).
class Table::Entries {
 public:
  Entry& At(size_t row) {
    size_t chunk, index;
    Locate(row, chunk, index);
    return reinterpret_cast<Entry*>(chunks_[chunk].data())[index];
  }
  // The entry of a new row, its chunk taken when it is the chunk's first.
  Entry& Add(size_t row) {
    size_t chunk, index;
    Locate(row, chunk, index);
    if (chunks_[chunk].data() == nullptr)
      chunks_[chunk] = Buffer((ChunkStart(chunk + 1) - ChunkStart(chunk)) * sizeof(Entry));
    // The pages of a large chunk are set up a huge page's worth at a time,
    // when its first entry is reached: the last chunks are larger than most
    // tables need.
    const size_t at = index * sizeof(Entry);
    if (at % kCommitStep < sizeof(Entry)) chunks_[chunk].Commit(at - at % kCommitStep, kCommitStep);
    return reinterpret_cast<Entry*>(chunks_[chunk].data())[index];
  }

 private:
  static constexpr size_t kFirstChunk = kFirstEntryChunk;
  static constexpr size_t kCommitStep = Buffer::LargeSize();
  static constexpr size_t kChunks = kEntryChunks;
  static constexpr size_t ChunkStart(size_t k) { return kEntryChunkStarts[k]; }
  static void Locate(size_t row, size_t& chunk, size_t& index) {
    // row >= ChunkStart(k) exactly when 15 * row / 64 + 1 >= 16^k.
    const size_t q = 15 * row / kFirstChunk + 1;
    chunk = (static_cast<size_t>(std::bit_width(q)) - 1) / 4;
    index = row - ChunkStart(chunk);
  }

  std::array<Buffer, kChunks> chunks_;
};

Table::Table() = default;
Table::~Table() = default;

const Table::Entry& Table::EntryAt(size_t row) const {
  return entries_->At(row);
}
Table::Entry& Table::EntryAt(size_t row) {
  return entries_->At(row);
}

int Table::SubCount(size_t row) const {
  return EntryAt(row).sub_count;
}

Table::Table(Table&& other) noexcept
    : entries_(std::move(other.entries_)),
      size_(std::exchange(other.size_, 0)),
      blocks_(std::move(other.blocks_)),
      block_(std::exchange(other.block_, 0)),
      used_(std::exchange(other.used_, 0)),
      noted_(std::exchange(other.noted_, 0)),
      summary_(std::exchange(other.summary_, Summary())) {
  other.blocks_.clear();
}

Table& Table::operator=(Table&& other) noexcept {
  if (this != &other) {
    entries_ = std::move(other.entries_);
    size_ = std::exchange(other.size_, 0);
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    block_ = std::exchange(other.block_, 0);
    used_ = std::exchange(other.used_, 0);
    noted_ = std::exchange(other.noted_, 0);
    summary_ = std::exchange(other.summary_, Summary());
  }
  return *this;
}

std::string_view Table::Cell(size_t row, int column) const {
  const Entry& e = EntryAt(row);
  if (column < 0 || column > e.sub_count) return {};
  size_t offset = e.offset;
  for (int c = 0; c < column; ++c) offset += e.lengths[c];
  return {blocks_[e.block].data() + offset, e.lengths[column]};
}

int Table::Cells(size_t row, std::string_view (&cells)[4]) const {
  const Entry& e = EntryAt(row);
  const char* p = blocks_[e.block].data() + e.offset;
  // A row has its caption and either all three sub-items or none.
  cells[0] = std::string_view(p, e.lengths[0]);
  if (e.sub_count == 0) {
    cells[1] = cells[2] = cells[3] = std::string_view();
    return 0;
  }
  p += e.lengths[0];
  cells[1] = std::string_view(p, e.lengths[1]);
  p += e.lengths[1];
  cells[2] = std::string_view(p, e.lengths[2]);
  p += e.lengths[2];
  cells[3] = std::string_view(p, e.lengths[3]);
  return e.sub_count;
}

void Table::clear() {
  size_ = 0;
  block_ = 0;
  used_ = 0;
  noted_ = 0;
  summary_ = Summary();
}

void Table::Add(std::string_view caption, std::string_view c1, std::string_view c2,
                std::string_view c3) {
  const std::string_view cells[4] = {Cut(caption), Cut(c1), Cut(c2), Cut(c3)};
  Append(cells, 3);
}

void Table::AddNoNul(std::string_view caption, std::string_view c1, std::string_view c2,
                     std::string_view c3) {
  const std::string_view cells[4] = {caption.substr(0, kMaxCell), c1.substr(0, kMaxCell),
                                     c2.substr(0, kMaxCell), c3.substr(0, kMaxCell)};
  Append(cells, 3);
}

void Table::AddCaption(std::string_view caption) {
  const std::string_view cells[4] = {Cut(caption), {}, {}, {}};
  Append(cells, 0);
}

void Table::SetCaption(size_t row, std::string_view text) {
  if (row >= size()) return;
  // The cells of a row lie together, so the row is written anew and its entry
  // pointed there; the old text stays unused until the table is cleared.
  const std::string caption(Cut(text));
  const std::string sub[3] = {std::string(Cell(row, 1)), std::string(Cell(row, 2)),
                              std::string(Cell(row, 3))};
  const std::string_view cells[4] = {caption, sub[0], sub[1], sub[2]};
  Append(cells, EntryAt(row).sub_count);
  EntryAt(row) = EntryAt(size_ - 1);
  --size_;
  // The cell replaced may have been the longest of its column.
  summary_.known = false;
}

void Table::AddNumbered(std::optional<uint64_t> first, std::optional<uint64_t> second, char suffix,
                        std::string_view name, std::string_view value) {
  name = name.substr(0, kMaxCell);
  value = value.substr(0, kMaxCell);
  // The most a number's text takes: 16 digits and the suffix.
  constexpr size_t kNumber = 17;
  char* out = RowRoom(2 * kNumber + name.size() + value.size());
  uint16_t lengths[4] = {0, 0, static_cast<uint16_t>(name.size()),
                         static_cast<uint16_t>(value.size())};
  if (first) lengths[0] = static_cast<uint16_t>(WriteHexNumber(out, *first, 1, suffix));
  out += lengths[0];
  if (second) lengths[1] = static_cast<uint16_t>(WriteHexNumber(out, *second, 1, suffix));
  out += lengths[1];
  CopyShort(out, name.data(), name.size());
  out += name.size();
  CopyShort(out, value.data(), value.size());
  Close(lengths, 3);
}

void Table::Append(const std::string_view* cells, uint8_t sub_count) {
  size_t total = 0;
  for (int c = 0; c < 4; ++c) total += cells[c].size();
  char* out = RowRoom(total);
  uint16_t lengths[4];
  for (int c = 0; c < 4; ++c) {
    lengths[c] = static_cast<uint16_t>(cells[c].size());
    CopyShort(out, cells[c].data(), cells[c].size());
    out += cells[c].size();
  }
  Close(lengths, sub_count);
}

char* Table::RowRoom(size_t most) {
  if (blocks_.empty() || used_ + most > blocks_[block_].size()) {
    if (!blocks_.empty()) {
      NoteText();  // the end of the block, before the next one is filled
      ++block_;
    }
    // One kept from before a clear() is used again when the row fits it.
    const size_t wanted = std::max(most, block_ == 0   ? kFirstBlock
                                         : block_ == 1 ? kSecondBlock
                                                       : Buffer::LargeSize());
    // A large block is filled before the next is taken (a row is at most
    // four cells of kMaxCell), so its pages are set up at once.
    const Buffer::Pages pages = block_ >= 2 ? Buffer::kAtOnce : Buffer::kOnTouch;
    if (block_ == blocks_.size()) {
      blocks_.emplace_back(wanted, pages);
    } else if (blocks_[block_].size() < most) {
      blocks_[block_] = Buffer(wanted, pages);
    }
    used_ = 0;
    noted_ = 0;
  }
  return blocks_[block_].data() + used_;
}

void Table::Close(const uint16_t (&lengths)[4], uint8_t sub_count) {
  if (!entries_) entries_ = std::make_unique<Entries>();
  Entry& e = entries_->Add(size_);
  e.block = static_cast<uint32_t>(block_);
  e.offset = static_cast<uint32_t>(used_);
  e.sub_count = sub_count;
  // Written out rather than as loops over the four cells, which the compiler
  // keeps as loops.
  std::memcpy(e.lengths, lengths, sizeof e.lengths);
  if (sub_count != 0) {
    size_t* longest = summary_.longest;
    longest[0] = std::max<size_t>(longest[0], lengths[0]);
    longest[1] = std::max<size_t>(longest[1], lengths[1]);
    longest[2] = std::max<size_t>(longest[2], lengths[2]);
    longest[3] = std::max<size_t>(longest[3], lengths[3]);
  }
  used_ += size_t{lengths[0]} + lengths[1] + lengths[2] + lengths[3];
  ++size_;
}

void Table::NoteText() const {
  if (noted_ >= used_) return;
  if (summary_.printable) NoteBytes(summary_, blocks_[block_].data() + noted_, used_ - noted_);
  noted_ = used_;
}

void AddSeparatorRow(Table& rows, std::string_view title) {
  rows.Add("---", "---", title, "---");
}

std::string SizeLabelText(uint32_t size) {
  return Format(Tr("Размер = {0} "), {HexStr(size)});
}

std::string TwoCharText(const uint8_t* bytes) {
  std::string text;
  AppendCp1251(text, bytes[0]);
  AppendCp1251(text, bytes[1]);
  return text;
}

}  // namespace tarvil
