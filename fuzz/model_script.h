// The input of fuzz_model: a file's bytes and a script of user actions.
//
// Layout: a 16-bit little-endian script length n, n script bytes, then the
// bytes of the file "viewed.exe". Each action is one byte (taken modulo the
// number of actions), some followed by arguments: a button and a dialog's answer,
// a file name index (one byte), a typed text (a length byte, then one byte per
// character) or a number. An input runs at most kMaxActions actions; script
// bytes past them are not read.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "form/model.h"

namespace tarvil::fuzz {

// Enough for a walk from opening a file through every view to a few exports
// (the seeds' longest takes 29), few enough that an input stays quick.
inline constexpr int kMaxActions = 32;

enum class Action : uint8_t {
  kClick,        // a button of kButtons, then what its dialog answers (see Click below)
  kAddr,         // text: typed into the dump address box
  kBeg,          // text: typed into the save dialog's start offset
  kEnd,          // text: typed into the save dialog's end offset
  kOut,          // name: typed into the save dialog's output file name
  kFormatCsv,    // the save dialog's format: CSV
  kFormatBin,    // the save dialog's format: binary
  kStyle0x,      // the CSV style: "0x" prefixes
  kStyleH,       // the CSV style: "h" suffixes
  kBrowse,       // name (index past the names: cancelled): "..." in the save dialog
  kFailReads,    // 16-bit offset: reads of the open file fail from there on
  kEditCaption,  // row byte, text: the user edits a caption in place
  kCount
};

// The files the script can name. "viewed.exe" holds the input's file bytes;
// the outputs are created by exports; the others fail in their own ways.
inline const char* const kNames[] = {
    "viewed.exe",       // the file under test
    "out.csv",          // created by an export, and can then be viewed
    "out.bin",          //
    "",                 // an empty name
    "missing/out.csv",  // a folder that does not exist
    "full.dev",         // a device whose writes fail (like /dev/full)
    "folder",           // a directory
};
inline constexpr int kNameCount = sizeof(kNames) / sizeof(kNames[0]);
// The open dialog's answers past the names: a file that does not exist, and cancel.
inline constexpr int kAbsentName = kNameCount;
inline constexpr int kOpenCancelled = kNameCount + 1;

// Text bytes below C0h are hex digits, C0h..DFh other characters a user might
// type, and E0h..FFh stand for themselves (bytes of UTF-8 sequences).
inline constexpr std::string_view kHexAlphabet = "0123456789ABCDEFabcdef";
inline constexpr char kOtherAlphabet[] = {' ', 'x', 'X', 'h',  'H',  'g', '-',    '+',
                                          '$', '.', ',', '\t', '\0', 'z', '\xD0', '\x9F'};

// The button a click byte names. The first eight buttons are the byte modulo
// 8, as they have always been; the bytes F8h and up name the buttons added
// after them, one each, where there are such (and else stay the byte modulo
// 8). Adding a button thus changes only what the one byte that names it did:
// a kept input whose clicks use none of F8h..FFh replays the same clicks.
inline constexpr int kFirstButtons = 8;
inline constexpr uint8_t kAddedButtonBytes = 0xF8;
static_assert(kButtonCount >= kFirstButtons && kButtonCount <= kFirstButtons + 8);
inline tarvil::Button ButtonOfByte(uint8_t b) {
  if (b >= kAddedButtonBytes && kFirstButtons + (b - kAddedButtonBytes) < kButtonCount) {
    return kButtons[kFirstButtons + (b - kAddedButtonBytes)].button;
  }
  return kButtons[b % kFirstButtons].button;
}
// The click byte that names a button.
inline uint8_t ByteOfButton(tarvil::Button button) {
  const int index = static_cast<int>(button);
  return static_cast<uint8_t>(index < kFirstButtons ? index
                                                    : kAddedButtonBytes + (index - kFirstButtons));
}

class ScriptReader {
 public:
  ScriptReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  Action NextAction() { return static_cast<Action>(Byte() % static_cast<uint8_t>(Action::kCount)); }
  int NameIndex() { return Byte() % (kNameCount + 1); }  // kNameCount: none
  // A click: the button, then for "Открыть" the open dialog's answer (a name
  // index, kAbsentName or kOpenCancelled) and for "Сохранить" the save
  // dialog's (odd: "OK", even: "Cancel").
  tarvil::Button ClickedButton() { return ButtonOfByte(Byte()); }
  int OpenAnswer() { return Byte() % (kOpenCancelled + 1); }
  bool SaveConfirmed() { return Byte() & 1; }
  std::string Text() {
    const int length = Byte() % 20;
    std::string text;
    for (int i = 0; i < length && !Done(); ++i) {
      const uint8_t b = Byte();
      if (b < 0xC0) {
        text.push_back(kHexAlphabet[b % kHexAlphabet.size()]);
      } else if (b < 0xE0) {
        text.push_back(kOtherAlphabet[(b - 0xC0) % sizeof(kOtherAlphabet)]);
      } else {
        text.push_back(static_cast<char>(b));
      }
    }
    return text;
  }
  uint16_t U16() {
    const uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Builds scripts for the seed corpus.
class ScriptWriter {
 public:
  ScriptWriter& Do(Action action) {
    script_.push_back(static_cast<uint8_t>(action));
    ++actions_;
    return *this;
  }
  ScriptWriter& Click(tarvil::Button button) {
    Do(Action::kClick);
    script_.push_back(ByteOfButton(button));
    return *this;
  }
  ScriptWriter& Open(int answer) {
    Click(tarvil::Button::kOpen);
    script_.push_back(static_cast<uint8_t>(answer));
    return *this;
  }
  ScriptWriter& Save(bool confirmed = true) {
    Click(tarvil::Button::kSave);
    script_.push_back(confirmed ? 1 : 0);
    return *this;
  }
  ScriptWriter& Name(Action action, int name_index) {
    Do(action);
    script_.push_back(static_cast<uint8_t>(name_index));
    return *this;
  }
  ScriptWriter& Text(Action action, std::string_view text) {
    Do(action);
    script_.push_back(static_cast<uint8_t>(text.size()));
    for (char c : text) script_.push_back(EncodeChar(c));
    return *this;
  }
  ScriptWriter& Number(Action action, uint16_t value) {
    Do(action);
    script_.push_back(static_cast<uint8_t>(value));
    script_.push_back(static_cast<uint8_t>(value >> 8));
    return *this;
  }
  ScriptWriter& Edit(uint8_t row, std::string_view text) {
    Do(Action::kEditCaption);
    script_.push_back(row);
    script_.push_back(static_cast<uint8_t>(text.size()));
    for (char c : text) script_.push_back(EncodeChar(c));
    return *this;
  }
  // The whole input: script length, script, file bytes. Throws std::length_error
  // when the script has more actions than an input runs.
  std::vector<uint8_t> Build(const std::vector<uint8_t>& file) const {
    if (actions_ > kMaxActions) throw std::length_error("a script of more than kMaxActions");
    std::vector<uint8_t> input{static_cast<uint8_t>(script_.size()),
                               static_cast<uint8_t>(script_.size() >> 8)};
    input.insert(input.end(), script_.begin(), script_.end());
    input.insert(input.end(), file.begin(), file.end());
    return input;
  }

 private:
  static uint8_t EncodeChar(char c) {
    const size_t hex = kHexAlphabet.find(c);
    if (hex != std::string_view::npos) return static_cast<uint8_t>(hex);
    for (size_t i = 0; i < sizeof(kOtherAlphabet); ++i) {
      if (kOtherAlphabet[i] == c) return static_cast<uint8_t>(0xC0 + i);
    }
    return static_cast<uint8_t>(c) >= 0xE0 ? static_cast<uint8_t>(c) : 0xC0;
  }
  std::vector<uint8_t> script_;
  int actions_ = 0;
};

}  // namespace tarvil::fuzz
