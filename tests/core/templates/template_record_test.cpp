/*
 * Pins down how template records are read and completed: page sizes in points, image slots, ids,
 * numbers, guides, and the defaults that the normalisers fill in. The tests build small records
 * inline and compare the outcome with literal values, so a changed default fails here. The
 * normalisers edit their argument in place, while the readers return a result. Damaged input is
 * included to show which mistakes are replaced by a default, which entries are dropped and which
 * ones throw.
 */
#include <gtest/gtest.h>

#include "core/templates/template_manager.h"
#include "core/templates/template_record.h"

using namespace mirvalto;

namespace {

// Wraps page settings in the nesting the size reader expects, config and then page, so that a case
// spells out just the settings it varies.
Value page_record(const Value& page) { return Value{{"config", Value{{"page", page}}}}; }

// 210 by 297 mm at 72 points to the inch: 210 / 25.4 * 72 = 595.2755905511812. A4W also serves as
// the height of A5, whose long side is 210 mm too.
constexpr double A4W = 595.2755905511812, A4H = 841.8897637795276;

}  // namespace

// Each row is read upright, then in landscape with the sides swapped, then with a capitalised
// orientation word that must change nothing.
TEST(TemplatePageSize, EveryPresetPortraitAndLandscape) {
    struct Case {
        const char* name;
        double w, h;
    };
    const std::vector<Case> cases = {
        {"A4", A4W, A4H},           {"A3", 841.8897637795276, 1190.5511811023623},
        {"A5", 419.5275590551181, A4W}, {"A6", 297.64, 419.53},
        {"Letter", 612, 792},       {"Legal", 612, 1008},
        {"Tabloid", 792, 1224},     {"InstagramStory", 1080, 1920},
        {"InstagramSquare", 1080, 1080}, {"Custom", A4W, A4H},  // Custom without custom_size
        {"B5", A4W, A4H},           {"a4", A4W, A4H},  // unknown names, case counts
    };
    // Ten rows name presets and the last two do not, so a preset added or removed without touching
    // the table stops the test here.
    ASSERT_EQ(page_presets().size(), 10u);
    for (const auto& c : cases) {
        const PageSize portrait = get_page_size_from_template(page_record({{"size", c.name}}));
        EXPECT_NEAR(portrait.first, c.w, 1e-9) << c.name;
        EXPECT_NEAR(portrait.second, c.h, 1e-9) << c.name;
        // Goes through the static member of TemplateManager instead of the free function, so both
        // entry points are held to the same table.
        const PageSize landscape =
            TemplateManager::get_page_size_from_template(page_record({{"size", c.name}, {"orientation", "landscape"}}));
        EXPECT_NEAR(landscape.first, c.h, 1e-9) << c.name;
        EXPECT_NEAR(landscape.second, c.w, 1e-9) << c.name;
        // Any other orientation word is portrait.
        EXPECT_EQ(get_page_size_from_template(page_record({{"size", c.name}, {"orientation", "Landscape"}})), portrait);
    }
    // A6 is exactly these two numbers, not millimetres converted.
    EXPECT_EQ(get_page_size_from_template(page_record({{"size", "A6"}})), PageSize(297.64, 419.53));
}

// A missing side is filled in as if the page were upright, and the swap comes on top: a landscape
// Custom with just width 500 is 500 x 841.89, turned into 841.89 x 500. The A5 row keeps its
// preset in spite of the 10 x 10, because custom_size belongs to Custom.
TEST(TemplatePageSize, CustomSizesAndEmptyRecords) {
    // Two defaults meet here. A Custom page with a custom_size takes 595.27 or 841.89 for a
    // missing or unusable side, while a record without page settings gets the unrounded A4. The
    // sides are judged separately, so width 500 survives a missing height.
    const std::vector<std::pair<Value, PageSize>> cases = {
        {page_record({{"size", "Custom"}, {"custom_size", {{"width", 500}}}}), {500, 841.89}},
        {page_record({{"size", "Custom"}, {"custom_size", {{"height", 300}}}}), {595.27, 300}},
        {page_record({{"size", "Custom"}, {"custom_size", {{"width", 400}, {"height", 250.5}}}}), {400, 250.5}},
        {page_record({{"size", "Custom"}, {"orientation", "landscape"}, {"custom_size", {{"width", 500}}}}),
         {841.89, 500}},
        {page_record({{"size", "A5"}, {"custom_size", {{"width", 10}, {"height", 10}}}}), {419.5275590551181, A4W}},
        {Value::object(), {A4W, A4H}},
        {Value{{"config", Value::object()}}, {A4W, A4H}},
        // No page is that large, or has no area.
        {page_record({{"size", "Custom"}, {"custom_size", {{"width", 1e300}, {"height", "1e300"}}}}), {595.27, 841.89}},
        {page_record({{"size", "Custom"}, {"custom_size", {{"width", 0}, {"height", -20}}}}), {595.27, 841.89}},
    };
    for (const auto& [record, expected] : cases) {
        const PageSize got = get_page_size_from_template(record);
        // The tolerance has to stay below 0.0002, since the two default heights, 841.89 and
        // 841.88976..., lie little further apart than that.
        EXPECT_NEAR(got.first, expected.first, 1e-9) << record.dump();
        EXPECT_NEAR(got.second, expected.second, 1e-9) << record.dump();
    }
}

