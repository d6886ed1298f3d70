/*
 * Turns a field record and its text into glyphs on an image. The layout functions read the
 * record's keys, choose a font, shape the text in points and return pieces placed in pixels; the
 * drawing functions put those pieces on a page or into a bitmap of their own. Shaping uses the
 * record's font size and the scale is applied afterwards, so the text keeps its proportions at
 * different zooms. A numeric key holding no number throws FieldKeyError, which the drawing and
 * rendering functions catch to skip the field, while the bounds functions use defaults instead.
 */
#include "core/templates/field_text_renderer.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/fonts/font_cache.h"
#include "core/fonts/font_utils.h"
#include "core/imaging/image_processor.h"
#include "core/logging/logger.h"
#include "core/records/value_keys.h"
#include "core/templates/template_record.h"
#include "core/text/text_utils.h"
#include "core/util/hex_colour.h"
#include "core/util/numbers.h"

namespace mirvalto {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Fonts

FieldFont load_field_font_file(const std::string& path, int size, bool bold) {
    FieldFont f;
    f.size_ = std::max(1, size);
    f.bold_ = bold;
    // From here on an early return keeps size and weight but has no faces; `get_field_font` tests
    // `valid()` and moves on to its next candidate.
    if (path.empty()) return f;
    auto face = open_font_face(path);
    // A face made of colour bitmaps is turned down just like a file that does not open.
    if (!face || face->colour_bitmaps()) return f;
    f.fonts_ = text::make_font_set(path, bold, true);
    f.file_ = path;
    return f;
}

FieldFont FieldFont::with_size(double size) const {
    FieldFont f = *this;
    // The loaded faces are shared with the original, so changing the size opens no file. Zero, a
    // negative size and NaN all fail the comparison and become 1.
    f.size_ = size > 0 ? size : 1;
    return f;
}

namespace {

// Arial among the installed fonts, else at its place on Windows.
std::optional<std::string> arial_path(bool bold) {
    const std::string wanted = bold ? "arialbd.ttf" : "arial.ttf";
    if (auto found = find_installed_font(wanted)) return found;
    const std::string fixed = std::string("C:/Windows/Fonts/") + wanted;
    std::error_code ec;
    if (fs::is_regular_file(fixed, ec)) return fixed;
    return std::nullopt;
}

}  // namespace

FieldFont get_field_font(int size_px, bool bold, const std::optional<std::string>& font_path) {
    // Candidates are tried in a fixed order until one loads: the given file, Vazir, Arial, then
    // the default font. A broken or missing file therefore costs the field its typeface but not
    // its text.
    const int size = std::max(1, size_px);
    std::error_code ec;
    if (font_path && !font_path->empty()) {
        const fs::path given(*font_path);
        std::optional<fs::path> chosen;
        if (bold) {
            // For a bold Sample.ttf this looks beside it for Samplebd.ttf, Sample-Bold.ttf,
            // Sample_Bold.ttf and Samplebold.ttf, and the first that exists wins.
            for (const char* suffix : {"bd", "-Bold", "_Bold", "bold"}) {
                const fs::path candidate =
                    given.parent_path() / (given.stem().string() + suffix + given.extension().string());
                if (fs::is_regular_file(candidate, ec)) {
                    chosen = candidate;
                    break;
                }
            }
        }
        // Without a bold sibling the given file itself is loaded, with the bold flag still passed
        // on.
        FieldFont f = load_field_font_file(chosen ? chosen->string() : given.string(), size, bold);
        if (f.valid()) return f;
    }
    if (auto vazir = get_vazir_font_path(bold)) {
        fs::path p = *vazir;
        bool usable = true;
        // A .woff path is swapped for the .ttf of the same name next to it, and skipped when there
        // is none.
        if (p.extension() == ".woff") {
            p.replace_extension(".ttf");
            usable = fs::is_regular_file(p, ec);
        }
        if (usable) {
            FieldFont f = load_field_font_file(p.string(), size, bold);
            if (f.valid()) return f;
        }
    }
    if (const auto arial = arial_path(bold)) {
        FieldFont f = load_field_font_file(*arial, size, bold);
        if (f.valid()) return f;
    }
    if (auto fallback = get_default_font_path()) {
        FieldFont f = load_field_font_file(fallback->string(), size, bold);
        if (f.valid()) return f;
    }
    // The empty path yields a font without faces, so callers must test `valid()` before they use
    // `fonts()`.
    return load_field_font_file("", size, bold);
}

// ---------------------------------------------------------------------------
// Measuring

TextSize measure_text(const std::string& text, const FieldFont& font) {
    if (text.empty()) return {};
    const std::u32string chars = utf8_to_u32(text);
    // Without a face each code point counts as 8 units wide: "abc" measures 24, and the height is
    // the pixel size.
    if (!font.valid()) return {8.0 * static_cast<double>(chars.size()), static_cast<double>(font.pixel_size())};
    const text::ShapedLine line = text::shape_line(chars, font.fonts(), font.size());
    return {line.width(), line.height()};
}

double line_metrics(const FieldFont& font) {
    if (font.valid()) {
        const FontFace& face = *font.fonts().faces.front();
        // The descender lies below the baseline and is normally negative, so subtracting it adds
        // its depth. With 1900, -500, 2048 units per em and size 12, the height is 2400 * 12 /
        // 2048, about 14.06.
        const double height = (face.ascender() - face.descender()) * font.size() / face.units_per_em();
        if (height > 0) return height;
        // A face whose metrics give no positive height is measured by a sample with a tall letter
        // and a descending one.
        const TextSize ag = measure_text("Ag", font);
        if (ag.height > 0) return ag.height;
    }
    return font.size() > 0 ? font.size() : 12.0;
}

// ---------------------------------------------------------------------------
// Colours, values and keys

Rgb hex_to_rgb(const std::string& colour) {
    // An empty string reads as black, and a leading # is optional. Text that is no colour gives a
    // default-constructed Rgb rather than an error.
    const auto rgb = read_hex_colour(colour.empty() ? std::string_view("#000000") : std::string_view(colour),
                                     {.trim_blanks = true, .hash_required = false, .exact_length = true});
    if (!rgb) return {};
    return {(*rgb)[0], (*rgb)[1], (*rgb)[2]};
}

Rgb hex_to_rgb(const Value& colour) {
    if (colour.is_string()) return hex_to_rgb(colour.get<std::string>());
    return {};
}

std::string field_value_text(const Value& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
    // Numbers, lists and maps appear as their JSON text, so 12 becomes "12".
    return value.dump();
}

namespace {

// Being noreturn, it lets `number_key` use its pointer and optional right after the check.
[[noreturn]] void bad_key(const Value& field, const std::string& key) {
    throw FieldKeyError("field '" + text_at(field, "id") + "': '" + key + "' is not a number");
}

// Decides what an explicit null means for a numeric key; a missing key takes the default under
// either rule.
enum class NullRule { Error, Default };

// A numeric key of the field (or of its sub-map): the default when missing,
// an error when present but no number.
double number_key(const Value& field, const Value* holder, const char* key, double fallback, NullRule null_rule,
                  const std::string& label) {
    // `holder` is null when the sub-map was missing or null, which makes each key in it count as
    // missing.
    const Value* v = holder ? value_at(*holder, key) : nullptr;
    if (!v) return fallback;
    if (v->is_null()) {
        if (null_rule == NullRule::Default) return fallback;
        bad_key(field, label);
    }
    auto n = read_number(*v);
    if (!n) bad_key(field, label);
    return *n;
}

// `position` or `size`: missing or null counts as an empty map.
const Value* sub_map(const Value& field, const char* key) {
    const Value* v = value_at(field, key);
    // Null here lets `number_key` supply the defaults, while a value of another kind, such as a
    // list, is an error for the whole field.
    if (!v || v->is_null()) return nullptr;
    if (!v->is_object()) bad_key(field, key);
    return v;
}

std::string text_key(const Value& field, const char* key, const char* fallback) {
    const Value* v = value_at(field, key);
    if (!v || v->is_null()) return fallback;
    if (v->is_string()) {
        if (v->get_ref<const std::string&>().empty()) return fallback;
        // Lower-casing lets "Center" match the lower-case words the layout code compares with. The
        // result is not checked against known words; each caller has its own last branch for
        // those.
        return ascii_lower(v->get_ref<const std::string&>());
    }
    return ascii_lower(field_value_text(*v));
}

bool bold_of(const Value& field) {
    const Value* v = value_at(field, "bold");
    return v && value_is_true(*v);
}

std::string digit_mode_of(const Value& field) {
    const Value* v = value_at(field, "digit_mode");
    return v && v->is_string() ? v->get<std::string>() : std::string(renderer_defaults::digit_mode);
}

Rgb colour_of(const Value& field) {
    const Value* v = value_at(field, "color");
    // Only a missing or null colour takes the renderer's default; a value that is present goes
    // through `hex_to_rgb`, even when it is no string.
    if (!v || v->is_null()) return hex_to_rgb(std::string(renderer_defaults::color));
    return hex_to_rgb(*v);
}

int pixel_size_for(double font_size, double scale) {
    // Halves go to the even neighbour, so 12.5 gives 12 and 13.5 gives 14; anything that rounds
    // below 1 becomes 1. Shaping uses the unrounded font size instead.
    return static_cast<int>(std::max<long long>(1, round_half_even(font_size * scale)));
}

}  // namespace

std::string prepare_field_display_text(const Value& raw_value, const Value& field) {
    return apply_digit_mode(field_value_text(raw_value), digit_mode_of(field));
}

std::optional<std::string> get_field_preview_text(const Value& field, const Value* page_values) {
    const std::string id = text_at(field, "id");
    if (page_values && page_values->is_object() && !id.empty() && page_values->contains(id)) {
        const Value& v = (*page_values)[id];
        // A page value that is present but empty returns nullopt and hides the field; it does not
        // fall through to the sample, which would show text the page has left blank.
        if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return std::nullopt;
        return field_value_text(v);
    }
    if (const Value* s = value_at(field, "sample_text"); s && !s->is_null()) {
        const std::string text = field_value_text(*s);
        // An empty sample falls through to the label. An empty label is returned as it is, so the
        // id is reached only when the label is missing or null.
        if (!text.empty()) return text;
    }
    if (const Value* l = value_at(field, "label"); l && !l->is_null()) return field_value_text(*l);
    if (const Value* i = value_at(field, "id"); i && !i->is_null()) return field_value_text(*i);
    return std::string();
}

// ---------------------------------------------------------------------------
// Helpers with rules of their own

namespace field_text_detail {

bool has_rtl_script(const std::string& text) {
    // One character from the Hebrew and Arabic blocks or their presentation forms is enough; the
    // rest of the text may be in another script.
    for (char32_t c : utf8_to_u32(text))
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return true;
    return false;
}

std::vector<std::string> split_tokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::u32string run;
    for (char32_t c : utf8_to_u32(text)) {
        if (is_unicode_space(c)) {
            if (!run.empty()) tokens.push_back(u32_to_utf8(run));
            run.clear();
            // Each blank becomes a token of its own, so "a", two spaces and "b" give four tokens,
            // and joining the tokens restores the text.
            tokens.push_back(u32_to_utf8(std::u32string(1, c)));
        } else {
            run.push_back(c);
        }
    }
    if (!run.empty()) tokens.push_back(u32_to_utf8(run));
    return tokens;
}

std::vector<double> distribute_extra_gaps(double extra, int gaps) { return text::distribute_extra_gaps(extra, gaps); }

std::string resolve_last_line_align(const std::string& rule, const std::string& line, bool paragraph_rtl) {
    if (rule == "justify" || rule == "left" || rule == "right" || rule == "center") return rule;
    // Reached for "auto" and for unknown rules. A Latin line in a right-to-left paragraph still
    // goes right, so the paragraph keeps one edge.
    return (has_rtl_script(line) || paragraph_rtl) ? "right" : "left";
}

bool is_paragraph_last_line(const std::vector<std::string>& lines, size_t index) {
    // An empty line marks a paragraph break. When the list was cut to fit a box, the last line
    // kept counts as a last line too.
    return index + 1 >= lines.size() || lines[index + 1].empty();
}

}  // namespace field_text_detail

