#pragma once
// Qt style sheets of the themed widgets, made from the theme's styles
// (core/wizard/theme_tables.h). Fonts are not part of them: they are set as
// widget fonts.
#include <string>

#include "core/wizard/theme_tables.h"

namespace mirvalto::shell {

// A push button of that style, with hover, pressed and disabled states.
std::string button_style_sheet(const WidgetStyle& style);
// A frame (selector "QFrame#<object_name>" so that children keep their own look).
std::string frame_style_sheet(const WidgetStyle& style, const std::string& object_name);
// A label's text colour and fill.
std::string label_style_sheet(const WidgetStyle& style);
// An entry or text box of that style.
std::string entry_style_sheet(const WidgetStyle& style, const std::string& widget_class);

}  // namespace mirvalto::shell
