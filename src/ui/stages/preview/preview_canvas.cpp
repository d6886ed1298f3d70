#include "ui/stages/preview/preview_canvas.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "core/imaging/resampler.h"
#include "ui/shell/ui_font.h"

namespace mirvalto {

PreviewCanvas::PreviewCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("preview_canvas"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 200);
}

void PreviewCanvas::set_page(const QImage& page, bool keep_pan) {
    page_ = page;
    status_.clear();
    if (!keep_pan) pan_ = {0, 0};
    relayout();
}

void PreviewCanvas::show_status(const QString& message) {
    page_ = QImage();
    scaled_ = QImage();
    page_rect_ = {};
    status_ = message;
    dragging_ = false;
    update();
}

void PreviewCanvas::set_zoom(double zoom) {
    zoom_ = std::clamp(zoom, MIN_ZOOM, MAX_ZOOM);
    relayout();
    emit zoom_changed(zoom_);
}

void PreviewCanvas::set_zoom_keeping_view(double zoom) {
    const double old = zoom_;
    const double next = std::clamp(zoom, MIN_ZOOM, MAX_ZOOM);
    if (old > 0 && next > 0) pan_ *= next / old;
    zoom_ = next;
    relayout();
    emit zoom_changed(zoom_);
}

void PreviewCanvas::set_pan(QPointF pan) {
    pan_ = pan;
    relayout();
}

QSize PreviewCanvas::area() const { return {std::max(1, width()), std::max(1, height())}; }

double PreviewCanvas::display_scale() const {
    return page_.isNull() || page_.width() == 0 ? 0.0 : static_cast<double>(page_rect_.width()) / page_.width();
}

void PreviewCanvas::relayout() {
    if (page_.isNull()) {
        update();
        return;
    }
    const QSize a = area();
    const double base = std::min(static_cast<double>(a.width()) / page_.width(),
                                 static_cast<double>(a.height()) / page_.height());
    const double scale = std::max(0.1, base * zoom_);
    const int w = std::max(100, static_cast<int>(page_.width() * scale));
    const int h = std::max(100, static_cast<int>(page_.height() * scale));
    const double max_x = std::max(0.0, (w - a.width()) / 2.0);
    const double max_y = std::max(0.0, (h - a.height()) / 2.0);
    pan_.setX(std::clamp(pan_.x(), -max_x, max_x));
    pan_.setY(std::clamp(pan_.y(), -max_y, max_y));
    if (scaled_.size() != QSize(w, h) || scaled_.cacheKey() == 0 || scaled_source_ != page_.cacheKey()) {
        scaled_ = w == page_.width() && h == page_.height() ? page_ : resize_image(page_, w, h, filter_);
        scaled_source_ = page_.cacheKey();
    }
    const double cx = a.width() / 2.0 + pan_.x(), cy = a.height() / 2.0 + pan_.y();
    page_rect_ = QRect(static_cast<int>(std::lround(cx - w / 2.0)), static_cast<int>(std::lround(cy - h / 2.0)), w, h);
    update();
}

void PreviewCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0xF5, 0xF5, 0xF5));
    if (!scaled_.isNull() && !page_.isNull()) {
        p.drawImage(page_rect_.topLeft(), scaled_);
        return;
    }
    if (!status_.isEmpty()) {
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.setFont(get_font(14));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, status_);
    }
}

void PreviewCanvas::resizeEvent(QResizeEvent*) { relayout(); }

void PreviewCanvas::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (page_.isNull()) return;
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    // A change of direction starts the count afresh.
    if ((delta > 0) != (wheel_accumulated_ > 0) && wheel_accumulated_ != 0) wheel_accumulated_ = 0;
    wheel_accumulated_ += delta;
    const QPointF at = event->position();
    while (std::abs(wheel_accumulated_) >= WHEEL_STEP) {
        const int dir = wheel_accumulated_ > 0 ? 1 : -1;
        wheel_accumulated_ -= dir * WHEEL_STEP;
        const double old = zoom_;
        zoom_ = std::clamp(zoom_ + dir * ZOOM_STEP, MIN_ZOOM, MAX_ZOOM);
        const double factor = old > 0 ? zoom_ / old : 1.0;
        if (width() > 1 && height() > 1) {
            // The point under the pointer stays under it.
            pan_.rx() += (at.x() - width() / 2.0 - pan_.x()) * (1 - factor);
            pan_.ry() += (at.y() - height() / 2.0 - pan_.y()) * (1 - factor);
        }
    }
    relayout();
    emit zoom_changed(zoom_);
}

void PreviewCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || page_.isNull()) return;
    dragging_ = true;
    drag_from_ = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void PreviewCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    pan_ += event->position() - drag_from_;
    drag_from_ = event->position();
    relayout();
}

void PreviewCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = false;
    unsetCursor();
}

void PreviewCanvas::enterEvent(QEnterEvent*) { setFocus(Qt::MouseFocusReason); }

}  // namespace mirvalto
