#pragma once
// One cell of the step-1 grid: the photo's thumbnail, its name and the
// buttons preview, rename, rotate and delete. Pressing on the cell and moving
// more than a few pixels drags it; the stage decides where it lands.
#include <functional>
#include <string>

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QPushButton>

#include "core/input/thumbnail_loader.h"
#include "core/records/image_model.h"

namespace mirvalto {

class DraggableThumbnail;

struct ThumbnailCallbacks {
    std::function<void(const std::string& path)> on_preview;
    std::function<void(int row, int col)> on_rename;
    std::function<void(int row, int col)> on_rotate;
    std::function<void(int row, int col)> on_delete;
    // Pointer positions in screen coordinates.
    std::function<void(int row, int col, QPoint global)> on_drag_start;
    std::function<void(int row, int col, QPoint global)> on_drag_end;
    std::function<void(int row, int col, QPoint global)> on_drag_move;  // may be empty
    // The cell needs its picture (again): the stage finds or loads it.
    std::function<void(DraggableThumbnail* cell)> on_need_picture;
};

class DraggableThumbnail : public QFrame {
    Q_OBJECT
public:
    static constexpr const char* BORDER_COLOR_ROLE = "border_default";
    static constexpr const char* DRAG_BORDER = "#2196F3";
    static constexpr const char* DRAG_FILL = "#2A2D2E";
    static constexpr const char* HIGHLIGHT_BORDER = "#4CAF50";

    // `image_model` shares its metadata with the list's entry. Shows a blank
    // tile until the stage gives it a picture (on_need_picture is not called
    // here; the stage asks right after placing the cell).
    DraggableThumbnail(QWidget* parent, ImageModel image_model, int row, int col, ThumbnailCallbacks callbacks,
                       int max_thumb_size = THUMBNAIL_DECODE_SIZE);

    void set_highlight(bool highlight);
    // Sets the entry's display name here and the name shown.
    void update_name(const std::string& new_name);
    // Drops every cached thumbnail of the file and asks for the picture again
    // (after a rotation).
    void reload_thumbnail();

    // The 170 x 170 square to show.
    void set_picture(const QImage& tile);
    // The error square; for a file that is gone, the red line above it too.
    void show_error_picture(bool file_missing);
    // A picture (or the error square) is shown, not the blank tile.
    bool has_picture() const { return has_picture_; }

    ImageModel image_model;
    int row;
    int col;
    int max_thumb_size;
    ThumbnailCallbacks callbacks;

    QLabel* image_label = nullptr;
    QLabel* name_label = nullptr;
    QPointer<QLabel> error_label;
    QPushButton* preview_button = nullptr;
    QPushButton* rename_button = nullptr;
    QPushButton* rotate_button = nullptr;
    QPushButton* delete_button = nullptr;

    bool is_dragging = false;
    bool is_highlighted = false;
    QPoint drag_start;  // screen position of the last press
    QString original_border_color;
    int original_border_width = 2;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void apply_look(const QString& border, int width, const QString& fill);
    QString normal_fill() const;

    bool pressed_ = false;
    bool has_picture_ = false;
};

}  // namespace mirvalto
