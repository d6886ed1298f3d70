#pragma once
// The designer's page: a scrolling view that paints the canvas's display
// list (built in core from the editor's state) and turns the pointer, the
// wheel and the keys into the editor's input. It keeps no state of the
// template of its own: what it shows is the editor's document, and what the
// editor answers says what to redraw. Paints only when something changed
// (update() coalesces every request of one pass of the event loop).
#include <functional>
#include <memory>
#include <optional>

#include <QAbstractScrollArea>
#include <QMenu>
#include <QPointer>

#include "core/designer/canvas_display.h"
#include "core/designer/canvas_resources.h"
#include "core/designer/editor_model.h"

namespace mirvalto {

class TemplateBuilderModal;

class TemplateCanvas : public QAbstractScrollArea {
    Q_OBJECT
public:
    TemplateCanvas(QWidget* parent, TemplateBuilderModal* modal);
    ~TemplateCanvas() override;

    // Redraws from the editor's state (the scroll region follows the page).
    void refresh();
    // The pictures the canvas keeps: overlay pictures by path, the
    // background, field texts.
    designer::CanvasResources& images() { return *resources_; }

    // Chooses a tool; the image tool asks for a picture at once.
    void set_tool(designer::Tool tool);
    // The overlay picture dialog and what follows from the chosen file.
    void _add_image_dialog();
    // A product-image slot with its top-left corner at a page point.
    void _add_main_image_at_position(double x, double y);
    // The page size in points.
    std::pair<double, double> _get_page_size() const;

    // The list as the view shows it now (tests read coordinates from it).
    designer::DisplayList display();
    // The view's scroll in canvas pixels.
    QPoint scroll_offset() const;
    // A canvas pixel as a point of the viewport (where to click).
    QPoint to_view(QPointF canvas_point) const;

    // The picture dialog (replaceable by tests); an empty text cancels.
    std::function<QString(QWidget*)> choose_overlay_image;
    // The context menu last opened.
    QPointer<QMenu> context_menu;
    // Whether a menu opens on a secondary press (tests switch it off and
    // read `context_menu_entries`).
    bool show_context_menus = true;

    QSize sizeHint() const override { return {800, 900}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    designer::PointerInput pointer_of(const QMouseEvent& event, designer::PointerAction action) const;
    void handle(const designer::GestureResult& result, const QPoint& global);
    void update_cursor(const designer::PointerInput& hover);
    // A motion without a button where the pointer is now.
    designer::PointerInput hover_here() const;
    void update_scroll_range();
    void open_context_menu(const QPoint& global);
    designer::CanvasView view() const;

    TemplateBuilderModal* modal_;
    std::unique_ptr<designer::CanvasResources> resources_;
};

}  // namespace mirvalto
