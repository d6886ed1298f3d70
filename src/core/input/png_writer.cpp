#include "core/input/png_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <zlib.h>
#ifdef MIRVALTO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "core/platform/file_io.h"
#include "core/tasks/task_runner.h"

namespace mirvalto {

namespace {

// Below this many filtered bytes one stream is cheaper than sharing the work.
constexpr std::size_t kMinParallelBytes = std::size_t(1) << 20;
constexpr int kMaxThreads = 8;

void put_u32(std::string& out, std::uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

// A chunk's CRC covers its type and its data.
void put_chunk(std::string& out, const char type[4], const char* data, std::size_t size) {
    put_u32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.append(type, 4);
    if (size) out.append(data, size);
    const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(size + 4));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

// Filter type 1 (Sub) on every row: each byte minus the same byte of the pixel
// to its left. One subtraction a byte; on rendered pages it makes the deflate
// output about a fifth smaller than no filter, and deflate runs faster on it.
void filter_rows_sub(const std::uint8_t* pixels, std::ptrdiff_t stride, int width, int y0, int y1,
                     std::uint8_t* dst) {
    const int n = width * 3;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* src = pixels + y * stride;
        *dst++ = 1;
        const int lead = std::min(3, n);
        std::memcpy(dst, src, static_cast<std::size_t>(lead));
        for (int i = 3; i < n; ++i) dst[i] = static_cast<std::uint8_t>(src[i] - src[i - 3]);
        dst += n;
    }
}

int clamp_level(int level) { return std::clamp(level, 1, 9); }

int thread_count(const PngWriteOptions& o, std::size_t bytes) {
    if (bytes < kMinParallelBytes) return 1;
    const int t = o.threads > 0 ? o.threads : std::min(kMaxThreads, TaskRunner::shared().worker_count() + 1);
    return std::max(1, t);
}

struct Strip {
    std::string deflated;
    uLong adler = 1;
    std::size_t length = 0;
};

// One strip of rows as raw deflate data. Every strip but the last ends with a
// sync flush (an empty stored block, byte aligned, not final), so the strips
// joined in order are one valid deflate stream.
void deflate_strip(const std::uint8_t* pixels, std::ptrdiff_t stride, int width, int y0, int y1, bool last, int level,
                   Strip& out) {
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3 + 1;
    std::vector<std::uint8_t> filtered(row_bytes * static_cast<std::size_t>(y1 - y0));
    filter_rows_sub(pixels, stride, width, y0, y1, filtered.data());
    out.length = filtered.size();
    out.adler = adler32(1L, filtered.data(), static_cast<uInt>(filtered.size()));

    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate could not start");
    out.deflated.resize(deflateBound(&zs, static_cast<uLong>(filtered.size())) + 16);
    zs.next_in = filtered.data();
    zs.avail_in = static_cast<uInt>(filtered.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.deflated.data());
    zs.avail_out = static_cast<uInt>(out.deflated.size());
    const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = last ? rc == Z_STREAM_END : (rc == Z_OK && zs.avail_in == 0);
    out.deflated.resize(zs.total_out);
    deflateEnd(&zs);
    if (!ok) throw std::runtime_error("deflate failed");
}

std::string zlib_stream_strips(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t stride, int level,
                               int threads) {
    const int strips = std::min(height, threads == 1 ? 1 : threads * 2);
    std::vector<Strip> parts(static_cast<std::size_t>(strips));
    const int per = (height + strips - 1) / strips;
    auto strip = [&](int k) {
        const int y0 = k * per;
        const int y1 = std::min(height, y0 + per);
        if (y0 < y1) deflate_strip(pixels, stride, width, y0, y1, y1 == height, level, parts[static_cast<std::size_t>(k)]);
    };
    TaskRunner::shared().for_each_index(strips, threads, strip);
    std::size_t total = 6;
    for (const auto& p : parts) total += p.deflated.size();
    std::string out;
    out.reserve(total);
    out.push_back(0x78);  // deflate, 32 KB window
    out.push_back(0x01);  // fastest-compression hint, header check bits
    uLong adler = 1;
    for (const auto& p : parts) {
        if (p.length == 0) continue;
        out += p.deflated;
        adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.length));
    }
    put_u32(out, static_cast<std::uint32_t>(adler));
    return out;
}

#ifdef MIRVALTO_HAVE_LIBDEFLATE
// On one thread libdeflate is about twice as fast as zlib at the same level.
std::string zlib_stream_libdeflate(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t stride,
                                   int level) {
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3 + 1;
    std::vector<std::uint8_t> filtered(row_bytes * static_cast<std::size_t>(height));
    filter_rows_sub(pixels, stride, width, 0, height, filtered.data());
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c(libdeflate_alloc_compressor(level),
                                                                                   &libdeflate_free_compressor);
    if (!c) throw std::runtime_error("deflate compressor could not be made");
    std::string out;
    out.resize(libdeflate_zlib_compress_bound(c.get(), filtered.size()));
    const std::size_t n = libdeflate_zlib_compress(c.get(), filtered.data(), filtered.size(), out.data(), out.size());
    if (n == 0) throw std::runtime_error("deflate failed");
    out.resize(n);
    return out;
}
#endif

}  // namespace

std::string png_deflate_backend(const PngWriteOptions& options) {
    const int threads = thread_count(options, kMinParallelBytes);
    std::string level = std::to_string(clamp_level(options.level));
#ifdef MIRVALTO_HAVE_LIBDEFLATE
    if (threads == 1) return "libdeflate level " + level;
#endif
    return "zlib level " + level + ", " + std::to_string(threads) + " strips in parallel";
}

std::string encode_png_rgb(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t stride,
                           const PngWriteOptions& options) {
    if (!pixels || width <= 0 || height <= 0 || stride < static_cast<std::ptrdiff_t>(width) * 3)
        throw std::runtime_error("invalid image for PNG");
    const int level = clamp_level(options.level);
    const std::size_t bytes = (static_cast<std::size_t>(width) * 3 + 1) * static_cast<std::size_t>(height);
    const int threads = thread_count(options, bytes);
    std::string idat;
#ifdef MIRVALTO_HAVE_LIBDEFLATE
    if (threads == 1) idat = zlib_stream_libdeflate(pixels, width, height, stride, level);
    else
#endif
        idat = zlib_stream_strips(pixels, width, height, stride, level, threads);

    static const char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    std::string out;
    out.reserve(idat.size() + 128);
    out.append(signature, 8);
    std::string ihdr;
    put_u32(ihdr, static_cast<std::uint32_t>(width));
    put_u32(ihdr, static_cast<std::uint32_t>(height));
    ihdr.push_back(8);  // bit depth
    ihdr.push_back(2);  // colour type: RGB
    ihdr.push_back(0);  // deflate
    ihdr.push_back(0);  // adaptive filtering
    ihdr.push_back(0);  // no interlace
    put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
    constexpr std::size_t max_chunk = std::size_t(1) << 24;
    for (std::size_t pos = 0; pos < idat.size(); pos += max_chunk)
        put_chunk(out, "IDAT", idat.data() + pos, std::min(max_chunk, idat.size() - pos));
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

void write_png_rgb(const std::filesystem::path& path, const std::uint8_t* pixels, int width, int height,
                   std::ptrdiff_t stride, const PngWriteOptions& options) {
    const std::string bytes = encode_png_rgb(pixels, width, height, stride, options);

    // Page images only live as long as the run: no flush to disk.
    write_bytes_atomically(path, bytes, /*sync=*/false);
}

}  // namespace mirvalto
