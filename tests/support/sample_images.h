#pragma once
// Pictures that look like what users bring: made in code, never committed.
#include <string>

#include <QImage>

namespace mirvalto::test {

// A studio-like product photo: a soft backdrop, a shaded bottle with a
// highlight and a shadow, and sensor noise.
QImage product_photo(int w, int h);
// A small brand logo with transparency.
QImage logo_image();
// Four quadrants of distinct colours (red, green / blue, yellow), easy to
// find again after turns and lossy compression.
QImage quadrants(int w, int h);
// JPEG bytes of `img` with an EXIF orientation tag (1..8) in an APP1 segment,
// as cameras and phones write it.
std::string jpeg_with_exif_orientation(const QImage& img, int orientation, int quality = 95);

}  // namespace mirvalto::test
