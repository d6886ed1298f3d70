/*
 * Paints a template's decorations, its pictures and the preview boxes of form fields onto a QImage
 * page. Stored values go through lenient readers, are multiplied by the scale and become whole
 * pixels, which ShapeCanvas writes as clipped row spans or stepped lines. Shapes replace the
 * pixels they cover, alpha included, while logos and overlays are loaded, resized and pasted with
 * their alpha. The order of calls therefore decides what is seen, which is why a fill is drawn
 * before its outline. A picture that fails to load is logged and the page goes on without it.
 */
#include "core/compose/decoration_drawing.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "core/compose/compose_values.h"
#include "core/fonts/font_utils.h"
#include "core/imaging/image_processor.h"
#include "core/imaging/resampler.h"
#include "core/logging/logger.h"
#include "core/templates/template_manager.h"
#include "core/text/text_utils.h"
#include "core/util/hex_colour.h"
#include "core/util/numbers.h"

namespace mirvalto {

namespace fs = std::filesystem;
using namespace compose_detail;

// ---------------------------------------------------------------------------
// Colours

Rgb decoration_hex_to_rgb(const Value& colour) {
    if (!colour.is_string()) return {};
    const std::string s = strip_blanks(colour.get_ref<const std::string&>());
    // Values that are no text, or not seven bytes starting with '#', give black without a word;
    // "#FFF" is one of them. Only a text of the right shape with unreadable digits reaches the
    // warning below.
    if (s.size() != 7 || s[0] != '#') return {};
    const auto rgb = read_hex_colour(s, {.trim_blanks = false, .hash_required = true, .exact_length = true});
    if (!rgb) {
        app_logger().warning("رنگ نامعتبر " + s + " در تزئین قالب؛ با رنگ پیشفرض (#000000) کشیده شد");
        return {};
    }
    return {(*rgb)[0], (*rgb)[1], (*rgb)[2]};
}

RgbaColour colour_with_opacity(const Value& colour, const Value& opacity) {
    const Rgb rgb = decoration_hex_to_rgb(colour);
    const double o = number_or(opacity, 1.0);
    // Truncated, not rounded: opacity 0.5 gives 127.5 and so 127. Values outside 0 to 1 are held
    // at 0 or 255, and a missing opacity counts as 1.
    const long long a = std::clamp<long long>(truncate_to_int(o * 255.0), 0, 255);
    return {rgb.r, rgb.g, rgb.b, static_cast<int>(a)};
}

// ---------------------------------------------------------------------------
// ShapeCanvas

ShapeCanvas::ShapeCanvas(QImage& page) : ShapeCanvas(page, QPoint(0, 0)) {}

// The origin is the coordinate of the bitmap's first pixel, so a canvas can cover a part of a
// larger page while callers keep using page coordinates. The caller's image is itself converted
// when its format differs, because the rows are written directly as 32-bit ARGB pixels.
ShapeCanvas::ShapeCanvas(QImage& page, QPoint origin) : page_(&page), ox_(origin.x()), oy_(origin.y()) {
    if (page.format() != QImage::Format_ARGB32 && !page.isNull()) page = page.convertToFormat(QImage::Format_ARGB32);
    w_ = page.width();
    h_ = page.height();
}

// Replaces the pixel instead of blending with it. Strokes of one colour may therefore overlap
// without a half-transparent colour growing denser there.
void ShapeCanvas::put(int x, int y, const RgbaColour& c) {
    if (x < left() || y < top() || x > right() || y > bottom()) return;
    row(y)[x - ox_] = c.argb();
}

// Both ends are inclusive and may come in either order. On a bitmap with columns 0 to 99, a span
// from -5 to 3 writes the four pixels 0 to 3.
void ShapeCanvas::span(int y, int x0, int x1, const RgbaColour& c) {
    if (y < top() || y > bottom()) return;
    if (x0 > x1) std::swap(x0, x1);
    x0 = std::max(x0, left());
    x1 = std::min(x1, right());
    if (x0 > x1) return;
    QRgb* p = row(y);
    // The end pointer is one past the last pixel, hence the + 1 for the inclusive x1.
    std::fill(p + (x0 - ox_), p + (x1 - ox_) + 1, c.argb());
}

void ShapeCanvas::fill_rect(int x0, int y0, int x1, int y1, const RgbaColour& c) {
    if (x0 > x1 || y0 > y1) return;
    // Rows are cut to the bitmap before the loop, so a box reaching far beyond the page costs only
    // its visible rows.
    for (int y = std::max(y0, top()); y <= std::min(y1, bottom()); ++y) span(y, x0, x1, c);
}

void ShapeCanvas::outline_rect(int x0, int y0, int x1, int y1, const RgbaColour& c, int w) {
    if (x0 > x1 || y0 > y1 || w < 1) return;
    // When the two opposite bands would leave no gap the box is simply filled. For x from 10 to 20
    // a width of 6 gives 12 > 10 and fills; a width of 5 leaves column 15 open.
    if (2 * w > x1 - x0 || 2 * w > y1 - y0) {
        fill_rect(x0, y0, x1, y1, c);
        return;
    }
    fill_rect(x0, y0, x1, y0 + w - 1, c);
    fill_rect(x0, y1 - w + 1, x1, y1, c);
    // The side bands run only between the top and bottom bands; the test above guarantees at least
    // one row there.
    fill_rect(x0, y0 + w, x0 + w - 1, y1 - w, c);
    fill_rect(x1 - w + 1, y0 + w, x1, y1 - w, c);
}

namespace {

// Inclusive pixel range of one row. The default is the empty range, which as the inner part of a
// ring means that the outer row is painted whole.
struct Span {
    bool empty = true;
    int lo = 0, hi = -1;
};

// The row of a box with round corners: the corner circles are those that
// fill a (2r + 1)-pixel square in each corner.
Span rounded_span(int y, int x0, int y0, int x1, int y1, int r) {
    if (y < y0 || y > y1 || x0 > x1) return {};
    if (r <= 0) return {false, x0, x1};
    int cy;
    // cy is the centre row of the corner circles that this row crosses; rows between the corners
    // take the full width of the box.
    if (y < y0 + r) cy = y0 + r;
    else if (y > y1 - r) cy = y1 - r;
    else return {false, x0, x1};
    const double dy = y - cy;
    // The circle has radius r + 0.5, reaching the outer edge of its outermost pixels. For x from 0
    // to 20, r = 4 and the top row, dy is -4 and rr is 20.25 - 16 = 4.25, so half is about 2.06
    // and the row runs from 2 to 18.
    const double rr = (r + 0.5) * (r + 0.5) - dy * dy;
    if (rr < 0) return {};
    const double half = std::sqrt(rr);
    const int lo = std::max(x0, static_cast<int>(std::ceil(x0 + r - half)));
    const int hi = std::min(x1, static_cast<int>(std::floor(x1 - r + half)));
    if (lo > hi) return {};
    return {false, lo, hi};
}

// The row of the ellipse touching the sides of the box: centre in the middle
// of the box, half-axes reaching the outer edges of its outer pixels.
Span ellipse_span(int y, double cx, double cy, double a, double b) {
    // An outline thicker than half the box gives the inner ellipse a half-axis of 0 or less; the
    // empty span then makes ring_row paint a solid ellipse.
    if (a <= 0 || b <= 0) return {};
    const double t = (y - cy) / b;
    const double q = 1.0 - t * t;
    if (q < 0) return {};
    const double half = a * std::sqrt(q);
    // The tiny allowance keeps a pixel centre that lies exactly on the curve from being lost to
    // floating-point error.
    const int lo = static_cast<int>(std::ceil(cx - half - 1e-9));
    const int hi = static_cast<int>(std::floor(cx + half + 1e-9));
    if (lo > hi) return {};
    return {false, lo, hi};
}

// Draws outer minus inner on one row.
void ring_row(ShapeCanvas& canvas, int y, const Span& outer, const Span& inner, const RgbaColour& c) {
    // An outer row from 2 to 18 with an inner one from 5 to 15 paints 2 to 4 and 16 to 18.
    if (outer.empty) return;
    if (inner.empty || inner.lo > inner.hi) {
        canvas.span(y, outer.lo, outer.hi, c);
        return;
    }
    // The min and max matter when the inner range does not lie within the outer one: a piece never
    // leaves the outer row.
    if (inner.lo > outer.lo) canvas.span(y, outer.lo, std::min(outer.hi, inner.lo - 1), c);
    if (inner.hi < outer.hi) canvas.span(y, std::max(outer.lo, inner.hi + 1), outer.hi, c);
}

}  // namespace

void ShapeCanvas::rounded_rect(int x0, int y0, int x1, int y1, int radius, const RgbaColour& c, int ow) {
    if (x0 > x1 || y0 > y1) return;
    // The radius is held to half the shorter side, so opposite corners cannot cross: a box from 0
    // to 20 by 0 to 9 turns a radius of 8 into 4.
    const int r = std::max(0, std::min({radius, (x1 - x0) / 2, (y1 - y0) / 2}));
    const int ylo = std::max(y0, top()), yhi = std::min(y1, bottom());
    for (int y = ylo; y <= yhi; ++y) {
        const Span outer = rounded_span(y, x0, y0, x1, y1, r);
        // An outline width of 0 or less means a filled shape; a positive one draws only the ring,
        // which lies inside the box.
        if (ow <= 0) {
            if (!outer.empty) span(y, outer.lo, outer.hi, c);
            continue;
        }
        // Shrinking the box and the radius by the same amount keeps the corner centres in place,
        // so the ring has an even thickness round the curve. Once the radius reaches 0 the inner
        // corners are square, and an inner box turned inside out gives an empty span.
        const Span inner = rounded_span(y, x0 + ow, y0 + ow, x1 - ow, y1 - ow, std::max(0, r - ow));
        ring_row(*this, y, outer, inner, c);
    }
}

void ShapeCanvas::ellipse(int x0, int y0, int x1, int y1, const RgbaColour& c, int ow) {
    if (x0 > x1 || y0 > y1) return;
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
    // The + 1 counts both border pixels. A box from 0 to 9 has its centre at 4.5 and a half-axis
    // of 5, so at its widest the ellipse reaches from -0.5 to 9.5 and covers pixels 0 to 9.
    const double a = (x1 - x0 + 1) / 2.0, b = (y1 - y0 + 1) / 2.0;
    const int ylo = std::max(y0, top()), yhi = std::min(y1, bottom());
    for (int y = ylo; y <= yhi; ++y) {
        const Span outer = ellipse_span(y, cx, cy, a, b);
        if (ow <= 0) {
            if (!outer.empty) span(y, outer.lo, outer.hi, c);
            continue;
        }
        // Both half-axes shrink by the outline width around the same centre, so the ring is
        // exactly ow thick at the ends of the axes.
        const Span inner = ellipse_span(y, cx, cy, a - ow, b - ow);
        ring_row(*this, y, outer, inner, c);
    }
}

void ShapeCanvas::line(int x0_in, int y0_in, int x1_in, int y1_in, const RgbaColour& c) {
    long long x0 = x0_in, y0 = y0_in, x1 = x1_in, y1 = y1_in;
    // An end far off the bitmap: the line is first cut to the bitmap (grown
    // a little), so that a line of a billion pixels costs what its visible
    // part costs. Lines of ordinary length are stepped whole, pixel for pixel.
    constexpr long long reach = 1 << 16;
    auto far = [&](long long x, long long y) {
        return x < left() - reach || x > right() + reach || y < top() - reach || y > bottom() + reach;
    };
    // One far end is enough to cut the line, since the stepping loop below would otherwise visit
    // each pixel up to it.
    if (far(x0, y0) || far(x1, y1)) {
        const double dx = double(x1 - x0), dy = double(y1 - y0);
        double t0 = 0, t1 = 1;
        // Liang-Barsky clipping: p is the movement toward one edge over the whole line, q the
        // distance to that edge from the start. A negative p means entering and raises t0, a
        // positive one leaving and lowers t1; p = 0 runs parallel and passes only if it starts on
        // the inner side. False means that no part is visible.
        auto clip = [&](double p, double q) {
            if (p == 0) return q >= 0;
            const double t = q / p;
            if (p < 0) {
                if (t > t1) return false;
                t0 = std::max(t0, t);
            } else {
                if (t < t0) return false;
                t1 = std::min(t1, t);
            }
            return true;
        };
        // The margin of two pixels puts the rounded cut ends just outside the bitmap. With columns
        // 0 to 99, a level line from x = 0 to 1,000,000 gets t1 = 101 / 1,000,000 and now ends at
        // x = 101.
        const double l = left() - 2.0, r = right() + 2.0, t = top() - 2.0, b = bottom() + 2.0;
        if (!clip(-dx, double(x0) - l) || !clip(dx, r - double(x0)) || !clip(-dy, double(y0) - t) ||
            !clip(dy, b - double(y0)))
            return;
        // Both new ends are worked out from the uncut start point before any coordinate is
        // replaced; t0 and t1 refer to the whole line.
        const long long nx0 = std::llround(double(x0) + t0 * dx), ny0 = std::llround(double(y0) + t0 * dy);
        const long long nx1 = std::llround(double(x0) + t1 * dx), ny1 = std::llround(double(y0) + t1 * dy);
        x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
    }
    // Bresenham: one pixel per step along the longer axis.
    const long long dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // dy is held negative, so one error term serves both axes. From (0,0) to (3,1) it starts at 3
    // - 1 = 2 and the loop visits (0,0), (1,0), (2,1) and (3,1).
    long long err = dx + dy;
    for (;;) {
        // The pixel is written before the end test, so a line whose ends coincide still leaves one
        // pixel.
        put(static_cast<int>(x0), static_cast<int>(y0), c);
        if (x0 == x1 && y0 == y1) break;
        const long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

namespace {

// Half away from zero, and half toward zero.
int round_up(double f) { return static_cast<int>(f >= 0.0 ? std::floor(f + 0.5) : -std::floor(std::fabs(f) + 0.5)); }
// The two differ only at halves: 2.5 gives 3 by round_up and 2 by round_down, -2.5 gives -3 and
// -2. An even line width, whose half ends in .5, is split unevenly by this so that the sum comes
// out right.
int round_down(double f) { return static_cast<int>(f >= 0.0 ? std::ceil(f - 0.5) : -std::ceil(std::fabs(f) - 0.5)); }

}  // namespace

void ShapeCanvas::wide_line(int x0, int y0, int x1, int y1, const RgbaColour& c, int w) {
    if (w <= 1) {
        line(x0, y0, x1, y1, c);
        return;
    }
    const int dx = x1 - x0, dy = y1 - y0;
    // A line without length has no direction to lay a band across, so it becomes one pixel
    // whatever its width.
    if (dx == 0 && dy == 0) {
        put(x0, y0, c);
        return;
    }
    // A band of whole pixels across the line: ceil((w - 1) / 2) to one side
    // and the rest to the other, so that an axis-parallel line is exactly w
    // pixels thick.
    const double length = std::hypot(dx, dy);
    const double half = (w - 1) / 2.0;
    // The ratios turn the line's own vector into offsets across it. For (0,0) to (10,0) with w =
    // 4, half is 1.5, the ratios are 0.2 and 0.1 and the offsets 2 and 1. The band runs from y =
    // -2 to y = 1, four rows counting the edges that polygon draws.
    const double ratio_max = round_up(half) / length, ratio_min = round_down(half) / length;
    const int maxx = round_up(dx * ratio_max), maxy = round_up(dy * ratio_max);
    const int minx = round_down(dx * ratio_min), miny = round_down(dy * ratio_min);
    polygon({QPoint(x0 - miny, y0 + minx), QPoint(x1 - miny, y1 + minx), QPoint(x1 + maxy, y1 - maxx),
             QPoint(x0 + maxy, y0 - maxx)},
            c);
}

void ShapeCanvas::polygon(const std::vector<QPoint>& pts, const RgbaColour& c) {
    if (pts.empty()) return;
    const size_t n = pts.size();
    int ymin = pts[0].y(), ymax = pts[0].y();
    for (const auto& p : pts) {
        ymin = std::min(ymin, p.y());
        ymax = std::max(ymax, p.y());
    }
    // Interior: pixel centres between pairs of edge crossings on each row
    // (an edge counts from its upper end up to, not including, its lower).
    std::vector<double> xs;
    // Inside this loop top and bottom are first the canvas limits and then, further in, the upper
    // and lower end of an edge.
    for (int y = std::max(ymin, top()); y <= std::min(ymax, bottom()); ++y) {
        xs.clear();
        for (size_t i = 0; i < n; ++i) {
            const QPoint& a = pts[i];
            const QPoint& b = pts[(i + 1) % n];
            // A level edge has no single crossing with a row, and the division below would be by
            // zero; its pixels come from the edge lines at the end.
            if (a.y() == b.y()) continue;
            const QPoint& top = a.y() < b.y() ? a : b;
            const QPoint& bottom = a.y() < b.y() ? b : a;
            // Leaving out the lower end makes a corner where the outline passes on downward count
            // once, not twice, so each row has an even number of crossings to pair.
            if (y < top.y() || y >= bottom.y()) continue;
            // The crossing is interpolated along the edge: from (0,0) to (6,4), row 2 gives 0 + 2
            // * 6 / 4 = 3.
            xs.push_back(top.x() + double(y - top.y()) * (bottom.x() - top.x()) / double(bottom.y() - top.y()));
        }
        std::sort(xs.begin(), xs.end());
        // Sorted crossings are taken in pairs, which is the even-odd rule: 1, 4, 7 and 9 fill 1 to
        // 4 and 7 to 9 and leave the hollow between them open.
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            const int lo = static_cast<int>(std::ceil(xs[i] - 1e-9));
            const int hi = static_cast<int>(std::floor(xs[i + 1] + 1e-9));
            if (lo <= hi) span(y, lo, hi, c);
        }
    }
    // The edges themselves belong to the polygon.
    for (size_t i = 0; i < n; ++i) {
        const QPoint& a = pts[i];
        const QPoint& b = pts[(i + 1) % n];
        // This also supplies the bottom row, which has no crossings above, and the pixels of a
        // list of one or two points. As pixels are replaced, a half-transparent edge matches the
        // interior.
        line(a.x(), a.y(), b.x(), b.y(), c);
    }
}

// ---------------------------------------------------------------------------
// Shapes

namespace {

// Both corners belong to the box, so it covers x1 - x0 + 1 columns.
struct Box {
    int x0, y0, x1, y1;
};

// Pixel coordinates of a stored value, held where ints can hold them: a
// record may hold any number, and a box a billion pixels wide is cut by the
// page all the same.
constexpr double kPixelLimit = 1e9;
// With each value held to a billion, the sum of two, such as x0 + w in decoration_box, is at most
// 2,000,000,000 and still fits a 32-bit int.
int round_px(double v) { return static_cast<int>(round_half_even(std::clamp(v, -kPixelLimit, kPixelLimit))); }
int trunc_px(double v) { return static_cast<int>(truncate_to_int(std::clamp(v, -kPixelLimit, kPixelLimit))); }

// The corners are rounded, the size truncated: both corners inclusive.
Box decoration_box(const Decoration& deco, double s, double default_w, double default_h) {
    // A missing position or size map gives a null pointer, which number_at answers with the
    // default for each number.
    const Value* pos = map_at(deco, "position");
    const Value* size = map_at(deco, "size");
    const int x0 = round_px(number_at(pos, "x", compositor_defaults::position_x) * s);
    const int y0 = round_px(number_at(pos, "y", compositor_defaults::position_y) * s);
    // The size is added to the first corner, so a width of 10 at scale 1 covers 11 columns. A
    // negative size gives an inverted box, which the shape functions skip.
    const int w = trunc_px(number_at(size, "width", default_w) * s);
    const int h = trunc_px(number_at(size, "height", default_h) * s);
    return {x0, y0, x0 + w, y0 + h};
}

// A colour key that is missing, null or empty means "no outline".
bool has_outline(const Decoration& deco) {
    const Value* v = value_at(deco, "outline");
    if (!v || v->is_null()) return false;
    if (v->is_string()) return !strip_blanks(v->get_ref<const std::string&>()).empty();
    // A value that is neither null nor text still asks for an outline, and decoration_hex_to_rgb
    // then gives it black.
    return true;
}

Value key_or_null(const Decoration& deco, const char* key) {
    const Value* v = value_at(deco, key);
    return v ? *v : Value();
}

// A missing fill is not transparent: the null colour becomes black, and a null opacity makes it
// opaque.
RgbaColour fill_colour(const Decoration& deco) {
    return colour_with_opacity(key_or_null(deco, "fill"), key_or_null(deco, "opacity"));
}

RgbaColour outline_colour(const Decoration& deco) {
    return colour_with_opacity(key_or_null(deco, "outline"), key_or_null(deco, "outline_opacity"));
}

// At least one pixel, so thin strokes survive a small scale: a width of 2 at scale 0.3 gives 0.6,
// truncated to 0 and raised to 1.
int stroke_width(const Decoration& deco, double s) {
    return std::max(1, trunc_px(number_at(&deco, "width", compositor_defaults::stroke_width) * s));
}

std::vector<QPoint> decoration_points(const Decoration& deco, double s) {
    std::vector<QPoint> out;
    const Value* pts = value_at(deco, "points");
    // Declared outside the branch because pts may point to it for the whole loop below.
    Value single;
    // Without a point list the position serves as the only point; draw_line then draws nothing, as
    // it needs two.
    if (!pts || !pts->is_array()) {
        const Value* pos = map_at(deco, "position");
        if (!pos) return out;
        single = Value::array({*pos});
        pts = &single;
    }
    for (const auto& p : *pts) {
        double x = 0, y = 0;
        if (p.is_object()) {
            x = number_at(&p, "x", 0);
            y = number_at(&p, "y", 0);
        } else if (p.is_array() && p.size() >= 2) {
            x = number_or(p[0], 0);
            y = number_or(p[1], 0);
        } else {
            // An entry in neither form is dropped, so the result can hold fewer points than the
            // record and the neighbours are joined directly.
            continue;
        }
        // Points are truncated while box corners are rounded: 10.7 becomes 10 here and 11 in
        // decoration_box.
        out.emplace_back(trunc_px(x * s), trunc_px(y * s));
    }
    return out;
}

}  // namespace

void draw_rect(ShapeCanvas& canvas, const Decoration& deco, double s) {
    const Box b = decoration_box(deco, s, compositor_defaults::rect_width, compositor_defaults::rect_height);
    if (b.x1 < b.x0 || b.y1 < b.y0) return;
    const int r = trunc_px(number_at(&deco, "radius", compositor_defaults::radius) * s);
    const RgbaColour fill = fill_colour(deco);
    const bool outline = has_outline(deco);
    const int lw = stroke_width(deco, s);
    if (r > 0) {
        // Corners that would meet across the whole box make an ellipse.
        const int d = 2 * r;
        // On a box from 0 to 20 both ways, r = 10 gives d = 20 >= 19 on both axes and an ellipse
        // is drawn. On one from 0 to 40 by 0 to 20 only the height is used up, and rounded_rect
        // draws a bar with round ends.
        const bool full_x = d >= b.x1 - b.x0 - 1, full_y = d >= b.y1 - b.y0 - 1;
        if (full_x && full_y) {
            canvas.ellipse(b.x0, b.y0, b.x1, b.y1, fill);
            // The outline comes second and replaces the border pixels of the fill, so a
            // half-transparent outline does not show the fill beneath it.
            if (outline) canvas.ellipse(b.x0, b.y0, b.x1, b.y1, outline_colour(deco), lw);
            return;
        }
        canvas.rounded_rect(b.x0, b.y0, b.x1, b.y1, r, fill);
        if (outline) canvas.rounded_rect(b.x0, b.y0, b.x1, b.y1, r, outline_colour(deco), lw);
        return;
    }
    canvas.fill_rect(b.x0, b.y0, b.x1, b.y1, fill);
    if (outline) canvas.outline_rect(b.x0, b.y0, b.x1, b.y1, outline_colour(deco), lw);
}

void draw_ellipse(ShapeCanvas& canvas, const Decoration& deco, double s) {
    const Box b = decoration_box(deco, s, compositor_defaults::rect_width, compositor_defaults::rect_height);
    if (b.x1 < b.x0 || b.y1 < b.y0) return;
    canvas.ellipse(b.x0, b.y0, b.x1, b.y1, fill_colour(deco));
    if (has_outline(deco)) canvas.ellipse(b.x0, b.y0, b.x1, b.y1, outline_colour(deco), stroke_width(deco, s));
}

void draw_line(ShapeCanvas& canvas, const Decoration& deco, double s) {
    const std::vector<QPoint> pts = decoration_points(deco, s);
    if (pts.size() < 2) return;
    Value colour = key_or_null(deco, "color");
    // Only a missing or null colour takes the default line colour; a present but unreadable one
    // ends up black.
    if (colour.is_null()) colour = compositor_defaults::line_color;
    const RgbaColour c = colour_with_opacity(colour, key_or_null(deco, "opacity"));
    const int w = stroke_width(deco, s);
    // Each segment is its own band with square ends, which leaves a notch on the outer side of a
    // bend; the loop below covers it on wider lines.
    for (size_t i = 0; i + 1 < pts.size(); ++i) canvas.wide_line(pts[i].x(), pts[i].y(), pts[i + 1].x(), pts[i + 1].y(), c, w);
    if (w <= 4) return;
    // Round joints where the direction changes.
    for (size_t i = 1; i + 1 < pts.size(); ++i) {
        const QPoint a = pts[i] - pts[i - 1], b = pts[i + 1] - pts[i];
        if (static_cast<long long>(a.x()) * b.y() == static_cast<long long>(a.y()) * b.x() &&
            a.x() * b.x() + a.y() * b.y() >= 0)
            continue;
        // The disc stays a little inside the stroke so that it does not bulge out: for w = 10, lo
        // is 4 and the disc is 9 pixels across.
        const int lo = static_cast<int>(std::floor(w / 2.0)) - 1;
        const QPoint p = pts[i];
        canvas.ellipse(p.x() - lo, p.y() - lo, p.x() + lo, p.y() + lo, c);
    }
}

void draw_polygon(ShapeCanvas& canvas, const Decoration& deco, double s) {
    const Value* raw = value_at(deco, "points");
    // The raw list is tested first because decoration_points would otherwise fall back to the
    // position and yield a lone pixel.
    if (!raw || !raw->is_array() || raw->empty()) return;
    const std::vector<QPoint> pts = decoration_points(deco, s);
    if (pts.empty()) return;
    canvas.polygon(pts, fill_colour(deco));
    if (has_outline(deco)) {
        const RgbaColour oc = outline_colour(deco);
        for (size_t i = 0; i < pts.size(); ++i) {
            const QPoint& a = pts[i];
            const QPoint& b = pts[(i + 1) % pts.size()];
            // The outline is one pixel wide at each scale; unlike the other shapes, the polygon
            // does not read the stroke width.
            canvas.line(a.x(), a.y(), b.x(), b.y(), oc);
        }
    }
}

// ---------------------------------------------------------------------------
// Pictures

namespace {

QImage resample(const QImage& img, int w, int h, const DecorationSettings& settings) {
    // A picture already of the right size is returned untouched, which saves the filter's work and
    // its softening.
    if (img.width() == w && img.height() == h) return img;
    return resize_image(img, w, h, settings.filter, settings.max_threads);
}

bool file_exists(const fs::path& p) {
    // The overload with an error code makes an inaccessible path count as missing instead of
    // throwing.
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

fs::path resolve_picture(const std::string& path, const DecorationSettings& settings) {
    if (settings.templates) return settings.templates->resolve_asset_path(path);
    const fs::path given(path);
    // Without a template manager there is no folder to resolve a relative path against; the empty
    // path is then reported as not found.
    return given.is_absolute() ? given : fs::path();
}

}  // namespace

namespace {
QSize fit_logo_to_box(const QSize& size, const QSize& box) {
    if (size.width() <= 0 || size.height() <= 0) return size;
    // The smaller ratio keeps the whole logo inside the box: 400 x 200 in a box of 100 x 100 gives
    // k = 0.25 and 100 x 50. The clamp keeps a very flat logo at least one pixel high.
    const double k = std::min(static_cast<double>(box.width()) / size.width(),
                              static_cast<double>(box.height()) / size.height());
    return {std::clamp(static_cast<int>(std::lround(size.width() * k)), 1, box.width()),
            std::clamp(static_cast<int>(std::lround(size.height() * k)), 1, box.height())};
}
}  // namespace

void draw_logo_box(QImage& page, const Decoration& deco, const std::optional<std::string>& logo_path,
                   const DecorationSettings& settings) {
    // No logo, or a file that is not there, is passed over without a log entry; only errors while
    // loading or drawing are reported.
    if (!logo_path || logo_path->empty() || !file_exists(*logo_path)) return;
    try {
        const double s = settings.scale;
        const Value* pos = map_at(deco, "position");
        const Value* size = map_at(deco, "size");
        const int x = static_cast<int>(round_half_even(number_at(pos, "x", compositor_defaults::position_x) * s));
        const int y = static_cast<int>(round_half_even(number_at(pos, "y", compositor_defaults::position_y) * s));
        const int bw = static_cast<int>(truncate_to_int(number_at(size, "width", compositor_defaults::logo_width) * s));
        const int bh = static_cast<int>(truncate_to_int(number_at(size, "height", compositor_defaults::logo_height) * s));
        QImage logo = ImageProcessor::to_rgba(ImageProcessor::load_image_with_rotation(*logo_path, 0));
        // Fitted to its box, enlarged as well as reduced: the box is in
        // points, so the logo covers the same part of the page at the
        // preview's scale and at the print scale.
        const QSize fit = fit_logo_to_box(logo.size(), QSize(std::max(1, bw), std::max(1, bh)));
        logo = resample(logo, fit.width(), fit.height(), settings);
        // The fitted logo sits at the top left corner of its box; space left over stays to its
        // right or below.
        ImageProcessor::paste_preserving_alpha(page, logo, x, y);
    } catch (const std::exception& e) {
        app_logger().log_exception(
            settings.mode == ComposeMode::Pdf ? "خطا در درج لوگو در PDF" : "خطا در درج لوگو در پیشنمایش", e);
    }
}

// The steps build on each other: the background is removed at the source's own size, and the size
// is applied before the rotation, so width and height describe the upright picture.
QImage prepare_image_overlay(const QImage& source, const Decoration& deco, const DecorationSettings& settings,
                             const std::string& cache_key, const ImageSourceInfo* source_info) {
    const double s = settings.scale;
    QImage img = ImageProcessor::to_rgba(source);
    img = ImageProcessor::to_rgba(ImageProcessor::apply_remove_bg_from_settings(img, deco, cache_key, source_info));
    if (const Value* size = map_at(deco, "size")) {
        // A side without a usable number keeps its source pixels, and proportions are not
        // preserved: a 300 x 200 picture with only a width of 100 at scale 2 becomes 200 x 200.
        int w = img.width(), h = img.height();
        if (const Value* v = value_at(*size, "width"); v && read_number(*v))
            w = static_cast<int>(std::max<long long>(1, truncate_to_int(*read_number(*v) * s)));
        if (const Value* v = value_at(*size, "height"); v && read_number(*v))
            h = static_cast<int>(std::max<long long>(1, truncate_to_int(*read_number(*v) * s)));
        img = resample(img, w, h, settings);
    }
    const double opacity = number_at(&deco, "opacity", compositor_defaults::opacity);
    if (opacity < 1.0) {
        const double o = std::clamp(opacity, 0.0, 1.0);
        img = ImageProcessor::to_rgba(img);
        for (int y = 0; y < img.height(); ++y) {
            auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const int a = static_cast<int>(qAlpha(p[x]) * o);
                // Only the alpha byte changes, multiplied by the opacity: 200 at opacity 0.5
                // becomes 100, and transparent pixels stay transparent.
                p[x] = (p[x] & 0x00ffffffu) | (static_cast<QRgb>(a) << 24);
            }
        }
    }
    const double rotation = number_at(&deco, "rotation", compositor_defaults::image_rotation);
    if (rotation != 0) img = ImageProcessor::rotate_image(ImageProcessor::to_rgba(img), -rotation, true);
    return img;
}

// This is where the corner of the finished picture goes; the point is not shifted to make up for a
// rotation. Halves round to the even number, so 2.5 gives 2 and 3.5 gives 4.
QPoint image_overlay_corner(const Decoration& deco, double s) {
    const Value* pos = map_at(deco, "position");
    return QPoint(static_cast<int>(round_half_even(number_at(pos, "x", compositor_defaults::position_x) * s)),
                  static_cast<int>(round_half_even(number_at(pos, "y", compositor_defaults::position_y) * s)));
}

void draw_image_overlay(QImage& page, const Decoration& deco, const DecorationSettings& settings) {
    const Value* path_value = value_at(deco, "path");
    if (!path_value || !path_value->is_string() || path_value->get_ref<const std::string&>().empty()) return;
    try {
        const fs::path resolved = resolve_picture(path_value->get<std::string>(), settings);
        // Unlike a missing logo, a missing overlay file is logged, by its stored path when it
        // could not be resolved.
        if (!file_exists(resolved)) {
            app_logger().warning("فایل تزئینی " + (resolved.empty() ? path_value->get<std::string>() : resolved.string()) +
                                 " یافت نشد");
            return;
        }
        const QImage source = ImageProcessor::load_image_with_rotation(resolved.string(), 0);
        // The mode is part of the key, so preview and PDF use separate keys for the same file in
        // background removal.
        const std::string key =
            std::string(settings.mode == ComposeMode::Pdf ? "pdf-overlay:" : "preview-overlay:") + resolved.string();
        const ImageSourceInfo info{resolved.string(), 0};
        const QImage img = prepare_image_overlay(source, deco, settings, key, &info);
        const QPoint at = image_overlay_corner(deco, settings.scale);
        ImageProcessor::paste_preserving_alpha(page, img, at.x(), at.y());
    } catch (const std::exception& e) {
        app_logger().log_exception(settings.mode == ComposeMode::Pdf ? "خطا در بارگذاری لایه تصویری قالب"
                                                                     : "خطا در بارگذاری تزئین تصویری قالب",
                                   e);
    }
}

// ---------------------------------------------------------------------------
// Form-field boxes

std::string form_field_icon(const std::string& field_type) {
    if (field_type == "text" || field_type == "textarea") return "T";
    if (field_type == "number") return "#";
    if (field_type == "date") return "D";
    if (field_type == "checkbox") return "☐";
    if (field_type == "radio") return "○";
    if (field_type == "dropdown") return "▼";
    return "?";
}

std::string form_field_placeholder(const TemplateField& field) {
    std::string text;
    if (const Value* d = value_at(field, "default_value"); d && !d->is_null()) text = field_value_text(*d);
    // An empty default value falls through to the label and then to the id; the brackets tell such
    // a name from a real default.
    if (text.empty()) {
        std::string label;
        if (const Value* l = value_at(field, "label"); l && !l->is_null()) label = field_value_text(*l);
        if (label.empty()) label = text_at(field, "id");
        text = "[" + label + "]";
    }
    // Counted in code points, not bytes, so the cut cannot split a Persian letter. A text of 25
    // becomes 17 plus three dots, 20 in all; a long label loses its closing bracket this way.
    const std::u32string chars = utf8_to_u32(text);
    if (chars.size() > 20) return u32_to_utf8(chars.substr(0, 17)) + "...";
    return text;
}

namespace {

// A text drawn by the field-text renderer with its left (or centre) at x and
// its ink top at y; the renderer shapes it for right-to-left display.
void draw_box_text(QImage& page, const std::string& text, double x, double y, int size, const Rgb& colour,
                   bool centred, const std::optional<std::string>& font_path) {
    // Room for '#', six digits and the terminating zero.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", colour.r, colour.g, colour.b);
    Value field = {{"id", "form_field_box"},
                   {"type", "text"},
                   {"position", {{"x", x}, {"y", y}}},
                   {"font_size", size},
                   {"color", hex},
                   {"align", centred ? "center" : "left"},
                   {"digit_mode", "none"}};
    if (centred) {
        // The text's height is known only after layout, so it is laid out once to measure it. With
        // y = 100 and a height of 20 the top moves to 90. The scale is 1.0 because position and
        // size are already in page pixels.
        const FieldLayout layout = layout_single_line_field(field, text, 1.0, font_path);
        if (layout.pieces.empty()) return;
        field["position"]["y"] = y - layout.pieces.front().height / 2.0;
    }
    draw_single_line_field(page, field, text, 1.0, font_path);
}

}  // namespace

void draw_form_fields_preview(QImage& page, const Value& template_config, const std::optional<std::string>& font_path,
                              double s) {
    const Value* fields = value_at(template_config, "fields");
    if (!fields || !fields->is_array()) return;
    ShapeCanvas canvas(page);
    for (const auto& field : *fields) {
        if (text_at(field, "type") != "form_field") continue;
        const std::string id = text_at(field, "id");
        if (id.empty()) continue;
        const Value* pos = map_at(field, "position");
        const Value* size = map_at(field, "size");
        const int x = static_cast<int>(round_half_even(number_at(pos, "x", preview_form_box_defaults::position_x) * s));
        const int y = static_cast<int>(round_half_even(number_at(pos, "y", preview_form_box_defaults::position_y) * s));
        const int w = static_cast<int>(
            std::max<long long>(1, round_half_even(number_at(size, "width", preview_form_box_defaults::width) * s)));
        const int h = static_cast<int>(
            std::max<long long>(1, round_half_even(number_at(size, "height", preview_form_box_defaults::height) * s)));
        Value colour_value = value_at(field, "color") ? *value_at(field, "color") : Value("#000000");
        const Rgb rgb = decoration_hex_to_rgb(colour_value);
        const RgbaColour colour{rgb.r, rgb.g, rgb.b, 255};
        const Value* border = value_at(field, "border");
        // A missing border setting counts as yes; only a value that reads as false removes the
        // frame.
        if (!border || value_is_true(*border)) canvas.outline_rect(x, y, x + w, y + h, colour, 1);
        // The white area starts one pixel inside the frame and so leaves it standing. Without a
        // border the outermost pixels keep what the page showed there.
        canvas.fill_rect(x + 1, y + 1, x + w - 1, y + h - 1, RgbaColour{255, 255, 255, 255});

        const double font_size = number_at(&field, "font_size", preview_form_box_defaults::font_size);
        std::string field_type = text_at(field, "field_type");
        if (field_type.empty()) field_type = "text";
        try {
            // Never below 8 pixels, to stay legible in a small preview: a font size of 12 at scale
            // 1 gives 7.2, truncated to 7 and raised to 8.
            const int icon_size = static_cast<int>(std::max<long long>(8, truncate_to_int(font_size * 0.6 * s)));
            // Symbols the catalogue's font lacks come from the fallback fonts.
            draw_box_text(page, form_field_icon(field_type), x + 3 * s, y + 3 * s, icon_size, Rgb{100, 100, 100}, false,
                          font_path);
            // The limits grow with the scale, so whether a box shows its text hardly depends on
            // the zoom; smaller boxes show only the icon.
            if (w > 40 * s && h > 15 * s) {
                const int text_size = static_cast<int>(std::max<long long>(8, truncate_to_int(font_size * 0.7 * s)));
                draw_box_text(page, form_field_placeholder(field), x + floor_div(w, 2), y + floor_div(h, 2), text_size,
                              rgb, true, font_path);
            }
        } catch (const std::exception&) {
            // A box without its icon or text is still a usable placeholder.
        }
    }
}

}  // namespace mirvalto
