/*
 * Connects the designer's page view to the editor in both directions. Mouse, wheel and key events
 * become plain input structs, the editor answers with a result, and its redraw part goes to the
 * modal's apply(). Painting runs the other way: the display list is built afresh from the editor,
 * the viewport and the cached pictures. Viewport points, in which events arrive, differ from
 * canvas pixels by the scroll offset, so scroll and pointer travel together in the input. The
 * editor must exist before the canvas, because the constructor already asks it for page size and
 * zoom.
 */
#include "ui/designer/template_canvas.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <filesystem>

#include "core/designer/canvas_geometry.h"
#include "core/imaging/image_processor.h"
#include "core/input/display_text.h"
#include "core/logging/logger.h"
#include "ui/designer/designer_keys.h"
#include "ui/designer/field_manager.h"
#include "ui/designer/template_builder_modal.h"
#include "ui/shell/message_boxes.h"

namespace mirvalto {

using namespace designer;

namespace {

// Opposite corners share a diagonal: top-left and bottom-right use the falling one (SizeFDiag),
// the other two the rising one. The switch has no default, so a compiler can warn when a new
// CursorKind is left out.
Qt::CursorShape shape_of(CursorKind kind) {
    switch (kind) {
        case CursorKind::Arrow: return Qt::ArrowCursor;
        case CursorKind::Crosshair: return Qt::CrossCursor;
        case CursorKind::Move: return Qt::SizeAllCursor;
        case CursorKind::Hand: return Qt::PointingHandCursor;
        case CursorKind::SizeVertical:
        case CursorKind::Top:
        case CursorKind::Bottom: return Qt::SizeVerCursor;
        case CursorKind::SizeHorizontal:
        case CursorKind::Left:
        case CursorKind::Right: return Qt::SizeHorCursor;
        case CursorKind::TopLeft:
        case CursorKind::BottomRight: return Qt::SizeFDiagCursor;
        case CursorKind::TopRight:
        case CursorKind::BottomLeft: return Qt::SizeBDiagCursor;
    }
    // Reached only when `kind` holds a value outside the cases above.
    return Qt::ArrowCursor;
}

}  // namespace

TemplateCanvas::TemplateCanvas(QWidget* parent, TemplateBuilderModal* modal)
    : QAbstractScrollArea(parent), modal_(modal),
      resources_(std::make_unique<CanvasResources>(&modal->template_manager)) {
    setObjectName(QStringLiteral("canvas"));
    setMinimumSize(300, 300);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is held, and the cursor could not
    // follow a plain hover.
    viewport()->setMouseTracking(true);
    // Qt then does not clear the viewport before a paint, so paintEvent must cover the whole dirty
    // rectangle itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::ArrowCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    choose_overlay_image = [](QWidget* over) {
        return QFileDialog::getOpenFileName(over, QStringLiteral("انتخاب تصویر"), QString(),
                                            QStringLiteral("تصاویر (*.png *.jpg *.jpeg *.gif *.bmp);;همه فایلها (*.*)"));
    };
    update_scroll_range();
}

TemplateCanvas::~TemplateCanvas() = default;

// Page size or zoom may have changed, so the range is recomputed too; setRange() clamps a scroll
// value that no longer fits.
void TemplateCanvas::refresh() {
    update_scroll_range();
    viewport()->update();
}

std::pair<double, double> TemplateCanvas::_get_page_size() const {
    const PagePoint p = modal_->editor().page_size();
    return {p.x, p.y};
}

QPoint TemplateCanvas::scroll_offset() const { return {horizontalScrollBar()->value(), verticalScrollBar()->value()}; }

// Rounds to whole pixels before taking the scroll off: (120.6, 80.2) at scroll (20, 0) becomes
// (121, 80) and then (101, 80).
QPoint TemplateCanvas::to_view(QPointF canvas_point) const {
    return QPoint(static_cast<int>(std::lround(canvas_point.x())), static_cast<int>(std::lround(canvas_point.y()))) -
           scroll_offset();
}

