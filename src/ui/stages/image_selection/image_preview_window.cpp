/*
 * Shows one ready-made picture in a separate top-level window, with a line of information below it
 * when there is one. The constructor lays out what it is given and does no loading or scaling;
 * open() then shows the window and brings it to the front. Closing deletes the window, so a caller
 * that keeps a pointer must notice its destruction.
 */
#include "ui/stages/image_selection/image_preview_window.h"

#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include "core/input/display_text.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/theme_manager.h"

namespace mirvalto {

ImagePreviewWindow::ImagePreviewWindow(QWidget* parent, const std::string& file_name, const PreviewPicture& picture)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("image_preview_window"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(grid_text::PREVIEW_TITLE) + QString::fromStdString(file_name));
    resize(900, 700);
    setStyleSheet(QStringLiteral("QWidget#image_preview_window { background-color: %1; }")
                      .arg(ThemeManager::get_color("bg_secondary")));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(8);
    // This stretch and the one at the end share the spare height, which keeps picture and text
    // together in the middle.
    col->addStretch(1);
    image_label = new QLabel(this);
    image_label->setObjectName(QStringLiteral("preview_image"));
    image_label->setPixmap(QPixmap::fromImage(picture.image));
    image_label->setAlignment(Qt::AlignCenter);
    col->addWidget(image_label, 0, Qt::AlignHCenter);
    if (picture.info) {
        info_label = new QLabel(QString::fromStdString(isolate_latin_runs(*picture.info)), this);
        info_label->setObjectName(QStringLiteral("preview_info"));
        info_label->setFont(get_font(12));
        info_label->setAlignment(Qt::AlignCenter);
        info_label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                      .arg(ThemeManager::get_color("text_primary")));
        col->addWidget(info_label, 0, Qt::AlignHCenter);
    }
    col->addStretch(1);
}

void ImagePreviewWindow::open() {
    show();
    raise();
    activateWindow();
    setFocus();
    // Once more when the window system has placed it, so that it comes up in
    // front of the main window.
    QTimer::singleShot(100, this, [this] { raise(); });
}

}  // namespace mirvalto
