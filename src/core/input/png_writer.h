#pragma once
// A fast writer for 8-bit RGB PNG files, tuned for large page renderings that
// live only as long as the session: speed first, size second.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace mirvalto {

struct PngWriteOptions {
    // Deflate effort, 1..9. Level 1: a 300 dpi page image is a temporary file,
    // and higher levels cost several times the rendering for ~15% less disk.
    int level = 1;
    // Threads compressing horizontal strips of the image at the same time,
    // on the shared task pool (0: the pool's threads and the caller's, at
    // most 8). The strips form one deflate stream, so the file is an
    // ordinary PNG.
    int threads = 0;
};

// Encodes `height` rows of `width` RGB pixels (3 bytes each, rows `stride`
// bytes apart) as a PNG byte string. Throws std::runtime_error on failure.
std::string encode_png_rgb(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t stride,
                           const PngWriteOptions& options = {});

// Writes such a PNG to `path` through a temporary sibling that is renamed into
// place when complete, so a reader never sees half a file. Throws
// std::runtime_error with a readable text on failure.
void write_png_rgb(const std::filesystem::path& path, const std::uint8_t* pixels, int width, int height,
                   std::ptrdiff_t stride, const PngWriteOptions& options = {});

// How the writer compresses with these options, for logs and benchmarks.
std::string png_deflate_backend(const PngWriteOptions& options = {});

}  // namespace mirvalto