CanvasView TemplateCanvas::view() const { return CanvasView{viewport()->size(), scroll_offset()}; }

DisplayList TemplateCanvas::display() { return build_canvas_display(modal_->editor(), view(), *resources_); }

// The range covers just the part of the region that does not fit: a region 1000 wide in a viewport
// 800 wide gives 0 to 200. A smaller region would give a negative maximum, so it is held at 0 and
// the as-needed bar disappears.
void TemplateCanvas::update_scroll_range() {
    const auto [w, h] = _get_page_size();
    const QSize region = scroll_region(w, h, modal_->editor().view().zoom);
    const QSize vp = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, region.width() - vp.width()));
    verticalScrollBar()->setRange(0, std::max(0, region.height() - vp.height()));
    horizontalScrollBar()->setPageStep(vp.width());
    verticalScrollBar()->setPageStep(vp.height());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

void TemplateCanvas::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_range();
}

// The distances are not needed: the whole viewport is repainted at the offset read from the scroll
// bars, instead of shifting old pixels.
void TemplateCanvas::scrollContentsBy(int, int) { viewport()->update(); }

bool TemplateCanvas::viewportEvent(QEvent* event) {
    // The wheel zooms; it never scrolls the view.
    if (event->type() == QEvent::Wheel) {
        // Called directly and reported as handled, so the base class does not pass the wheel on to
        // a scroll bar.
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TemplateCanvas::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    // Filled before the translation, because the event's rectangle is in viewport coordinates.
    p.fillRect(event->rect(), QColor("#E0E0E0"));
    const QPoint scroll = scroll_offset();
    p.translate(-scroll);
    const DisplayList list = display();
    // The dirty rectangle is moved into canvas pixels to match the translated painter: at a
    // horizontal scroll of 200, view x 10 is canvas x 210.
    paint_canvas(p, list, event->rect().translated(scroll));
}

// ---------------------------------------------------------------------------
// Input

PointerInput TemplateCanvas::pointer_of(const QMouseEvent& e, PointerAction action) const {
    PointerInput in;
    in.action = action;
    // A Qt move event names no button of its own, so moves are judged by the held buttons, left
    // before middle. A move with just the right button held ends as None, which mouseMoveEvent
    // treats as a hover.
    const Qt::MouseButton b = action == PointerAction::Move ? Qt::NoButton : e.button();
    if (b == Qt::LeftButton || (action == PointerAction::Move && (e.buttons() & Qt::LeftButton)))
        in.button = PointerButton::Primary;
    else if (b == Qt::MiddleButton || (action == PointerAction::Move && (e.buttons() & Qt::MiddleButton)))
        in.button = PointerButton::Middle;
    else if (b == Qt::RightButton)
        in.button = PointerButton::Secondary;
    else
        in.button = PointerButton::None;
    in.view_x = e.position().x();
    in.view_y = e.position().y();
    const QPoint scroll = scroll_offset();
    in.scroll_x = scroll.x();
    in.scroll_y = scroll.y();
    in.shift = e.modifiers().testFlag(Qt::ShiftModifier);
    return in;
}

// Carries out the editor's answer in order: scroll, redraw, then field editing and the menu.
void TemplateCanvas::handle(const GestureResult& r, const QPoint& global) {
    if (r.scroll_by) {
        // The step is relative and rounded to whole pixels; setValue() stops it at the ends of the
        // range.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + static_cast<int>(std::lround(r.scroll_by->x)));
        verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(std::lround(r.scroll_by->y)));
    }
    modal_->apply(r.redraw);
    if (r.edit_field != no_element) {
        const ElementId field = r.edit_field;
        // The zero-delay timer lets the current mouse event finish before the field's editing
        // starts. The canvas is the timer's context, so destroying it cancels the call, and the
        // QPointer turns null if the modal is gone.
        QPointer<TemplateBuilderModal> modal(modal_);
        QTimer::singleShot(0, this, [modal, field] {
            // An exception must not escape from a slot into Qt's event loop, so it ends here as a
            // log entry.
            try {
                if (modal && modal->field_manager) modal->field_manager->_edit_field(field);
            } catch (const std::exception& e) {
                app_logger().debug(std::string("باز کردن ویرایش فیلد پس از افزودن ناموفق: ") + e.what());
            }
        });
    }
    if (r.context_menu) open_context_menu(global);
}

