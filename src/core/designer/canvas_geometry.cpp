/*
 * Converts page units into canvas pixels and does the editing arithmetic for rulers, the grid,
 * guides, hit tests and resizing. The functions keep no state between calls: each works from its
 * arguments and fixed constants such as PAGE_ORIGIN and GRID_STEP. Pixel conversion runs through
 * two helpers, one truncating and one rounding, and the page rectangle, the scroll region and the
 * grid's end share the truncating one so that they agree on where the page stops. Snapping builds
 * up in layers: the edge shift asks for the nearest guide, and a resize snaps its result through
 * the grid function.
 */
#include "core/designer/canvas_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/designer/record_values.h"
#include "core/util/numbers.h"

namespace mirvalto::designer {

namespace {

// The clamp comes before the cast because converting an out-of-range double to int is undefined.
// The 1e9 limit also leaves room in an int for adding an offset afterwards. NaN and infinities
// give 0.
int trunc_px(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp<double>(std::trunc(v), -1e9, 1e9));
}

// Under the default rounding mode halves go to the even number, so 2.5 gives 2 and 3.5 gives 4.
int round_px(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp<double>(std::nearbyint(v), -1e9, 1e9));
}

}  // namespace

// Position and size are truncated separately, so the right edge can fall short of the truncated
// sum: a left of 10.6 px and a width of 5.6 px give 10 and 5, ending at 15 rather than 16.
QRect CanvasTransform::box(double px, double py, double width, double height) const {
    return QRect(static_cast<int>(PAGE_ORIGIN) + trunc_px(px * scale), static_cast<int>(PAGE_ORIGIN) + trunc_px(py * scale),
                 trunc_px(width * scale), trunc_px(height * scale));
}

// Rounds where point() truncates: an offset of 10.6 px becomes 11 here and 10 there, so the two
// can't be swapped without shifting things by a pixel.
QPoint CanvasTransform::anchor(double px, double py) const {
    return QPoint(static_cast<int>(PAGE_ORIGIN) + round_px(px * scale), static_cast<int>(PAGE_ORIGIN) + round_px(py * scale));
}

QPoint CanvasTransform::point(double px, double py) const {
    return QPoint(static_cast<int>(PAGE_ORIGIN) + trunc_px(px * scale), static_cast<int>(PAGE_ORIGIN) + trunc_px(py * scale));
}

QRect page_rect_on_canvas(double page_width, double page_height, double scale) {
    return QRect(static_cast<int>(PAGE_ORIGIN), static_cast<int>(PAGE_ORIGIN), trunc_px(page_width * scale),
                 trunc_px(page_height * scale));
}

QSize scroll_region(double page_width, double page_height, double scale) {
    const int extra = static_cast<int>(2 * PAGE_MARGIN + RULER_SIZE);
    return QSize(trunc_px(page_width * scale) + extra, trunc_px(page_height * scale) + extra);
}

// ---------------------------------------------------------------------------
// Rulers

double pick_major_step_mm(double scale) {
    // The steps must stay in ascending order, as the first one spanning at least 35 px wins. With
    // 72 points to the inch and a scale of 1, 10 mm is about 28 px and 20 mm about 57 px, so 20 is
    // picked.
    for (double mm : {0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 25.0, 50.0, 100.0})
        if (mm / MM_PER_POINT * scale >= 35) return mm;
    return 100.0;
}

int minor_divisions(double major_mm) { return major_mm >= 5 ? 5 : 2; }