using namespace field_text_detail;

// ---------------------------------------------------------------------------
// Line breaking

std::vector<std::string> wrap_text_to_width(const std::string& text, const FieldFont& font, double max_width) {
    std::vector<std::string> lines;
    if (!font.valid()) {
        // Without any font: 8 units per character.
        const std::u32string all = utf8_to_u32(text);
        size_t start = 0;
        // Walks the hard lines. Blank ones are kept, and a final newline gives a last empty line:
        // "a\n" becomes "a" and "".
        while (true) {
            const size_t end = all.find(U'\n', start);
            const std::u32string hard = all.substr(start, end == std::u32string::npos ? std::u32string::npos : end - start);
            if (hard.empty()) lines.emplace_back();
            else
                for (const auto& [b, e] : text::break_hard_line(
                         hard, [](size_t x, size_t y) { return 8.0 * static_cast<double>(y - x); }, max_width))
                    lines.push_back(u32_to_utf8(hard.substr(b, e - b)));
            if (end == std::u32string::npos) break;
            start = end + 1;
        }
        return lines;
    }
    for (const auto& l : text::wrap_text(utf8_to_u32(text), font.fonts(), font.size(), max_width))
        lines.push_back(u32_to_utf8(l.text));
    return lines;
}

// ---------------------------------------------------------------------------
// Layouts

