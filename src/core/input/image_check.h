#pragma once
// Whether a file is an image we can use, checked by decoding it at small size.
#include <string>

#include <QImage>

namespace mirvalto {

// Raises Qt's per-image allocation limit (process-wide) so that photos of a
// few hundred megapixels still decode; it is never lowered.
void ensure_image_allocation_limit();

// True when the file's stated pixel size would exceed that limit when decoded
// whole: a failure to read it is then a lack of memory, not a bad file.
bool image_exceeds_allocation_limit(const std::string& path);

struct ImageCheck {
    bool ok = false;
    bool out_of_memory = false;
    std::string error;
    QImage image;  // the picture decoded into the box, EXIF orientation applied
};

// Opens the file by its content (not its extension) and decodes it fitted
// into `box` (cheap for JPEG, which the decoder scales), which catches files
// that only look like images. Never throws.
ImageCheck check_image_file(const std::string& path, int box = 64);

}  // namespace mirvalto
