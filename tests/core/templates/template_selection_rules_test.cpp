/*
 * Checks the decisions behind a template chooser without opening a window: where a card sits and
 * how it looks, which id and name a copy may have, what the user is told, and which file may be
 * deleted. The rules return plain values, so the tests compare whole results. What a rule needs to
 * know from the store is passed in as a callable or a record, and the tests supply their own. The
 * Persian texts are compared literally, so a changed wording fails here. The last test works on
 * real files.
 */
#include <filesystem>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "core/templates/template_selection_rules.h"

using namespace mirvalto;
using namespace mirvalto::template_selection;

namespace {

// Plays a store that holds just these ids. The set is moved into the lambda, so the returned check
// owns it and stays valid after the argument is gone.
IdExists taken(std::set<std::string> ids) {
    return [ids = std::move(ids)](const std::string& id) { return ids.count(id) > 0; };
}

}  // namespace

// The row is index / 4 and the column index % 4: 9 gives row 2, column 1, and 12 starts row 3. The
// step from 3 to 4 catches a grid of another width.
TEST(TemplateSelectionRules, CardsFillRowsOfFourInListingOrder) {
    const std::pair<std::size_t, GridCell> cases[] = {
        {0, {0, 0}}, {3, {0, 3}}, {4, {1, 0}}, {5, {1, 1}}, {9, {2, 1}}, {12, {3, 0}},
    };
    for (const auto& [index, cell] : cases) EXPECT_EQ(card_grid_cell(index), cell) << index;
}

TEST(TemplateSelectionRules, DuplicateProposalTriesCopyThenCopy2Only) {
    struct Case {
        std::set<std::string> existing;
        std::string expected;
    };
    // In the last row x_copy2 is taken but x_copy is free and wins: the two names are tried in
    // order, not counted up from the highest one in use.
    const Case cases[] = {
        {{}, "x_copy"},
        {{"x_copy"}, "x_copy2"},
        {{"x_copy", "x_copy2"}, "x_copy2"},  // no third try: the form's check reports it
        {{"x_copy2"}, "x_copy"},
    };
    for (const auto& c : cases) EXPECT_EQ(proposed_duplicate_id("x", taken(c.existing)), c.expected);

    // The name gives way to the id when it is missing, empty or not text, such as the number 7,
    // and the suffix is added either way.
    EXPECT_EQ(proposed_duplicate_name(Value{{"id", "x"}, {"name", "فروشگاه"}}), "فروشگاه - کپی");
    EXPECT_EQ(proposed_duplicate_name(Value{{"id", "x"}}), "x - کپی");
    EXPECT_EQ(proposed_duplicate_name(Value{{"id", "x"}, {"name", ""}}), "x - کپی");
    EXPECT_EQ(proposed_duplicate_name(Value{{"id", "x"}, {"name", 7}}), "x - کپی");
}

// One problem is reported at a time, and an empty optional means that the form can be accepted.
TEST(TemplateSelectionRules, DuplicateFormChecksInOrderAndTrims) {
    const Message blank{MessageLevel::Warning, "هشدار", "شناسه و نام جدید را وارد کنید."};
    const Message bad_id{MessageLevel::Critical, "خطا", "شناسه باید فقط حروف/اعداد انگلیسی، خط تیره یا زیرخط باشد."};
    struct Case {
        std::string id, name;
        std::optional<Message> problem;
    };
    // The last row shows that trimming has to come before the id rule: with its blanks still on,
    // that id would be refused like "with blank".
    const Case cases[] = {
        {"", "نام", blank},
        {"new_id", "", blank},
        {" \t", "نام", blank},
        {"new_id", "\u00A0\u2003", blank},  // Unicode blanks count as blanks
        {"bad id", "", blank},              // blanks are reported before the id rule
        {"with blank", "نام", bad_id},
        {"قالب", "نام", bad_id},
        {"a/b", "نام", bad_id},
        {"..", "نام", bad_id},
        {"a.b", "نام", bad_id},
        {"taken", "نام", Message{MessageLevel::Critical, "خطا", "قالبی با شناسه taken وجود دارد."}},
        {"  New-id_2\u00A0", "  نام تازه ", std::nullopt},
    };
    for (const auto& c : cases) {
        const DuplicateForm form = check_duplicate_form(c.id, c.name, taken({"taken"}));
        EXPECT_EQ(form.problem, c.problem) << c.id;
    }
    // The form hands back the cleaned texts, and these are what a caller should go on with. Blanks
    // at the ends are gone, but the one inside the name stays.
    const DuplicateForm ok = check_duplicate_form("  New-id_2\u00A0", "  نام تازه ", taken({}));
    EXPECT_EQ(ok.id, "New-id_2");
    EXPECT_EQ(ok.name, "نام تازه");
}

