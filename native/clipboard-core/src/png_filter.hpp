// The row filters of a PNG encoder for 8-bit RGBA, chosen row by row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon::clipboard::png {

// Filters `height` rows of `width` RGBA pixels into `out`, which holds
// height * (1 + width * 4) bytes: each row's filter type, then its filtered
// bytes. Each row gets the filter whose output has the smallest sum of
// absolute values as signed bytes, the usual heuristic of encoders; ties go
// to the lower filter type.
void filter_rows(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint8_t* out);

}  // namespace quillon::clipboard::png
