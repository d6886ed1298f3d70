/*
 * Computes page coordinates from words, margins and sizes, and writes them into the first logo or
 * product-image box. The arithmetic functions touch no document. The two place functions find
 * their box, read the matching config block with defaults, take the page size from the record,
 * call the arithmetic and store the result in the decoration. They take no undo snapshot, so
 * recording the change is up to the caller.
 */
#include "core/designer/placements.h"

#include <algorithm>
#include <cmath>

#include "core/designer/entry_number.h"
#include "core/designer/record_values.h"
#include "core/templates/template_record.h"

namespace mirvalto::designer {

namespace {

// No page is anywhere near this; a hand-written record may hold anything.
constexpr double kLargest = 1e15;

// For corners, which must not leave the page at the left or top: -52.5 gives 0, and so does a
// value that is not finite. Clamping comes before the cast because converting an out-of-range
// double is undefined.
long long floor_non_negative(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<long long>(std::clamp(std::floor(v), 0.0, kLargest));
}

// Unlike floor_non_negative this keeps the sign and cuts toward zero, so -3.7 gives -3.
long long truncated(double v) {
    return std::isfinite(v) ? static_cast<long long>(std::clamp(std::trunc(v), -kLargest, kLargest)) : 0;
}

// A number as the record should hold it: whole values as whole numbers.
Value stored_number(double v) {
    // 180.0 is stored as 180 and 180.5 stays a double. Infinity and NaN fail the test and are not
    // cast.
    if (std::trunc(v) == v && std::fabs(v) < kLargest) return Value(static_cast<long long>(v));
    return Value(v);
}

// A value under the key that is not an object is replaced, so its old content is lost. The
// reference points into obj, so writes through it change the record.
Value& map_in(Value& obj, const char* key) {
    if (!obj.contains(key) || !obj[key].is_object()) obj[key] = Value::object();
    return obj[key];
}

}  // namespace

// Starts from the top-left corner and each anchor overrides just the coordinates it moves, which
// is why an unknown word ends as top_left. On a 595 x 842 page with offsets 40 and a 180 x 120
// box, bottom_right gives (375, 682). A centred axis ignores its offset.
PlacedPoint logo_position(const std::string& anchor, double W, double H, double ox, double oy, double mw, double mh) {
    double x = ox, y = oy;
    if (anchor == "top_center") {
        x = (W - mw) / 2;
    } else if (anchor == "top_right") {
        x = W - mw - ox;
    } else if (anchor == "bottom_left") {
        y = H - mh - oy;
    } else if (anchor == "bottom_center") {
        x = (W - mw) / 2;
        y = H - mh - oy;
    } else if (anchor == "bottom_right") {
        x = W - mw - ox;
        y = H - mh - oy;
    } else if (anchor == "center") {
        x = (W - mw) / 2;
        y = (H - mh) / 2;
    }
    return {floor_non_negative(x), floor_non_negative(y)};
}

PlacedPoint slot_position(const std::string& vertical, const std::string& horizontal, double m, double W, double H,
                          double w, double h) {
    // The margin counts only at an edge. A centred slot wider than the page, say 700 on 595, would
    // start at -52.5 and is put at 0.
    const double y = vertical == "top" ? m : vertical == "bottom" ? H - h - m : (H - h) / 2;
    const double x = horizontal == "left" ? m : horizontal == "right" ? W - w - m : (W - w) / 2;
    return {floor_non_negative(x), floor_non_negative(y)};
}

std::string slot_vertical_word(const Value& image) {
    // The older key is read only when the newer one is empty. An unknown word in
    // "vertical_position" gives center even if "position" says top.
    std::string v = text_at(image, "vertical_position");
    if (v.empty()) v = text_at(image, "position");
    return v == "top" || v == "bottom" ? v : std::string("center");
}

std::string slot_horizontal_word(const Value& image) {
    const std::string h = text_at(image, "horizontal_position");
    return h == "left" || h == "right" ? h : std::string("center");
}

// The caller must apply the value to x or y according to the first member and leave the other
// coordinate as it is.
QuickPosition quick_position(QuickPlacement p, double W, double H, double F) {
    switch (p) {
        case QuickPlacement::Left: return {true, 40};
        case QuickPlacement::CenterX: return {true, truncated(W / 2)};
        case QuickPlacement::Right: return {true, truncated(W - 40)};
        case QuickPlacement::Top: return {false, 40};
        case QuickPlacement::CenterY: return {false, truncated(H / 2)};
        // The font size stands in for the field's height: 842 - 40 - 14 gives 788. The result is
        // negative when the page is lower than 40 plus the font size.
        case QuickPlacement::Bottom: return {false, truncated(H - 40 - F)};
    }
    return {};
}

// quick_placement_from_key compares against these texts, so both directions share one table.
const char* quick_placement_key(QuickPlacement p) {
    switch (p) {
        case QuickPlacement::Left: return "left";
        case QuickPlacement::CenterX: return "center_x";
        case QuickPlacement::Right: return "right";
        case QuickPlacement::Top: return "top";
        case QuickPlacement::CenterY: return "center_y";
        case QuickPlacement::Bottom: return "bottom";
    }
    return "left";
}

std::optional<QuickPlacement> quick_placement_from_key(const std::string& key) {
    // A new placement must be added to this list as well, or its key will not be recognised.
    for (QuickPlacement p : {QuickPlacement::Left, QuickPlacement::CenterX, QuickPlacement::Right, QuickPlacement::Top,
                             QuickPlacement::CenterY, QuickPlacement::Bottom})
        if (key == quick_placement_key(p)) return p;
    return std::nullopt;
}

const std::array<AspectPreset, 9>& aspect_presets() {
    static const std::array<AspectPreset, 9> presets = {{{"1:1", 1.0},
                                                         {"4:3", 4.0 / 3.0},
                                                         {"3:4", 0.75},
                                                         {"16:9", 16.0 / 9.0},
                                                         {"9:16", 0.5625},
                                                         {"4:5", 0.8},
                                                         {"5:4", 1.25},
                                                         {"3:2", 1.5},
                                                         {"2:3", 2.0 / 3.0}}};
    return presets;
}

// The label must match exactly: "16:9" is found, "16 : 9" is not.
std::optional<double> aspect_preset_ratio(const std::string& label) {
    for (const auto& p : aspect_presets())
        if (label == p.label) return p.ratio;
    return std::nullopt;
}

// A width of 500 at 1.5 gives 333. A ratio of 0 makes the quotient infinite or NaN, which becomes
// 0.
long long aspect_height(double width, double ratio) { return truncated(width / ratio); }

std::optional<double> custom_ratio(const std::string& first, const std::string& second) {
    const auto a = parse_entry_number(first, false);
    const auto b = parse_entry_number(second, false);
    if (!a || !b || !(*a > 0) || !(*b > 0)) return std::nullopt;
    const double r = *a / *b;
    // Two positive numbers can still have a quotient that overflows to infinity or underflows to
    // 0, and neither can serve as a ratio.
    if (!std::isfinite(r) || !(r > 0)) return std::nullopt;
    return r;
}

// The type must match exactly; a decoration whose type differs is passed over.
ElementId first_decoration_of(const DesignerDocument& document, const char* type) {
    const Value& list = document.decorations();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (text_at(list[i], "type") == type) return document.decoration_at(i);
    return no_element;
}

ElementId place_first_logo(DesignerDocument& document) {
    const ElementId box = first_decoration_of(document, "logo");
    if (box == no_element) return no_element;
    const Value* logo_ptr = document.find_block("logo");
    // Without a logo block an empty object stands in, so every setting below takes its default.
    const Value logo = logo_ptr ? *logo_ptr : Value::object();
    std::string anchor = text_at(logo, "position");
    if (anchor.empty()) anchor = designer_defaults::logo_position;
    const double ox = number_key(logo, "offset_x", designer_defaults::logo_offset_x);
    const double oy = number_key(logo, "offset_y", designer_defaults::logo_offset_y);
    const double mw = number_key(logo, "max_width", designer_defaults::logo_max_width);
    const double mh = number_key(logo, "max_height", designer_defaults::logo_max_height);
    const auto [W, H] = get_page_size_from_template(document.record());
    const PlacedPoint at = logo_position(anchor, W, H, ox, oy, mw, mh);
    // The box was found in this same document and nothing has changed it since, so the lookup
    // result is used without a check.
    Value& d = *document.find(box);
    Value& position = map_in(d, "position");
    position["x"] = at.x;
    position["y"] = at.y;
    Value& size = map_in(d, "size");
    // The box takes the full maximum size, replacing its earlier size, because the position was
    // computed for exactly that size.
    size["width"] = stored_number(mw);
    size["height"] = stored_number(mh);
    return box;
}

ElementId place_first_slot(DesignerDocument& document) {
    const ElementId slot = first_decoration_of(document, "main_image");
    if (slot == no_element) return no_element;
    const Value* image_ptr = document.find_block("image");
    const Value image = image_ptr ? *image_ptr : Value::object();
    // The placement reads the stored words as they stand; the menus show
    // "center" for a word they do not offer, which places the same way.
    std::string vertical = text_at(image, "vertical_position");
    if (vertical.empty()) vertical = text_at(image, "position");
    const std::string horizontal = text_at(image, "horizontal_position");
    const double m = number_key(image, "margin", designer_defaults::image_margin);
    const auto [W, H] = get_page_size_from_template(document.record());
    Value& d = *document.find(slot);
    // Read for the arithmetic alone: a side missing here gets a default for the calculation, and
    // that default is not written to the slot.
    const Value size = map_key(d, "size");
    const double w = number_key(size, "width", designer_defaults::slot_panel_width);
    const double h = number_key(size, "height", designer_defaults::slot_panel_height);
    const PlacedPoint at = slot_position(vertical, horizontal, m, W, H, w, h);
    // Only x and y are set, so other keys in an existing position object stay.
    Value& position = map_in(d, "position");
    position["x"] = at.x;
    position["y"] = at.y;
    return slot;
}

}  // namespace mirvalto::designer
