/*
 * Checks the CSS text built for buttons by searching it for colour and radius fragments, not by
 * comparing whole sheets.
 */
#include <gtest/gtest.h>

#include "ui/shell/style_sheets.h"

using namespace mirvalto::shell;

TEST(StyleSheets, AButtonSheetUsesTheMergedStyleAndKeepsItsRadiusInside) {
    WidgetStyle over;
    over.fg_color = theme_color("button_warning");
    const WidgetStyle s = WidgetStyle::merged(button_secondary_style(), over);
    const std::string css = button_style_sheet(s);
    EXPECT_NE(css.find("background-color: #FFB900"), std::string::npos);
    // The overridden base colour must be gone, not merely followed by the new one.
    EXPECT_EQ(css.find(theme_color("button_secondary") + ";"), std::string::npos);
    EXPECT_NE(css.find("#3E4550"), std::string::npos);

    // A radius above half the height would draw nothing: it is kept inside.
    WidgetStyle tall = button_primary_style();
    tall.height = 20;
    // Half of the height 20 is 10, the largest radius that fits.
    EXPECT_NE(button_style_sheet(tall).find("border-radius: 10px"), std::string::npos);
}