// Key events carry no pointer position, so it is taken from the screen cursor and mapped into the
// viewport.
PointerInput TemplateCanvas::hover_here() const {
    PointerInput hover;
    hover.button = PointerButton::None;
    hover.action = PointerAction::Move;
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    hover.view_x = at.x();
    hover.view_y = at.y();
    hover.scroll_x = scroll_offset().x();
    hover.scroll_y = scroll_offset().y();
    return hover;
}

// The editor may answer with no kind; the shape already shown then stays.
void TemplateCanvas::update_cursor(const PointerInput& hover) {
    if (const auto kind = modal_->editor().cursor_for(hover)) viewport()->setCursor(shape_of(*kind));
}

void TemplateCanvas::mousePressEvent(QMouseEvent* event) {
    // Keys typed after a click must arrive here, even when the pressed button itself is not used.
    setFocus(Qt::MouseFocusReason);
    const PointerInput in = pointer_of(*event, PointerAction::Press);
    if (in.button == PointerButton::None) return;
    handle(modal_->editor().on_pointer(in), event->globalPosition().toPoint());
    // The press may have changed what lies under the pointer, so the cursor is asked for again as
    // if no button were held.
    PointerInput hover = in;
    hover.button = PointerButton::None;
    update_cursor(hover);
    event->accept();
}

void TemplateCanvas::mouseMoveEvent(QMouseEvent* event) {
    PointerInput in = pointer_of(*event, PointerAction::Move);
    if (in.button == PointerButton::None) {
        update_cursor(in);
        return;
    }
    handle(modal_->editor().on_pointer(in), event->globalPosition().toPoint());
    in.button = PointerButton::None;
    update_cursor(in);
}

void TemplateCanvas::mouseReleaseEvent(QMouseEvent* event) {
    const PointerInput in = pointer_of(*event, PointerAction::Release);
    // The editor gets a secondary press but not its release, so nothing in it may wait for one.
    if (in.button == PointerButton::None || in.button == PointerButton::Secondary) return;
    handle(modal_->editor().on_pointer(in), event->globalPosition().toPoint());
    PointerInput hover = in;
    hover.button = PointerButton::None;
    update_cursor(hover);
}

void TemplateCanvas::wheelEvent(QWheelEvent* event) {
    // Vertical rotation wins; the horizontal value serves when the vertical one is zero. The
    // amount is passed on unscaled, 120 for one notch of a common wheel.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta == 0) return;
    modal_->apply(modal_->editor().on_wheel(WheelInput{delta}));
    event->accept();
}

// The base class is not called, so its own arrow-key scrolling does not run. A key the editor does
// not consume is ignored, which lets it travel up to the parent widget.
void TemplateCanvas::keyPressEvent(QKeyEvent* event) {
    const KeyInput key = key_input_of(*event);
    const KeyResult r = modal_->editor().on_key(key);
    modal_->apply(r.redraw);
    // These two keys can change the cursor while the pointer stands still, and no move event would
    // come to update it.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Shift) update_cursor(hover_here());
    if (r.consumed) event->accept();
    else event->ignore();
}

