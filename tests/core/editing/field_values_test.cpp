/*
 * Tests the functions that change the metadata of entries in an image list: filling fields by
 * mapping rules, storing typed values, applying one value to all entries, and picture adjustments
 * for a slot. A fill adds missing keys and replaces existing ones only when forced. A typed value
 * finds its entry through a RecordRef, so it survives a reordered list. The edits report image
 * pages and stale keys to redraw; a page is keyed by its first entry's path, so a stale key can
 * name another file than the edited one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/catalog/catalog_category_index.h"
#include "core/editing/field_values.h"

using namespace mirvalto;

namespace {

// Paths run /p/a.jpg, /p/b.jpg and so on, which suits up to 26 entries. The letter is made a
// string first, because adding a char to the literal would move a pointer instead of joining text.
ImageList photos(int n) {
    ImageList list;
    for (int i = 0; i < n; ++i) list.emplace_back("/p/" + std::string(1, static_cast<char>('a' + i)) + ".jpg");
    return list;
}

}  // namespace

TEST(FieldValues, FillFromTheFilePathTable) {
    struct Case {
        const char* name;
        FieldMappingRule rule;
        std::string expected;
    };
    // "shoe_red--42" splits into shoe, red and 42. The double hyphen counts as one separator;
    // otherwise segment 2 would be an empty piece. A segment beyond the name gives empty text, and
    // the field is stored all the same.
    const std::vector<Case> cases = {
        {"segment 2 of shoe_red--42", FieldMappingRule::auto_rule(2), "42"},
        {"segment beyond the name", FieldMappingRule::auto_rule(5), ""},
        {"manual gives its text", FieldMappingRule::manual_rule("ثابت"), "ثابت"},
        {"excel gives the empty text", FieldMappingRule::excel_rule("C", std::nullopt, std::nullopt, std::nullopt), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The display name is not what is split: the file path's stem is.
        ImageModel record("/photos/shoe_red--42.jpg", "other-name_x");
        // True means that keys were added, even where the field's text is empty.
        EXPECT_TRUE(fill_missing_metadata(record, {{"f", c.rule}}));
        EXPECT_EQ(record.meta()["f"], c.expected);
        EXPECT_EQ(record.meta()["adjustments"], (Value{{"offset_x", 0.0}, {"offset_y", 0.0}, {"scale", 1.0}}));
    }
}

TEST(FieldValues, FillKeepsValuesUnlessForcedAndNeverTheAdjustments) {
    const FieldMappings rules = {{"name", FieldMappingRule::auto_rule(0)}, {"note", FieldMappingRule::manual_rule("x")}};
    ImageModel record("/p/shoe_1.jpg");
    // The adjustments lack offset_y on purpose: even the forced fill below must neither replace
    // nor complete them. "other" has no rule and must survive as well.
    record.meta() = Value{{"name", "typed"}, {"adjustments", {{"offset_x", 5.0}, {"scale", 1.3}}}, {"other", 1}};
    fill_missing_metadata(record, rules, false);
    EXPECT_EQ(record.meta()["name"], "typed");
    EXPECT_EQ(record.meta()["note"], "x");
    fill_missing_metadata(record, rules, true);
    EXPECT_EQ(record.meta()["name"], "shoe");
    EXPECT_EQ(record.meta()["adjustments"], (Value{{"offset_x", 5.0}, {"scale", 1.3}}));
    EXPECT_EQ(record.meta()["other"], 1);
    EXPECT_FALSE(fill_missing_metadata(record, rules, false));  // nothing left to add
}

TEST(FieldValues, AFillWorkedOutEarlierKeepsWhatWasStoredMeanwhile) {
    // A fill computed from an older copy of the map (a worker's snapshot)
    // and written afterwards must not undo the user's edits made in between.
    const FieldMappings rules = {{"name", FieldMappingRule::auto_rule(0)}, {"price", FieldMappingRule::auto_rule(1)}};
    ImageModel record("/p/shoe_99.jpg");
    // The copy has to be deep. One that shared the map would show the edits made below, and there
    // would be no older state to work from.
    const ImageModel snapshot = deep_copy_images({record}).front();
    const Value fill = metadata_fill(snapshot.path, snapshot.meta(), rules, false);
    record.meta()["price"] = "120";                                     // typed meanwhile
    record.meta()["adjustments"] = Value{{"offset_x", 40.0}, {"offset_y", 0.0}, {"scale", 0.8}};  // applied meanwhile
    // A RecordRef recognises an entry by its map, so putting a new map in the record would cut off
    // an open editor.
    const auto* map_before = record.metadata.get();
    // The snapshot had no price, so the rules give "99" for it, and default adjustments. Without
    // force both must give way to what is stored now, and only the name is added.
    apply_metadata_fill(record.meta(), fill, false);
    EXPECT_EQ(record.metadata.get(), map_before);  // the map is written in place, never swapped
    EXPECT_EQ(record.meta()["name"], "shoe");
    EXPECT_EQ(record.meta()["price"], "120");
    EXPECT_EQ(record.meta()["adjustments"]["offset_x"], 40.0);
}

TEST(FieldValues, CommitStoresTrimmedAndRedrawsOnlyItsPage) {
    ImageList images = photos(4);
    // Bound to the entry itself and not to index 2, which matters once the list is rotated below.
    const RecordRef editor_of_c(images[2]);
    // Persian digits and padding, NBSP included: stored trimmed, digits as typed.
    auto r = commit_field_value(images, 2, editor_of_c, "price", "  \u06F1\u06F2\u00A0 ");
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(images[2].meta()["price"], "\u06F1\u06F2");
    // With two photos a page, index 2 is on page 2 / 2 = 1. That page starts with c, so c's path
    // is the stale key.
    EXPECT_EQ(r.redraw_image_page, 1);
    EXPECT_EQ(r.image_pages, std::vector<int>{1});
    EXPECT_EQ(r.stale_keys, std::vector<std::string>{"/p/c.jpg"});
    // Leaving the entry again without a change neither stores nor draws.
    r = commit_field_value(images, 2, editor_of_c, "price", "\u06F1\u06F2");
    EXPECT_FALSE(r.changed);
    EXPECT_TRUE(r.stale_keys.empty());
    // A late commit after the page moved goes to its entry and redraws that entry's page.
    std::rotate(images.begin(), images.begin() + 2, images.end());  // c d a b
    r = commit_field_value(images, 2, editor_of_c, "price", "15");
    EXPECT_EQ(images[0].meta()["price"], "15");
    // c is now at index 0, hence page 0 / 2 = 0.
    EXPECT_EQ(r.redraw_image_page, 0);
    EXPECT_EQ(r.stale_keys, std::vector<std::string>{"/p/c.jpg"});
    // An entry deleted meanwhile: nothing stored, nothing drawn.
    images.erase(images.begin());
    r = commit_field_value(images, 2, editor_of_c, "price", "16");
    EXPECT_FALSE(r.changed);
    // -1 means that no page needs drawing.
    EXPECT_EQ(r.redraw_image_page, -1);
    // Without a field id or an entry nothing happens.
    EXPECT_FALSE(commit_field_value(images, 1, RecordRef(images[0]), "", "x").changed);
    EXPECT_FALSE(commit_field_value(images, 1, RecordRef(), "price", "x").changed);
}

TEST(FieldValues, ApplyToAllCountsEveryDifferingEntry) {
    ImageList images = photos(4);
    images.insert(images.begin() + 2, make_padding_image());
    images[0].meta()["price"] = "10";
    images[1].meta()["price"] = 10;  // a number from a sheet equals the typed text
    const auto r = apply_field_to_all(images, 2, "price", " 10 ");
    // The differing entries are the padding, c and d; a and b already hold 10.
    EXPECT_EQ(r.count, 3);  // the padding counts too
    EXPECT_EQ(images[2].meta()["price"], "10");
    std::vector<std::string> pages_changed = {images[2].path, "/p/d.jpg"};  // [a b] kept, [padding c], [d]
    // Stale keys come back sorted and not in page order, so the expected list is sorted too.
    std::sort(pages_changed.begin(), pages_changed.end());
    EXPECT_EQ(r.stale_keys, pages_changed);
    EXPECT_EQ(r.image_pages, (std::vector<int>{1, 2}));
    // The question quotes the value as typed, spaces included, although the stored value is
    // trimmed.
    EXPECT_NE(apply_all_question("price", " 10 ", 5).find("'price' را به ' 10 ' در همه صفحات"), std::string::npos);
    EXPECT_EQ(apply_all_done("price", "10", 3), "مقدار فیلد 'price' به '10' در 3 صفحه اعمال شد.");
}

TEST(FieldValues, AdjustmentTargetsTable) {
    const std::vector<std::string> three = {"s0", "s1", "s2"};
    struct Case {
        const char* name;
        int photos;
        bool has_template;
        std::vector<std::string> slot_ids;
        int chosen, page;
        bool all, full_page_first;
        std::vector<AdjustmentTarget> targets;
    };
    // An entry's index is page * slots + chosen slot: slot 2 of three gives 2 and 5, and the next,
    // 8, is beyond seven photos. For a single page without that photo the page's first entry is
    // used, 2 * 3 = 6, still under the chosen slot's key. A slot index beyond the template falls
    // back to the first slot.
    const std::vector<Case> cases = {
        {"three slots, slot 3, all: entries 2 and 5 only", 7, true, three, 2, 0, true, false,
         {{2, "adjustments_s2"}, {5, "adjustments_s2"}}},
        {"three slots, slot 3, last page without a third photo", 7, true, three, 2, 2, false, false,
         {{6, "adjustments_s2"}}},
        {"three slots, slot 2, this page", 7, true, three, 1, 1, false, false, {{4, "adjustments_s1"}}},
        {"one slot, this page", 3, true, {"s0"}, 0, 1, false, false, {{1, "adjustments_s0"}}},
        {"one slot, all", 2, true, {"s0"}, 0, 1, true, false, {{0, "adjustments_s0"}, {1, "adjustments_s0"}}},
        {"no slot", 2, true, {}, 0, 1, false, false, {{1, "adjustments"}}},
        {"slot beyond the template", 2, true, {"s0"}, 3, 0, false, false, {{0, "adjustments_s0"}}},
        {"full page, all: every entry's own map", 3, true, {"s0"}, 0, 0, true, true,
         {{0, "adjustments"}, {1, "adjustments"}, {2, "adjustments"}}},
        {"full page, this page", 4, true, {"s0", "s1"}, 1, 0, false, true, {{0, "adjustments"}}},
        {"no template", 3, false, {}, 0, 0, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageList images = photos(c.photos);
        // Both rows with this mark show page 0, where the marked entry is. With "all", the
        // unmarked entries get the plain key too, so the page on show decides the key for the
        // whole run.
        if (c.full_page_first) images[0].meta()[META_FULL_PAGE] = true;
        EXPECT_EQ(adjustment_targets(images, c.has_template, c.slot_ids, c.chosen, c.page, c.all), c.targets);
    }
}

TEST(FieldValues, ApplyAdjustmentsStoresSafeNumbersAndStalesTheirPages) {
    ImageList images = photos(4);
    // Slot 1 of two on both pages: entries 1 and 3, which are b and d.
    const auto targets = adjustment_targets(images, true, {"s0", "s1"}, 1, 0, true);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each number is made usable before it is stored: NaN becomes 0, 900 is cut to 400 and 0.05 is
    // raised to 0.5.
    const auto r = apply_adjustments(images, 2, targets, Adjustments{nan, 900.0, 0.05}, {});
    EXPECT_EQ(r.count, 2);
    // b and d changed, but their pages are keyed by their first photos, a and c.
    EXPECT_EQ(r.stale_keys, (std::vector<std::string>{"/p/a.jpg", "/p/c.jpg"}));
    EXPECT_EQ(r.image_pages, (std::vector<int>{0, 1}));
    const Value& stored = images[1].meta()["adjustments_s1"];
    EXPECT_EQ(stored["offset_x"], 0.0);   // no NaN reaches the compositor
    EXPECT_EQ(stored["offset_y"], 400.0);
    EXPECT_EQ(stored["scale"], 0.5);
    EXPECT_TRUE(images[1].meta().contains("adjustments"));  // the fill ran first
    EXPECT_FALSE(images[0].meta().contains("adjustments_s1"));
}

TEST(FieldValues, SlotLookupAndSliderValues) {
    ImageList images = photos(3);
    images[1].meta()["adjustments_s1"] = Value{{"offset_x", 7.0}, {"scale", 0.05}};  // from an edited project
    images[0].meta()["adjustments"] = Value{{"offset_y", "not a number"}, {"scale", 1.25}};
    const std::vector<std::string> slot_ids = {"s0", "s1"};
    // Reading has a lower floor than applying: a stored 0.05 is shown as 0.1, while
    // apply_adjustments turns 0.05 into 0.5.
    EXPECT_EQ(slider_values_for_page(images, true, slot_ids, 1, 0), (Adjustments{7.0, 0.0, 0.1}));
    // Entry 0 has no adjustments_s0, so its plain adjustments are used; the offset that is not a
    // number reads as 0.
    EXPECT_EQ(slider_values_for_page(images, true, slot_ids, 0, 0), (Adjustments{0.0, 0.0, 1.25}));
    // Page 2 has no second photo: its first entry's map, which is stored when missing.
    EXPECT_EQ(slider_values_for_page(images, true, slot_ids, 1, 1), (Adjustments{}));
    // Looking up slider values can therefore write to the list.
    EXPECT_TRUE(images[2].meta().contains("adjustments"));
    EXPECT_EQ(adjustments_for_slot(nullptr, "s0"), Adjustments{});
    // Labels drop the fraction instead of rounding: -12.9 gives -12, and 107.5 percent gives 107.
    EXPECT_EQ(offset_label(-12.9), "-12 px");
    EXPECT_EQ(scale_label(1.075), "107%");
    EXPECT_EQ(scale_label(0.5), "50%");
}
