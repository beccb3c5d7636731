// Where the aligned tables of the step printers and of the structure tree
// write their lines: a line made safe for a terminal cell by cell, or one of
// cells known to be printable ASCII, copied as they are.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "sink.h"
#include "text/buffer.h"

namespace tarvil::cli {

// Room at the end of a string for at most `most` bytes of text written in
// place, handed back to the string's length when done: a line of many short
// pieces costs one growth of the string instead of one per piece.
class Room {
 public:
  Room(std::string& out, size_t most) : out_(out) {
    const size_t start = out.size();
    out.resize(start + most);
    p_ = out.data() + start;
  }
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;
  ~Room() { out_.resize(static_cast<size_t>(p_ - out_.data())); }
  void Put(std::string_view text) {
    CopyShort(p_, text.data(), text.size());
    p_ += text.size();
  }
  void Put(char ch) { *p_++ = ch; }
  void Pad(size_t count) {
    std::memset(p_, ' ', count);
    p_ += count;
  }
  size_t size() const { return static_cast<size_t>(p_ - out_.data()); }
  void CutTo(size_t size) { p_ = out_.data() + size; }

 private:
  std::string& out_;
  char* p_;
};

// Where a table's lines are written. TextLine appends to a string, making
// every cell safe for a terminal; PlainLine writes cells known to be
// printable ASCII as they are, into Room set aside for the whole line.
class TextLine {
 public:
  explicit TextLine(std::string& out) : out_(out) {}
  size_t Cell(std::string_view cell) { return AppendTerminalText(out_, cell); }
  void Put(std::string_view text) { out_ += text; }
  void Pad(size_t count) { out_.append(count, ' '); }
  size_t size() const { return out_.size(); }
  void CutTo(size_t size) { out_.resize(size); }

 private:
  std::string& out_;
};

// For lines without a meaning.
class PlainLine {
 public:
  PlainLine(std::string& out, size_t most) : room_(out, most) {}
  size_t Cell(std::string_view cell) {
    room_.Put(cell);
    return cell.size();
  }
  void Put(std::string_view text) { room_.Put(text); }
  void Pad(size_t count) { room_.Pad(count); }
  size_t size() const { return room_.size(); }
  void CutTo(size_t size) { room_.CutTo(size); }

 private:
  Room room_;
};

}  // namespace tarvil::cli