// Decorations of type main_image are counted with a floor of one: no slot and one slot both give
// 1, two give 2. The rects are mixed in to show that they add nothing, so four slots and one rect
// give 4.
TEST(TemplateRecord, ImagesPerPageCountsSlotsAboveOne) {
    auto config = [](int slots, int others) {
        Value decorations = Value::array();
        for (int i = 0; i < others; ++i) decorations.push_back({{"type", "rect"}});
        for (int i = 0; i < slots; ++i) decorations.push_back({{"type", "main_image"}});
        return Value{{"decorations", decorations}};
    };
    EXPECT_EQ(images_per_page(Value::object()), 1);
    EXPECT_EQ(images_per_page(config(0, 3)), 1);
    EXPECT_EQ(images_per_page(config(1, 2)), 1);
    EXPECT_EQ(images_per_page(config(2, 0)), 2);
    EXPECT_EQ(images_per_page(config(4, 1)), 4);
    // A slot without an id is known as main_image_0, while an id of its own is returned unchanged.
    EXPECT_EQ(main_image_slot_id(Value{{"type", "main_image"}}), "main_image_0");
    EXPECT_EQ(main_image_slot_id(Value{{"type", "main_image"}, {"id", "main_image_3"}}), "main_image_3");
}

// ASCII letters, digits, hyphen and underscore pass; blanks, dots, slashes and the empty text do
// not. The last two bad ids consist of real letters from outside ASCII, so a Unicode-aware letter
// test would wrongly let them in.
TEST(TemplateRecord, IdRule) {
    for (const char* ok : {"a", "rudod1", "My-Template_2", "Z9"}) EXPECT_TRUE(is_valid_template_id(ok)) << ok;
    for (const char* bad : {"", " a", "a b", "../x", "a/b", "a\\b", "a.json", "قالب", "é"})
        EXPECT_FALSE(is_valid_template_id(bad)) << bad;
}

// An empty optional means that there is no usable number and leaves the default to the caller.
// Text may have blanks around it, a sign and an exponent, but it must be a number as a whole.
TEST(TemplateRecord, ReadNumber) {
    // The upper limit includes its end: 100000 is read and 100001 is not. A true is refused
    // instead of counting as 1, and "nan" and "inf" are refused although common number parsers
    // accept them.
    const std::vector<std::pair<Value, std::optional<double>>> cases = {
        {Value(3), 3.0},       {Value(2.5), 2.5},    {Value(" 12 "), 12.0}, {Value("-4.5"), -4.5},
        {Value("+7"), 7.0},    {Value("1e2"), 100.0}, {Value("abc"), std::nullopt}, {Value(""), std::nullopt},
        {Value("1,5"), std::nullopt}, {Value(true), std::nullopt}, {Value(), std::nullopt},
        {Value("nan"), std::nullopt}, {Value("inf"), std::nullopt}, {Value("+-1"), std::nullopt},
        {Value::array({1}), std::nullopt},
        // Beyond any page: the reader's default applies.
        {Value(1e300), std::nullopt}, {Value("-1e300"), std::nullopt}, {Value(100001), std::nullopt},
        {Value(100000), 100000.0}, {Value("-99999.5"), -99999.5},
    };
    for (const auto& [v, expected] : cases) EXPECT_EQ(read_number(v), expected) << v.dump();
    // With the second argument set, a comma may stand for the decimal point; the table above shows
    // the same text refused without it.
    EXPECT_EQ(read_number(Value("1,5"), true), 1.5);
}