namespace {

// A piece laid out in points, placed with its box's left edge at `left` and
// its glyph top at `top` (points), converted to pixels.
TextPiece place_piece(std::string text, text::ShapedLine line, double left_pt, double top_pt, double scale) {
    // `x` and `y` are the corner of the glyph box, while `pen_x` and `baseline` are where drawing
    // starts. With left 100, box_left 2, top 50, ink_top 9 and scale 2, the box is at 200, 100 and
    // the pen at 196, 118.
    TextPiece p;
    p.text = std::move(text);
    p.x = left_pt * scale;
    p.y = top_pt * scale;
    p.width = line.width() * scale;
    p.height = line.height() * scale;
    p.pen_x = (left_pt - line.box_left()) * scale;
    p.baseline = (top_pt + (line.ink ? line.ink_top : 0.0)) * scale;
    // Moved last, because the widths and offsets above are read from it.
    p.line = std::move(line);
    return p;
}

}  // namespace

FieldLayout layout_single_line_field(const Value& field, const std::string& text, double scale,
                                     const std::optional<std::string>& font_path) {
    FieldLayout layout;
    // The numbers are read before the test for empty text, so an unreadable key throws even when
    // there is nothing to draw.
    const Value* pos = sub_map(field, "position");
    const double px = number_key(field, pos, "x", renderer_defaults::position_x, NullRule::Error, "position.x");
    const double py = number_key(field, pos, "y", renderer_defaults::position_y, NullRule::Error, "position.y");
    const double font_size =
        number_key(field, &field, "font_size", renderer_defaults::text_font_size, NullRule::Error, "font_size");
    layout.rotation = number_key(field, &field, "rotation", renderer_defaults::rotation, NullRule::Default, "rotation");
    layout.color = colour_of(field);
    layout.pixel_size = pixel_size_for(font_size, scale);
    layout.scale = scale;
    if (text.empty()) return layout;

    const std::string prepared = apply_digit_mode(text, digit_mode_of(field));
    // The font is looked up at its pixel size, then set to the record's size in points so that
    // shaping is independent of the scale. The lower bound keeps a zero or negative font size
    // usable.
    layout.font = get_field_font(layout.pixel_size, bold_of(field), font_path).with_size(std::max(font_size, 1e-3));
    if (!layout.font.valid()) return layout;
    text::ShapedLine line = text::shape_line(utf8_to_u32(prepared), layout.font.fonts(), layout.font.size());
    const double w = line.width();
    const std::string align = text_key(field, "align", renderer_defaults::align);
    // `position.x` is an anchor that the alignment hangs the text from. With x 100 and width 40,
    // the left edge is 100 for left, 80 for center and 60 for right; an unknown word acts as left.
    double left = px;
    if (align == "center") left = px - w / 2;
    else if (align == "right") left = px - w;
    layout.pieces.push_back(place_piece(prepared, std::move(line), left, py, scale));
    // `lines` keeps the text as given, while the piece holds it after the digit mode was applied.
    layout.lines.push_back(text);
    return layout;
}

