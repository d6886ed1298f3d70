#pragma once
// PNG row filters for the lossless page images (the PDF's FlateDecode with
// PNG predictors). Every row gets the Paeth filter: on page images (photos,
// flat fills, text edges) it compresses within a percent or two of trying all
// five filters row by row, and it costs one vectorised pass instead of six.
// Rows identical to the one above (page margins, flat fills) are left as
// "Up": all zeros, found with a compare and no arithmetic.
#include <cstddef>
#include <cstdint>

namespace mirvalto::pdf {

// Filters one row of `row_bytes` bytes (`bpp` bytes per pixel) into `dst`:
// dst[0] the filter type, dst[1..row_bytes] the filtered bytes. `up` is the
// row above, or null for the first row.
void filter_row(const std::uint8_t* cur, const std::uint8_t* up, std::size_t row_bytes, int bpp, std::uint8_t* dst);

// One row of 32-bit pixels as Qt stores RGB32 on this machine (B, G, R, X in
// memory) turned into R, G, B bytes.
void xrgb_row_to_rgb(const std::uint8_t* src, int width, std::uint8_t* dst);

}  // namespace mirvalto::pdf