TEST(TemplateSelectionRules, SelectionLineNamesTheChoice) {
    // Counts the lookups, so that the test can tell when the store was not asked at all.
    int reads = 0;
    // Covers the three answers a lookup can give: a record with a name, a record without one, and
    // no record.
    const auto store = [&reads](const std::string& id) -> std::optional<Value> {
        ++reads;
        if (id == "stored") return Value{{"id", "stored"}, {"name", "نام ذخیره"}};
        if (id == "nameless") return Value{{"id", "nameless"}};
        return std::nullopt;
    };
    const SelectionLine none{"هیچ قالبی انتخاب نشده است", false};
    EXPECT_EQ(selection_line(std::nullopt, false, nullptr, store), none);
    EXPECT_EQ(selection_line("stored", false, nullptr, store), none);  // chosen, but no card on screen
    // Neither call may reach the store, since without both a choice and a card on screen there is
    // no name to find.
    EXPECT_EQ(reads, 0);

    // Carries another name than the stored record with the same id, so the text reveals which of
    // the two was used.
    const Value given{{"id", "stored"}, {"name", "نام داده شده"}};
    EXPECT_EQ(selection_line("stored", true, &given, store), (SelectionLine{"✓ قالب انتخاب شده: نام داده شده", true}));
    EXPECT_EQ(reads, 0);  // the given record is enough
    // From here on the name is sought further afield: a given record without a name leads to the
    // store, and a stored record without one, or no record at all, leads to the id itself.
    const Value nameless_given{{"id", "stored"}};
    EXPECT_EQ(selection_line("stored", true, &nameless_given, store).text, "✓ قالب انتخاب شده: نام ذخیره");
    EXPECT_EQ(selection_line("nameless", true, nullptr, store).text, "✓ قالب انتخاب شده: nameless");
    EXPECT_EQ(selection_line("unknown", true, nullptr, store).text, "✓ قالب انتخاب شده: unknown");
}

TEST(TemplateSelectionRules, CardLookFollowsSelectionAndAppearance) {
    const CardLook on = card_look(true);
    EXPECT_EQ(on.border_color, "#4CAF50");
    EXPECT_EQ(on.border_width, 4);
    EXPECT_EQ(on.button_text, "✓ انتخاب شده");
    EXPECT_EQ(on.button_fill, "#4CAF50");
    EXPECT_EQ(on.button_hover, "#45a049");
    // The button of the chosen card just states the choice and cannot be pressed; on the other
    // cards, checked below, it must stay enabled.
    EXPECT_FALSE(on.button_enabled);
    EXPECT_EQ(on.tooltip, "این قالب در حال حاضر انتخاب شده است");
    // The border of the chosen card is the same in the light appearance, whereas the colours of an
    // unselected card change with it.
    EXPECT_EQ(card_look(true, false).border_color, "#4CAF50");

    struct Case {
        bool dark;
        const char *border, *fill, *hover;
    };
    // Dark and light differ in these three colours; border width, texts and the enabled button are
    // expected to be the same in both.
    for (const Case& c : {Case{true, "#4D4D4D", "#1F6AA5", "#144870"}, Case{false, "#B3B3B3", "#3B8ED0", "#357ABD"}}) {
        const CardLook off = card_look(false, c.dark);
        EXPECT_EQ(off.border_color, c.border);
        EXPECT_EQ(off.border_width, 2);
        EXPECT_EQ(off.button_text, "انتخاب این قالب");
        EXPECT_EQ(off.button_fill, c.fill);
        EXPECT_EQ(off.button_hover, c.hover);
        EXPECT_TRUE(off.button_enabled);
        EXPECT_EQ(off.tooltip, "انتخاب این قالب برای استفاده در کاتالوگ");
    }
}