FieldLayout layout_paragraph_field(const Value& field, const std::string& text, double scale,
                                   const std::optional<std::string>& font_path,
                                   std::optional<std::pair<double, double>> origin_px) {
    FieldLayout layout;
    const Value* pos = sub_map(field, "position");
    const Value* size = sub_map(field, "size");
    const double px = number_key(field, pos, "x", renderer_defaults::position_x, NullRule::Error, "position.x");
    const double py = number_key(field, pos, "y", renderer_defaults::position_y, NullRule::Error, "position.y");
    const double sw =
        number_key(field, size, "width", renderer_defaults::paragraph_width, NullRule::Error, "size.width");
    const double sh =
        number_key(field, size, "height", renderer_defaults::paragraph_height, NullRule::Error, "size.height");
    const double font_size =
        number_key(field, &field, "font_size", renderer_defaults::paragraph_font_size, NullRule::Error, "font_size");
    double factor =
        number_key(field, &field, "line_height", renderer_defaults::line_height, NullRule::Default, "line_height");
    // A line height of zero counts as not set.
    if (factor == 0) factor = renderer_defaults::line_height;
    double padding = renderer_defaults::padding;
    if (const Value* pv = value_at(field, "padding")) {
        // An explicit null means no padding, unlike a missing key, which takes the default.
        if (pv->is_null()) padding = 0;
        else padding = number_key(field, &field, "padding", renderer_defaults::padding, NullRule::Default, "padding");
    }
    layout.color = colour_of(field);
    layout.pixel_size = pixel_size_for(font_size, scale);
    layout.scale = scale;
    if (text.empty()) return layout;

    // Everything below is in points; pieces are turned into pixels at the end.
    const std::string prepared = apply_digit_mode(text, digit_mode_of(field));
    // A given origin replaces the record's position. It comes in pixels, so it is divided by the
    // scale, which must not be zero.
    const double x = origin_px ? origin_px->first / scale : px;
    const double y = origin_px ? origin_px->second / scale : py;
    // One pixel, expressed in points, is the smallest box side.
    const double box_w = std::max(1.0 / scale, sw), box_h = std::max(1.0 / scale, sh);
    const std::string align = text_key(field, "align", renderer_defaults::align);
    const std::string valign = text_key(field, "vertical_align", renderer_defaults::vertical_align);
    const std::string overflow = text_key(field, "overflow", renderer_defaults::overflow);
    const std::string justify_last = text_key(field, "justify_last", renderer_defaults::justify_last);
    layout.font = get_field_font(layout.pixel_size, bold_of(field), font_path).with_size(std::max(font_size, 1e-3));
    const FieldFont& font = layout.font;

    const double line_h = line_metrics(font);
    // A factor below 1 does not pull lines together: with a line height of 14, a factor of 0.8
    // still gives 14, while 1.5 gives 21.
    const double leading = std::max(line_h, line_h * factor);
    // Padding wider than half the box would make the content negative, so one pixel is kept.
    const double content_w = std::max(1.0 / scale, box_w - 2 * padding);
    const double content_h = std::max(1.0 / scale, box_h - 2 * padding);
    const double content_left = x + padding;
    // The box measures are filled in before the font test, so a layout without a usable font still
    // reports its content area.
    layout.leading = leading * scale;
    layout.content_left = content_left * scale;
    layout.content_top = (y + padding) * scale;
    layout.content_width = content_w * scale;
    layout.content_height = content_h * scale;
    if (!font.valid()) return layout;

    std::vector<text::WrappedLine> lines = text::wrap_text(utf8_to_u32(prepared), font.fonts(), font.size(), content_w);
    // A content height of 100 with a leading of 21 holds floor(4.76), that is 4 lines. At least
    // one line is kept even when the box is lower than that.
    const size_t max_lines =
        leading > 0 ? static_cast<size_t>(std::max(1.0, std::floor(content_h / leading))) : lines.size();
    if (lines.size() > max_lines) {
        lines.resize(max_lines);
        if (overflow == "ellipsis") {
            // Characters leave the end one at a time until the text and the ellipsis fit together;
            // in a very narrow box the ellipsis may be all that remains. Other overflow words just
            // cut the extra lines.
            std::u32string last = lines.back().text;
            const std::u32string ellipsis = U"\u2026";
            while (!last.empty() &&
                   text::shape_line(last + ellipsis, font.fonts(), font.size(), lines.back().rtl).width() > content_w)
                last.pop_back();
            lines.back().text = last + ellipsis;
        }
    }
    // Filled before drawing is decided, so its indexes match `lines` in the loop below, blank
    // lines included.
    for (const auto& l : lines) layout.lines.push_back(u32_to_utf8(l.text));

    const double used = static_cast<double>(lines.size()) * leading;
    // With content height 100 and three lines of 20, used is 60: middle moves the text down 20 and
    // bottom 40. Clamping at zero keeps an overfull box starting at its top.
    double first_top = y + padding;
    if (valign == "middle") first_top += std::max(0.0, (content_h - used) / 2);
    else if (valign == "bottom") first_top += std::max(0.0, content_h - used);
    const bool paragraph_rtl = has_rtl_script(prepared);

    for (size_t i = 0; i < lines.size(); ++i) {
        const double top = first_top + static_cast<double>(i) * leading;
        // Stops when less than a fifth of the leading would remain above the lower padding. In a
        // box of height 20 with padding 12, the first top is 12 but the limit is 8, so nothing is
        // drawn.
        if (top + leading / 5 > y + box_h - padding) break;
        const std::string& line = layout.lines[i];
        // A blank line makes no piece but keeps its height, since `top` is computed from the
        // index.
        if (lines[i].text.empty()) continue;
        // Unknown words fall to right here, whereas the single-line layout treats them as left.
        std::string effective = (align == "left" || align == "center" || align == "justify") ? align : "right";
        if (effective == "justify") {
            if (is_paragraph_last_line(layout.lines, i))
                effective = resolve_last_line_align(justify_last, line, paragraph_rtl);
            // A single word has no gap to widen, so it goes to the side its script suggests.
            if (effective == "justify" && text::count_words(lines[i].text) < 2)
                effective = resolve_last_line_align("auto", line, paragraph_rtl);
        }
        text::ShapedLine shaped = text::shape_line(lines[i].text, font.fonts(), font.size(), lines[i].rtl);
        if (effective == "justify") {
            if (text::justify_line(shaped, content_w)) {
                // The justified line runs from the content's left edge to its right edge.
                const double left = content_left + shaped.box_left();
                // `place_piece` takes `box_left` off again, so the pen itself lands on the
                // content's left edge.
                layout.pieces.push_back(place_piece(line, std::move(shaped), left, top, scale));
                continue;
            }
            // The line could not be stretched, so it is placed like an ordinary one below.
            effective = resolve_last_line_align("auto", line, paragraph_rtl);
        }
        // A line without ink, such as one of blanks, has nothing to draw.
        if (!shaped.ink) continue;
        const double w = shaped.width();
        double left = content_left + content_w - w;
        if (effective == "left") left = content_left;
        else if (effective == "center") left = content_left + (content_w - w) / 2;
        layout.pieces.push_back(place_piece(line, std::move(shaped), left, top, scale));
    }
    return layout;
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

void log_skipped(const Value& field, const std::exception& e) {
    app_logger().warning("فیلد " + text_at(field, "id") + " رسم نشد: " + e.what());
}

// The two functions that draw onto a page pass over a field without an id.
bool has_id(const Value& field) { return !text_at(field, "id").empty(); }

// The shaped line is still in points while pen and baseline are already pixels, which is why the
// scale is passed along with them.
void draw_pieces(GlyphCanvas& canvas, const FieldLayout& layout) {
    for (const auto& piece : layout.pieces)
        draw_shaped_line(canvas, piece.line, layout.scale, piece.pen_x, piece.baseline, layout.color);
}

// A rotated single-line piece: drawn into its own bitmap with a margin,
// turned without interpolation, centred where the piece would stand.
struct TurnedPiece {
    QImage image;
    QPoint at;
};
TurnedPiece turn_piece(const TextPiece& piece, const FieldLayout& layout) {
    // The extra 20 pixels are a margin of 10 on each side, matching the offset of 10 used when
    // drawing below.
    const int tw = static_cast<int>(std::max<long long>(1, round_half_even(piece.width))) + 20;
    const int th = static_cast<int>(std::max<long long>(1, round_half_even(piece.height))) + 20;
    QImage text_image(tw, th, QImage::Format_ARGB32);
    text_image.fill(0);
    {
        // The canvas lives in its own block so that it is gone before the bitmap is turned.
        GlyphCanvas canvas(text_image);
        draw_shaped_line(canvas, piece.line, layout.scale, 10 + (piece.pen_x - piece.x), 10 + (piece.baseline - piece.y),
                         layout.color);
    }
    QImage turned = ImageProcessor::rotate_image(text_image, -layout.rotation, true);
    // Turning can change the bitmap's size, so the centre is what stays put. A piece at x 100 and
    // 40 wide has its centre at 120; a turned bitmap 70 wide then starts at 85.
    const double cx = piece.x + piece.width / 2, cy = piece.y + piece.height / 2;
    const QPoint at(static_cast<int>(round_half_even(cx - turned.width() / 2.0)),
                    static_cast<int>(round_half_even(cy - turned.height() / 2.0)));
    return {std::move(turned), at};
}

}  // namespace

