#pragma once
// Pictures that look like what users bring: made in code, never committed.
#include <QImage>

namespace mirvalto::test {

// A studio-like product photo: a soft backdrop, a shaded bottle with a
// highlight and a shadow, and sensor noise.
QImage product_photo(int w, int h);
// A small brand logo with transparency.
QImage logo_image();

}  // namespace mirvalto::test