void TemplateCanvas::keyReleaseEvent(QKeyEvent* event) {
    // Holding a key can produce repeated release events; passing them on would tell the editor
    // that the key is up while it is still down.
    if (event->isAutoRepeat() || (event->key() != Qt::Key_Space && event->key() != Qt::Key_Shift)) {
        event->ignore();
        return;
    }
    const KeyResult r = modal_->editor().on_key(key_input_of(*event, true));
    modal_->apply(r.redraw);
    update_cursor(hover_here());
    if (r.consumed) event->accept();
    else event->ignore();
}

// ---------------------------------------------------------------------------
// Tools, pictures, menu

void TemplateCanvas::set_tool(Tool tool) {
    modal_->apply(modal_->editor().set_tool(tool));
    if (tool == Tool::Image) {
        _add_image_dialog();
        // The cursor line below is skipped: after a successful choice _add_image_dialog() has set
        // the arrow itself, and after a cancel the shape stays as it was.
        return;
    }
    viewport()->setCursor(tool == Tool::Select ? Qt::ArrowCursor : Qt::CrossCursor);
}

void TemplateCanvas::_add_image_dialog() {
    // An unset callback counts as a cancelled dialog.
    const QString chosen = choose_overlay_image ? choose_overlay_image(this) : QString();
    if (chosen.isEmpty()) return;
    const std::string path = chosen.toStdString();
    QImage image;
    try {
        image = ImageProcessor::load_image_with_rotation(path, 0);
        if (ImageProcessor::has_transparency(image) || image.hasAlphaChannel() ||
            image.format() == QImage::Format_Indexed8)
            image = ImageProcessor::to_rgba(image);
    } catch (const std::exception& e) {
        // The log keeps the reader's own words; the user reads a sentence.
        app_logger().error(std::string("خطا در بارگذاری تصویر: ") + e.what());
        const std::string name = std::filesystem::path(path).filename().string();
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"),
                         QStringLiteral("خطا در بارگذاری تصویر:\n") +
                             QString::fromStdString("فایل «" + isolate_latin_runs(name) + "» به‌صورت تصویر باز نشد."),
                         this);
        // Nothing has been stored yet, so a failed load leaves the document and the picture cache
        // as they were.
        return;
    }
    // Stored before the editor adds the element, under the same path, so that the redraw that
    // follows can find the picture.
    resources_->put_overlay(path, image);
    modal_->apply(modal_->editor().add_overlay_image(path, image.width(), image.height()));
    viewport()->setCursor(Qt::ArrowCursor);
}

void TemplateCanvas::_add_main_image_at_position(double x, double y) {
    modal_->apply(modal_->editor().add_main_image_at(PagePoint{x, y}));
}

void TemplateCanvas::open_context_menu(const QPoint& global) {
    if (context_menu) context_menu->deleteLater();
    auto* menu = new QMenu(this);
    // The menu deletes itself when closed, and the `context_menu` QPointer then becomes null. A
    // menu that was never shown is not closed, so the next call disposes of it above.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTearOffEnabled(false);
    menu->setLayoutDirection(Qt::RightToLeft);
    for (const ContextMenuEntry& entry : modal_->editor().context_menu_entries()) {
        if (entry.separator_before) menu->addSeparator();
        QString label = QString::fromStdString(entry.label);
        // QMenu shows the text after a tab in its shortcut column; this registers no real
        // shortcut.
        if (!entry.key_hint.empty()) label += QLatin1Char('\t') + QString::fromStdString(entry.key_hint);
        QAction* action = menu->addAction(label);
        action->setEnabled(entry.enabled);
        action->setData(static_cast<int>(entry.action));
        // Copied for the lambda, because `entry` is gone by the time the action is triggered.
        const ContextAction what = entry.action;
        connect(action, &QAction::triggered, this, [this, what] {
            modal_->apply(modal_->editor().run_context_action(what));
        });
    }
    context_menu = menu;
    // popup() returns at once, so the choice arrives later through the triggered signal.
    if (show_context_menus) menu->popup(global);
}

}  // namespace mirvalto