void draw_single_line_field(QImage& page, const Value& field, const std::string& text, double scale,
                            const std::optional<std::string>& font_path) {
    if (text.empty() || !has_id(field)) return;
    FieldLayout layout;
    try {
        layout = layout_single_line_field(field, text, scale, font_path);
    } catch (const FieldKeyError& e) {
        log_skipped(field, e);
        return;
    }
    if (layout.pieces.empty()) return;
    if (layout.rotation == 0) {
        with_canvas(page, [&](GlyphCanvas& canvas) { draw_pieces(canvas, layout); });
        return;
    }
    // A single-line layout has at most one piece, so the front one is the whole text.
    const TurnedPiece turned = turn_piece(layout.pieces.front(), layout);
    with_canvas(page, [&](GlyphCanvas& canvas) { composite_over(canvas, turned.image, turned.at.x(), turned.at.y()); });
}

void draw_paragraph_field(QImage& page, const Value& field, const std::string& text, double scale,
                          const std::optional<std::string>& font_path) {
    if (text.empty() || !has_id(field)) return;
    FieldLayout layout;
    try {
        layout = layout_paragraph_field(field, text, scale, font_path);
    } catch (const FieldKeyError& e) {
        log_skipped(field, e);
        return;
    }
    if (layout.pieces.empty()) return;
    // The paragraph layout does not read the record's rotation, so paragraphs are drawn upright.
    with_canvas(page, [&](GlyphCanvas& canvas) { draw_pieces(canvas, layout); });
}

