#pragma once
// The decorations of a template page that carry no product photo: logo
// boxes, shapes (rect, ellipse, line, polygon), free image overlays, and the
// placeholder boxes the preview draws where the PDF gets interactive form
// fields.
//
// Positions and sizes are page points from the top-left corner, y downwards,
// multiplied by `scale` (bitmap pixels per point). Two ways of putting colour
// on the page, and they differ on purpose:
//  - shapes are drawn through a ShapeCanvas, which WRITES the shape's RGBA
//    colour into every pixel it covers (nothing below shows through, not even
//    when the alpha is low: the page is laid onto white at the very end, so a
//    half-transparent shape ends up mixed with white, not with what was under
//    it);
//  - pictures (logos, overlays) are pasted through their own alpha and mix
//    with the page.
//
// Every function here keeps no state and may run on several threads at once.
#include <QImage>

#include <optional>
#include <string>
#include <vector>

#include "core/imaging/resample_filter.h"
#include "core/records/value.h"
#include "core/templates/field_text_renderer.h"  // Rgb
#include "core/templates/template_record.h"

namespace mirvalto {

class TemplateManager;
struct ImageSourceInfo;

// Which caller a page is drawn for. The two differ only in resampling,
// cache keys, log texts and a few rules the page compositor lists.
enum class ComposeMode { Pdf, Preview };

struct RgbaColour {
    int r = 0, g = 0, b = 0, a = 255;
    QRgb argb() const { return qRgba(r, g, b, a); }
    bool operator==(const RgbaColour&) const = default;
};

// What the picture-pasting operations need to know about the page.
struct DecorationSettings {
    ComposeMode mode = ComposeMode::Pdf;
    double scale = 1.0;
    ResampleFilter filter = ResampleFilter::Lanczos;
    int max_threads = 0;  // for the resampler; 0 lets it choose
    // Resolves relative picture paths; none: only absolute paths are found.
    const TemplateManager* templates = nullptr;
};

// ---------------------------------------------------------------------------
// Colours of decorations

// "#RRGGBB" after surrounding blanks are dropped. Missing, null, a text of
// another length or without the "#": black. A seven-character "#" colour
// with a character that is no hexadecimal digit is drawn black too, and a
// warning is logged (one bad colour must not cost the whole page).
Rgb decoration_hex_to_rgb(const Value& colour);
// The colour with the alpha truncated(opacity x 255) clamped to 0..255; an
// opacity that is no number counts as 1.
RgbaColour colour_with_opacity(const Value& colour, const Value& opacity);

// ---------------------------------------------------------------------------
// The drawing context of shapes

// Draws into a Format_ARGB32 page (other formats are converted in place when
// the canvas is made). Every operation replaces the pixels it covers with its
// colour; coordinates are pixels, corners inclusive, and whatever falls
// outside the page is cut off. Pixel (x, y) is the unit square whose centre
// is (x, y).
//
// The bitmap may hold only a window of the page: with an `origin`, its pixel
// (0, 0) is page pixel `origin`, and every operation still takes page
// pixels, so a part of a page is drawn pixel for pixel as the whole page
// would be (the design canvas draws only what its view shows).
class ShapeCanvas {
public:
    explicit ShapeCanvas(QImage& page);
    ShapeCanvas(QImage& page, QPoint origin);

    int width() const { return w_; }
    int height() const { return h_; }
    // The page pixels the bitmap holds, edges inclusive.
    int left() const { return ox_; }
    int top() const { return oy_; }
    int right() const { return ox_ + w_ - 1; }
    int bottom() const { return oy_ + h_ - 1; }

    void put(int x, int y, const RgbaColour& c);
    void span(int y, int x0, int x1, const RgbaColour& c);
    // The box from (x0, y0) to (x1, y1) inclusive.
    void fill_rect(int x0, int y0, int x1, int y1, const RgbaColour& c);
    // A frame `width` pixels thick lying inside the box.
    void outline_rect(int x0, int y0, int x1, int y1, const RgbaColour& c, int width = 1);
    // A box with quarter-circle corners of `radius` pixels; `outline_width`
    // 0 fills, above 0 draws only a ring that thick inside the edge.
    void rounded_rect(int x0, int y0, int x1, int y1, int radius, const RgbaColour& c, int outline_width = 0);
    // The ellipse touching all four sides of the box; `outline_width` as above.
    void ellipse(int x0, int y0, int x1, int y1, const RgbaColour& c, int outline_width = 0);
    // A one-pixel line between two pixels, both ends included.
    void line(int x0, int y0, int x1, int y1, const RgbaColour& c);
    // A line `width` pixels thick between two pixel centres (square ends).
    void wide_line(int x0, int y0, int x1, int y1, const RgbaColour& c, int width);
    // The polygon through the points, its edges included.
    void polygon(const std::vector<QPoint>& points, const RgbaColour& c);

private:
    // The bitmap row of page row y (index it with page x minus left()).
    QRgb* row(int y) { return reinterpret_cast<QRgb*>(page_->scanLine(y - oy_)); }
    QImage* page_;
    int ox_ = 0, oy_ = 0;
    int w_ = 0, h_ = 0;
};

// ---------------------------------------------------------------------------
// Shapes (decoration maps of `type` "rect", "ellipse", "line", "polygon")

void draw_rect(ShapeCanvas& canvas, const Decoration& deco, double scale = 1.0);
void draw_ellipse(ShapeCanvas& canvas, const Decoration& deco, double scale = 1.0);
void draw_line(ShapeCanvas& canvas, const Decoration& deco, double scale = 1.0);
void draw_polygon(ShapeCanvas& canvas, const Decoration& deco, double scale = 1.0);

// ---------------------------------------------------------------------------
// Pictures

// The catalogue logo shrunk (never enlarged) into the box of a "logo"
// decoration and pasted through its alpha at the box's corner. Nothing
// without a logo file; a logo that cannot be read is logged and skipped.
void draw_logo_box(QImage& page, const Decoration& deco, const std::optional<std::string>& logo_path,
                   const DecorationSettings& settings);
// An "image" decoration: background removal, size, opacity, rotation, then
// pasted through its alpha. A missing file or any failure is logged and the
// decoration skipped.
void draw_image_overlay(QImage& page, const Decoration& deco, const DecorationSettings& settings);
// The steps of draw_image_overlay after the file is read: the picture as it
// is pasted (background removal under `cache_key`, size, opacity, rotation),
// and the page pixel of its top-left corner. Throws what the steps throw.
QImage prepare_image_overlay(const QImage& source, const Decoration& deco, const DecorationSettings& settings,
                             const std::string& cache_key, const ImageSourceInfo* source_info);
QPoint image_overlay_corner(const Decoration& deco, double scale);

// ---------------------------------------------------------------------------
// The preview's form-field boxes

// The icon of a form field's `field_type`.
std::string form_field_icon(const std::string& field_type);
// The text shown in a box: `default_value` when not empty, else "[label]"
// (label defaulting to the id); longer than 20 characters: the first 17 and
// "...".
std::string form_field_placeholder(const TemplateField& field);
// One box per `form_field` entry of `fields` with an id, in list order.
// `font_path` is the catalogue's field-text font (none: the program's).
void draw_form_fields_preview(QImage& page, const Value& template_config,
                              const std::optional<std::string>& font_path = std::nullopt, double scale = 1.0);

}  // namespace mirvalto
