/*
 * Runs the page settings first as plain functions on a page record, then through an editor, and
 * ends with the window geometry. The first test is one chain: each call works on the page the call
 * before it left, so its steps cannot be reordered. Custom sizes are typed in millimetres and
 * stored in points, and the result of an update tells a written entry from an unchanged or refused
 * one.
 */
#include <gtest/gtest.h>

#include "core/designer/designer_document.h"
#include "core/designer/editor_model.h"
#include "core/designer/page_settings.h"
#include "core/templates/template_record.h"

using namespace mirvalto;
using namespace mirvalto::designer;

TEST(PageSettings, PresetsCustomSizeAndColour) {
    Value page = Value::object();
    update_page_setting(page, "size", "A5");
    update_page_setting(page, "size", "Custom");
    Value record{{"config", {{"page", page}}}};
    // Custom keeps the last preset's portrait size until the entries are confirmed.
    EXPECT_NEAR(get_page_size_from_template(record).first, 419.5276, 1e-3);
    EXPECT_EQ(custom_size_entry_texts(page), (std::pair<std::string, std::string>{"148", "210"}));

    EXPECT_EQ(update_custom_size(page, "100", "50"), CustomSizeChange::Written);
    // Each entry is multiplied by 2.83465, a rounded 72 / 25.4, so 100 gives 283.465 and 50 gives
    // 141.7325.
    EXPECT_DOUBLE_EQ(page["custom_size"]["width"].get<double>(), 283.465);
    EXPECT_DOUBLE_EQ(page["custom_size"]["height"].get<double>(), 141.7325);
    // The entries show the record's own size, and confirming it unchanged writes nothing.
    EXPECT_EQ(custom_size_entry_texts(page), (std::pair<std::string, std::string>{"100", "50"}));
    page["custom_size"]["width"] = 283.4651;  // a size made elsewhere
    // 283.4651 still shows as "100", the text passed back here. Converting that text again would
    // store 283.465 and shift a size nobody edited.
    EXPECT_EQ(update_custom_size(page, custom_size_entry_texts(page).first, "50"), CustomSizeChange::Unchanged);
    EXPECT_DOUBLE_EQ(page["custom_size"]["width"].get<double>(), 283.4651);

    for (const char* bad : {"abc", "0", "-5", "1e400", "inf", "nan", ""})
        EXPECT_EQ(update_custom_size(page, bad, "50"), CustomSizeChange::Refused) << bad;
    EXPECT_EQ(update_custom_size(page, "۲۱۰", "297,5"), CustomSizeChange::Written);  // Persian digits, comma

    update_page_setting(page, "background_color", "abcdef");
    EXPECT_EQ(page["background_color"], "#abcdef");
    update_page_setting(page, "background_color", "#abcdef");
    EXPECT_EQ(page["background_color"], "#ABCDEF");
    update_page_setting(page, "background_color", "blue");
    EXPECT_EQ(page["background_color"], "#FFFFFF");
    EXPECT_EQ(page_size_names().size(), 10u);
    EXPECT_EQ(page_size_names().back(), "Custom");
}

TEST(PageSettings, APageSizeChangePlacesTheFirstSlotAgain) {
    ManualClock clock;
    DesignerDocument doc;
    const ElementId slot = doc.add_decoration(Value{{"type", "main_image"}, {"size", {{"width", 500}, {"height", 600}}}});
    DesignerEditor e(std::move(doc), clock);
    Redraw r = e.set_page_setting("size", "A4");
    EXPECT_TRUE(r.has(RedrawPageSettings));
    // Centred on A4: (595.28 - 500) / 2 = 47.64 and (841.89 - 600) / 2 = 120.94, both cut to whole
    // points.
    EXPECT_EQ((*e.document().find(slot))["position"], (Value{{"x", 47}, {"y", 120}}));
    e.document().block("image")["horizontal_position"] = "left";
    e.set_page_setting("size", "A3");
    // A3 is 841.89 wide, so centring would give x 170 and the left margin 50; 47 shows that the
    // slot was not placed again.
    EXPECT_EQ((*e.document().find(slot))["position"]["x"], 47);  // only a centred slot follows
}

TEST(DesignerWindow, GeometryFillsTheScreenAndClampsItsMinimumToSmallScreens) {
    // 95% of 1920 and 90% of 1080 give the size; y centres it in the usable height, (1040 - 972) /
    // 2 = 34.
    const WindowGeometry big = designer_window_geometry(ScreenArea{1920, 1080, 0, 0, 1920, 1040});
    EXPECT_EQ(big.width, 1824);
    EXPECT_EQ(big.height, 972);
    EXPECT_EQ(big.min_width, 1400);
    EXPECT_EQ(big.min_height, 800);
    EXPECT_FALSE(big.min_clamped);
    EXPECT_EQ(big.x, 48);
    EXPECT_EQ(big.y, 34);

    // The usual minimum of 1400 x 800 exceeds the usable 1366 x 720, which starts at y 24.
    const WindowGeometry small = designer_window_geometry(ScreenArea{1366, 768, 0, 24, 1366, 720});
    EXPECT_TRUE(small.min_clamped);
    EXPECT_EQ(small.min_width, 1366);
    EXPECT_EQ(small.min_height, 720);
    EXPECT_LE(small.width, 1366);
    EXPECT_LE(small.height, 720);
    EXPECT_GE(small.y, 24);
}
