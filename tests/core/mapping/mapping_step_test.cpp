/*
 * Checks the step that ties template fields to values taken from image file names, typed text or
 * spreadsheet columns. The tests follow the data in order: a template record becomes a section of
 * fields, each field gets starting controls from its stored rule, and the controls are collected
 * into one rule per row. The flow test joins those stages, then stores the rules in the catalogue
 * settings and writes the resulting values into image metadata. Most tests are tables of inputs
 * and expected results looped over in place, and they keep no state between them. User-facing
 * labels are compared as exact Persian strings, so rewording one in the code breaks these tests.
 */
#include <gtest/gtest.h>

#include "core/mapping/catalog_settings.h"
#include "core/mapping/mapping_step.h"

using namespace mirvalto;

namespace {

// Wraps a field list in the smallest record the section builder is given here: an id, a name, an
// empty page and the fields under "config". The id matches the "t1" that the tests pass as the
// chosen template.
Value template_with_fields(Value fields) {
    return Value{{"id", "t1"}, {"name", "T"}, {"config", {{"page", Value::object()}, {"fields", std::move(fields)}}}};
}

// Each call allocates its own metadata value, so no two images made here share one. Without a
// display name the segments come from the path, as the choosers test shows.
ImageModel image(const std::string& path, std::optional<std::string> display = std::nullopt, Value meta = Value::object()) {
    return ImageModel(path, std::move(display), 0, std::make_shared<Value>(std::move(meta)));
}

}  // namespace

// Covers the three states without a rows area. They differ in note and error flag, but all must
// give an empty field list.
TEST(MappingSection, NotesWhenThereIsNothingToMap) {
    struct Case {
        std::optional<std::string> id;
        std::optional<Value> record;
        MappingSectionState state;
        std::string note;
        bool error;
    };
    // The first case pairs a missing id with a perfectly good record and still expects NoTemplate,
    // so the id decides before the record is looked at. An empty id counts as missing too. A
    // non-empty id without a record is the one case flagged as an error. A config with no "fields"
    // key is treated like an empty list.
    const std::vector<Case> cases = {
        {std::nullopt, template_with_fields(Value::array({{{"id", "a"}}})), MappingSectionState::NoTemplate,
         NOTE_NO_TEMPLATE, false},
        {std::string(""), std::nullopt, MappingSectionState::NoTemplate, NOTE_NO_TEMPLATE, false},
        {std::string("gone"), std::nullopt, MappingSectionState::TemplateNotFound, "قالب انتخاب شده یافت نشد.", true},
        {std::string("t1"), template_with_fields(Value::array()), MappingSectionState::NoFields,
         "این قالب متغیری برای پر کردن ندارد.", false},
        {std::string("t1"), Value{{"id", "t1"}, {"config", Value::object()}}, MappingSectionState::NoFields,
         "این قالب متغیری برای پر کردن ندارد.", false},
    };
    for (const auto& c : cases) {
        const MappingSection s = build_mapping_section(c.id, c.record);
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.note, c.note);
        EXPECT_EQ(s.note_is_error, c.error);
        EXPECT_TRUE(s.fields.empty());
        EXPECT_FALSE(s.has_rows_area());
    }
}

