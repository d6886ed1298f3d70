#pragma once
// Where the properties panel puts things on the page: the first logo box by
// an anchor word with offsets and a maximum size, the first product-image
// slot by a vertical and a horizontal word with a margin, a field by one of
// six quick placements, and a slot's height from an aspect ratio. The pure
// arithmetic comes first; the document operations act on the first box of
// the kind in drawing order.
#include <array>
#include <optional>
#include <string>

#include "core/designer/designer_document.h"
#include "core/records/value.h"

namespace mirvalto::designer {

struct PlacedPoint {
    long long x = 0, y = 0;
    bool operator==(const PlacedPoint&) const = default;
};

// The anchor words the logo menu offers, in order.
inline const char* const LOGO_ANCHORS[] = {"top_left",    "top_center",    "top_right", "bottom_left",
                                           "bottom_center", "bottom_right", "center"};

// The logo box's corner on a W x H page: offsets ox, oy from the anchor's
// edges, the box mw x mh; any unknown word is top_left. Rounded down, and a
// negative result becomes 0.
PlacedPoint logo_position(const std::string& anchor, double page_width, double page_height, double ox, double oy,
                          double mw, double mh);
// The slot's corner: vertical top, bottom or (any other word) center;
// horizontal left, right or center; margin m; slot w x h. Rounded down,
// never negative.
PlacedPoint slot_position(const std::string& vertical, const std::string& horizontal, double margin,
                          double page_width, double page_height, double slot_width, double slot_height);
// The words the slot placement uses for `config.image`: `vertical_position`,
// else the older `position`, else center; `horizontal_position`, else
// center. As the menus show them: a word they do not offer is center.
std::string slot_vertical_word(const Value& image_block);
std::string slot_horizontal_word(const Value& image_block);

// A field's quick placements. Each sets one coordinate.
enum class QuickPlacement { Left, CenterX, Right, Top, CenterY, Bottom };
struct QuickPosition {
    bool sets_x = true;
    long long value = 0;
    bool operator==(const QuickPosition&) const = default;
};
// On a W x H page for a field of font size F: x 40, W/2, W-40; y 40, H/2,
// H-40-F; fractions dropped toward zero.
QuickPosition quick_position(QuickPlacement placement, double page_width, double page_height, double font_size);
std::optional<QuickPlacement> quick_placement_from_key(const std::string& key);
const char* quick_placement_key(QuickPlacement placement);

// The aspect presets, in the order shown (three to a row).
struct AspectPreset {
    const char* label;
    double ratio;  // width / height
};
const std::array<AspectPreset, 9>& aspect_presets();
std::optional<double> aspect_preset_ratio(const std::string& label);
// The slot's height for its width and a ratio: width / ratio, the fraction
// dropped.
long long aspect_height(double width, double ratio);
// The custom ratio "first : second", read as numbers without a comma; none
// unless both are above 0.
std::optional<double> custom_ratio(const std::string& first, const std::string& second);

// Document operations. Each returns the box it placed, or no_element when the
// template has none of that kind.
// The first logo box: `config.logo` read (defaults anchor top_left, offsets
// 40, maximum 180 x 120), placed and sized to the maximum.
ElementId place_first_logo(DesignerDocument& document);
// The first product-image slot by `config.image`; its size is not changed.
ElementId place_first_slot(DesignerDocument& document);
// The first decoration of a kind in drawing order.
ElementId first_decoration_of(const DesignerDocument& document, const char* type);

}  // namespace mirvalto::designer
