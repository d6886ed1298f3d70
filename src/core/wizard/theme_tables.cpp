/*
 * Keeps the colour and size tables as function-local statics and builds WidgetStyle values from
 * them. The style functions resolve role names through theme_color when called, so a returned
 * style carries finished colour strings rather than roles. Fields a style does not set stay empty,
 * which is what lets WidgetStyle::merged lay one style over another. Unknown names fall back to a
 * default entry instead of failing.
 */
#include "core/wizard/theme_tables.h"

#include <algorithm>
#include <map>

namespace mirvalto::shell {

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. A vector of pairs keeps the roles in the order written here, which a map would not.
const std::vector<std::pair<std::string, std::string>>& theme_colors() {
    static const std::vector<std::pair<std::string, std::string>> colors = {
        {"bg_main", "#14161A"},
        {"bg_secondary", "#1F2227"},
        {"bg_tertiary", "#272B33"},
        {"bg_hover", "#2A2D2E"},
        {"bg_active", "#094771"},
        {"bg_panel", "#1F2227"},
        {"bg_card", "#272B33"},
        {"text_primary", "#E0E0E0"},
        {"text_secondary", "#9BA0A8"},
        {"text_disabled", "#3F3F46"},
        {"text_accent", "#FFFFFF"},
        {"shadow", "#000000"},
        {"divider", "#3F3F46"},
        {"button_primary_hover", "#1565C0"},
        {"button_secondary_hover", "#3E4550"},
        {"button_success_hover", "#0E6B0E"},
        {"button_warning_hover", "#E6A700"},
        {"button_danger_hover", "#C50E1F"},
        {"accent_primary", "#1E88E5"},
        {"accent_primary_hover", "#1565C0"},
        {"accent_secondary", "#00BCD4"},
        {"accent_success", "#107C10"},
        {"accent_warning", "#FFB900"},
        {"accent_error", "#E81123"},
        {"accent_info", "#0078D4"},
        {"border_default", "#383D45"},
        {"border_hover", "#4C89FF"},
        {"border_focus", "#4C89FF"},
        {"border_selected", "#4C89FF"},
        {"overlay", "#00000080"},
        {"button_primary", "#1E88E5"},
        {"button_secondary", "#333842"},
        {"button_success", "#107C10"},
        {"button_warning", "#FFB900"},
        {"button_danger", "#E81123"},
    };
    return colors;
}

// Looks the role up in a map filled once from theme_colors(). The fallback uses at(), which throws
// if text_primary is ever taken out of the table, so that role has to stay.
std::string theme_color(const std::string& role) {
    static const std::map<std::string, std::string> by_role(theme_colors().begin(), theme_colors().end());
    const auto it = by_role.find(role);
    return it != by_role.end() ? it->second : by_role.at("text_primary");
}

namespace {
// Each table passed in must have an "md" entry, since at() throws without it. A stored 0, such as
// the radius "none", is a normal hit and does not trigger the fallback.
int lookup(const std::map<std::string, int>& table, const std::string& key) {
    const auto it = table.find(key);
    return it != table.end() ? it->second : table.at("md");
}
}  // namespace

int theme_spacing(const std::string& size) {
    static const std::map<std::string, int> t = {{"xs", 4}, {"sm", 8}, {"md", 12}, {"lg", 16}, {"xl", 24}, {"xxl", 32}};
    return lookup(t, size);
}

// The names differ from those of theme_spacing: "xs" and "xxl" are not in this table, so both give
// the "md" radius of 8.
int theme_radius(const std::string& size) {
    static const std::map<std::string, int> t = {{"none", 0}, {"sm", 4}, {"md", 8}, {"lg", 12}, {"xl", 16}, {"full", 9999}};
    return lookup(t, size);
}

// The button, label and entry styles below write their pixel sizes as plain numbers, so a change
// in this table does not reach them.
int theme_font_size(const std::string& size) {
    static const std::map<std::string, int> t = {{"xs", 10}, {"sm", 12},  {"md", 14},    {"lg", 16},
                                                 {"xl", 18}, {"xxl", 22}, {"title", 24}, {"display", 28}};
    return lookup(t, size);
}

// Starts from a copy of the defaults and overwrites field by field. A new field in WidgetStyle
// needs its own line here, or its override is silently lost.
WidgetStyle WidgetStyle::merged(const WidgetStyle& d, const WidgetStyle& o) {
    WidgetStyle r = d;
    auto take = [](auto& dst, const auto& src) {
        // Tests whether the optional holds a value, not the value itself: a border width of 0 or a
        // bold of false still replaces the default. An empty field cannot clear one that the
        // defaults set.
        if (src) dst = src;
    };
    take(r.corner_radius, o.corner_radius);
    take(r.fg_color, o.fg_color);
    take(r.hover_color, o.hover_color);
    take(r.border_width, o.border_width);
    take(r.border_color, o.border_color);
    take(r.text_color, o.text_color);
    take(r.placeholder_color, o.placeholder_color);
    take(r.font_family, o.font_family);
    take(r.font_size, o.font_size);
    take(r.bold, o.bold);
    take(r.width, o.width);
    take(r.height, o.height);
    return r;
}

namespace {
// `fill`, `hover`, `border` and `text` are role names, not colours; a misspelt role comes out in
// the text_primary colour. Without a border role, border_color stays empty. Width and height are
// left to the caller.
WidgetStyle button(const std::string& fill, const std::string& hover, int radius, std::optional<int> border_width,
                   std::optional<std::string> border, const std::string& text, const std::string& family, bool bold) {
    WidgetStyle s;
    s.corner_radius = radius;
    s.fg_color = theme_color(fill);
    s.hover_color = theme_color(hover);
    s.border_width = border_width;
    if (border) s.border_color = theme_color(*border);
    s.text_color = theme_color(text);
    s.font_family = family;
    s.font_size = 14;
    s.bold = bold;
    return s;
}
}  // namespace

WidgetStyle button_primary_style() {
    return button("button_primary", "button_primary_hover", 12, 1, "border_focus", "text_accent", "Vazir", true);
}
WidgetStyle button_secondary_style() {
    return button("button_secondary", "button_secondary_hover", 12, 1, "border_default", "text_primary", "Vazir", false);
}
WidgetStyle button_success_style() {
    // The border width is an explicit 0 rather than empty, so laying this style over a bordered
    // one removes the border width.
    return button("button_success", "button_success_hover", 8, 0, std::nullopt, "text_accent", "Tahoma", false);
}
WidgetStyle button_warning_style() {
    return button("button_warning", "button_warning_hover", 8, 0, std::nullopt, "text_accent", "Tahoma", false);
}
WidgetStyle button_danger_style() {
    return button("button_danger", "button_danger_hover", 8, 0, std::nullopt, "text_accent", "Tahoma", false);
}

WidgetStyle frame_panel_style() {
    WidgetStyle s;
    s.corner_radius = 8;
    s.fg_color = theme_color("bg_panel");
    s.border_width = 1;
    s.border_color = theme_color("border_default");
    return s;
}

WidgetStyle card_style() {
    // Takes over the panel's 1 px border and its colour; a change to the panel's border therefore
    // changes cards as well.
    WidgetStyle s = frame_panel_style();
    s.corner_radius = 12;
    s.fg_color = theme_color("bg_card");
    return s;
}

namespace {
// Sets no fill and no border, so when merged over other defaults those fields keep the defaults'
// values.
WidgetStyle label(const std::string& color, int size, bool bold) {
    WidgetStyle s;
    s.text_color = theme_color(color);
    s.font_family = "Tahoma";
    s.font_size = size;
    s.bold = bold;
    return s;
}
}  // namespace

WidgetStyle label_title_style() { return label("text_primary", 24, true); }
WidgetStyle label_section_style() { return label("text_primary", 18, true); }
WidgetStyle label_normal_style() { return label("text_primary", 14, false); }
WidgetStyle label_secondary_style() { return label("text_secondary", 12, false); }

WidgetStyle entry_style() {
    WidgetStyle s;
    s.corner_radius = 4;
    s.border_width = 1;
    s.border_color = theme_color("border_default");
    s.fg_color = theme_color("bg_tertiary");
    s.text_color = theme_color("text_primary");
    s.placeholder_color = theme_color("text_secondary");
    s.font_family = "Tahoma";
    s.font_size = 14;
    return s;
}

WidgetStyle textbox_style() {
    WidgetStyle s = entry_style();
    // An empty field means no opinion: merged over defaults that have a placeholder colour, the
    // result keeps theirs.
    s.placeholder_color.reset();
    return s;
}

}  // namespace mirvalto::shell
