#pragma once
// The geometry of the design canvas, without a window: where page points
// lie on the canvas at a zoom, the millimetre rulers, the grid and its
// snapping, the ruler guides (reach, bands, clamping, snapping of values and
// edges), the boxes, handles and resize arithmetic of elements, and whether
// a decoration touches the page.
//
// Canvas pixels have the page's top-left corner at (50, 50): a 30-pixel
// ruler strip and a 20-pixel margin. The scale s is the zoom (pixels per
// point). Boxes of decorations and fields are turned into pixels by
// truncating x·s, y·s, width·s and height·s; field anchors are rounded.
#include <QLineF>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/designer/editor_model.h"
#include "core/records/value.h"

namespace mirvalto::designer {

inline constexpr double RULER_SIZE = 30;
inline constexpr double PAGE_MARGIN = 20;
inline constexpr double PAGE_ORIGIN = RULER_SIZE + PAGE_MARGIN;
inline constexpr double MM_PER_POINT = 0.35277777777777775;
inline constexpr double GRID_STEP = 28.35;         // 10 mm
inline constexpr double GRID_MAJOR_STEP = 141.75;  // five minor steps
inline constexpr double GUIDE_SNAP_THRESHOLD = 6.0;
inline constexpr double MIN_RESIZE_SIDE = 10.0;
inline constexpr double HANDLE_REACH = 8.0;       // pixels round a handle point
inline constexpr double GUIDE_MIN_TRAVEL = 4.0;   // window pixels before a pulled guide counts
inline constexpr double GUIDE_OUTSIDE_SLACK = 2.0;  // points past the page before a guide is dropped

// ---------------------------------------------------------------------------
// Page points and canvas pixels

struct CanvasTransform {
    double scale = 1.0;

    double x(double page_x) const { return PAGE_ORIGIN + page_x * scale; }
    double y(double page_y) const { return PAGE_ORIGIN + page_y * scale; }
    QPointF to_canvas(PagePoint p) const { return {x(p.x), y(p.y)}; }
    PagePoint to_page(double canvas_x, double canvas_y) const {
        return {(canvas_x - PAGE_ORIGIN) / scale, (canvas_y - PAGE_ORIGIN) / scale};
    }
    // A decoration's or field's box: each side times s truncated.
    QRect box(double px, double py, double width, double height) const;
    // A field's anchor: rounded.
    QPoint anchor(double px, double py) const;
    // A point of a line or polygon: truncated.
    QPoint point(double px, double py) const;
};

// The page on the canvas: (50, 50) and int(width·s) x int(height·s).
QRect page_rect_on_canvas(double page_width, double page_height, double scale);
// The scroll region: the scaled page plus the rulers and margins.
QSize scroll_region(double page_width, double page_height, double scale);

// ---------------------------------------------------------------------------
// Rulers

// The first of 0.5, 1, 2, 5, 10, 20, 25, 50, 100 mm whose length on screen
// is at least 35 pixels (100 mm when none is).
double pick_major_step_mm(double scale);
// 5 minor divisions for a major step of 5 mm or more, else 2.
int minor_divisions(double major_mm);

struct RulerTick {
    double at = 0;      // canvas pixels along the ruler
    double length = 0;  // pixels from the outer edge
};
struct RulerMark {
    double at = 0;  // canvas pixels along the ruler
    long long label_mm = 0;
    std::vector<RulerTick> minor;
};
// The major marks of one ruler along a page side of `page_length` points:
// a mark every major step from 0, skipped left of view pixel 30 (`scroll`
// is the view's scroll along the ruler) or past the page's end plus one
// pixel; minor ticks only over the page, the middle one longer.
std::vector<RulerMark> ruler_marks(double page_length, double scale, double scroll = 0);

// ---------------------------------------------------------------------------
// Grid

struct GridLine {
    double at = 0;  // canvas pixels across the axis
    bool major = false;
};
// The grid lines along one page side (vertical lines for the width,
// horizontal ones for the height): every 28.35 points from 0 up to the
// scaled page's end, every fifth one major.
std::vector<GridLine> grid_lines(double page_length, double scale);
// The nearest multiple of the grid step (halves to even).
double snap_to_grid(double value);
// Both coordinates when `on`, else the point unchanged.
PagePoint snap_to_grid_point(PagePoint p, bool on);

// ---------------------------------------------------------------------------
// Guides

// How far from a guide, in page points, a pointer still finds it: 6 screen
// pixels but never less than 4 points.
double guide_reach(double zoom);
// The guide under a page point: the nearest within reach, of equal distances
// the later one; none while guides are hidden.
const Guide* find_guide_at(const std::vector<Guide>& guides, PagePoint p, double zoom, bool shown);
// "h" (top ruler), "v" (left ruler), "corner" or "" for a window point;
// only while the rulers are shown.
std::string ruler_zone(double view_x, double view_y, bool rulers_shown);
// A horizontal guide held within 0 and the page height, a vertical one
// within 0 and the page width.
double clamp_guide_position(const std::string& orientation, double position, double page_width, double page_height);
// The position of the nearest guide of that orientation within `threshold`
// points ("v" guides for x values, "h" for y), of equal distances the
// later; none when none is that near.
std::optional<double> nearest_guide(const std::vector<Guide>& guides, const std::string& orientation, double value,
                                    double threshold = GUIDE_SNAP_THRESHOLD);
// How far an element of edge `start` and extent `length` must move along one
// axis so that its start, centre or end (centre and end only for a length
// above 0) lies on a guide: the candidate with the smallest distance, of
// equal ones the earlier; 0 when none is near.
double edge_snap_shift(const std::vector<Guide>& guides, const std::string& orientation, double start, double length);

// ---------------------------------------------------------------------------
// Elements

// A decoration's or field's box from `position` and `size` with defaults.
QRectF element_box(const Value& element, double default_width = 0, double default_height = 0);
// Kinds that are their own resize target: rect, ellipse, image, logo,
// main_image; of fields, paragraph and form_field.
bool is_resizable_decoration(const Value& decoration);
bool is_resizable_field(const Value& field);
// The default size of a resizable field's box (paragraph 200 x 100, form
// field 200 x 30).
QSizeF field_box_default(const Value& field);

// True when the decoration lies at least partly on a page of that size (a
// box touching an edge counts); kinds without a box count as on the page.
bool is_decoration_in_page(const Value& decoration, double page_width, double page_height);

// The eight handles of a canvas box, in the order they are tried.
struct Handle {
    QPointF at;
    const char* name;
};
std::array<Handle, 8> resize_handles(const QRectF& box);
bool point_in_handle(QPointF p, QPointF handle, double reach = HANDLE_REACH);

// The selection's box on the canvas when it has resize handles.
std::optional<QRectF> resize_box_on_canvas(const DesignerEditor& editor);

// The box after a resize by (dx, dy) page points from `start` through
// `handle`; with `keep_aspect` the side the handle drives sets the other by
// the start box's aspect; with `snap` both corners go to the grid. No side
// the handle drives gets below 10 points.
QRectF apply_resize_delta(const std::string& handle, double dx, double dy, const QRectF& start, bool keep_aspect,
                          bool snap);

}  // namespace mirvalto::designer