TEST(MappingSection, FieldsWithRowsLabelsAndPositions) {
    // Seven entries of which three survive: "qty" is a form field, the bare string is not an
    // object, one entry has no id, and the second "title" repeats an id already taken, so the
    // first one wins.
    const Value fields = Value::array({
        {{"id", "title"}, {"label", "عنوان"}, {"description", "نام محصول"}},
        {{"id", "qty"}, {"type", "form_field"}, {"label", "تعداد"}},
        {{"id", "price"}, {"type", "paragraph"}},
        "not a field",
        {{"label", "no id"}},
        {{"id", "title"}, {"label", "again"}},
        {{"id", "code"}, {"label", ""}, {"description", nullptr}},
    });
    const MappingSection s = build_mapping_section(std::string("t1"), template_with_fields(fields));
    ASSERT_EQ(s.state, MappingSectionState::Rows);
    EXPECT_TRUE(s.has_rows_area());
    ASSERT_EQ(s.fields.size(), 3u);
    struct Want { std::string id, label, description, type; int position; };
    // Position is the 1-based place in the raw list, counted before anything is dropped: "price"
    // sits at index 2 and keeps 3, although it is the second row. The fallback label is built from
    // that same number. An empty label counts as missing, a null description reads as empty, and a
    // missing type becomes "text".
    const std::vector<Want> want = {
        {"title", "عنوان", "نام محصول", "text", 1},
        {"price", "فیلد 3", "", "paragraph", 3},
        {"code", "فیلد 7", "", "text", 7},
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(s.fields[i].id, want[i].id);
        EXPECT_EQ(s.fields[i].label, want[i].label);
        EXPECT_EQ(s.fields[i].description, want[i].description);
        EXPECT_EQ(s.fields[i].type, want[i].type);
        EXPECT_EQ(s.fields[i].position, want[i].position);
    }
    // The row also carries the field's JSON unchanged, without the defaults filled in above.
    EXPECT_EQ(s.fields[0].definition, fields[0]);

    // Only form fields: the rows area (and its apply button) without any row.
    const MappingSection forms = build_mapping_section(
        std::string("t1"), template_with_fields(Value::array({{{"id", "q"}, {"type", "form_field"}}})));
    // The state depends on the raw list, not on the rows left after filtering: an empty list gives
    // NoFields, while a list whose entries are all filtered out still gives Rows. Callers
    // therefore cannot take Rows to mean that there is at least one field.
    EXPECT_EQ(forms.state, MappingSectionState::Rows);
    EXPECT_TRUE(forms.fields.empty());
}

TEST(SegmentChoosers, OptionsFollowTheLongestProductName) {
    ImageList images;
    // With no images there are no options, yet the chooser still gets one entry, so the two
    // functions must not be used interchangeably.
    EXPECT_TRUE(segment_options(images).empty());
    EXPECT_EQ(segment_chooser_entries(segment_options(images)), (std::vector<std::string>{"قسمت 1"}));

    // The longest name sets the count. "a-b" gives two segments and the display name
    // "one_two-three" gives three, since both "-" and "_" split. That display name replaces the
    // path, as "x" alone would give one. The padding page would give five but is left out.
    images.push_back(image("/p/a-b.jpg"));
    images.push_back(image("/p/x.jpg", std::string("one_two-three")));
    images.push_back(image("/tmp/blank.png", std::string("a-b-c-d-e"), Value{{"is_page_padding", true}}));
    EXPECT_EQ(segment_options(images), (std::vector<std::string>{"قسمت 1", "قسمت 2", "قسمت 3"}));

    struct Case { std::string text; int index; };
    // The label holds a 1-based number and the index is that number minus one, so "12" gives 11.
    // Persian and Arabic-Indic digits are read as well as Latin ones. Zero, empty text and text
    // without digits all fall back to 0, and with several numbers the first one counts: "7 of 9"
    // gives 6.
    const std::vector<Case> cases = {
        {"قسمت 1", 0}, {"قسمت 3", 2}, {"قسمت 12", 11}, {"قسمت ۴", 3}, {"قسمت ٥", 4},
        {"قسمت 0", 0}, {"", 0},        {"قسمت", 0},     {"7 of 9", 6},
    };
    for (const auto& c : cases) EXPECT_EQ(segment_index_from_choice(c.text), c.index) << c.text;
}

