/*
 * Checks the colour conversions, the picker's state and the clean-up of typed colours against
 * fixed values. The conversion tests call free functions, while the state test drives one
 * ColorPickerState through a run of edits, so its expectations depend on the edits before them. A
 * refused hex edit returns false and leaves the last good colour in place.
 */
#include <gtest/gtest.h>

#include "core/designer/color_picker.h"

using namespace mirvalto::color_picker;

// Three digits are doubled, so "#abc" gives aa, bb, cc. Longer text is cut into pairs from the
// left: "12345" leaves the single digit 5 for blue, a seventh digit is ignored, and "1234" fails
// because blue gets nothing.
TEST(ColorConversions, HexReadingFollowsThePairRule) {
    struct Case {
        const char* text;
        std::optional<Rgb> expected;
    };
    const Case cases[] = {
        {"#abc", Rgb{170, 187, 204}}, {"12ab56", Rgb{18, 171, 86}}, {"##FF0000", Rgb{255, 0, 0}},
        {"12345", Rgb{18, 52, 5}},    {"#1234567", Rgb{18, 52, 86}}, {"1234", std::nullopt},
        {"xyz", std::nullopt},         {"", std::nullopt},            {"#GG0000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(hex_to_rgb(c.text), c.expected) << c.text;
    EXPECT_EQ(rgb_to_hex(170.9, -3, 300), "#AA00FF");
}

TEST(ColorConversions, CmykBothWaysWithTheirRounding) {
    struct Case {
        Rgb rgb;
        Cmyk cmyk;
    };
    const Case cases[] = {{{0, 0, 0}, {0, 0, 0, 100}},
                          {{255, 255, 255}, {0, 0, 0, 0}},
                          {{255, 0, 0}, {0, 100, 100, 0}},
                          {{100, 150, 200}, {50.0, 25.0, 0.0, 21.6}},
                          {{158, 158, 158}, {0, 0, 0, 38.0}}};
    for (const auto& c : cases) {
        const Cmyk got = rgb_to_cmyk(c.rgb.r, c.rgb.g, c.rgb.b);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(got[i], c.cmyk[i]) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
    }
    // The way back cuts toward zero: (100, 150, 200) comes back one lower.
    EXPECT_EQ(cmyk_to_rgb(50, 25, 0, 21.6), (Rgb{99, 149, 199}));
    EXPECT_EQ(cmyk_to_rgb(-5, 0, 200, 0), (Rgb{255, 255, 0}));  // held within 0..100
}

TEST(ColorPickerState, OpensConfirmsAndAppliesLikeTheDialog) {
    EXPECT_EQ(ColorPickerState("#abc").result(), "#AABBCC");
    // The opening colour is read more strictly than hex_to_rgb reads it: "FF0000" without its #
    // opens as white, as do a four-digit text and no colour.
    for (auto initial : {std::optional<std::string>("FF0000"), std::optional<std::string>("#FF00"),
                         std::optional<std::string>()})
        EXPECT_EQ(ColorPickerState(initial).result(), "#FFFFFF");

    ColorPickerState s("#6496C8");  // (100, 150, 200)
    EXPECT_EQ(s.cmyk_texts(), (std::array<std::string, 4>{"50.0", "25.0", "0.0", "21.6"}));
    // Return in a CMYK entry without a change.
    ASSERT_TRUE(s.apply_cmyk(s.cmyk_texts()));
    // The colour is rebuilt from the rounded texts: with K at 21.6, blue is 255 * 0.784 = 199.92,
    // cut to 199 (C7), so confirming unchanged entries still darkens the colour by one.
    EXPECT_EQ(s.result(), "#6395C7");

    EXPECT_TRUE(s.apply_hex(" 12ab56 "));
    EXPECT_EQ(s.rgb(), (Rgb{18, 171, 86}));
    for (const char* bad : {"1234", "xyz", ""}) EXPECT_FALSE(s.apply_hex(bad));
    EXPECT_EQ(s.result(), "#12AB56");
    EXPECT_FALSE(s.set_rgb_texts("", "1", "2"));
    EXPECT_TRUE(s.set_rgb_texts("۲۵۵", "0", "0"));  // Persian digits count
    EXPECT_EQ(s.result(), "#FF0000");
    EXPECT_FALSE(s.apply_cmyk({"a", "0", "0", "0"}));

    // A palette click.
    ASSERT_TRUE(s.apply_hex("#9E9E9E"));
    EXPECT_EQ(s.cmyk_texts()[3], "38.0");
    EXPECT_EQ(palette().size(), 25u);
    EXPECT_STREQ(palette()[24], "#607D8B");
}

TEST(ColorEntries, TypedColoursAreNormalisedWithTheirFallback) {
    struct Case {
        const char* typed;
        const char* page;     // falls back to white
        const char* element;  // falls back to black
    };
    // Six bare digits get a # and keep their case, while text that has its # comes back trimmed
    // and in capitals. Five or seven digits take the fallback here, though hex_to_rgb reads them.
    const Case cases[] = {{"abcdef", "#abcdef", "#abcdef"}, {" #abcdef ", "#ABCDEF", "#ABCDEF"},
                          {"red", "#FFFFFF", "#000000"},      {"", "#FFFFFF", "#000000"},
                          {"#12345", "#FFFFFF", "#000000"},   {"#1234567", "#FFFFFF", "#000000"}};
    for (const auto& c : cases) {
        EXPECT_EQ(validate_color(c.typed, "#FFFFFF"), c.page) << c.typed;
        EXPECT_EQ(validate_color(c.typed, "#000000"), c.element) << c.typed;
    }
}
