// Little-endian values of the file's bytes and the alignment of offsets and
// sizes: the one copy of each that the reader of the whole file, the image
// and the form's records use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace tarvil::pe {

namespace detail {

// The value of N bytes as one expression of shifts, which compilers turn into
// a single load.
template <size_t... I>
constexpr uint64_t LeBytes(const uint8_t* p, std::index_sequence<I...>) {
  return ((uint64_t{p[I]} << (8 * I)) | ...);
}

}  // namespace detail

// The little-endian value of width bytes (1 to 8) at p.
constexpr uint64_t LeValue(const uint8_t* p, uint32_t width) {
  switch (width) {
    case 1:
      return p[0];
    case 2:
      return detail::LeBytes(p, std::make_index_sequence<2>{});
    case 4:
      return detail::LeBytes(p, std::make_index_sequence<4>{});
    case 8:
      return detail::LeBytes(p, std::make_index_sequence<8>{});
    default: {
      uint64_t v = 0;
      for (uint32_t i = width < 8 ? width : 8; i-- > 0;) v = (v << 8) | p[i];
      return v;
    }
  }
}

// value rounded up to a multiple of alignment; value itself for an alignment of 0.
constexpr uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace tarvil::pe