std::vector<RulerMark> ruler_marks(double page_length, double scale, double scroll) {
    std::vector<RulerMark> marks;
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // values.
    if (!(page_length > 0) || !(scale > 0)) return marks;
    const double mm = pick_major_step_mm(scale);
    const double step_pt = mm / MM_PER_POINT;
    const double step_px = step_pt * scale;
    const int divisions = minor_divisions(mm);
    const double minor_px = step_px / divisions;
    const double page_end = PAGE_ORIGIN + page_length * scale;
    const long long count = static_cast<long long>(std::ceil(page_length / step_pt));
    for (long long i = 0; i <= count; ++i) {
        // Multiplying by the index, rather than adding the step each time, keeps rounding errors
        // from piling up along a long page.
        const double pt = static_cast<double>(i) * step_pt;
        const double at = PAGE_ORIGIN + pt * scale;
        // Scroll only decides which marks are dropped for lying under the ruler corner; the stored
        // positions remain canvas pixels. The upper test drops the last mark when rounding the
        // count up puts it past the page, with one pixel of tolerance.
        if (at - scroll < RULER_SIZE || at > page_end + 1) continue;
        RulerMark mark{at, static_cast<long long>(std::nearbyint(pt * MM_PER_POINT)), {}};
        for (int j = 1; j < divisions; ++j) {
            const double t = at + j * minor_px;
            if (t < PAGE_ORIGIN || t > page_end) continue;
            mark.minor.push_back({t, j == divisions / 2 ? RULER_SIZE * 0.45 : RULER_SIZE * 0.3});
        }
        marks.push_back(std::move(mark));
    }
    return marks;
}

// ---------------------------------------------------------------------------
// Grid

std::vector<GridLine> grid_lines(double page_length, double scale) {
    std::vector<GridLine> lines;
    if (!(page_length > 0) || !(scale > 0)) return lines;
    // Uses the same truncation as page_rect_on_canvas, so no line lands beyond the painted page. A
    // length of 100 at scale 1.005 ends at 100 px, which puts the last usable position near 99.5.
    const double end_px = PAGE_ORIGIN + trunc_px(page_length * scale);
    const double last = std::min(page_length, (end_px - PAGE_ORIGIN) / scale);
    for (double v = 0; v <= last; v += GRID_STEP) {
        const double at = PAGE_ORIGIN + v * scale;
        if (at < PAGE_ORIGIN || at > end_px) continue;
        const double m = std::fmod(v, GRID_MAJOR_STEP);
        // The remainder is tested at both ends because a sum of steps may land just under a major
        // multiple, leaving a remainder close to GRID_MAJOR_STEP instead of 0.
        lines.push_back({at, m < 0.01 || GRID_MAJOR_STEP - m < 0.01});
    }
    return lines;
}

double snap_to_grid(double value) { return std::nearbyint(value / GRID_STEP) * GRID_STEP; }

PagePoint snap_to_grid_point(PagePoint p, bool on) { return on ? PagePoint{snap_to_grid(p.x), snap_to_grid(p.y)} : p; }

// ---------------------------------------------------------------------------
// Guides

double guide_reach(double zoom) { return std::max(4.0, 6.0 / std::max(zoom, 0.01)); }

// The result points into `guides`, so it is valid only until that vector changes. On equal
// distances the later guide wins.
const Guide* find_guide_at(const std::vector<Guide>& guides, PagePoint p, double zoom, bool shown) {
    if (!shown) return nullptr;
    const double reach = guide_reach(zoom);
    const Guide* best = nullptr;
    double best_d = 0;
    for (const auto& g : guides) {
        const double d = std::fabs((g.orientation == "h" ? p.y : p.x) - g.position);
        if (d <= reach && (!best || d <= best_d)) {
            best = &g;
            best_d = d;
        }
    }
    return best;
}

// Takes view coordinates, not canvas ones, because the rulers don't scroll. An empty string means
// no ruler was hit.
std::string ruler_zone(double view_x, double view_y, bool rulers_shown) {
    if (!rulers_shown) return {};
    const bool left = view_x < RULER_SIZE, top = view_y < RULER_SIZE;
    if (left && top) return "corner";
    if (top) return "h";
    if (left) return "v";
    return {};
}

double clamp_guide_position(const std::string& orientation, double position, double page_width, double page_height) {
    const double limit = orientation == "h" ? page_height : page_width;
    // std::clamp requires its upper bound not to be below the lower one, hence the inner max for a
    // negative page size.
    return std::clamp(position, 0.0, std::max(0.0, limit));
}

