/*
 * Checks the rules that turn what is typed in the field editor into a stored field. Small parsers
 * read numbers, rotations and option lists; apply_field_editor uses the typed input to rewrite a
 * field for the chosen kind, and normalize_field then repairs values that were stored as typed.
 * The order matters: the fallbacks for a zero font size and an empty id are checked after
 * normalising. Other tests cover new fields and the texts shown for a field.
 */
#include <gtest/gtest.h>

#include "core/designer/field_rules.h"
#include "core/templates/template_record.h"

using namespace mirvalto;
using namespace mirvalto::designer;

TEST(FieldRules, NewFieldIdsAreAlwaysFree) {
    auto ids = [](std::initializer_list<const char*> list) {
        Value out = Value::array();
        for (const char* id : list) out.push_back(Value{{"id", id}});
        return out;
    };
    // The search starts at the number of fields plus one and steps up while that id is taken. With
    // field_1 and field_3 it starts at 3, which is taken, and gives field_4; with price and code
    // it starts at 3 and stays there.
    EXPECT_EQ(next_field_id(Value::array()), "field_1");
    EXPECT_EQ(next_field_id(ids({"field_1", "field_3"})), "field_4");
    EXPECT_EQ(next_field_id(ids({"field_2"})), "field_3");
    EXPECT_EQ(next_field_id(ids({"price", "code"})), "field_3");
    const Value f = new_text_field(ids({"field_1", "field_3"}));
    EXPECT_EQ(f["label"], "فیلد 4");
    EXPECT_EQ(f["position"], (Value{{"x", 100}, {"y", 500}}));
    EXPECT_EQ(f["align"], "left");
}

TEST(FieldRules, EntriesOptionsAndRotation) {
    // A line is split at its first = and both sides are trimmed, so "c = = d" keeps the second =
    // in its label. A line without = is its own label, and blank lines are skipped.
    EXPECT_EQ(parse_options_text("a=Alpha\n\n b \n c = = d"),
              Value::parse(R"([{"value":"a","label":"Alpha"},{"value":"b","label":"b"},{"value":"c","label":"= d"}])"));
    EXPECT_EQ(options_to_text(Value::parse(R"([{"value":"a","label":"Alpha"},"b"])")), "a=Alpha\nb");
    struct Case {
        const char* text;
        std::optional<int> rotation;
    };
    // Angles wrap into a full turn, so -90 becomes 270 and 450 becomes 90. Text that is no number
    // gives no value, which keeps it apart from a typed 0.
    for (const Case& c : {Case{"-90", 270}, Case{"450", 90}, Case{"۹۰", 90}, Case{"12.9", 12}, Case{"x", std::nullopt},
                          Case{"", std::nullopt}})
        EXPECT_EQ(normalize_rotation(c.text), c.rotation) << c.text;
    // The comma is read as a decimal point and the fraction is cut off, so 12,7 gives 12.
    EXPECT_EQ(parse_whole_entry("12,7", 0), 12);
    EXPECT_EQ(parse_whole_entry(" ۳۴ ", 0), 34);
    EXPECT_EQ(parse_whole_entry("abc", 24), 24);
    // The number is too large for a double, so it is refused and not passed on as infinity.
    EXPECT_EQ(parse_entry_number("1e400"), std::nullopt);
}

TEST(FieldRules, RowsAndPreviewText) {
    // Slots are stored from 0 and shown from 1, so slot 1 reads as image 2.
    EXPECT_EQ(field_row_text(Value{{"label", "نام"}, {"type", "paragraph"}, {"image_slot", 1}}, 2), "2. ¶ نام · تصویر 2");
    EXPECT_EQ(field_row_text(Value{{"type", "form_field"}}, 3), "3. 📝 فیلد 3");
    // An empty sample text counts as missing, and the label comes before the id.
    EXPECT_EQ(field_preview_text(Value{{"sample_text", ""}, {"label", "L"}, {"id", "i"}}), "L");
    EXPECT_EQ(initial_align(Value{{"type", "paragraph"}}), "right");
    EXPECT_EQ(initial_align(Value{{"type", "text"}, {"align", "justify"}}), "left");
}

namespace {

FieldEditorInput typed(const std::string& kind) {
    FieldEditorInput in;
    in.id = "price";
    in.label = "قیمت";
    in.sample_text = "۱۲۰۰";
    in.x_text = "12,7";
    in.y_text = "";
    in.font_size_text = "0";
    in.color = "red";
    in.rotation_text = "-90";
    in.kind = kind;
    return in;
}

}  // namespace

TEST(FieldEditorSave, WritesTheTypedValuesAndTheKeysOfItsKind) {
    Value form{{"id", "old"}, {"type", "form_field"}, {"field_type", "radio"}, {"size", {{"width", 1}, {"height", 2}}},
               {"default_value", "x"}, {"border", true}, {"readonly", true}, {"required", true},
               {"options", Value::array({"a"})}, {"image_slot", 1}, {"custom", "kept"}};
    apply_field_editor(form, typed("text"));
    for (const char* gone : {"field_type", "size", "default_value", "border", "readonly", "required", "options", "image_slot"})
        EXPECT_FALSE(form.contains(gone)) << gone;
    EXPECT_EQ(form["custom"], "kept");
    EXPECT_EQ(form["position"], (Value{{"x", 12}, {"y", 0}}));
    EXPECT_EQ(form["font_size"], 0);  // the normaliser makes it 24
    EXPECT_EQ(form["rotation"], 270);
    normalize_field(form, 0);
    EXPECT_EQ(form["font_size"], 24);
    EXPECT_EQ(form["color"], "#000000");

    Value f{{"type", "text"}};
    FieldEditorInput in = typed("form_field");
    in.field_type = "dropdown";
    // The width is left empty and the height is not set, so both come from the form field's
    // defaults, 200 by 30.
    in.width_text = "";
    in.options_text = "a=Alpha\n\nb";
    in.main_image_count = 2;
    in.image_slot = 1;
    apply_field_editor(f, in);
    EXPECT_EQ(f["size"], (Value{{"width", 200}, {"height", 30}}));
    EXPECT_EQ(f["options"].size(), 2u);
    // The slot is kept because the template has two main images to choose between.
    EXPECT_EQ(f["image_slot"], 1);

    Value p{{"type", "paragraph"}, {"padding", 3}};
    FieldEditorInput pin = typed("paragraph");
    pin.justify_last = "bogus";
    pin.rotation_text = "abc";
    pin.main_image_count = 1;
    pin.image_slot = 0;
    apply_field_editor(p, pin);
    EXPECT_EQ(p["size"], (Value{{"width", 320}, {"height", 140}}));
    EXPECT_EQ(p["padding"], 3);
    EXPECT_EQ(p["overflow"], "clip");
    EXPECT_EQ(p["justify_last"], "auto");
    // normalize_rotation gives no value for "abc", and the save then writes 0.
    EXPECT_EQ(p["rotation"], 0);
    EXPECT_FALSE(p.contains("image_slot"));  // one slot: never kept
}

TEST(FieldEditorSave, EmptyIdTakesTheLabelAfterNormalising) {
    Value f{{"type", "text"}};
    FieldEditorInput in = typed("text");
    in.id = "";
    apply_field_editor(f, in);
    normalize_field(f, 0);
    EXPECT_EQ(f["id"], "قیمت");
}