// Text that is no colour, like "no colour", is treated as if it were missing and gives the default
// #E3F2FD.
TEST(TemplateSelectionRules, PreviewColoursAndThumbnailSize) {
    EXPECT_EQ(preview_base_color(Value::object()), "#E3F2FD");
    EXPECT_EQ(preview_base_color(Value{{"preview_color", "#112233"}}), "#112233");
    EXPECT_EQ(preview_base_color(Value{{"preview_color", "no colour"}}), "#E3F2FD");
    // Both colours are set and differ, which shows that the value inside preview wins over
    // preview_color. The next two cases take that value away, and then leave no usable colour at
    // all.
    EXPECT_EQ(preview_fallback_color(Value{{"preview", {{"type", "color"}, {"value", "#AABBCC"}}},
                                           {"preview_color", "#112233"}}),
              "#AABBCC");
    EXPECT_EQ(preview_fallback_color(Value{{"preview", {{"type", "image"}}}, {"preview_color", "#112233"}}), "#112233");
    EXPECT_EQ(preview_fallback_color(Value{{"preview", {{"value", 5}}}}), "#E3F2FD");
    // The pale default background gets dark text, and that same dark colour used as a background
    // gets white text.
    EXPECT_EQ(readable_text_color("#E3F2FD"), "#263238");
    EXPECT_EQ(readable_text_color("#263238"), "#FFFFFF");

    // A picture is fitted into 240 x 140 by the smaller of the two ratios. For 300 x 1000 these
    // are 240 / 300 = 0.8 and 140 / 1000 = 0.14, so 0.14 gives 42 x 140. For 5000 x 1 the ratio
    // 0.048 would leave no height, so it is held at 1, but a picture with a zero side stays empty.
    const std::pair<PixelSize, PixelSize> sizes[] = {
        {{480, 280}, {240, 140}}, {{960, 280}, {240, 70}}, {{300, 1000}, {42, 140}},
        {{100, 50}, {100, 50}},   // never enlarged
        {{240, 140}, {240, 140}}, {{5000, 1}, {240, 1}},  // at least one pixel
        {{0, 10}, {0, 0}},
    };
    for (const auto& [in, out] : sizes)
        EXPECT_EQ(thumbnail_size(in.width, in.height), out) << in.width << "x" << in.height;
}

TEST(TemplateSelectionRules, FieldRowsOfTheFieldsWindow) {
    // The four entries are a complete field, one with an empty label, one with half a position,
    // and one that is no object.
    const Value record = Value::parse(R"({
        "id": "t", "name": "منو",
        "config": {"fields": [
            {"id": "price", "label": "قیمت", "description": "به تومان", "position": {"x": 12, "y": 30.5}},
            {"id": "code", "label": ""},
            {"id": "form", "type": "form_field", "position": {"x": 100}},
            "junk"
        ]}})");
    EXPECT_TRUE(has_field_list(record));
    EXPECT_EQ(fields_window_title(record), "فیلدهای قالب منو");
    EXPECT_EQ(fields_window_title(Value{{"id", "t"}}), "فیلدهای قالب t");
    // Rows count from 1, and an entry without a label gets a generic one with its number. The
    // string "junk" is not skipped but fills row 4, so the numbers keep matching the places in the
    // list. A missing coordinate is shown as 0.
    const std::vector<FieldRow> expected = {
        {"1. قیمت", "به تومان", "موقعیت: x=12, y=30.5"},
        {"فیلد 2", "", "موقعیت: x=0, y=0"},
        {"فیلد 3", "", "موقعیت: x=100, y=0"},
        {"فیلد 4", "", "موقعیت: x=0, y=0"},
    };
    EXPECT_EQ(field_rows(record), expected);

    // An empty list, a missing list, a missing config and an object in place of the list all count
    // as having no fields.
    for (const char* json : {R"({"config": {"fields": []}})", R"({"config": {}})", R"({})",
                             R"({"config": {"fields": {"a": 1}}})"}) {
        const Value r = Value::parse(json);
        EXPECT_FALSE(has_field_list(r)) << json;
        EXPECT_TRUE(field_rows(r).empty()) << json;
    }
}

