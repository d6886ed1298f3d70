#pragma once
// The page in the middle of the designer: a plain picture of the page as
// the record holds it (page colour and background picture, the decorations'
// boxes, the fields' text through the shared field-text renderer) fitted
// into the view. A press selects the element under it; moving and drawing
// elements belong to the full canvas.
#include <QWidget>

namespace mirvalto {

class TemplateBuilderModal;

class DesignCanvasView : public QWidget {
    Q_OBJECT
public:
    DesignCanvasView(QWidget* parent, TemplateBuilderModal* modal);
    void refresh() { update(); }
    QSize sizeHint() const override { return {800, 900}; }

    // Where the page stands in the view and its pixels per point.
    QRectF page_rect(double* scale = nullptr) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A press picks the element under the pointer.
    void mousePressEvent(QMouseEvent* event) override;

private:
    TemplateBuilderModal* modal_;
};

}  // namespace mirvalto