// A row shows both a segment choice and a manual text whichever tab is open, so a rule of one mode
// must leave the other control at its default.
TEST(FieldRows, StartFromTheStoredRule) {
    const std::vector<std::string> three = {"قسمت 1", "قسمت 2", "قسمت 3"};
    const std::vector<std::string> none;
    // Clearing the optional text gives a manual rule with no value at all, as opposed to an empty
    // one; the row must show both as empty text.
    FieldMappingRule manual_without_text = FieldMappingRule::manual_rule("");
    manual_without_text.default_value.reset();
    const FieldMappingRule auto5 = FieldMappingRule::auto_rule(5);
    const FieldMappingRule auto1 = FieldMappingRule::auto_rule(1);
    const FieldMappingRule manual = FieldMappingRule::manual_rule(" fixed ");
    const FieldMappingRule excel = FieldMappingRule::excel_rule("Price", "File", "S", "/a.xlsx");
    // Rule and options are held by pointer to the locals above, and a null rule means that nothing
    // is stored for the field.
    struct Case { const FieldMappingRule* rule; const std::vector<std::string>* options; FieldRowStart start; };
    // An automatic rule with index 5 shows segment 6 while there are some options, but with no
    // options at all the row falls back to segment 1. Manual text keeps its outer spaces. A sheet
    // rule fills neither control.
    const std::vector<Case> cases = {
        {nullptr, &three, {"قسمت 1", ""}},
        {&auto1, &three, {"قسمت 2", ""}},
        {&auto5, &three, {"قسمت 6", ""}},  // beyond the options, shown as stored
        {&auto5, &none, {"قسمت 1", ""}},
        {&manual, &three, {"قسمت 1", " fixed "}},
        {&manual_without_text, &none, {"قسمت 1", ""}},
        {&excel, &three, {"قسمت 1", ""}},
    };
    for (const auto& c : cases) {
        const FieldRowStart s = field_row_start(c.rule, *c.options);
        EXPECT_EQ(s.segment_choice, c.start.segment_choice);
        EXPECT_EQ(s.manual_text, c.start.manual_text);
    }
}

// The same three rows are collected once per mode. Each mode reads its own control and ignores the
// rest, so text left behind on another tab does not leak into the rules.
TEST(CollectRules, OneRulePerRowInTheOpenTabsMode) {
    // In order: field id, segment choice, manual text, the picked column if there is one, and the
    // column text used when there is no pick. "title" has both, and its pick "Name" must win over
    // "Other"; "code" has no pick and falls back to "SKU".
    const std::vector<FieldRowControls> rows = {
        {"title", "قسمت 2", "  Winter  ", std::string("Name"), "Other"},
        {"code", "", "", std::nullopt, "SKU"},
        {"price", "قسمت 1", "x", std::string(""), ""},
    };
    const ExcelSourceState excel{std::string("/d/book.xlsx"), std::string("Sheet1"), std::nullopt};

    // Segment labels turn into zero-based indexes here: the label for segment 2 gives 1, and the
    // empty choice of "code" gives 0 instead of dropping the row.
    const FieldMappings file = collect_field_mappings(MappingSource::File, rows, excel);
    EXPECT_EQ(file, (FieldMappings{{"title", FieldMappingRule::auto_rule(1)},
                                   {"code", FieldMappingRule::auto_rule(0)},
                                   {"price", FieldMappingRule::auto_rule(0)}}));

    // Typed text is stored exactly as entered, spaces included, and an empty box still yields a
    // manual rule with empty text.
    const FieldMappings manual = collect_field_mappings(MappingSource::Manual, rows, excel);
    EXPECT_EQ(manual, (FieldMappings{{"title", FieldMappingRule::manual_rule("  Winter  ")},
                                     {"code", FieldMappingRule::manual_rule("")},
                                     {"price", FieldMappingRule::manual_rule("x")}}));

    const FieldMappings sheet = collect_field_mappings(MappingSource::Excel, rows, excel);
    // Sheet name and workbook path come from the shared source state and are copied into each
    // rule; only the column differs from row to row.
    const auto rule = [](const char* col) {
        return FieldMappingRule::excel_rule(col, std::nullopt, std::string("Sheet1"), std::string("/d/book.xlsx"));
    };
    EXPECT_EQ(sheet, (FieldMappings{{"title", rule("Name")}, {"code", rule("SKU")}, {"price", rule("")}}));
}