TEST(TemplateSelectionRules, MessagesOfTheStoresAnswers) {
    EXPECT_EQ(import_failure(Value{{"success", false}, {"error", "فایل ZIP خالی است."}}),
              (Message{MessageLevel::Critical, "خطا در وارد کردن قالب", "فایل ZIP خالی است."}));
    // Without an error text the import message falls back to a single word, while a failed
    // duplication, further down, has a whole sentence of its own.
    EXPECT_EQ(import_failure(Value{{"success", false}}).text, "نامشخص");
    EXPECT_EQ(import_success(Value{{"success", true}, {"template_id", "a"}, {"name", "الف"}}),
              (Message{MessageLevel::Information, "افزودن قالب", "قالب «الف» با موفقیت اضافه شد."}));
    // An empty name is treated like a missing one, so the message calls the template by its id.
    EXPECT_EQ(import_success(Value{{"success", true}, {"template_id", "a"}, {"name", ""}}).text,
              "قالب «a» با موفقیت اضافه شد.");

    EXPECT_EQ(duplicate_failure(Value{{"success", false}, {"error", "قالب مبدا یافت نشد."}}).text,
              "قالب مبدا یافت نشد.");
    EXPECT_EQ(duplicate_failure(Value{{"success", false}}),
              (Message{MessageLevel::Critical, "خطا", "تکثیر قالب ناموفق بود."}));
    EXPECT_EQ(duplicate_success("نو"), (Message{MessageLevel::Information, "کپی قالب", "قالب «نو» با موفقیت ایجاد شد."}));

    EXPECT_EQ(delete_question(Value{{"id", "a"}, {"name", "الف"}}), "آیا از حذف قالب «الف» اطمینان دارید؟");
    EXPECT_EQ(delete_question(Value{{"id", "a"}}), "آیا از حذف قالب «a» اطمینان دارید؟");
    EXPECT_EQ(delete_success(), (Message{MessageLevel::Information, "موفقیت", "قالب با موفقیت حذف شد."}));
    // The reason passed in is put on a second line as it stands, without translation.
    EXPECT_EQ(delete_failure("Permission denied"),
              (Message{MessageLevel::Critical, "خطا", "خطا در حذف قالب:\nPermission denied"}));
}

// Three outcomes are told apart: true when the file was removed, false when it is already gone,
// and an exception for a path that is not a .json file directly inside the store.
TEST(TemplateSelectionRules, OnlyARecordFileOfTheStoreIsEverRemoved) {
    mirvalto::test::TempDir dir;
    const auto store = dir / "templates";
    mirvalto::test::write_file(store / "a.json", "{}");
    mirvalto::test::write_file(store / "a.png", "x");
    mirvalto::test::write_file(dir / "elsewhere.json", "{}");
    mirvalto::test::write_file(store / "sub" / "b.json", "{}");

    EXPECT_TRUE(remove_record_file(store / "a.json", store));
    EXPECT_FALSE(std::filesystem::exists(store / "a.json"));
    EXPECT_FALSE(remove_record_file(store / "a.json", store));  // gone already
    // Each path breaks one condition: the wrong extension, a place outside the store, a subfolder
    // of it. All three files exist, so a missing file cannot be the reason for the refusal.
    for (const auto& outside : {store / "a.png", dir / "elsewhere.json", store / "sub" / "b.json"}) {
        EXPECT_THROW(remove_record_file(outside, store), std::runtime_error) << outside;
        // The exception alone proves too little, since a file could be deleted first and the error
        // raised afterwards.
        EXPECT_TRUE(std::filesystem::exists(outside)) << outside;
    }
}
