#pragma once
// The field-text renderer: the one engine that turns the value of a
// template's `text` or `paragraph` field into pixels, shared by the design
// canvas, the preview and the PDF writer so that font, size, placement,
// alignment and line breaking agree everywhere.
//
// Positions and sizes come in page points. Fields are laid out in points by
// the shared text layout (bidi levels, HarfBuzz shaping, fallback fonts), so
// every output scale breaks lines the same way; the pieces are then drawn at
// `scale` (bitmap pixels per point) at the exact, fractional pixel size.
//
// A piece of text (a whole single-line value, or a whole paragraph line) is
// placed by the box that encloses its drawn glyphs: its left edge and the top
// of its own glyphs. `measure_text` gives that box, so right and centred
// alignment sit on the anchor.
//
// No state is kept between calls and nothing is shared between threads: each
// thread keeps its own font faces, so every function may run on the UI thread
// and on worker threads at the same time. The same input always gives the
// same pixels.
//
// A field whose numeric keys are present but are no numbers (a text in
// `position`, a null `font_size`) is not drawn; the draw functions log one
// warning and return, so the rest of the page is drawn.
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <QImage>

#include "core/records/image_model.h"
#include "core/records/value.h"
#include "core/templates/field_values.h"
#include "core/text/glyph_canvas.h"
#include "core/text/text_layout.h"

