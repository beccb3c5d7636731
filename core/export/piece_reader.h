// The bytes of an export, read piece by piece from the source's position.
#pragma once

#include <cstdint>
#include <memory>

#include "file/stream.h"

namespace tarvil {

struct Piece {
  const uint8_t* bytes = nullptr;
  int64_t start = 0;    // the source's position before reading it
  int32_t got = 0;      // bytes read into it
  bool failed = false;  // the read failed before the piece was whole
  bool last = false;    // nothing is read after it: the range, the file or a read ended
};

class PieceReader {
 public:
  virtual ~PieceReader() = default;
  // The next piece, whose bytes stay valid until the next call. Rethrows what
  // the reads threw.
  virtual const Piece& Next() = 0;
  // Ends the reading, waiting for a read under way: the source and its position
  // are the caller's again.
  virtual void Stop() {}
};

// Reads remaining bytes, piece_size at a time, each when it is asked for.
std::unique_ptr<PieceReader> ReadInTurn(Stream& source, int64_t remaining, int32_t piece_size);

}  // namespace tarvil
