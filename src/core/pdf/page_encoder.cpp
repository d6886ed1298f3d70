/*
 * Turns pixels into a zlib stream of PNG-filtered rows. Both public entry points check their input
 * and describe it as a RowSource; Impl::encode then filters the rows into a buffer, deflates them
 * and fills the caller's FlateImage. The build picks one of three compressors: ISA-L works strip
 * by strip, with the zlib header, checksum and trailer put together by hand, while libdeflate and
 * zlib take the whole filtered image and write a complete stream themselves. The buffers in Impl
 * carry over between calls, so two encodes on one object must not overlap.
 */
#include "core/pdf/page_encoder.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <vector>

#include <QImage>

#include <zlib.h>
#ifdef MIRVALTO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#elif defined(MIRVALTO_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include "core/imaging/parallel.h"
#include "core/pdf/page_filter.h"
#include "core/pdf/pdf_syntax.h"

namespace mirvalto::pdf {

// Qt defines RGB32 as a native 32-bit value 0xffRRGGBB. On a big-endian machine its bytes would
// come as X, R, G, B and the conversion would pick the wrong ones.
static_assert(std::endian::native == std::endian::little, "RGB32 rows are read as B, G, R, X bytes");

namespace {

// Filtered bytes per strip. Large enough that a strip's own window and code
// tables cost nothing measurable (a page in 2 MiB strips is within 0.1 % of
// one stream), small enough that a print page has a dozen strips to share out.
constexpr std::size_t STRIP_BYTES = std::size_t(2) << 20;

// The rows of an image as the filter reads them: straight from the image, or
// RGB32 turned into RGB bytes in a buffer of the caller's.
struct RowSource {
    const std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    int width = 0;
    // Bytes per pixel after conversion: 3 for RGB32 too, although its pixels take 4 bytes in
    // `stride`.
    int bpp = 3;
    bool xrgb = false;
    // The result points into the image or into `scratch`, so a converted row holds until that
    // scratch is written again. `scratch` needs row_bytes() bytes when `xrgb` is set and is not
    // touched otherwise.
    const std::uint8_t* row(int y, std::uint8_t* scratch) const {
        const std::uint8_t* p = base + stride * static_cast<std::size_t>(y);
        if (!xrgb) return p;
        xrgb_row_to_rgb(p, width, scratch);
        return scratch;
    }
    std::size_t row_bytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp); }
};

// Rows [y0, y1) filtered into `dst` ((row_bytes + 1) per row). `rows` holds
// two rows of scratch for converted sources.
void filter_strip(const RowSource& src, int y0, int y1, std::uint8_t* dst, std::vector<std::uint8_t>& rows) {
    const std::size_t rb = src.row_bytes();
    if (src.xrgb && rows.size() < 2 * rb) rows.resize(2 * rb);
    // Without conversion both entries are the same unused pointer, as `rows` may be empty and has
    // no second half to point at.
    std::uint8_t* scratch[2] = {rows.data(), rows.data() + (src.xrgb ? rb : 0)};
    int which = 0;
    // The row above comes from the source even when it belongs to the previous strip, so the
    // filtered bytes do not depend on where strips begin. `which` flips before each read: with y0
    // = 5, row 4 goes to scratch[1], row 5 to scratch[0], row 6 to scratch[1], and `up` is never
    // the buffer being written.
    const std::uint8_t* up = y0 > 0 ? src.row(y0 - 1, scratch[which ^= 1]) : nullptr;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* cur = src.row(y, scratch[which ^= 1]);
        filter_row(cur, up, rb, src.bpp, dst + (rb + 1) * static_cast<std::size_t>(y - y0));
        up = cur;
    }
}

// Most significant byte first, the order zlib wants for its checksum trailer: 0x11E60398 is
// appended as 11 E6 03 98.
void put_be32(std::string& out, std::uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

#ifdef MIRVALTO_HAVE_ISAL
constexpr int ISAL_LEVEL = 1;
constexpr std::size_t ISAL_LEVEL_BUF = ISAL_DEF_LVL1_DEFAULT;

// One strip as raw deflate data appended to `out`: byte-aligned and not
// final unless `last`. Returns the adler-32 of the strip's bytes.
std::uint32_t deflate_strip(const std::uint8_t* data, std::size_t n, bool last, std::vector<std::uint8_t>& level_buf,
                            std::string& out) {
    if (level_buf.size() < ISAL_LEVEL_BUF) level_buf.resize(ISAL_LEVEL_BUF);
    const std::size_t start = out.size();
    // A first guess with some slack for data that does not shrink. If it is too small, the loop
    // doubles it and compresses the strip again from the start.
    std::size_t room = n + n / 16 + ISAL_DEF_MAX_HDR_SIZE + 64;
    for (;;) {
        out.resize(start + room);
        isal_zstream s;
        isal_deflate_stateless_init(&s);
        s.level = ISAL_LEVEL;
        s.level_buf = level_buf.data();
        s.level_buf_size = static_cast<std::uint32_t>(level_buf.size());
        s.next_in = const_cast<std::uint8_t*>(data);
        s.avail_in = static_cast<std::uint32_t>(n);
        // Taken anew on each pass, since the resize above may have moved the string. Bytes before
        // `start` belong to earlier output and stay as they are.
        s.next_out = reinterpret_cast<std::uint8_t*>(out.data() + start);
        s.avail_out = static_cast<std::uint32_t>(room);
        // A full flush ends the strip on a byte boundary without the final-block mark, so the next
        // strip can be appended as plain bytes. The last strip alone carries that mark; set any
        // earlier, it would make a reader stop there.
        s.flush = last ? NO_FLUSH : FULL_FLUSH;
        s.end_of_stream = last ? 1 : 0;
        const int rc = isal_deflate_stateless(&s);
        if (rc == COMP_OK) {
            out.resize(start + s.total_out);
            break;
        }
        if (rc != STATELESS_OVERFLOW) throw std::runtime_error("deflate failed (" + std::to_string(rc) + ")");
        room *= 2;
    }
    // The checksum covers the filtered bytes, not the compressed ones, and starts from 1 so that
    // adler32_combine can join it to the others.
    return isal_adler32(1, data, n);
}
#endif

}  // namespace

