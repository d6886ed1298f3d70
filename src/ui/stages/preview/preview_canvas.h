#pragma once
// The step-4 canvas: one page image fitted into the widget, then zoomed
// (10% to 500% of the fitted size) and panned; or a status message in its
// place. The page image is shared with the page cache, so it stays drawable
// after the cache evicts it.
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "core/imaging/resample_filter.h"

namespace mirvalto {

class PreviewCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr double MIN_ZOOM = 0.1;
    static constexpr double MAX_ZOOM = 5.0;
    static constexpr double ZOOM_STEP = 0.1;
    // Wheel units per zoom step: touchpads send many small deltas.
    static constexpr int WHEEL_STEP = 120;

    explicit PreviewCanvas(QWidget* parent = nullptr);

    // Shows `page` with the pan reset (`keep_pan`: as it is, clamped).
    void set_page(const QImage& page, bool keep_pan = false);
    // Forgets the page and writes `message` in its place.
    void show_status(const QString& message);
    bool has_page() const { return !page_.isNull(); }
    const QImage& page() const { return page_; }
    const QString& status() const { return status_; }

    double zoom() const { return zoom_; }
    // Limited to 10%..500%; the pan stays (the buttons' and the wheel's zoom).
    void set_zoom(double zoom);
    // The slider's zoom: the pan is scaled with it so the view stays put.
    void set_zoom_keeping_view(double zoom);
    QPointF pan() const { return pan_; }
    void set_pan(QPointF pan);
    void set_filter(ResampleFilter filter) { filter_ = filter; }

    // The drawn page's rectangle in widget pixels (empty without a page).
    QRect page_rect() const { return page_rect_; }
    // The scale of the drawn page over the page image.
    double display_scale() const;

signals:
    void zoom_changed(double zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    QSize area() const;
    void relayout();  // fits, clamps the pan and scales the page afresh

    QImage page_;
    QImage scaled_;
    QRect page_rect_;
    QString status_;
    double zoom_ = 0.9;
    QPointF pan_{0, 0};
    QPointF drag_from_;
    bool dragging_ = false;
    int wheel_accumulated_ = 0;
    qint64 scaled_source_ = 0;
    ResampleFilter filter_ = ResampleFilter::Lanczos;
};

}  // namespace mirvalto