// The preview colour comes from preview_color, else from the page background, else it is #E0E0E0.
// An empty preview_color counts as unset, which is why the second row ends up with #4CAF50.
TEST(TemplateRecord, StoreNormaliserFillsPreviewAndConfig) {
    struct Case {
        Value record;
        Value preview_value;
    };
    const std::vector<Case> cases = {
        {Value{{"preview_color", "#123456"}, {"config", {{"page", {{"background_color", "#4CAF50"}}}}}}, "#123456"},
        {Value{{"preview_color", ""}, {"config", {{"page", {{"background_color", "#4CAF50"}}}}}}, "#4CAF50"},
        {Value{{"config", {{"page", Value::object()}}}}, "#E0E0E0"},
        {Value::object(), "#E0E0E0"},
    };
    // Taken by value, because the normaliser writes into the record and the table is const.
    for (auto c : cases) {
        normalize_template_record(c.record);
        EXPECT_EQ(c.record["preview"], (Value{{"type", "color"}, {"value", c.preview_value}})) << c.record.dump();
        // The last row starts without even a config, so the normaliser has to create both levels.
        EXPECT_TRUE(c.record["config"]["decorations"].is_array());
    }
    // A record that already has a preview and a decorations array must come through unchanged,
    // down to the decoration 1, which is not even an object.
    Value kept = {{"preview", {{"type", "image"}, {"path", "previews/x.png"}}}, {"config", {{"decorations", {1}}}}};
    const Value before = kept;
    normalize_template_record(kept);
    EXPECT_EQ(kept, before);

    // A record or config of the wrong type is refused with an exception, whereas a missing config
    // is simply filled in.
    Value not_object = Value::array();
    EXPECT_THROW(normalize_template_record(not_object), std::invalid_argument);
    Value bad_config = {{"config", "x"}};
    EXPECT_THROW(normalize_template_record(bad_config), std::invalid_argument);
}

// A field without a type becomes text, and its id stands in for the missing label and sample text.
// Some defaults depend on the type: text is aligned left and gets no padding, a paragraph is
// aligned right and gets 6.
TEST(TemplateRecord, FieldNormaliserDefaultsDifferFromTheRenderers) {
    // A font size of 0 counts as unset, hence the 24 expected below.
    Value text = {{"id", "t"}, {"font_size", 0}};
    normalize_field(text, 0);
    EXPECT_EQ(text["align"], "left");  // the renderer alone would draw it right-aligned
    EXPECT_EQ(text["font_size"], 24);
    EXPECT_EQ(text["type"], "text");
    EXPECT_EQ(text["label"], "t");
    EXPECT_EQ(text["sample_text"], "t");
    EXPECT_EQ(text["position"], (Value{{"x", 0}, {"y", 0}}));
    EXPECT_EQ(text["color"], "#000000");
    EXPECT_EQ(text["digit_mode"], "auto");
    // Asking for the key first keeps a missing image_slot from passing for a stored null.
    EXPECT_TRUE(text.contains("image_slot") && text["image_slot"].is_null());
    EXPECT_FALSE(text.contains("padding"));

    // Sizes and positions both accept text with a decimal comma but end differently: height "55,5"
    // stays 55.5, while x "12,9" is cut to 12 and y 7.7 to 7.
    Value para = {{"id", "p"}, {"type", "paragraph"}, {"size", {{"width", "10"}, {"height", "55,5"}}},
                  {"position", {{"x", "12,9"}, {"y", 7.7}}}, {"vertical_align", "MIDDLE"}, {"overflow", "wrap"}};
    normalize_field(para, 0);
    EXPECT_EQ(para["padding"], 6.0);
    EXPECT_EQ(para["line_height"], 1.35);
    // The stored width of 10 is too narrow for a paragraph and comes out as 20.
    EXPECT_EQ(para["size"]["width"], 20.0);
    EXPECT_EQ(para["size"]["height"], 55.5);
    EXPECT_EQ(para["position"], (Value{{"x", 12}, {"y", 7}}));
    EXPECT_EQ(para["vertical_align"], "middle");
    // "wrap" is not an accepted word here and gives way to the default, unlike "MIDDLE" above,
    // which just needed lower case.
    EXPECT_EQ(para["overflow"], "clip");
    EXPECT_EQ(para["align"], "right");
    EXPECT_EQ(para["justify_last"], "auto");

    struct Case {
        Value field;
        const char* key;
        Value expected;
    };
    // A missing id is taken from field_id or label, else built from the index. A colour may lack
    // its # and have blanks in front, but the short form #fff is replaced by black. An image_slot
    // of "1" becomes the number 1, while "one" and -1 become null.
    const std::vector<Case> cases = {
        {{{"field_id", "old"}}, "id", "old"},
        {{{"label", "L"}}, "id", "L"},
        {Value::object(), "id", "field_4"},
        {{{"id", "x"}, {"color", "  ff0000"}}, "color", "#ff0000"},
        {{{"id", "x"}, {"color", "#fff"}}, "color", "#000000"},
        {{{"id", "x"}, {"color", 5}}, "color", "#000000"},
        {{{"id", "x"}, {"align", "JUSTIFY"}}, "align", "justify"},
        {{{"id", "x"}, {"align", "middle"}}, "align", "left"},
        {{{"id", "x"}, {"image_slot", "1"}}, "image_slot", 1},
        {{{"id", "x"}, {"image_slot", "one"}}, "image_slot", Value()},
        {{{"id", "x"}, {"image_slot", -1}}, "image_slot", Value()},
        {{{"id", "x"}, {"digit_mode", "FA"}}, "digit_mode", "fa"},
        {{{"id", "x"}, {"digit_mode", "ar"}}, "digit_mode", "auto"},
        {{{"id", "x"}, {"label", "L"}, {"sample_text", nullptr}}, "sample_text", "L"},
    };
    for (auto c : cases) {
        // The index counts from zero, so 3 yields the generated id field_4.
        normalize_field(c.field, 3);
        EXPECT_EQ(c.field[c.key], c.expected) << c.key << " " << c.field.dump();
    }
    // Unlike a record, a field that is no object does not throw: the 7 is replaced by a fresh
    // field.
    Value not_object = 7;
    normalize_field(not_object, 0);
    EXPECT_EQ(not_object["id"], "field_1");
}

