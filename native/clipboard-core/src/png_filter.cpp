#include "png_filter.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quillon::clipboard::png {
namespace {

// Bytes a pixel: the distance to the pixel on the left ("a" in the PNG
// specification; "b" is above, "c" above and to the left).
constexpr std::size_t bpp = 4;

enum Filter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

inline std::uint8_t paeth_predictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return static_cast<std::uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// The filtered byte at i >= bpp, where every neighbour is in the row.
template <Filter F>
inline std::uint8_t filtered(const std::uint8_t* row, const std::uint8_t* prior, std::size_t i) {
  if constexpr (F == none) return row[i];
  if constexpr (F == sub) return static_cast<std::uint8_t>(row[i] - row[i - bpp]);
  if constexpr (F == up) return static_cast<std::uint8_t>(row[i] - prior[i]);
  if constexpr (F == average) return static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + prior[i]) >> 1));
  return static_cast<std::uint8_t>(row[i] - paeth_predictor(row[i - bpp], prior[i], prior[i - bpp]));
}

// The same for the first pixel, whose left neighbours count as zero.
template <Filter F>
inline std::uint8_t filtered_first(const std::uint8_t* row, const std::uint8_t* prior, std::size_t i) {
  if constexpr (F == none || F == sub) return row[i];
  if constexpr (F == average) return static_cast<std::uint8_t>(row[i] - (prior[i] >> 1));
  return static_cast<std::uint8_t>(row[i] - prior[i]);  // Up, and Paeth, which predicts b there.
}

inline unsigned cost(std::uint8_t value) { return static_cast<unsigned>(std::abs(static_cast<std::int8_t>(value))); }

// Two separate loops per filter, one that only sums and one that only
// writes, each without branches, so that the compiler can vectorise them.
template <Filter F>
std::uint64_t row_cost(const std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < bpp; ++i) sum += cost(filtered_first<F>(row, prior, i));
  std::uint32_t rest = 0;
  for (std::size_t i = bpp; i < length; ++i) rest += cost(filtered<F>(row, prior, i));
  return sum + rest;
}

template <Filter F>
void write_row(const std::uint8_t* row, const std::uint8_t* prior, std::size_t length, std::uint8_t* out) {
  for (std::size_t i = 0; i < bpp; ++i) out[i] = filtered_first<F>(row, prior, i);
  for (std::size_t i = bpp; i < length; ++i) out[i] = filtered<F>(row, prior, i);
}

}  // namespace

void filter_rows(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint8_t* out) {
  const std::size_t length = std::size_t{width} * bpp;
  // The row above the first counts as zero.
  const std::vector<std::uint8_t> zeros(length, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + y * length;
    const std::uint8_t* prior = y == 0 ? zeros.data() : row - length;
    // A row is at most 8192 * 4 bytes, so each sum fits in 32 bits and the
    // total in 64.
    const std::array<std::uint64_t, 5> costs = {
        row_cost<none>(row, prior, length),    row_cost<sub>(row, prior, length),   row_cost<up>(row, prior, length),
        row_cost<average>(row, prior, length), row_cost<paeth>(row, prior, length),
    };
    std::uint8_t best = none;
    for (std::uint8_t f = sub; f <= paeth; ++f)
      if (costs[f] < costs[best]) best = f;
    std::uint8_t* target = out + y * (length + 1);
    *target++ = best;
    switch (best) {
      case none:
        std::memcpy(target, row, length);
        break;
      case sub:
        write_row<sub>(row, prior, length, target);
        break;
      case up:
        write_row<up>(row, prior, length, target);
        break;
      case average:
        write_row<average>(row, prior, length, target);
        break;
      default:
        write_row<paeth>(row, prior, length, target);
        break;
    }
  }
}

}  // namespace quillon::clipboard::png
