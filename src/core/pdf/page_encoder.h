#pragma once
// Lossless page images for the PDF: pixels, PNG row filters (page_filter.h),
// deflate, as FlateDecode data with the PNG predictor (/Predictor 15).
//
// One encoder belongs to one worker and is kept from page to page: it holds
// the compressor state and the filtered-row buffer, so a run allocates them
// once instead of tens of megabytes per print page. The 32-bit page the
// compositor makes is read row by row; no RGB copy of the page is made.
//
// Rows are compressed in fixed strips of about 2 MiB of filtered data, each
// ending byte-aligned and not final, so the strips joined in order form one
// zlib stream. The strips do not depend on the thread count: the bytes are
// the same whether one thread or many compressed them. With `threads` above
// 1 (0: as many as core/imaging/parallel gives a pixel job), the strips of
// one page are compressed by the calling thread and the shared task pool
// together, all done before the call returns; no thread is started for it.
// With 1 everything runs on the caller's thread. Without ISA-L in the build
// the page is one libdeflate (or zlib) stream and `threads` only spreads the
// filtering.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class QImage;

namespace mirvalto::pdf {

// A lossless image as the PDF holds it.
struct FlateImage {
    int width = 0;
    int height = 0;
    int colours = 0;   // 1 grey, 3 RGB; 8 bits each
    std::string data;  // zlib stream of PNG-filtered rows
};

class LosslessPageEncoder {
public:
    LosslessPageEncoder();
    ~LosslessPageEncoder();
    LosslessPageEncoder(const LosslessPageEncoder&) = delete;
    LosslessPageEncoder& operator=(const LosslessPageEncoder&) = delete;

    // Encodes `image` into `out`, whose string keeps its capacity when the
    // caller hands the same FlateImage back for the next page. RGB32 and
    // RGB888 are read as they are (RGB32's fourth byte is ignored), Grayscale8
    // as grey; any other format is first converted to RGB888 (Grayscale8 for
    // grey palettes). Throws std::runtime_error (std::bad_alloc) on failure.
    void encode(const QImage& image, FlateImage& out, int threads = 1);

    // One plane of `bpp` bytes per pixel (1 for a soft mask, 3 for RGB).
    void encode_plane(const std::uint8_t* pixels, int width, int height, int bpp, std::size_t stride,
                      FlateImage& out, int threads = 1);

    // What compresses, for logs and benchmarks ("ISA-L level 1, strips of 2 MiB").
    static std::string backend();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace mirvalto::pdf
