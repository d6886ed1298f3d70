/*
 * Turns a WidgetStyle into Qt style sheet text, one function for each kind of widget. Shared
 * helpers write fill, border and radius and supply a value where the style leaves a field empty,
 * so a sparse style still gives complete rules.
 */
#include "ui/shell/style_sheets.h"

#include <algorithm>

namespace mirvalto::shell {

namespace {
std::string fill(const std::optional<std::string>& c) {
    if (!c || *c == "transparent") return "transparent";
    return *c;
}

std::string border(const WidgetStyle& s) {
    const int w = s.border_width.value_or(0);
    if (w <= 0) return "border: none;";
    return "border: " + std::to_string(w) + "px solid " + s.border_color.value_or("transparent") + ";";
}

// A radius of 30 on a height of 42 becomes 42 / 2 = 21. Without a height there is no upper limit,
// and a negative radius becomes 0.
std::string radius(const WidgetStyle& s) {
    int r = s.corner_radius.value_or(0);
    // A radius larger than half the height draws nothing in Qt: keep it inside.
    if (s.height) r = std::min(r, *s.height / 2);
    return "border-radius: " + std::to_string(std::max(0, r)) + "px;";
}
}  // namespace

std::string button_style_sheet(const WidgetStyle& s) {
    const std::string bg = fill(s.fg_color);
    // Without a hover colour the button keeps its resting fill under the mouse and when pressed.
    const std::string hover = s.hover_color ? *s.hover_color : bg;
    const std::string text = s.text_color.value_or(theme_color("text_primary"));
    std::string css;
    css += "QPushButton { background-color: " + bg + "; color: " + text + "; " + border(s) + " " + radius(s) +
           " padding: 0px 10px; }";
    css += " QPushButton:hover { background-color: " + hover + "; }";
    css += " QPushButton:pressed { background-color: " + hover + "; }";
    css += " QPushButton:focus { outline: none; }";
    // The states weigh the same in Qt, so the last matching rule wins: kept at the end, this one
    // holds for a disabled button under the mouse too.
    css += " QPushButton:disabled { background-color: " + theme_color("bg_tertiary") + "; color: " +
           theme_color("text_secondary") + "; border-color: " + theme_color("border_default") + "; }";
    return css;
}

std::string frame_style_sheet(const WidgetStyle& s, const std::string& object_name) {
    return "QFrame#" + object_name + " { background-color: " + fill(s.fg_color) + "; " + border(s) + " " + radius(s) +
           " }";
}

std::string label_style_sheet(const WidgetStyle& s) {
    return "QLabel { color: " + s.text_color.value_or(theme_color("text_primary")) +
           "; background-color: " + fill(s.fg_color) + "; }";
}

// `widget_class` is pasted in as the selector of both rules, so it must be a single one: in a
// comma list, :focus would bind to the last entry only. Focus changes the colour of the border but
// not its width, so the widget keeps its size.
std::string entry_style_sheet(const WidgetStyle& s, const std::string& widget_class) {
    std::string css = widget_class + " { background-color: " + fill(s.fg_color) + "; color: " +
                      s.text_color.value_or(theme_color("text_primary")) + "; " + border(s) + " " + radius(s) +
                      " padding: 4px 6px; selection-background-color: " + theme_color("accent_primary") + "; }";
    css += " " + widget_class + ":focus { border-color: " + theme_color("border_focus") + "; }";
    return css;
}

}  // namespace mirvalto::shell
