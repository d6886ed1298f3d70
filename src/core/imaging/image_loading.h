#pragma once
// Reading image files for ImageProcessor: the size limit, EXIF orientation,
// the stored kind of a file, and fast reduced decoding for thumbnails.
#include <QImage>
#include <QSize>
#include <optional>
#include <string>

#include "core/records/value.h"

namespace mirvalto::detail {

// Sets Qt's allocation limit once so that every image up to the program's
// own limit can be decoded.
void ensure_image_reader_limits();

// The decoded image with its EXIF orientation applied. With `box`, the
// decoder may return a reduced image that is still at least twice the box's
// size (or the full image); the caller does the exact fit. With `strict`, a
// JPEG whose decoder reports missing or broken data and a WebP cut short
// throw too (decoders fill what they lack with grey). Throws
// ImageLoadError, ImageTooLargeError or ImageMemoryError.
QImage decode_image_file(const std::string& path, const std::optional<QSize>& box, bool strict = false);

// The file opens, its size is within the limit, and (PNG, JPEG, WebP) its
// structure is whole to the end. Nothing is decoded.
bool verify_image_file(const std::string& path);
Value read_image_info(const std::string& path);

// The stored kind from the file's header ("RGB", "RGBA", "L", "LA", "P",
// "1", "I;16", "CMYK"), or empty when the header does not say.
std::string stored_image_mode(const std::string& path);

}  // namespace mirvalto::detail
