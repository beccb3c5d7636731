// An export's pieces read on a second thread, so the disk does not wait on reading.
#pragma once

#include <cstdint>
#include <memory>

#include "export/piece_reader.h"

namespace tarvil {

// Reads remaining bytes, piece_size at a time, on a second thread, one piece
// ahead of the one the caller holds. Only that thread touches the source until
// the reader is stopped or has delivered its last piece.
std::unique_ptr<PieceReader> ReadAhead(Stream& source, int64_t remaining, int32_t piece_size);

}  // namespace tarvil
