#pragma once
// Whether a file is an image we can use, checked by decoding it at reduced
// size: a header alone does not show a damaged file.
#include <string>

#include <QImage>

namespace mirvalto {

struct ImageCheck {
    bool ok = false;
    bool out_of_memory = false;  // a lack of memory, or a picture beyond the program's size limit
    std::string error;
    QImage image;  // the decoded picture (EXIF orientation applied), reduced towards `box`
};

// Decodes the file reduced towards `box` (cheap for JPEG, which the decoder
// scales). Never throws.
ImageCheck check_image_file(const std::string& path, int box = 64);

}  // namespace mirvalto
