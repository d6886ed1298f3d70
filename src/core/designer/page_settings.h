#pragma once
// The designer window's page settings and its own geometry: what the size,
// orientation, colour and millimetre entries write into `config.page`, and
// where the window stands on a given screen.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/records/value.h"

namespace mirvalto::designer {

class DesignerDocument;

// Millimetres typed into the custom-size entries become points by this factor.
inline constexpr double MM_TO_POINTS = 2.83465;

// The ten size names of the size menu, in order.
std::vector<std::string> page_size_names();
inline const char* const PAGE_ORIENTATIONS[] = {"portrait", "landscape"};
inline const char* const BACKGROUND_FITS[] = {"cover", "contain", "fill", "repeat", "center"};

// A value of `config.page` as its control shows it (the default when missing).
std::string page_text(const Value& page, const char* key, const char* fallback);

// Writes a page setting. For `size`: "Custom" changes nothing but the key
// (the page keeps the size held in `custom_size`); a preset name also writes
// the preset's portrait size into `custom_size`. For `background_color` the
// text is normalised first (bad colours become "#FFFFFF").
void update_page_setting(Value& page, const std::string& key, const std::string& value);

// What the millimetre entries show: the record's own custom size in
// millimetres (210 x 297 when it has none).
std::pair<std::string, std::string> custom_size_entry_texts(const Value& page);

enum class CustomSizeChange {
    Unchanged,  // both entries still show the record's size: nothing written
    Written,
    Refused,    // not a number, not finite, or not above 0: nothing written
};
// Confirming the millimetre entries.
CustomSizeChange update_custom_size(Value& page, const std::string& width_text, const std::string& height_text);

// Places the first product-image slot by `config.image`'s vertical and
// horizontal words and margin on the current page (the properties panel's
// rule); nothing without a slot. True when a slot was placed.
bool apply_image_position(DesignerDocument& document);
// Whether a page-size change moves the first slot again: its horizontal word
// is "center" or missing.
bool image_follows_page_size(const DesignerDocument& document);

// Where the designer window stands: 95% x 90% of the screen, cut to whole
// pixels, centred in the available area; its minimum 1400 x 800 clamped to
// that area, so a small screen (1366 x 768) still shows the whole window.
struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
    int min_width = 0, min_height = 0;
    bool min_clamped = false;
    bool operator==(const WindowGeometry&) const = default;
};
struct ScreenArea {
    int screen_width = 0, screen_height = 0;   // the whole screen
    int x = 0, y = 0, width = 0, height = 0;   // the area free of panels and bars
};
WindowGeometry designer_window_geometry(const ScreenArea& screen);
inline constexpr int DESIGNER_MIN_WIDTH = 1400;
inline constexpr int DESIGNER_MIN_HEIGHT = 800;

}  // namespace mirvalto::designer
