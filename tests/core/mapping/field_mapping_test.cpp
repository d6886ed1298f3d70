/*
 * Follows the rules that fill the fields of a product from its name or from a fixed text. A name
 * is cut to its stem and split into segments, a rule picks its text from them, and applying the
 * rules writes the result into the metadata of each product image. The other half covers the
 * stored form of the rules: single rules and whole mappings are turned into values and back, with
 * odd or broken input and with the catalog record in between.
 */
#include <gtest/gtest.h>

#include "core/mapping/field_mapping.h"
#include "core/records/catalog_config.h"

using namespace mirvalto;

namespace {

using Segments = std::vector<std::string>;

// Each call makes a metadata object of its own, so writing to one product cannot show up in
// another unless a test shares the pointer on purpose.
ImageModel product(const std::string& path, std::optional<std::string> display = std::nullopt, Value meta = Value::object()) {
    return ImageModel(path, std::move(display), 0, std::make_shared<Value>(std::move(meta)));
}

}  // namespace

TEST(NameSegments, StemIsSplitAtRunsOfDashAndUnderscore) {
    struct Case { std::string name; Segments segments; };
    // The stem is taken first and split afterwards, and runs of separators or separators at the
    // ends leave no empty segments. "shoe_red--42.jpg" becomes "shoe_red--42" and then three
    // parts. A name made of separators only, or an empty one, gives no segments.
    const std::vector<Case> cases = {
        {"shoe_red--42.jpg", {"shoe", "red", "42"}},
        {"-Shoe--Red_42", {"Shoe", "Red", "42"}},
        {"IMG_0042-red.jpg", {"IMG", "0042", "red"}},
        {"--a__b-.png", {"a", "b"}},
        {"a.b.c.jpg", {"a.b.c"}},                   // only the last extension goes, dots do not split
        {"red shoe_size 42.jpg", {"red shoe", "size 42"}},  // spaces do not split and are kept
        {"a- -b.jpg", {"a", " ", "b"}},             // a blank part is not an empty one
        {"_-_-.jpg", {}},
        {"", {}},
        {".hidden", {".hidden"}},                   // a leading dot is no extension
        {"archive.tar.gz", {"archive.tar"}},
        {"کفش_قرمز-۴۲.jpg", {"کفش", "قرمز", "۴۲"}},
        {"noext-name", {"noext", "name"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_filename(mapping_name_stem(c.name)), c.segments) << c.name;
}

TEST(NameSegments, DisplayNameWinsOverFileName) {
    struct Case { ImageModel image; Segments segments; };
    // An empty display name counts as missing, and the file name is used. The last path has
    // backslashes and must lose its folders on every platform, not only on Windows.
    const std::vector<Case> cases = {
        {product("/photos/IMG_0001-x.jpg", std::string("Shoe-Red")), {"Shoe", "Red"}},
        {product("/photos/IMG_0001-x.jpg", std::string("")), {"IMG", "0001", "x"}},
        {product("/photos/IMG_0001-x.jpg"), {"IMG", "0001", "x"}},
        {product("C:\\photos\\bag_blue.png", std::string("")), {"bag", "blue"}},
    };
    for (const auto& c : cases) EXPECT_EQ(image_name_segments(c.image), c.segments) << c.image.path;
}

TEST(RuleValue, EachModeGivesItsText) {
    const Segments segs = {"IMG", "0042", "red"};
    struct Case { FieldMappingRule rule; std::string value; };
    FieldMappingRule unknown;
    // A mode this code does not know falls back to its default text, so the rule still yields
    // something usable.
    unknown.mode = "future";
    unknown.default_value = "x";
    FieldMappingRule no_text = FieldMappingRule::manual_rule("");
    // A manual rule can also lack its text altogether, which must read as empty.
    no_text.default_value.reset();
    // Segments count from 0, so with three of them index 2 is the last and index 3 gives an empty
    // text instead of an error. An Excel rule gives an empty text here, as the segments hold
    // nothing for it.
    const std::vector<Case> cases = {
        {FieldMappingRule::auto_rule(0), "IMG"},
        {FieldMappingRule::auto_rule(2), "red"},
        {FieldMappingRule::auto_rule(3), ""},
        {FieldMappingRule::manual_rule("  two spaces  "), "  two spaces  "},
        {no_text, ""},
        {unknown, "x"},
        {FieldMappingRule::excel_rule("Price", "File", "Sheet1", "/a.xlsx"), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rule_value(c.rule, segs), c.value) << c.rule.to_value().dump();
}

TEST(ApplyRules, WritesEveryProductAndLeavesStructuralPages) {
    auto shared_meta = std::make_shared<Value>(Value{{"name", "edited in preview"}, {"rotation", "90"}});
    ImageList images;
    images.emplace_back("/p/IMG_0042-red.jpg", std::nullopt, 0, shared_meta);
    images.push_back(product("/p/x.jpg", std::string("Shoe-Blue-XL")));
    images.push_back(product("/p/single.jpg"));
    images.push_back(product("/tmp/blank.png", std::string("(فاصله صفحه)"), Value{{"is_page_padding", true}}));
    images.push_back(product("/tmp/blank.png", std::string("جداکننده: A"),
                             Value{{"is_category_separator", true}, {"category_start_name", "A"}}));
    // The copy shares the metadata with the first image, so the checks through it prove that the
    // rules write into the shared object and do not replace it with a new one.
    const ImageModel alias = images[0].shared_copy();

    FieldMappings rules = {
        {"name", FieldMappingRule::auto_rule(0)},
        {"color", FieldMappingRule::auto_rule(2)},
        {"size", FieldMappingRule::auto_rule(3)},
    };
    // Only the three products are counted; the padding page and the category separator are
    // skipped.
    EXPECT_EQ(apply_field_rules_to_images(images, rules), 3);

    // Values already there are overwritten when a rule names the field, so "edited in preview"
    // becomes "IMG", while "rotation" has no rule and stays. There is no fourth segment, so "size"
    // is written as an empty text and not left out.
    EXPECT_EQ(alias.meta(), (Value{{"name", "IMG"}, {"rotation", "90"}, {"color", "red"}, {"size", ""}}));
    EXPECT_EQ(images[1].meta(), (Value{{"name", "Shoe"}, {"color", "XL"}, {"size", ""}}));
    EXPECT_EQ(images[2].meta(), (Value{{"name", "single"}, {"color", ""}, {"size", ""}}));
    EXPECT_EQ(images[3].meta(), (Value{{"is_page_padding", true}}));
    EXPECT_EQ(images[4].meta(), (Value{{"is_category_separator", true}, {"category_start_name", "A"}}));

    // A fixed text replaces what the segments wrote, spaces kept.
    rules = {{"name", FieldMappingRule::manual_rule(" Winter ")}, {"color", FieldMappingRule::manual_rule("")}};
    apply_field_rules_to_images(images, rules);
    EXPECT_EQ(images[1].meta()["name"], " Winter ");
    EXPECT_EQ(images[1].meta()["color"], "");
    // The new set has no rule for "size", yet the field stays: applying rules does not remove what
    // an earlier set wrote.
    EXPECT_EQ(images[1].meta()["size"], "");

    // No rules: nothing is touched.
    const Value before = images[1].meta();
    EXPECT_EQ(apply_field_rules_to_images(images, {}), 0);
    EXPECT_EQ(images[1].meta(), before);
}

TEST(RuleValues, RoundTripThroughStoredMaps) {
    FieldMappingRule unknown;
    unknown.mode = "formula";
    unknown.default_value = "=A1";
    // A stored rule holds only the keys of its mode. For Excel all four keys are written, with
    // null where nothing is chosen, and an empty column stays distinct from a missing one.
    const std::vector<std::pair<FieldMappingRule, Value>> cases = {
        {FieldMappingRule::auto_rule(2), Value{{"mode", "auto"}, {"segment_index", 2}}},
        {FieldMappingRule::manual_rule(" x "), Value{{"mode", "manual"}, {"default_value", " x "}}},
        {FieldMappingRule::excel_rule("Price", "File", "Sheet1", "/d/a.xlsx"),
         Value{{"mode", "excel"}, {"excel_column", "Price"}, {"excel_file_column", "File"}, {"excel_sheet", "Sheet1"},
               {"excel_path", "/d/a.xlsx"}}},
        {FieldMappingRule::excel_rule("", std::nullopt, std::nullopt, std::nullopt),
         Value{{"mode", "excel"}, {"excel_column", ""}, {"excel_file_column", nullptr}, {"excel_sheet", nullptr},
               {"excel_path", nullptr}}},
        {unknown, Value{{"mode", "formula"}, {"default_value", "=A1"}}},
    };
    // Both directions are checked, so a key lost on the way out cannot be hidden by the same loss
    // on the way in.
    for (const auto& [rule, stored] : cases) {
        EXPECT_EQ(rule.to_value(), stored);
        const auto back = FieldMappingRule::from_value(stored);
        ASSERT_TRUE(back) << stored.dump();
        EXPECT_EQ(*back, rule) << stored.dump();
    }
}

TEST(RuleValues, ReadsOlderAndOddStoredForms) {
    struct Case { Value stored; int segment_index; };
    // An index that is no plain number is still read: the text "3" counts as 3, and 2.7 is cut to
    // 2, not rounded. Negative, unreadable or missing values become 0, so the rule falls back to
    // the first segment.
    const std::vector<Case> indices = {
        {Value{{"mode", "auto"}, {"segment_index", "3"}}, 3},
        {Value{{"mode", "auto"}, {"segment_index", 2.7}}, 2},
        {Value{{"mode", "auto"}, {"segment_index", -4}}, 0},
        {Value{{"mode", "auto"}, {"segment_index", "abc"}}, 0},
        {Value{{"mode", "auto"}}, 0},
    };
    for (const auto& c : indices) {
        const auto rule = FieldMappingRule::from_value(c.stored);
        ASSERT_TRUE(rule);
        EXPECT_TRUE(rule->is_auto());
        EXPECT_EQ(rule->segment_index, c.segment_index) << c.stored.dump();
    }

    // Keys a mode does not use come back unchanged; a rule without a mode reads like a manual one.
    const Value with_extra{{"mode", "manual"}, {"default_value", "v"}, {"segment_index", 5}, {"note", "kept"}};
    EXPECT_EQ(FieldMappingRule::from_value(with_extra)->to_value(), with_extra);
    const auto modeless = FieldMappingRule::from_value(Value{{"default_value", "fixed"}});
    ASSERT_TRUE(modeless);
    EXPECT_FALSE(modeless->is_auto());
    EXPECT_EQ(rule_value(*modeless, {"a"}), "fixed");
    // The missing mode is not filled in when the rule is written again, so the stored form stays
    // as it was.
    EXPECT_EQ(modeless->to_value(), (Value{{"default_value", "fixed"}}));

    // Anything but a map is no rule at all, and the result is empty instead of a default rule.
    EXPECT_FALSE(FieldMappingRule::from_value(Value("auto")));
    EXPECT_FALSE(FieldMappingRule::from_value(Value(nullptr)));
}

TEST(FieldMappingsValue, KeepsOrderDropsBrokenEntriesAndSurvivesTheRecord) {
    // "title" stands before "code" on purpose: a container sorted by key would swap them, and the
    // checks on order would fail. The 7 is no map and is dropped without affecting its neighbours.
    const Value stored{{"title", {{"mode", "auto"}, {"segment_index", 1}}},
                       {"broken", 7},
                       {"code", {{"mode", "manual"}, {"default_value", "A-1"}}}};
    const FieldMappings rules = field_mappings_from_value(stored);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].first, "title");
    EXPECT_EQ(rules[1].first, "code");
    // The lookup returns a pointer that is null for an unknown field, so it is checked before the
    // rule is read.
    ASSERT_NE(find_field_rule(rules, "code"), nullptr);
    EXPECT_EQ(find_field_rule(rules, "code")->default_value, "A-1");
    EXPECT_EQ(find_field_rule(rules, "broken"), nullptr);
    EXPECT_TRUE(field_mappings_from_value(Value::array()).empty());

    CatalogConfig config;
    config.field_mappings = field_mappings_to_value(rules);
    // Going through text and back shows that the order of the fields survives serialisation too,
    // not just a copy in memory.
    const CatalogConfig restored = CatalogConfig::from_dict(Value::parse(config.to_dict().dump()));
    const FieldMappings again = field_mappings_from_value(restored.field_mappings);
    EXPECT_EQ(again, rules);
    std::vector<std::string> keys;
    for (auto it = restored.field_mappings.begin(); it != restored.field_mappings.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "code"}));
}
