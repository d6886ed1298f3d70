/*
 * Pins the arithmetic that turns anchors, words and margins into page coordinates, first as pure
 * functions and then on a document. The pure functions take the page and box sizes as arguments
 * and cut results to whole points. The two place_first functions read the logo or image block,
 * look for the first decoration of that kind and write the position into it, returning its id or
 * no_element.
 */
#include <gtest/gtest.h>

#include "core/designer/placements.h"
#include "core/templates/template_record.h"

using namespace mirvalto;
using namespace mirvalto::designer;

namespace {
// 210 x 297 mm in points, for example 210 * 72 / 25.4 = 595.2756.
constexpr double A4_W = 595.2756, A4_H = 841.8898;
}

TEST(Placements, LogoByAnchorOnA4) {
    struct Case {
        const char* anchor;
        PlacedPoint at;
    };
    // Right is 595.28 - 40 - 180 = 375 and bottom 841.89 - 40 - 120 = 681. A centred axis ignores
    // its offset: (595.28 - 180) / 2 = 207.
    const Case cases[] = {
        {"top_left", {40, 40}},       {"top_center", {207, 40}},  {"top_right", {375, 40}},
        {"bottom_left", {40, 681}},   {"bottom_center", {207, 681}}, {"bottom_right", {375, 681}},
        {"center", {207, 360}},       {"sideways", {40, 40}},     // an unknown word is top_left
    };
    for (const auto& c : cases) EXPECT_EQ(logo_position(c.anchor, A4_W, A4_H, 40, 40, 180, 120), c.at) << c.anchor;
    // Too wide for the page: the negative corner is raised to 0.
    EXPECT_EQ(logo_position("top_right", A4_W, A4_H, 40, 40, 700, 120), (PlacedPoint{0, 40}));
    // Centring an oversized logo gives about -52 and -29, so both axes are raised to 0.
    EXPECT_EQ(logo_position("center", A4_W, A4_H, 0, 0, 700, 900), (PlacedPoint{0, 0}));
}

TEST(Placements, SlotByWordsAndMargin) {
    struct Case {
        const char* vertical;
        const char* horizontal;
        PlacedPoint at;
    };
    // Bottom is 841.89 - 50 - 600 = 191 and right 595.28 - 50 - 500 = 45; the margin plays no part
    // in a centred axis.
    const Case cases[] = {
        {"center", "center", {47, 120}}, {"bottom", "center", {47, 191}}, {"top", "left", {50, 50}},
        {"top", "right", {45, 50}},      {"middle", "nowhere", {47, 120}},  // other words centre
    };
    for (const auto& c : cases)
        EXPECT_EQ(slot_position(c.vertical, c.horizontal, 50, A4_W, A4_H, 500, 600), c.at) << c.vertical << c.horizontal;

    EXPECT_EQ(slot_vertical_word(Value{{"position", "top"}}), "top");  // the older single word
    EXPECT_EQ(slot_horizontal_word(Value{{"position", "top"}}), "center");
    // The newer key wins when both are present.
    EXPECT_EQ(slot_vertical_word(Value{{"vertical_position", "bottom"}, {"position", "top"}}), "bottom");
    EXPECT_EQ(slot_vertical_word(Value{{"vertical_position", "middle"}}), "center");
}

TEST(Placements, QuickFieldPlacementsOnA4) {
    struct Case {
        QuickPlacement p;
        QuickPosition at;
    };
    // The flag is true for x and false for y, because a quick placement changes one axis only.
    // Right is 595.28 - 40 = 555 with no text width taken off, while bottom also takes off the
    // font size: 841.89 - 40 - 24 = 777.
    const Case cases[] = {
        {QuickPlacement::Left, {true, 40}},     {QuickPlacement::CenterX, {true, 297}},
        {QuickPlacement::Right, {true, 555}},   {QuickPlacement::Top, {false, 40}},
        {QuickPlacement::CenterY, {false, 420}}, {QuickPlacement::Bottom, {false, 777}},
    };
    for (const auto& c : cases) EXPECT_EQ(quick_position(c.p, 595.28, 841.89, 24), c.at) << quick_placement_key(c.p);
    // The larger font lifts the text: 841.89 - 40 - 30.5 = 771.39, cut to 771.
    EXPECT_EQ(quick_position(QuickPlacement::Bottom, 595.28, 841.89, 30.5), (QuickPosition{false, 771}));
    EXPECT_EQ(quick_placement_from_key("center_y"), QuickPlacement::CenterY);
    EXPECT_EQ(quick_placement_from_key("middle"), std::nullopt);
}