// Pins the tab order and the round trips between label, source and stored key. A changed key would
// make saved settings open on the wrong tab.
TEST(MappingTabs, LabelsSourcesAndStoredKeys) {
    const auto& tabs = mapping_tabs();
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_STREQ(tabs[0].label, "خواندن از اسم فایل");
    EXPECT_STREQ(tabs[1].label, "اطلاعات دستی و ثابت");
    EXPECT_STREQ(tabs[2].label, "خواندن از طریق اکسل");
    for (const auto& tab : tabs) {
        EXPECT_EQ(mapping_source_for_tab_label(tab.label), tab.source);
        EXPECT_EQ(mapping_source_from_key(mapping_source_key(tab.source)), tab.source);
    }
    EXPECT_EQ(mapping_mode_for_source(MappingSource::File), "auto");
    EXPECT_EQ(mapping_mode_for_source(MappingSource::Manual), "manual");
    EXPECT_EQ(mapping_mode_for_source(MappingSource::Excel), "excel");

    // An unknown label keeps the current source, whereas an unknown or missing stored key opens
    // the file tab. The two fallbacks differ because a tab change has a current source to keep.
    EXPECT_EQ(mapping_source_after_tab_change(MappingSource::Manual, "خواندن از طریق اکسل"), MappingSource::Excel);
    EXPECT_EQ(mapping_source_after_tab_change(MappingSource::Manual, "no such tab"), MappingSource::Manual);
    EXPECT_EQ(mapping_source_to_open(std::string("manual")), MappingSource::Manual);
    EXPECT_EQ(mapping_source_to_open(std::string("sheet")), MappingSource::File);
    EXPECT_EQ(mapping_source_to_open(std::nullopt), MappingSource::File);
}

// The whole road of leaving the step with the file tab open: rows start from
// the stored rules, the controls are read back, stored, and written into the images.
TEST(MappingFlow, LeavingWithTheFileTabStoresAndWritesTheRules) {
    // "IMG_0042-red" splits into IMG, 0042 and red. The second image takes its segments from
    // "Shoe-Red", not from "old", and already has a title that the rules must replace.
    auto images = std::make_shared<ImageList>();
    images->push_back(image("/p/IMG_0042-red.jpg"));
    images->push_back(image("/p/old.jpg", std::string("Shoe-Red"), Value{{"title", "typed later"}}));
    const Value record = template_with_fields(Value::array({{{"id", "title"}}, {{"id", "color"}}}));

    CatalogConfig config;
    config.template_id = "t1";
    // Only "color" has a stored rule, so "title" has to start from the default.
    config.field_mappings = field_mappings_to_value({{"color", FieldMappingRule::auto_rule(2)}});

    const MappingSection section = build_mapping_section(config.template_id, record);
    const auto options = segment_options(*images);
    const FieldMappings stored = field_mappings_from_value(config.field_mappings);
    std::vector<FieldRowControls> rows;
    for (const auto& f : section.fields) {
        // The lookup result goes straight into the row start, which accepts null when the field
        // has no rule, as it does for "title" here.
        const FieldRowStart start = field_row_start(find_field_rule(stored, f.id), options);
        rows.push_back({f.id, start.segment_choice, start.manual_text, std::nullopt, ""});
    }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].segment_choice, "قسمت 1");
    // Stored index 2 is shown as segment 3, which is also the last option offered, because the
    // first image has three segments.
    EXPECT_EQ(rows[1].segment_choice, "قسمت 3");

    const FieldMappings rules = collect_field_mappings(MappingSource::File, rows, {});
    // Saving trims the catalogue name, as the last check shows, while the field rules are stored
    // as collected.
    store_catalog_settings(config, "  کاتالوگ زمستان 1404 ", OutputQuality::Print, rules);
    apply_field_rules_to_images(*images, rules);

    EXPECT_EQ((*images)[0].meta(), (Value{{"title", "IMG"}, {"color", "red"}}));
    // The old "typed later" title is overwritten by the first segment. This name has no third
    // segment, so "color" is written as empty text instead of being left out.
    EXPECT_EQ((*images)[1].meta(), (Value{{"title", "Shoe"}, {"color", ""}}));
    // "title" had no rule before; leaving the step turns the default it showed into an explicit
    // stored rule with index 0.
    EXPECT_EQ(config.field_mappings, (Value{{"title", {{"mode", "auto"}, {"segment_index", 0}}},
                                             {"color", {{"mode", "auto"}, {"segment_index", 2}}}}));
    EXPECT_EQ(config.catalog_name, "کاتالوگ زمستان 1404");
}