std::optional<FieldBitmap> render_field_to_image(const Value& field, const std::string& text, double scale,
                                                 const std::optional<std::string>& font_path, int p) {
    try {
        const Value* type = value_at(field, "type");
        // Only the exact word "paragraph" selects this branch; a missing or different type is
        // drawn as a single line.
        const bool paragraph = type && type->is_string() && type->get_ref<const std::string&>() == "paragraph";
        if (paragraph) {
            const Value* size = sub_map(field, "size");
            const double sw =
                number_key(field, size, "width", renderer_defaults::paragraph_width, NullRule::Error, "size.width");
            const double sh =
                number_key(field, size, "height", renderer_defaults::paragraph_height, NullRule::Error, "size.height");
            // `p` is added on both sides: a width of 100 at scale 1.5 with p 4 gives 150 + 8 = 158
            // pixels.
            const int w = static_cast<int>(std::max<long long>(1, round_half_even(sw * scale))) + 2 * p;
            const int h = static_cast<int>(std::max<long long>(1, round_half_even(sh * scale))) + 2 * p;
            QImage image(w, h, QImage::Format_ARGB32);
            image.fill(0);
            const FieldLayout layout =
                layout_paragraph_field(field, text, scale, font_path, std::make_pair(double(p), double(p)));
            GlyphCanvas canvas(image);
            draw_pieces(canvas, layout);
            // The layout's origin was p, p inside the bitmap, so an offset of -p puts the box's
            // corner back on the field's position.
            return FieldBitmap{image, -p, -p};
        }
        // The canvas places the bitmap at the anchor: an unreadable one skips the field.
        const Value* pos = sub_map(field, "position");
        number_key(field, pos, "x", renderer_defaults::position_x, NullRule::Error, "position.x");
        number_key(field, pos, "y", renderer_defaults::position_y, NullRule::Error, "position.y");
        const double font_size =
            number_key(field, &field, "font_size", renderer_defaults::text_font_size, NullRule::Error, "font_size");
        const int px = pixel_size_for(font_size, scale);
        const std::string prepared = apply_digit_mode(text, digit_mode_of(field));
        const FieldFont font = get_field_font(px, bold_of(field), font_path).with_size(std::max(font_size, 1e-3));
        // Empty text is measured as one space to give the bitmap a size, but nothing is drawn for
        // it below.
        const text::ShapedLine line = font.valid()
                                          ? text::shape_line(utf8_to_u32(prepared.empty() ? std::string(" ") : prepared),
                                                             font.fonts(), font.size())
                                          : text::ShapedLine{};
        const double mw = line.width() * scale, mh = line.height() * scale;
        // A fifth of the pixel size, at least 4: size 30 gives 6, while size 12 gives 2 and is
        // raised to 4.
        const int margin = static_cast<int>(std::max<long long>(4, round_half_even(px * 0.2)));
        const int w = std::max(1, static_cast<int>(round_half_even(mw)) + 2 * margin);
        const int h = std::max(1, static_cast<int>(round_half_even(mh)) + 2 * margin);
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(0);
        if (!prepared.empty()) {
            GlyphCanvas canvas(image);
            // The same pen rule as in `place_piece`, with the glyph box's corner at margin,
            // margin.
            draw_shaped_line(canvas, line, scale, margin - line.box_left() * scale,
                             margin + (line.ink ? line.ink_top : 0.0) * scale, colour_of(field));
        }
        const std::string align = text_key(field, "align", renderer_defaults::align);
        // Offsets run from the anchor to the bitmap's left edge. With w 60 and margin 5 they are
        // -5 for left, -30 for center and -55 for right, so the text's edge or middle, not the
        // margin's, meets the anchor.
        int x_offset = -margin;
        if (align == "center") x_offset = -static_cast<int>(std::ceil(w / 2.0));
        else if (align == "right") x_offset = -w + margin;
        return FieldBitmap{image, x_offset, -margin};
    } catch (const FieldKeyError& e) {
        log_skipped(field, e);
        return std::nullopt;
    }
}