TEST(Placements, AspectPresetsOnASlot500Wide) {
    struct Case {
        const char* label;
        long long height;
    };
    // Height is the width divided by the ratio and then cut, not rounded: 3:4 gives 666.67 and is
    // stored as 666.
    const Case cases[] = {{"1:1", 500}, {"4:3", 375}, {"3:4", 666}, {"16:9", 281}, {"9:16", 888},
                          {"4:5", 625}, {"5:4", 400}, {"3:2", 333}, {"2:3", 750}};
    // Has to stop the test on a mismatch, since the loop indexes both lists by the same counter.
    ASSERT_EQ(aspect_presets().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_STREQ(aspect_presets()[i].label, cases[i].label);  // the order shown
        EXPECT_EQ(aspect_height(500, *aspect_preset_ratio(cases[i].label)), cases[i].height) << cases[i].label;
    }
    EXPECT_EQ(custom_ratio("16", "9"), 16.0 / 9.0);
    EXPECT_EQ(custom_ratio("۴", "۳"), 4.0 / 3.0);
    // Both parts must be above 0, and a comma is no decimal point here.
    for (const auto& [a, b] : {std::pair{"0", "1"}, {"a", "1"}, {"1", "-2"}, {"1,5", "1"}, {"", ""}})
        EXPECT_EQ(custom_ratio(a, b), std::nullopt) << a << ":" << b;
}

TEST(Placements, TheFirstBoxOfItsKindIsPlacedAndTheLogoTakesItsMaximumSize) {
    DesignerDocument doc;
    // A page without boxes: nothing is placed.
    EXPECT_EQ(place_first_logo(doc), no_element);
    EXPECT_EQ(place_first_slot(doc), no_element);

    // A decoration of another kind stands first, so the search has to go by type and not by index.
    doc.add_decoration(Value{{"type", "rect"}});
    const ElementId first = doc.add_decoration(Value{{"type", "logo"}, {"position", {{"x", 300}, {"y", 300}}},
                                                     {"size", {{"width", 20}, {"height", 20}}}});
    const ElementId second = doc.add_decoration(Value{{"type", "logo"}});
    // With no max_height the default of 120 applies: x is 595.28 - 10 - 100 = 485 and y is 841.89
    // - 20 - 120 = 701.
    doc.block("logo") = Value{{"position", "bottom_right"}, {"offset_x", 10}, {"offset_y", 20}, {"max_width", 100}};
    EXPECT_EQ(place_first_logo(doc), first);
    EXPECT_EQ((*doc.find(first))["position"], (Value{{"x", 485}, {"y", 701}}));
    EXPECT_EQ((*doc.find(first))["size"], (Value{{"width", 100}, {"height", 120}}));
    EXPECT_FALSE(doc.find(second)->contains("position"));

    const ElementId slot = doc.add_decoration(Value{{"type", "main_image"}});  // no size: 500 x 600
    doc.block("image") = Value{{"position", "bottom"}, {"horizontal_position", "right"}, {"margin", 20}};
    EXPECT_EQ(place_first_slot(doc), slot);
    // The assumed 500 x 600 enters the sum: 595.28 - 20 - 500 = 75 and 841.89 - 20 - 600 = 221.
    EXPECT_EQ((*doc.find(slot))["position"], (Value{{"x", 75}, {"y", 221}}));
    EXPECT_FALSE(doc.find(slot)->contains("size"));  // the slot's size is not changed
}
