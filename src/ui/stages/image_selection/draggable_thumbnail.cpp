/*
 * Implements a grid cell that shows a photo and reports what the user does with it, leaving the
 * action itself to the callbacks. Button clicks pass the path or the cell's row and column; a
 * press, move and release are turned into drag start, move and end. The cell starts with a blank
 * tile, and the owner later answers through set_picture or show_error_picture. Border and fill
 * depend on the drag and highlight flags, which the mouse handlers and set_highlight both consult,
 * so a change to one has to respect the other.
 */
#include "ui/stages/image_selection/draggable_thumbnail.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

#include "core/input/image_list_sort.h"
#include "core/input/image_grid.h"
#include "core/logging/logger.h"
#include "core/performance/performance_optimizer.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/theme_manager.h"

namespace mirvalto {

namespace {

// Works on a copy of the colours and overwrites size, font and corner, so the buttons of a cell
// differ in colour and text but keep one shape.
QPushButton* cell_button(QWidget* parent, const char* name, const QString& text, const shell::WidgetStyle& colours) {
    shell::WidgetStyle s = colours;
    s.width = 35;
    s.height = 30;
    s.font_size = 12;
    s.corner_radius = 6;
    auto* b = ThemeManager::create_button_secondary(parent, text, s);
    b->setObjectName(QString::fromLatin1(name));
    // The glyph needs the whole width of so small a button.
    b->setStyleSheet(b->styleSheet() + QStringLiteral(" QPushButton { padding: 0px; }"));
    return b;
}

}  // namespace

DraggableThumbnail::DraggableThumbnail(QWidget* parent, ImageModel model, int r, int c, ThumbnailCallbacks cb,
                                       int max_size)
    : QFrame(parent), image_model(std::move(model)), row(r), col(c), max_thumb_size(max_size), callbacks(std::move(cb)) {
    setObjectName(QStringLiteral("thumbnail_cell"));
    original_border_color = ThemeManager::get_color(BORDER_COLOR_ROLE);
    original_border_width = 2;
    apply_look(original_border_color, original_border_width, normal_fill());
    setMinimumSize(200, 280);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* col_layout = new QVBoxLayout(this);
    col_layout->setContentsMargins(0, 10, 0, 8);
    col_layout->setSpacing(0);

    image_label = new QLabel(this);
    image_label->setObjectName(QStringLiteral("thumbnail_image"));
    image_label->setFixedSize(THUMBNAIL_TILE_SIZE, THUMBNAIL_TILE_SIZE);
    image_label->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; }"));
    image_label->setPixmap(QPixmap::fromImage(compose_thumbnail_tile(QImage())));
    col_layout->addWidget(image_label, 0, Qt::AlignHCenter);

    // The namespace is spelled out because the member image_label hides the free function of that
    // name inside this class. The same holds in update_name.
    name_label = new QLabel(QString::fromStdString(mirvalto::image_label(image_model)), this);
    name_label->setObjectName(QStringLiteral("thumbnail_name"));
    name_label->setFont(get_font(11));
    name_label->setWordWrap(true);
    name_label->setFixedWidth(180);
    name_label->setAlignment(Qt::AlignCenter);
    name_label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; border: none; }")
                                  .arg(ThemeManager::get_color("text_primary")));
    col_layout->addSpacing(5);
    col_layout->addWidget(name_label, 0, Qt::AlignHCenter);
    // Takes up the spare height, so the buttons stay at the bottom of the cell whether the name
    // wraps to one line or several.
    col_layout->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(8, 8, 8, 0);
    buttons->setSpacing(4);
    const shell::WidgetStyle secondary{};
    shell::WidgetStyle accent;
    accent.fg_color = shell::theme_color("accent_primary");
    accent.hover_color = shell::theme_color("accent_primary_hover");
    accent.text_color = shell::theme_color("text_accent");
    shell::WidgetStyle danger;
    danger.fg_color = shell::theme_color("button_danger");
    danger.hover_color = shell::theme_color("button_danger_hover");
    danger.text_color = shell::theme_color("text_accent");
    preview_button = cell_button(this, "cell_preview", QStringLiteral("👁️"), secondary);
    rename_button = cell_button(this, "cell_rename", QStringLiteral("✏️"), secondary);
    rotate_button = cell_button(this, "cell_rotate", QStringLiteral("🔄"), accent);
    delete_button = cell_button(this, "cell_delete", QStringLiteral("🗑️"), danger);
    buttons->addStretch(1);
    for (QPushButton* b : {preview_button, rename_button, rotate_button, delete_button}) buttons->addWidget(b);
    buttons->addStretch(1);
    col_layout->addLayout(buttons);

    // The commands go through the stage, which may rebuild the grid: the
    // cell is then deleted later, never inside its own handler.
    connect(preview_button, &QPushButton::clicked, this, [this] {
        if (callbacks.on_preview) callbacks.on_preview(image_model.path);
    });
    connect(rename_button, &QPushButton::clicked, this, [this] {
        // Row and column are read at the time of the click, not when the connection is made. A
        // cell that is given a new position reports that one without being reconnected.
        if (callbacks.on_rename) callbacks.on_rename(row, col);
    });
    connect(rotate_button, &QPushButton::clicked, this, [this] {
        if (callbacks.on_rotate) callbacks.on_rotate(row, col);
    });
    connect(delete_button, &QPushButton::clicked, this, [this] {
        if (callbacks.on_delete) callbacks.on_delete(row, col);
    });
}

