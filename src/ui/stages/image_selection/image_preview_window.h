#pragma once
// A window that shows one photo larger, as it will be used: its EXIF
// orientation and rotation applied, with its size, format and file size.
#include <optional>
#include <string>

#include <QLabel>
#include <QWidget>

#include "core/input/image_grid.h"

namespace mirvalto {

class ImagePreviewWindow : public QWidget {
    Q_OBJECT
public:
    ImagePreviewWindow(QWidget* parent, const std::string& file_name, const PreviewPicture& picture);
    // Shows it raised and focused.
    void open();

    QLabel* image_label = nullptr;
    QLabel* info_label = nullptr;  // null when the file's info could not be read
};

}  // namespace mirvalto
