/*
 * Converts between what the page controls show and what the page record stores, and works out the
 * window's rectangle. Sizes are stored in points under "custom_size" but typed and shown in
 * millimetres, so a confirmation is first compared with the shown text before anything is written.
 * Writers turn a page that is not an object into an empty one, while readers fall back to
 * defaults.
 */
#include "core/designer/page_settings.h"

#include <algorithm>
#include <cmath>

#include "core/designer/color_picker.h"
#include "core/designer/designer_document.h"
#include "core/designer/entry_number.h"
#include "core/designer/placements.h"
#include "core/designer/record_values.h"
#include "core/templates/template_record.h"

namespace mirvalto::designer {

namespace {

// Also sets how finely update_custom_size can tell an edited entry from an untouched one.
constexpr int MM_DECIMALS = 3;

}  // namespace

std::vector<std::string> page_size_names() {
    std::vector<std::string> out;
    for (const auto& p : page_presets()) out.emplace_back(p.name);
    return out;
}

std::string page_text(const Value& page, const char* key, const char* fallback) {
    if (!page.is_object()) return fallback;
    auto it = page.find(key);
    // Null counts as missing, but a stored empty string is returned as it is. Other values appear
    // as their JSON text.
    if (it == page.end() || it->is_null()) return fallback;
    return it->is_string() ? it->get<std::string>() : it->dump();
}

void update_page_setting(Value& page, const std::string& key, const std::string& value) {
    if (!page.is_object()) page = Value::object();
    if (key == "background_color") {
        page[key] = color_picker::validate_color(value, "#FFFFFF");
        return;
    }
    // A name that matches no preset leaves "custom_size" alone, yet is still stored under "size"
    // below.
    if (key == "size" && value != "Custom") {
        for (const auto& p : page_presets()) {
            if (value == p.name) {
                Value& custom = page["custom_size"];
                if (!custom.is_object()) custom = Value::object();
                custom["width"] = p.size.first;
                custom["height"] = p.size.second;
            }
        }
    }
    page[key] = value;
}

std::pair<std::string, std::string> custom_size_entry_texts(const Value& page) {
    double w = 210, h = 297;
    if (page.is_object()) {
        auto it = page.find("custom_size");
        if (it != page.end() && it->is_object()) {
            // A missing side gets its default in points before the division, so both sides go
            // through the same conversion.
            w = number_key(*it, "width", compositor_defaults::custom_width) / MM_TO_POINTS;
            h = number_key(*it, "height", compositor_defaults::custom_height) / MM_TO_POINTS;
        }
    }
    return {format_entry_number(w, MM_DECIMALS), format_entry_number(h, MM_DECIMALS)};
}

CustomSizeChange update_custom_size(Value& page, const std::string& width_text, const std::string& height_text) {
    const auto w = parse_entry_number(width_text, true);
    const auto h = parse_entry_number(height_text, true);
    // The negated comparisons also refuse NaN. The products are tested because a finite entry near
    // the top of the double range can overflow once multiplied.
    if (!w || !h || !(*w > 0) || !(*h > 0) || !std::isfinite(*w * MM_TO_POINTS) || !std::isfinite(*h * MM_TO_POINTS))
        return CustomSizeChange::Refused;
    const auto [shown_w, shown_h] = custom_size_entry_texts(page);
    // Compares with the rounded text, not the stored points. A width of 595 points shows as
    // 209.902, and writing that back would store about 594.9987. The -1 never matches, since both
    // entries are above 0 here.
    if (*w == parse_entry_number(shown_w).value_or(-1) && *h == parse_entry_number(shown_h).value_or(-1) &&
        page.is_object() && page.contains("custom_size"))
        return CustomSizeChange::Unchanged;
    if (!page.is_object()) page = Value::object();
    Value& custom = page["custom_size"];
    if (!custom.is_object()) custom = Value::object();
    custom["width"] = *w * MM_TO_POINTS;
    custom["height"] = *h * MM_TO_POINTS;
    return CustomSizeChange::Written;
}

bool image_follows_page_size(const DesignerDocument& document) {
    // Without an image block the word is empty, which counts as centred.
    const Value* image = document.find_block("image");
    const std::string h = image ? text_at(*image, "horizontal_position") : std::string();
    return h.empty() || h == "center";
}

// True also when the slot already stood at that place.
bool apply_image_position(DesignerDocument& document) { return place_first_slot(document) != no_element; }

WindowGeometry designer_window_geometry(const ScreenArea& s) {
    WindowGeometry g;
    // At least 1, so the minimum never exceeds the available size, as std::clamp requires below.
    const int avail_w = std::max(1, s.width), avail_h = std::max(1, s.height);
    g.min_width = std::min(DESIGNER_MIN_WIDTH, avail_w);
    g.min_height = std::min(DESIGNER_MIN_HEIGHT, avail_h);
    g.min_clamped = g.min_width < DESIGNER_MIN_WIDTH || g.min_height < DESIGNER_MIN_HEIGHT;
    // On a 1366 x 768 screen that is wholly free, 95% x 90% gives 1297 x 691, which the clamped
    // minimum raises to 1366 x 768.
    g.width = std::clamp(static_cast<int>(s.screen_width * 0.95), g.min_width, avail_w);
    g.height = std::clamp(static_cast<int>(s.screen_height * 0.90), g.min_height, avail_h);
    g.x = s.x + (avail_w - g.width) / 2;
    g.y = s.y + (avail_h - g.height) / 2;
    return g;
}

}  // namespace mirvalto::designer