// A guide without a known orientation or a usable position is dropped, while a bad id costs it
// nothing but that id. An orientation may name the line or the axis it is placed on: "vertical"
// and "x" become v, "y" becomes h.
TEST(TemplateRecord, EditorGuidesAreReadLeniently) {
    const Value config = {{"editor",
                           {{"guides",
                             {{{"id", 3}, {"orientation", "h"}, {"position", 100}},
                              {{"id", "7"}, {"axis", "vertical"}, {"position", "25.5"}},
                              {{"orientation", "x"}, {"position", 10}},
                              {{"id", "abc"}, {"orientation", "y"}, {"position", 1}},
                              {{"orientation", "diagonal"}, {"position", 1}},
                              {{"orientation", "h"}, {"position", "far"}},
                              {{"id", 1e300}, {"orientation", "h"}, {"position", 5}},
                              {{"id", 9223372036854775807LL}, {"orientation", "h"}, {"position", 6}},
                              {{"orientation", "v"}, {"position", 1e300}},
                              "not a guide"}}}}};
    const Value guides = read_editor_guides(config);
    // Ids 3 and 7 are kept, and guides without a usable id continue with 8, 9, 10 and 11 in list
    // order; dropped guides use up no number. 9223372036854775807 is the largest signed 64-bit
    // integer, so counting on from it would overflow, and it is replaced by 11.
    const Value expected = Value::array({
        {{"id", 3}, {"orientation", "h"}, {"position", 100.0}},
        {{"id", 7}, {"orientation", "v"}, {"position", 25.5}},
        {{"id", 8}, {"orientation", "v"}, {"position", 10.0}},
        {{"id", 9}, {"orientation", "h"}, {"position", 1.0}},
        {{"id", 10}, {"orientation", "h"}, {"position", 5.0}},
        {{"id", 11}, {"orientation", "h"}, {"position", 6.0}},
    });
    EXPECT_EQ(guides, expected);
}

TEST(TemplateRecord, BlankRecordOfTheDesigner) {
    const Value r = blank_template_record();
    EXPECT_EQ(r["preview"], (Value{{"type", "color"}, {"value", "#FFFFFF"}}));
    EXPECT_EQ(r["config"]["logo"]["position"], "top_center");
    EXPECT_EQ(r["config"]["image"]["border"]["style"], "solid");
    EXPECT_TRUE(r["config"]["editor"]["guides"].empty());
    // A blank record must open at the same page size as an empty one, which is A4 by the table of
    // custom sizes above.
    EXPECT_EQ(get_page_size_from_template(r), get_page_size_from_template(Value::object()));
}