std::optional<double> nearest_guide(const std::vector<Guide>& guides, const std::string& orientation, double value,
                                    double threshold) {
    std::optional<double> best;
    double best_d = 0;
    for (const auto& g : guides) {
        if (g.orientation != orientation) continue;
        const double d = std::fabs(value - g.position);
        if (d <= threshold && (!best || d <= best_d)) {
            best = g.position;
            best_d = d;
        }
    }
    return best;
}

// Tries the start, centre and end of the span and returns the smallest move that puts one of them
// on a guide. For a span from 10 to 30, guides at 11 and 29.5 and a threshold of 2, the start
// offers 1 and the end -0.5, so -0.5 is returned. Ties keep the earlier candidate, and 0 means
// either already aligned or nothing near.
double edge_snap_shift(const std::vector<Guide>& guides, const std::string& orientation, double start, double length) {
    std::vector<double> candidates{start};
    if (length > 0) {
        candidates.push_back(start + length / 2);
        candidates.push_back(start + length);
    }
    std::optional<double> shift;
    for (double c : candidates) {
        const auto g = nearest_guide(guides, orientation, c);
        if (!g) continue;
        const double d = *g - c;
        if (!shift || std::fabs(d) < std::fabs(*shift)) shift = d;
    }
    return shift.value_or(0.0);
}

// ---------------------------------------------------------------------------
// Elements

QRectF element_box(const Value& e, double dw, double dh) {
    const Value* pos = value_at(e, "position");
    const Value* size = value_at(e, "size");
    // Has to be a named local, since the references below may bind to it and are read until the
    // return.
    const Value none = Value::object();
    const Value& p = pos && pos->is_object() ? *pos : none;
    const Value& s = size && size->is_object() ? *size : none;
    return QRectF(number_key(p, "x"), number_key(p, "y"), number_key(s, "width", dw), number_key(s, "height", dh));
}

bool is_resizable_decoration(const Value& d) {
    const std::string t = text_at(d, "type");
    return t == "rect" || t == "ellipse" || t == "image" || t == "logo" || t == "main_image";
}

bool is_resizable_field(const Value& f) {
    const std::string t = text_at(f, "type");
    return t == "paragraph" || t == "form_field";
}

QSizeF field_box_default(const Value& f) {
    return text_at(f, "type") == "form_field" ? QSizeF(200, 30) : QSizeF(200, 100);
}

namespace {

bool box_touches_page(double x, double y, double w, double h, double pw, double ph) {
    // A box that merely touches the page edge counts as on the page.
    return !(x + w < 0 || x > pw || y + h < 0 || y > ph);
}

std::vector<PagePoint> points_of(const Value& d) {
    std::vector<PagePoint> out;
    const Value* pts = value_at(d, "points");
    if (!pts || !pts->is_array()) return out;
    for (const auto& p : *pts)
        if (p.is_object()) out.push_back({number_key(p, "x"), number_key(p, "y")});
    return out;
}

}  // namespace

bool is_decoration_in_page(const Value& d, double pw, double ph) {
    const std::string t = text_at(d, "type");
    if (t == "rect" || t == "ellipse" || t == "image" || t == "logo" || t == "main_image") {
        const QRectF b = element_box(d);
        return box_touches_page(b.x(), b.y(), b.width(), b.height(), pw, ph);
    }
    const auto pts = points_of(d);
    // A line is judged by its first two points only, a polygon by the bounding box of all its
    // points. Shapes with too few points, and unknown types, fall through and count as on the
    // page.
    if ((t == "line" && pts.size() >= 2) || (t == "polygon" && !pts.empty())) {
        const std::size_t n = t == "line" ? 2 : pts.size();
        double x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
        for (std::size_t i = 1; i < n; ++i) {
            x0 = std::min(x0, pts[i].x);
            x1 = std::max(x1, pts[i].x);
            y0 = std::min(y0, pts[i].y);
            y1 = std::max(y1, pts[i].y);
        }
        return box_touches_page(x0, y0, x1 - x0, y1 - y0, pw, ph);
    }
    return true;
}