std::optional<PlacedFieldBitmap> render_field_placed(const Value& field, const std::string& text, double scale,
                                                     const std::optional<std::string>& font_path) {
    // An empty result means there is nothing to show; nullopt is kept for a field that could not
    // be rendered.
    if (text.empty()) return PlacedFieldBitmap{};
    const Value* type = value_at(field, "type");
    const bool paragraph = type && type->is_string() && type->get_ref<const std::string&>() == "paragraph";
    FieldLayout layout;
    try {
        layout = paragraph ? layout_paragraph_field(field, text, scale, font_path)
                           : layout_single_line_field(field, text, scale, font_path);
    } catch (const FieldKeyError& e) {
        log_skipped(field, e);
        return std::nullopt;
    }
    if (layout.pieces.empty()) return PlacedFieldBitmap{};
    QRectF ink;
    // The union of the glyph boxes in page pixels; it sizes the bitmap and is returned with it.
    for (const auto& piece : layout.pieces) ink |= QRectF(piece.x, piece.y, piece.width, piece.height);
    if (!paragraph && layout.rotation != 0) {
        // The same turned picture draw_single_line_field lays onto the page.
        TurnedPiece turned = turn_piece(layout.pieces.front(), layout);
        // Computed before the image is moved out in the next line. For turned text the box covers
        // the whole bitmap, margin included.
        const QRectF box(turned.at, turned.image.size());
        return PlacedFieldBitmap{std::move(turned.image), turned.at, box};
    }
    // A text larger than any screen shows, or placed beyond any page, is not
    // drawn into a bitmap of its own.
    if (!(ink.width() < 8192) || !(ink.height() < 8192) || !(std::fabs(ink.left()) < 1e8) ||
        !(std::fabs(ink.top()) < 1e8)) {
        // The tests above are negated comparisons, so a NaN coordinate also ends here. They keep
        // the integer conversions below within range too.
        app_logger().warning("فیلد " + text_at(field, "id") + " برای نمایش بزرگتر از حد است");
        return std::nullopt;
    }
    // Anti-aliased edges and marks may reach a little past the glyph box.
    const int margin = 4 + static_cast<int>(std::ceil(layout.pixel_size * 0.1));
    // Edges are rounded outwards before the margin is added: ink from 10.4 to 50.2 with margin 5
    // gives 5 and 56, a bitmap 51 pixels wide.
    const int left = static_cast<int>(std::floor(ink.left())) - margin;
    const int top = static_cast<int>(std::floor(ink.top())) - margin;
    const int right = static_cast<int>(std::ceil(ink.right())) + margin;
    const int bottom = static_cast<int>(std::ceil(ink.bottom())) + margin;
    QImage image(std::max(1, right - left), std::max(1, bottom - top), QImage::Format_ARGB32);
    // QImage is null when its memory cannot be allocated.
    if (image.isNull()) return std::nullopt;
    image.fill(0);
    GlyphCanvas canvas(image);
    for (const auto& piece : layout.pieces)
        draw_shaped_line(canvas, piece.line, layout.scale, piece.pen_x - left, piece.baseline - top, layout.color);
    // The pen was shifted by whole pixels only, so glyphs keep the fractional position they have
    // on the page and the bitmap can be laid at `left`, `top` unscaled.
    return PlacedFieldBitmap{std::move(image), QPoint(left, top), ink};
}