QString DraggableThumbnail::normal_fill() const { return ThemeManager::get_color("bg_card"); }

// The selector names the cell's object name, so the border and fill do not spread to the labels
// and buttons inside it. Each call replaces the cell's whole style sheet, which is why border,
// width and fill are passed together.
void DraggableThumbnail::apply_look(const QString& border, int width, const QString& fill) {
    setStyleSheet(QStringLiteral("QFrame#thumbnail_cell { border: %1px solid %2; border-radius: 12px; background-color: %3; }")
                      .arg(QString::number(width), border, fill));
}

// Repeated calls with the same value return early and do not set the style sheet again, which
// matters when a drag asks for it on many mouse moves.
void DraggableThumbnail::set_highlight(bool highlight) {
    if (highlight) {
        if (is_highlighted) return;
        is_highlighted = true;
        apply_look(QString::fromLatin1(HIGHLIGHT_BORDER), 3, normal_fill());
        return;
    }
    if (!is_highlighted) return;
    is_highlighted = false;
    // A cell that is itself being dragged is not put back to the normal look here;
    // mouseReleaseEvent does that when the drag ends.
    if (!is_dragging) apply_look(original_border_color, original_border_width, normal_fill());
}

void DraggableThumbnail::update_name(const std::string& new_name) {
    image_model.display_name = new_name;
    // The label is computed again from the model rather than set to new_name, so the cell shows a
    // name by the same rule as at construction.
    name_label->setText(QString::fromStdString(mirvalto::image_label(image_model)));
}

// The order matters: the cached thumbnails go first, so that the request at the end cannot be
// answered with the old picture. Meanwhile the blank tile is shown and has_picture() is false. An
// exception, also one thrown by the callback, is logged and does not reach the caller.
void DraggableThumbnail::reload_thumbnail() {
    try {
        get_performance_optimizer().remove_thumbnails_for_path(image_model.path);
        has_picture_ = false;
        if (error_label) error_label->deleteLater();
        image_label->setPixmap(QPixmap::fromImage(compose_thumbnail_tile(QImage())));
        if (callbacks.on_need_picture) callbacks.on_need_picture(this);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در بارگذاری مجدد thumbnail", e);
    }
}

void DraggableThumbnail::set_picture(const QImage& tile) {
    // A line left over from an earlier failure is removed once there is a real picture.
    if (error_label) error_label->deleteLater();
    image_label->setPixmap(QPixmap::fromImage(tile));
    has_picture_ = true;
}

void DraggableThumbnail::show_error_picture(bool file_missing) {
    image_label->setPixmap(QPixmap::fromImage(make_error_thumbnail()));
    // The error square counts as a picture too, so a cell whose file failed is not taken for one
    // still waiting.
    has_picture_ = true;
    // The guard keeps a second failure from stacking another line on the first. Index 0 puts the
    // line above the picture.
    if (file_missing && !error_label) {
        auto* l = new QLabel(QString::fromUtf8(grid_text::LOAD_FAILED), this);
        l->setObjectName(QStringLiteral("thumbnail_error"));
        l->setFont(get_font(11, FontWeight::Bold));
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(QStringLiteral("QLabel { color: #E53935; background: transparent; border: none; }"));
        if (auto* v = qobject_cast<QVBoxLayout*>(layout())) v->insertWidget(0, l, 0, Qt::AlignHCenter);
        error_label = l;
    }
}

// A left press only arms a possible drag; the look stays unchanged until the pointer has moved far
// enough. Accepting the event makes Qt send the following moves and the release to this cell, even
// when the pointer has left it.
void DraggableThumbnail::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    drag_start = event->globalPosition().toPoint();
    is_dragging = false;
    pressed_ = true;
    event->accept();
}

void DraggableThumbnail::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    const QPoint now = event->globalPosition().toPoint();
    // The distance is measured from the press and tested until the drag begins; after that, moving
    // back to the start does not cancel it. The move that starts the drag calls on_drag_start and
    // then on_drag_move with the same point.
    if (!is_dragging && drag_started(drag_start, now)) {
        is_dragging = true;
        apply_look(QString::fromLatin1(DRAG_BORDER), 3, QString::fromLatin1(DRAG_FILL));
        if (callbacks.on_drag_start) callbacks.on_drag_start(row, col, now);
    }
    if (is_dragging && callbacks.on_drag_move) callbacks.on_drag_move(row, col, now);
    event->accept();
}

void DraggableThumbnail::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    apply_look(original_border_color, original_border_width, normal_fill());
    // The flag is saved and the cell reset before on_drag_end runs, because that callback may
    // rebuild the grid and must not meet a cell that still counts as dragged. A press and release
    // without a drag ends here without a callback.
    const bool was_dragging = is_dragging;
    is_dragging = false;
    event->accept();
    if (was_dragging && callbacks.on_drag_end) callbacks.on_drag_end(row, col, event->globalPosition().toPoint());
}

void DraggableThumbnail::enterEvent(QEnterEvent* event) {
    // The cursor is left alone during a drag, so that crossing the cell's edge does not change it
    // midway.
    if (!is_dragging) setCursor(Qt::PointingHandCursor);
    QFrame::enterEvent(event);
}

void DraggableThumbnail::leaveEvent(QEvent* event) {
    if (!is_dragging) unsetCursor();
    QFrame::leaveEvent(event);
}

}  // namespace mirvalto