namespace mirvalto {

// "#RRGGBB" (the "#" may be missing, blanks around are ignored); black for
// anything else, three-digit colours and colour names included.
Rgb hex_to_rgb(const Value& colour);
Rgb hex_to_rgb(const std::string& colour);

// A font file at an em size (pixels, or points for layout) with the fallback
// fonts behind it. Belongs to the thread that loaded it: do not hand it to
// another thread.
class FieldFont {
public:
    FieldFont() = default;
    int pixel_size() const { return static_cast<int>(size_ < 1 ? 1 : size_ + 0.5); }
    double size() const { return size_; }
    // The font file in use; empty when no font could be loaded at all (text
    // is then measured at 8 pixels per character and not drawn).
    const std::string& file() const { return file_; }
    bool valid() const { return !fonts_.empty(); }
    bool bold() const { return bold_; }
    const text::FontSet& fonts() const { return fonts_; }
    // The same font at another em size.
    FieldFont with_size(double size) const;

private:
    friend FieldFont load_field_font_file(const std::string& path, int size, bool bold);
    text::FontSet fonts_;
    double size_ = 12;
    bool bold_ = false;
    std::string file_;
};

// The font for a field, first success wins: the given font file (with bold,
// a sibling named <stem>bd, <stem>-Bold, <stem>_Bold or <stem>bold first),
// the program's Vazir, Arial, then the default font (DejaVu Sans).
FieldFont get_field_font(int size_px, bool bold = false, const std::optional<std::string>& font_path = std::nullopt);
// One file at a size; an invalid font when it cannot be loaded.
FieldFont load_field_font_file(const std::string& path, int size, bool bold = false);

struct TextSize {
    double width = 0;   // the box enclosing the drawn glyphs, in the font's unit
    double height = 0;
};

// The box that encloses the drawn glyphs of a piece of logical text laid out
// as one line; (0, 0) for the empty text.
TextSize measure_text(const std::string& text, const FieldFont& font);
// The font's line height: ascent plus descent in pixels (fallbacks: the ink
// height of "Ag", the font size, 12).
double line_metrics(const FieldFont& font);

// The text form of a stored value ("True"/"False" for truth values, numbers
// as written, texts as they are, "" for null).
std::string field_value_text(const Value& value);
// The value's text with the field's `digit_mode` applied.
std::string prepare_field_display_text(const Value& raw_value, const Value& field);
// What the design canvas shows for a field: the page value when a value map
// is given and holds the field's id (none when that value is empty), else
// `sample_text`, else `label`, else `id`, else "".
std::optional<std::string> get_field_preview_text(const Value& field, const Value* page_values = nullptr);

// Line breaking of logical text at a width in the font's unit (below 1 counts as 1):
// hard breaks at "\n", greedy filling token by token (white space characters
// are tokens of their own), words wider than the width cut between
// characters. At least one line.
std::vector<std::string> wrap_text_to_width(const std::string& text, const FieldFont& font, double max_width);

// Draws a single-line field's value at its anchor (`position` x scale).
// An empty text draws nothing. Line breaks inside the value draw as blanks.
void draw_single_line_field(QImage& page, const Value& field, const std::string& text, double scale = 1.0,
                            const std::optional<std::string>& font_path = std::nullopt);
// Draws a paragraph field's value wrapped inside its box (`position`,
// `size` x scale).
void draw_paragraph_field(QImage& page, const Value& field, const std::string& text, double scale = 1.0,
                          const std::optional<std::string>& font_path = std::nullopt);

// The designer's bitmap of a field (Format_ARGB32, transparent), with the
// offsets in pixels at which its top-left corner is placed relative to the
// field's anchor (text) or box corner (paragraph). None when the field's
// numeric keys cannot be read (logged). Rotation is not applied.
struct FieldBitmap {
    QImage image;
    int x_offset = 0;
    int y_offset = 0;
};
std::optional<FieldBitmap> render_field_to_image(const Value& field, const std::string& text, double scale = 1.0,
                                                 const std::optional<std::string>& font_path = std::nullopt,
                                                 int bounds_margin = 2);

// A field drawn on its own, exactly as draw_single_line_field or
// draw_paragraph_field (by the field's `type`) would draw it onto a page:
// compositing `image` (straight alpha) with its corner at page pixel
// `origin` gives the same glyph pixels. `ink` is the box of the drawn
// glyphs in page pixels. The design canvas keeps these between redraws. An
// empty text, or a layout without pieces, gives an empty image; unreadable
// numeric keys give none (logged).
struct PlacedFieldBitmap {
    QImage image;
    QPoint origin;
    QRectF ink;
};
std::optional<PlacedFieldBitmap> render_field_placed(const Value& field, const std::string& text, double scale = 1.0,
                                                     const std::optional<std::string>& font_path = std::nullopt);

struct FieldBounds {
    double x = 0, y = 0, width = 0, height = 0;  // page points
    bool operator==(const FieldBounds&) const = default;
};
// The page-point box of a single-line field as the designer shows it (in the
// designer's font, Vazir). Unreadable numbers count as their defaults here.
FieldBounds estimate_text_field_bounds(const Value& field);
// (`position.x`, `position.y`, `size.width`, `size.height`), defaults 0, 0, 200, 100.
FieldBounds get_paragraph_bounds(const Value& field);

// ---------------------------------------------------------------------------
// Layout: where the pieces of a field go, without drawing. The draw
// functions draw exactly these pieces; tests and the designer may read them.

struct TextPiece {
    std::string text;       // logical
    text::ShapedLine line;  // laid out in points
    double x = 0;           // left edge of the drawn glyphs' box, pixels
    double y = 0;           // top of the piece's glyphs, pixels
    double width = 0;       // the box, pixels
    double height = 0;
    double pen_x = 0;       // starting pen position, pixels
    double baseline = 0;    // pixels
};

struct FieldLayout {
    std::vector<TextPiece> pieces;
    Rgb color;
    int pixel_size = 1;   // the em size at this scale, rounded
    double scale = 1;
    double rotation = 0;  // single-line only, clockwise degrees
    FieldFont font;       // at the field's size in points
    // Paragraphs: the content area and the leading, in pixels.
    double content_left = 0, content_top = 0, content_width = 0, content_height = 0;
    double leading = 0;
    std::vector<std::string> lines;  // logical lines kept after overflow
};

// Thrown by the layout functions for a numeric key that is no number.
struct FieldKeyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Layouts in page-bitmap pixels. Throw FieldKeyError for unreadable keys.
FieldLayout layout_single_line_field(const Value& field, const std::string& text, double scale,
                                     const std::optional<std::string>& font_path);
// `origin_px`, when given, replaces `position` x scale as the box's corner.
FieldLayout layout_paragraph_field(const Value& field, const std::string& text, double scale,
                                   const std::optional<std::string>& font_path,
                                   std::optional<std::pair<double, double>> origin_px = std::nullopt);

namespace field_text_detail {
// True when the text holds a character of U+0590..U+08FF, U+FB50..U+FDFF or
// U+FE70..U+FEFF.
bool has_rtl_script(const std::string& text);
// Every white space character is a token of its own; runs of others are one.
std::vector<std::string> split_tokens(const std::string& text);
// Shares `extra` out to `gaps` gaps in whole hundredths (the extra rounded
// half to even); the first gaps take one hundredth more until the remainder
// is used. Gaps are 0 for an extra of 0 or less.
std::vector<double> distribute_extra_gaps(double extra, int gaps);
// "justify", "left", "right", "center" give themselves; anything else gives
// "right" for right-to-left script (in the line or the paragraph), else "left".
std::string resolve_last_line_align(const std::string& rule, const std::string& line, bool paragraph_rtl);
bool is_paragraph_last_line(const std::vector<std::string>& lines, size_t index);
}  // namespace field_text_detail

}  // namespace mirvalto