struct LosslessPageEncoder::Impl {
    std::vector<std::uint8_t> filtered;  // one strip (ISA-L) or the whole image
    std::vector<std::uint8_t> rows;
    // Working memory for ISA-L, sized by deflate_strip on first use.
    std::vector<std::uint8_t> level_buf;
#if !defined(MIRVALTO_HAVE_ISAL) && defined(MIRVALTO_HAVE_LIBDEFLATE)
    // Allocated by the first encode and reused for later pages.
    libdeflate_compressor* compressor = nullptr;
    ~Impl() {
        if (compressor) libdeflate_free_compressor(compressor);
    }
#endif

    void encode(const RowSource& src, int height, FlateImage& out, int threads);
};

void LosslessPageEncoder::Impl::encode(const RowSource& src, int height, FlateImage& out, int threads) {
    // Settled before the branches below, so 0 and negative counts both mean the default.
    if (threads <= 0) threads = default_pixel_threads();
    const std::size_t rb = src.row_bytes();
    // One byte more than the pixels, for the filter type in front of each row.
    const std::size_t line = rb + 1;
    out.width = src.width;
    out.height = height;
    out.colours = src.bpp;
    out.data.clear();
#ifdef MIRVALTO_HAVE_ISAL
    // Whole rows per strip, at least one even when a row exceeds STRIP_BYTES. An RGB page of 2480
    // x 3508 has lines of 7441 bytes, so 281 rows to a strip and 13 strips, the last with 136
    // rows. The clamp needs height >= 1, which both callers check.
    const int strip_rows = static_cast<int>(std::clamp<std::size_t>(STRIP_BYTES / line, 1, static_cast<std::size_t>(height)));
    const int strips = (height + strip_rows - 1) / strip_rows;
    // The two header bytes read as one big-endian number must be a multiple of 31: 0x7801 is
    // 30721, or 31 * 991.
    out.data.push_back(0x78);  // deflate with a 32 KiB window
    out.data.push_back(0x01);  // the fastest-compression hint, and the header check
    // The Adler-32 of no data, the neutral start for combining.
    uLong adler = 1;
    if (threads <= 1 || strips == 1) {
        for (int k = 0; k < strips; ++k) {
            const int y0 = k * strip_rows, y1 = std::min(height, y0 + strip_rows);
            const std::size_t n = line * static_cast<std::size_t>(y1 - y0);
            if (filtered.size() < n) filtered.resize(n);
            filter_strip(src, y0, y1, filtered.data(), rows);
            const std::uint32_t a = deflate_strip(filtered.data(), n, k == strips - 1, level_buf, out.data);
            // Combining needs the uncompressed length of the right-hand piece, and the pieces must
            // come in page order.
            adler = adler32_combine(adler, a, static_cast<z_off_t>(n));
        }
    } else {
        struct Part {
            std::string data;
            std::uint32_t adler = 1;
            std::size_t length = 0;
        };
        std::vector<Part> parts(static_cast<std::size_t>(strips));
        parallel_for(0, strips, 1, threads, [&](int lo, int hi) {
            // Local to this range of strips: the buffers in Impl would be shared between threads.
            // Strip k writes to parts[k] and nowhere else, so no lock is needed.
            std::vector<std::uint8_t> buf, scratch, lb;
            for (int k = lo; k < hi; ++k) {
                const int y0 = k * strip_rows, y1 = std::min(height, y0 + strip_rows);
                Part& p = parts[static_cast<std::size_t>(k)];
                p.length = line * static_cast<std::size_t>(y1 - y0);
                buf.resize(p.length);
                filter_strip(src, y0, y1, buf.data(), scratch);
                p.adler = deflate_strip(buf.data(), p.length, k == strips - 1, lb, p.data);
            }
        });
        // The 4 extra bytes are the checksum trailer, so joining the parts grows the string at
        // most once.
        std::size_t total = out.data.size() + 4;
        for (const auto& p : parts) total += p.data.size();
        out.data.reserve(total);
        for (const auto& p : parts) {
            out.data += p.data;
            adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.length));
        }
    }
    put_be32(out.data, static_cast<std::uint32_t>(adler));
