#pragma once
// What the design canvas paints, as a list of items in canvas pixels built
// from the editor's state, so that tests read the coordinates without a
// window and the widget only paints the list.
//
// Three groups, painted in order:
//  - below: the page's shadow and the page itself;
//  - page: the page's content, cut to the page and finished as the page
//    compositor finishes a page (laid onto white): the background, the grid,
//    the decorations in drawing order (shapes by the page's own decoration
//    drawing, overlay pictures as they print, placeholder boxes for the logo
//    and the product images), the field texts by the field-text renderer,
//    and the form-field boxes;
//  - above: the editing aids: field outlines and captions, guides, the
//    selection with its handles and the selected field drawn over them, the
//    shape being drawn, and the rulers, which stay at the view's top and
//    left edges while it scrolls.
#include <QColor>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QRect>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/designer/canvas_resources.h"
#include "core/designer/editor_model.h"

namespace mirvalto::designer {

enum class DisplayRole {
    Shadow, Page, PageFrame,
    Background, GridMinor, GridMajor,
    Shape, Overlay, LogoBox, LogoLabel, SlotBox, SlotLabel,
    FieldText, FormBox, FormIcon, FormText, FormKind,
    TextBounds, ParagraphBox, ParagraphCaption,
    Guide, GuidePreview,
    SelectionFrame, Handle, LineHandle,
    RubberBand,
    RulerStrip, RulerCorner, RulerTick, RulerLabel, RulerMarker,
};

enum class DisplayShape { Rect, Ellipse, Line, Picture, Decoration };

struct DisplayPen {
    QColor colour;
    double width = 1;
    std::vector<double> dash;  // pixels on, off, ...; empty: solid
};

struct DisplayItem {
    DisplayRole role = DisplayRole::Page;
    DisplayShape shape = DisplayShape::Rect;
    ElementId element = no_element;
    // Rect, Ellipse: the box; Picture: where the bitmap goes (its size);
    // Decoration: the pixels the shape covers (corners inclusive).
    QRectF box;
    QLineF line;
    std::optional<DisplayPen> pen;
    std::optional<QColor> fill;
    QImage picture;  // straight alpha
    std::shared_ptr<const Value> decoration;
    // The box of a text's drawn glyphs, and the text.
    QRectF ink;
    std::string text;
};

struct DisplayList {
    double scale = 1;
    QSize scroll_region;  // the canvas's size (at least the view's)
    QRect page;           // the page on the canvas
    QColor page_colour;
    std::vector<DisplayItem> below, page_items, above;

    // Items of a role (and of an element, when given), in painting order.
    std::vector<const DisplayItem*> all(DisplayRole role, ElementId element = no_element) const;
    const DisplayItem* first(DisplayRole role, ElementId element = no_element) const;
};

// The part of the canvas the view shows: its size and its scroll.
struct CanvasView {
    QSize viewport{800, 600};
    QPoint scroll{0, 0};
};

DisplayList build_canvas_display(const DesignerEditor& editor, const CanvasView& view, CanvasResources& resources);

// Draws the list into `target` (Format_RGB32), whose pixel (0, 0) is canvas
// pixel `origin`, over what it holds.
void render_canvas(QImage& target, QPoint origin, const DisplayList& list);
// Paints the part `exposed` (canvas pixels) of the list, over the canvas's
// grey; the painter's coordinates are canvas pixels (the widget translates
// by its scroll).
void paint_canvas(QPainter& painter, const DisplayList& list, const QRect& exposed);

}  // namespace mirvalto::designer
