#pragma once
// The one dark look of the program as data: colours by role, size tables and
// the style of the standard buttons, frames and labels. Widgets take their
// colours from here by role name, so the look is defined in one place; the
// style sheets that apply it to widgets are the ui layer's
// (ui/shell/style_sheets.h).
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvalto::shell {

// The 35 roles, each "#RRGGBB" (overlay "#RRGGBBAA").
const std::vector<std::pair<std::string, std::string>>& theme_colors();
// The colour of a role; text_primary for a role that is not in the table.
std::string theme_color(const std::string& role);

int theme_spacing(const std::string& size);    // xs 4 .. xxl 32; md for others
int theme_radius(const std::string& size);     // none 0 .. full 9999; md for others
int theme_font_size(const std::string& size);  // xs 10 .. display 28; md for others

// What a themed widget looks like. Every field a caller sets replaces the
// default of the same name; the rest stay.
struct WidgetStyle {
    std::optional<int> corner_radius{};
    std::optional<std::string> fg_color{};      // fill; "transparent" for none
    std::optional<std::string> hover_color{};   // fill under the pointer (buttons)
    std::optional<int> border_width{};
    std::optional<std::string> border_color{};
    std::optional<std::string> text_color{};
    std::optional<std::string> placeholder_color{};
    std::optional<std::string> font_family{};   // empty: the UI family
    std::optional<int> font_size{};             // pixels
    std::optional<bool> bold{};
    std::optional<int> width{};
    std::optional<int> height{};

    // `over` wins where it has a value.
    static WidgetStyle merged(const WidgetStyle& defaults, const WidgetStyle& over);
};

WidgetStyle button_primary_style();
WidgetStyle button_secondary_style();
WidgetStyle button_success_style();
WidgetStyle button_warning_style();
WidgetStyle button_danger_style();
WidgetStyle frame_panel_style();
WidgetStyle card_style();
WidgetStyle label_title_style();
WidgetStyle label_section_style();
WidgetStyle label_normal_style();
WidgetStyle label_secondary_style();
WidgetStyle entry_style();
WidgetStyle textbox_style();

}  // namespace mirvalto::shell