#else
    const std::size_t n = line * static_cast<std::size_t>(height);
    // The buffer never shrinks, so after a larger page it holds stale bytes past `n`. The
    // compressors below are given `n`, not its size.
    if (filtered.size() < n) filtered.resize(n);
    // Chunks write to separate ranges of `filtered` and read the row above from the source, so the
    // split changes speed but not output.
    const int row_chunk = static_cast<int>(std::max<std::size_t>(1, STRIP_BYTES / line));
    parallel_for(0, height, row_chunk, std::max(1, threads), [&](int lo, int hi) {
        std::vector<std::uint8_t> scratch;
        filter_strip(src, lo, hi, filtered.data() + line * static_cast<std::size_t>(lo), scratch);
    });
#ifdef MIRVALTO_HAVE_LIBDEFLATE
    if (!compressor) compressor = libdeflate_alloc_compressor(DEFAULT_DEFLATE_LEVEL);
    if (!compressor) throw std::runtime_error("deflate: cannot allocate a compressor");
    // Room for the worst case first; the string is cut to the real size after compression.
    out.data.resize(libdeflate_zlib_compress_bound(compressor, n));
    const std::size_t size = libdeflate_zlib_compress(compressor, filtered.data(), n, out.data.data(), out.data.size());
    if (size == 0) throw std::runtime_error("deflate failed");
    out.data.resize(size);
#else
    // Goes in as the room available and comes back from compress2 as the bytes written.
    uLongf bound = compressBound(static_cast<uLong>(n));
    out.data.resize(bound);
    if (compress2(reinterpret_cast<Bytef*>(out.data.data()), &bound, filtered.data(), static_cast<uLong>(n),
                  DEFAULT_DEFLATE_LEVEL) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.data.resize(bound);
#endif
#endif
}

LosslessPageEncoder::LosslessPageEncoder() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr can delete Impl only where its full definition is known.
LosslessPageEncoder::~LosslessPageEncoder() = default;

void LosslessPageEncoder::encode(const QImage& image, FlateImage& out, int threads) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) throw std::runtime_error("an empty image");
    const QImage::Format f = image.format();
    // Palette indexes are not grey values by themselves, so these images are converted too, but to
    // one byte per pixel instead of three.
    const bool grey_palette = (f == QImage::Format_Indexed8 || f == QImage::Format_Mono || f == QImage::Format_MonoLSB) &&
                              image.isGrayscale() && !image.hasAlphaChannel();
    // Owns the converted pixels that `src` points into, so it has to live until impl_->encode
    // returns.
    QImage converted;
    const QImage* img = &image;
    if (f == QImage::Format_Grayscale16 || grey_palette) {
        converted = image.convertToFormat(QImage::Format_Grayscale8);
        img = &converted;
    } else if (f != QImage::Format_RGB32 && f != QImage::Format_RGB888 && f != QImage::Format_Grayscale8) {
        converted = image.convertToFormat(QImage::Format_RGB888);
        img = &converted;
    }
    // The input was not null, so a null image here means the conversion got no memory.
    if (img->isNull()) throw std::bad_alloc();
    RowSource src;
    src.base = img->constBits();
    // Qt pads rows to 4 bytes: five RGB888 pixels take 15 bytes but the stride is 16.
    src.stride = static_cast<std::size_t>(img->bytesPerLine());
    src.width = img->width();
    // Three formats can arrive here, and the two that are not grey both give three colours.
    src.bpp = img->format() == QImage::Format_Grayscale8 ? 1 : 3;
    src.xrgb = img->format() == QImage::Format_RGB32;
    impl_->encode(src, img->height(), out, threads);
}

void LosslessPageEncoder::encode_plane(const std::uint8_t* pixels, int width, int height, int bpp, std::size_t stride,
                                       FlateImage& out, int threads) {
    // A stride shorter than a row would make rows overlap and the last one run past the plane.
    // `xrgb` stays false below, so planes are read in place.
    if (!pixels || width <= 0 || height <= 0 || (bpp != 1 && bpp != 3) ||
        stride < static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp))
        throw std::runtime_error("an empty image");
    RowSource src;
    src.base = pixels;
    src.stride = stride;
    src.width = width;
    src.bpp = bpp;
    impl_->encode(src, height, out, threads);
}

std::string LosslessPageEncoder::backend() {
#ifdef MIRVALTO_HAVE_ISAL
    return "ISA-L level " + std::to_string(ISAL_LEVEL) + ", strips of " + std::to_string(STRIP_BYTES >> 20) + " MiB";
#elif defined(MIRVALTO_HAVE_LIBDEFLATE)
    return "libdeflate level " + std::to_string(DEFAULT_DEFLATE_LEVEL) + ", one stream";
#else
    return "zlib level " + std::to_string(DEFAULT_DEFLATE_LEVEL) + ", one stream";
#endif
}

}  // namespace mirvalto::pdf
