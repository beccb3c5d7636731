/*
 * Reads the range on the caller's own thread, one piece for each Next call, into a single buffer
 * that the following call overwrites.
 */
#include "export/piece_reader.h"

#include <algorithm>

#include "text/buffer.h"

namespace tarvil {

namespace {

class InTurnReader : public PieceReader {
 public:
  InTurnReader(Stream& source, int64_t remaining, int32_t piece_size)
      : source_(source),
        remaining_(remaining),
        piece_size_(piece_size),
        bytes_(static_cast<size_t>(std::min<int64_t>(remaining, piece_size))) {
    piece_.bytes = reinterpret_cast<const uint8_t*>(bytes_.data());
  }

  const Piece& Next() override {
    const auto want = static_cast<int32_t>(std::min<int64_t>(remaining_, piece_size_));
    piece_.start = source_.Position();
    piece_.got = source_.Read(bytes_.data(), want);
    // A short read is the last one whether it failed or met the end of the file. With 600 bytes
    // left and pieces of 256, the reads want 256, 256 and 88, and the third is last because
    // nothing remains.
    piece_.failed = piece_.got < want && source_.ReadFailed();
    remaining_ -= piece_.got;
    piece_.last = piece_.got < want || remaining_ == 0;
    return piece_;
  }

 private:
  Stream& source_;
  int64_t remaining_;
  const int32_t piece_size_;
  Buffer bytes_;
  Piece piece_;
};

}  // namespace

std::unique_ptr<PieceReader> ReadInTurn(Stream& source, int64_t remaining, int32_t piece_size) {
  return std::make_unique<InTurnReader>(source, remaining, piece_size);
}

}  // namespace tarvil
