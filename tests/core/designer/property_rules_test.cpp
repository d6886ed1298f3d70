/*
 * Tables for the pure rules that sit between a typed entry and the record. Each rule takes the raw
 * text and either returns the value to store, returns nothing to refuse it, or falls back to a
 * default; which of these applies differs from rule to rule. The last checks go the other way,
 * from a stored value to the text or slider position shown.
 */
#include <gtest/gtest.h>

#include "core/designer/entry_number.h"
#include "core/designer/property_rules.h"

using namespace mirvalto;
using namespace mirvalto::designer;

TEST(PropertyRules, NumbersInAnyDigitsWithTheirOwnCommaAndRangeRules) {
    // One text runs through three rules, and an empty column means that the rule refuses it. Size
    // holds a Value because it may be stored as an integer or as a fraction.
    struct Case {
        const char* text;
        std::optional<double> position;
        std::optional<Value> size;
        std::optional<long long> whole;
    };
    const Case cases[] = {
        {"12", 12.0, Value(12), 12},
        {" 12 ", 12.0, Value(12), 12},
        {"12,5", 12.5, std::nullopt, std::nullopt},  // a comma is a decimal point for positions only
        {"12.5", 12.5, Value(12.5), 12},
        {"۱۲۰", 120.0, Value(120), 120},              // Persian digits
        {"١٢٠", 120.0, Value(120), 120},              // Arabic-Indic digits
        {"۱۲,۵", 12.5, std::nullopt, std::nullopt},
        {"١٢.٥", 12.5, Value(12.5), 12},
        {"0", 0.0, std::nullopt, 0},                  // sizes must be above 0
        {"-5", -5.0, std::nullopt, -5},
        {"12.9", 12.9, Value(12.9), 12},
        {"-3.7", -3.7, std::nullopt, -3},             // toward zero
        {"abc", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt, std::nullopt},
        {"1e300", std::nullopt, std::nullopt, std::nullopt},  // beyond any page a template can hold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(position_rule(c.text), c.position);
        const auto size = size_rule(c.text);
        // Must stop the test on a mismatch, since c.size is dereferenced below whenever size has a
        // value.
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (size) {
            EXPECT_EQ(*size, *c.size);
            // Compares the stored type apart from the amount, so a 12 kept as 12.0 is caught.
            EXPECT_EQ(size->is_number_integer(), c.size->is_number_integer());  // whole values stay whole
        }
        EXPECT_EQ(whole_rule(c.text), c.whole);
    }
    EXPECT_EQ(parse_entry_number("۳٣3"), 333.0);  // one number may mix the three kinds of digits
}

TEST(PropertyRules, RotationFontSizeBoxDefaultsOpacityAndTolerance) {
    struct Rot {
        const char* text;
        std::optional<int> rotation;
    };
    // Cut to whole degrees, then wrapped into 0 to 359: 450 - 360 = 90 and -720 gives 0. Blank
    // text means 0, but a comma is refused.
    for (const Rot& c : {Rot{"-90", 270}, Rot{"450", 90}, Rot{"45.9", 45}, Rot{"", 0}, Rot{"  ", 0}, Rot{"۳۶۰", 0},
                         Rot{"-720", 0}, Rot{"12,5", std::nullopt}, Rot{"x", std::nullopt}})
        EXPECT_EQ(rotation_rule(c.text), c.rotation) << c.text;

    // A font size of 0 or below is never stored: no renderer can draw it.
    EXPECT_EQ(font_size_rule("18,5"), 18.5);
    EXPECT_EQ(font_size_rule("۲۴"), 24.0);
    // "0,0" is a readable number here; it is refused for being zero, not for its comma.
    for (const char* bad : {"0", "-4", "0,0", "abc", ""}) EXPECT_EQ(font_size_rule(bad), std::nullopt) << bad;

    // Too small a box is raised to 10 instead of refused; only unreadable text gives nothing.
    EXPECT_EQ(box_rule("4"), 10.0);
    EXPECT_EQ(box_rule("-50"), 10.0);
    EXPECT_EQ(box_rule("250.5"), 250.5);
    EXPECT_EQ(box_rule("12,5"), std::nullopt);
    // The second argument is stored when the text cannot be read, so this rule always yields a
    // number.
    EXPECT_EQ(default_rule("abc", 1.35), 1.35);
    EXPECT_EQ(default_rule("1,6", 1.35), 1.6);
    EXPECT_EQ(default_rule("-2", 6), -2.0);  // no range check

    EXPECT_EQ(opacity_rule("0.37"), 0.37);
    EXPECT_EQ(opacity_rule("3"), 1.0);
    EXPECT_EQ(tolerance_rule("95"), 80);
    // The cap of 80 comes with a cut to whole numbers, not rounding.
    EXPECT_EQ(tolerance_rule("12.7"), 12);

    const Value big(120), text("abc"), frac(33.9), negative(-4);
    // Takes a pointer so that a missing key can be passed as null, which shows 28 like unreadable
    // text. Numbers are cut and held between 0 and 80.
    EXPECT_EQ(shown_tolerance(&big), 80);
    EXPECT_EQ(shown_tolerance(&text), 28);
    EXPECT_EQ(shown_tolerance(nullptr), 28);
    EXPECT_EQ(shown_tolerance(&frac), 33);
    EXPECT_EQ(shown_tolerance(&negative), 0);
}

TEST(PropertyRules, ColoursAndWhatEntriesShow) {
    struct Case {
        const char* text;
        const char* stored;
    };
    // Spaces around the text are dropped. Colour names and the three-digit form are not understood
    // and give black.
    for (const Case& c : {Case{"abc123", "#abc123"}, Case{"#abc123", "#ABC123"}, Case{" #00ff00 ", "#00FF00"},
                          Case{"red", "#000000"}, Case{"", "#000000"}, Case{"#abc", "#000000"}})
        EXPECT_EQ(colour_rule(c.text), c.stored) << c.text;

    // A whole double shows without its decimals, a stored string shows as it is, and the second
    // argument is used only when there is no value.
    const Value twelve(12.0), fraction(0.1 + 0.2), whole(7), word("12");
    EXPECT_EQ(entry_text(&twelve, "0"), "12");
    EXPECT_EQ(entry_text(&fraction, "0"), "0.30000000000000004");  // exact, so leaving it unchanged writes the same
    EXPECT_EQ(entry_text(&whole, "0"), "7");
    EXPECT_EQ(entry_text(&word, "0"), "12");
    EXPECT_EQ(entry_text(nullptr, "100"), "100");
}