// The names matter: apply_resize_delta looks for the letters n, e, s and w in them to decide which
// edges move.
std::array<Handle, 8> resize_handles(const QRectF& b) {
    const double x = b.x(), y = b.y(), w = b.width(), h = b.height();
    return {{{{x, y}, "nw"},
             {{x + w / 2, y}, "n"},
             {{x + w, y}, "ne"},
             {{x + w, y + h / 2}, "e"},
             {{x + w, y + h}, "se"},
             {{x + w / 2, y + h}, "s"},
             {{x, y + h}, "sw"},
             {{x, y + h / 2}, "w"}}};
}

bool point_in_handle(QPointF p, QPointF h, double reach) {
    return std::fabs(p.x() - h.x()) <= reach && std::fabs(p.y() - h.y()) <= reach;
}

// The deltas are measured from `start`, the box before the drag, not from the previous step.
// Without snapping, dragging an edge leaves the opposite one in place.
QRectF apply_resize_delta(const std::string& handle, double dx, double dy, const QRectF& start, bool keep_aspect,
                          bool snap) {
    const double x = start.x(), y = start.y(), w = start.width(), h = start.height();
    double nx = x, ny = y, nw = w, nh = h;
    const bool east = handle.find('e') != std::string::npos, west = handle.find('w') != std::string::npos;
    const bool south = handle.find('s') != std::string::npos, north = handle.find('n') != std::string::npos;
    // A box with a zero side has no usable ratio and is resized freely instead.
    if (keep_aspect && w > 0 && h > 0) {
        const double aspect = w / h;
        const bool corner = (east || west) && (north || south);
        bool width_drives;
        // On a corner the larger movement leads: a 100 by 50 box dragged at "se" by 20 and 5
        // becomes 120 by 60.
        if (corner) width_drives = std::fabs(dx) >= std::fabs(dy);
        else width_drives = east || west;
        if (width_drives) {
            nw = std::max(MIN_RESIZE_SIDE, east ? w + dx : w - dx);
            nh = nw / aspect;
        } else {
            nh = std::max(MIN_RESIZE_SIDE, south ? h + dy : h - dy);
            nw = nh * aspect;
        }
        if (corner) {
            if (west) nx = x + w - nw;
            if (north) ny = y + h - nh;
        } else if (width_drives) {
            if (west) nx = x + w - nw;
            // A side handle grows the other dimension evenly about its centre: "e" moved by 20 on
            // a 100 by 50 box at y 0 gives a height of 60 and a y of -5.
            ny = y + (h - nh) / 2;
        } else {
            if (north) ny = y + h - nh;
            nx = x + (w - nw) / 2;
        }
    } else {
        if (east) nw = std::max(MIN_RESIZE_SIDE, w + dx);
        if (west) {
            nw = std::max(MIN_RESIZE_SIDE, w - dx);
            // Derived from the limited width rather than from dx, so the right edge holds still
            // once the minimum is reached.
            nx = x + w - nw;
        }
        if (south) nh = std::max(MIN_RESIZE_SIDE, h + dy);
        if (north) {
            nh = std::max(MIN_RESIZE_SIDE, h - dy);
            ny = y + h - nh;
        }
    }
    // Snaps edges rather than sizes, including edges that weren't dragged, and runs after the
    // ratio step, so it can alter the ratio. The minimum is applied again because both edges may
    // snap to the same grid line.
    if (snap) {
        const double x0 = snap_to_grid(nx), y0 = snap_to_grid(ny);
        const double x1 = snap_to_grid(nx + nw), y1 = snap_to_grid(ny + nh);
        nx = x0;
        ny = y0;
        nw = std::max(MIN_RESIZE_SIDE, x1 - x0);
        nh = std::max(MIN_RESIZE_SIDE, y1 - y0);
    }
    return QRectF(nx, ny, nw, nh);
}

}  // namespace mirvalto::designer
