#pragma once
// What the writer needs to know about an image before it embeds it: the
// header of a JPEG file, and the layout of a PNG file whose compressed data
// can be copied as it is. Pixels we compress ourselves: page_encoder.h.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvalto::pdf {

struct JpegInfo {
    int width = 0;
    int height = 0;
    int components = 0;       // 1 grey, 3 YCbCr/RGB, 4 CMYK/YCCK
    int bits_per_component = 8;
    bool adobe_marker = false;  // APP14 "Adobe": Adobe writers store CMYK inverted
    int adobe_transform = -1;   // from the APP14 marker, -1 when there is none
    bool progressive = false;
};

// Reads the markers up to the first frame header. None when the bytes are not
// a JPEG file with a frame header we can embed.
std::optional<JpegInfo> parse_jpeg_header(std::string_view bytes);

struct PngLayout {
    int width = 0;
    int height = 0;
    int bit_depth = 0;
    int colour_type = 0;      // 0 grey, 2 RGB, 3 palette
    int colours = 0;          // samples per pixel in the image data
    std::string palette;      // PLTE bytes for colour type 3
    std::string idat;         // the zlib stream, all IDAT chunks joined
};

// A PNG file whose image data a PDF reader can take directly (FlateDecode with
// the PNG predictors): not interlaced, no transparency, grey, RGB or palette.
// None for anything else; such files are decoded and compressed again.
std::optional<PngLayout> parse_png_for_passthrough(std::string_view bytes);

}  // namespace mirvalto::pdf