// Chooser texts such as "choose a column" are shown like ordinary entries, so each path from
// chooser to rule has to filter them out.
TEST(SheetColumnChoosers, PlaceholdersNeverBecomeColumns) {
    const std::vector<std::string> headers = {"code", "name", "price"};
    struct Case {
        std::vector<std::string> headers;
        std::optional<std::string> wanted;
        std::vector<std::string> entries;
        std::string shown;
        std::optional<std::string> chosen;
    };
    // A wanted column missing from the headers is replaced by the first header, both in what is
    // shown and in what is chosen. Without headers the placeholder is the sole entry and nothing
    // is chosen, even if a column was wanted.
    const std::vector<Case> cases = {
        {headers, std::string("price"), headers, "price", std::string("price")},
        {headers, std::string("gone"), headers, "code", std::string("code")},
        {headers, std::nullopt, headers, "code", std::string("code")},
        {{}, std::string("price"), {EXCEL_ROW_CHOOSE_COLUMN}, EXCEL_ROW_CHOOSE_COLUMN, std::nullopt},
        {{}, std::nullopt, {EXCEL_ROW_CHOOSE_COLUMN}, EXCEL_ROW_CHOOSE_COLUMN, std::nullopt},
    };
    for (const auto& c : cases) {
        const ColumnChooserState s = column_chooser_state(c.headers, c.wanted, EXCEL_ROW_CHOOSE_COLUMN);
        EXPECT_EQ(s.entries, c.entries);
        EXPECT_EQ(s.shown, c.shown);
        EXPECT_EQ(s.chosen, c.chosen);
    }

    // What the user picks: trimmed; placeholders and "(" texts are no pick.
    const std::vector<std::pair<std::string, std::optional<std::string>>> picks = {
        {"  name ", std::string("name")}, {"", std::nullopt},           {"   ", std::nullopt},
        {EXCEL_ROW_CHOOSE_COLUMN, std::nullopt}, {EXCEL_NO_COLUMNS_FOUND, std::nullopt},
        {EXCEL_NO_MATCH_COLUMN, std::nullopt},   {EXCEL_NO_SHEET_CHOSEN, std::nullopt},
        {"(any)", std::nullopt},
    };
    for (const auto& [text, want] : picks) EXPECT_EQ(column_from_user_choice(text), want) << text;

    // A rule reads a chooser's text only when it names a column.
    EXPECT_EQ(column_from_chooser_text("name", headers), "name");
    // The placeholder yields an empty column both when headers are loaded and when there are none.
    EXPECT_EQ(column_from_chooser_text(EXCEL_ROW_CHOOSE_COLUMN, headers), "");
    EXPECT_EQ(column_from_chooser_text(EXCEL_ROW_CHOOSE_COLUMN, {}), "");

    // The wanted column: the tab's pick first, then a sheet rule's column.
    const FieldMappingRule sheet = FieldMappingRule::excel_rule("price", std::nullopt, std::nullopt, std::nullopt);
    const FieldMappingRule segment = FieldMappingRule::auto_rule(1);
    // The pick "name" beats the rule's "price". A rule of another mode has no column to offer, so
    // with an automatic rule or a null one the result is empty.
    EXPECT_EQ(wanted_field_column(std::string("name"), &sheet), "name");
    EXPECT_EQ(wanted_field_column(std::nullopt, &sheet), "price");
    EXPECT_EQ(wanted_field_column(std::nullopt, &segment), std::nullopt);
    EXPECT_EQ(wanted_field_column(std::nullopt, nullptr), std::nullopt);

    // Collected on the sheet tab with no workbook: empty columns, no placeholder.
    const FieldMappings rules = collect_field_mappings(
        MappingSource::Excel,
        {{"title", "قسمت 1", "", std::nullopt, column_from_chooser_text(EXCEL_ROW_CHOOSE_COLUMN, {})}}, {});
    // The row must not vanish for lack of a workbook: one rule comes back in sheet mode, with its
    // column left empty.
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].second.mode, "excel");
    EXPECT_EQ(rules[0].second.excel_column, "");
}