// ---------------------------------------------------------------------------
// Designer bounds

namespace {
double lenient_number(const Value* holder, const char* key, double fallback) {
    const Value* v = holder ? value_at(*holder, key) : nullptr;
    // A missing key and an unreadable value end the same way here, without the exception
    // `number_key` throws, so a field with bad numbers still has a box.
    if (!v) return fallback;
    auto n = read_number(*v);
    return n ? *n : fallback;
}
const Value* lenient_map(const Value& field, const char* key) {
    const Value* v = value_at(field, key);
    return v && v->is_object() ? v : nullptr;
}
}  // namespace

FieldBounds estimate_text_field_bounds(const Value& field) {
    std::string text = get_field_preview_text(field, nullptr).value_or(std::string());
    if (text.empty()) {
        if (const Value* l = value_at(field, "label"); l && !l->is_null()) text = field_value_text(*l);
    }
    // An empty label ends the preview lookup with empty text, so the id is tried next and then a
    // fixed word, leaving something to measure.
    if (text.empty()) text = text_at(field, "id");
    if (text.empty()) text = "فیلد";
    double font_size = lenient_number(&field, "font_size", renderer_defaults::bounds_font_size);
    if (font_size == 0) font_size = renderer_defaults::bounds_font_size;
    std::string prepared = apply_digit_mode(text, digit_mode_of(field));
    if (prepared.empty()) prepared = " ";
    // Scale 1 is used throughout, so the bounds are in the record's own units rather than in
    // pixels of a zoomed view.
    const FieldFont font =
        get_field_font(pixel_size_for(font_size, 1.0), bold_of(field), std::nullopt).with_size(std::max(font_size, 1e-3));
    const TextSize m = measure_text(prepared, font);
    // The box is a little larger than the text and has a least size. At font size 20, a text 100
    // wide gets 103, and a very short one gets 24.
    const double w = std::max(m.width + 0.15 * font_size, 1.2 * font_size);
    const double h = std::max(m.height + 0.1 * font_size, 1.05 * font_size);
    const Value* pos = lenient_map(field, "position");
    double x = lenient_number(pos, "x", renderer_defaults::bounds_position_x);
    const double y = lenient_number(pos, "y", renderer_defaults::bounds_position_y);
    const std::string align = text_key(field, "align", renderer_defaults::align);
    // The same anchor rule as the single-line layout, but with the widened box: x 200 and w 103
    // give 148.5 for center and 97 for right.
    if (align == "center") x -= w / 2;
    else if (align == "right") x -= w;
    return {x, y, w, h};
}

FieldBounds get_paragraph_bounds(const Value& field) {
    // Nothing is measured: the box is what the record states, and a field with no usable numbers
    // gets 0, 0, 200, 100.
    const Value* pos = lenient_map(field, "position");
    const Value* size = lenient_map(field, "size");
    return {lenient_number(pos, "x", 0), lenient_number(pos, "y", 0), lenient_number(size, "width", 200),
            lenient_number(size, "height", 100)};
}

}  // namespace mirvalto
