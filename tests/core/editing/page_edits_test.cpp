/*
 * Tests the edits that work on whole pages: moving, inserting, deleting and replacing a photo. A
 * page holds as many photos as the template has slots, and an order-form block can stand among the
 * pages, so a display index need not equal an image page index. Moving, inserting and deleting
 * take a PlanBuilder, with which they can plan the changed list as well; the other functions take
 * a finished plan. Results name the page to show next and the stale keys. Expected lists are
 * written as file letters, with a bar between pages.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/catalog/catalog_category_index.h"
#include "core/editing/field_values.h"
#include "core/editing/page_edits.h"

using namespace mirvalto;

namespace {

// Each entry gets its position as its order, so the list starts in the state that ordered()
// checks. The path is built with += because adding a char to a literal would be pointer
// arithmetic.
ImageList photos(int n) {
    ImageList list;
    for (int i = 0; i < n; ++i) {
        std::string path = "/p/";
        path += static_cast<char>('a' + i);
        path += ".jpg";
        list.emplace_back(path, std::nullopt, i);
    }
    return list;
}

// The list as the letters of its files, pages split by "|".
std::string letters(const ImageList& images, int per = 1) {
    std::string s;
    for (std::size_t i = 0; i < images.size(); ++i) {
        // A bar goes in front of each group but the first: five photos, two a page, give
        // "ab|cd|e".
        if (per > 1 && i && i % static_cast<std::size_t>(per) == 0) s += '|';
        s += path_stem(images[i].path);
    }
    return s;
}

// The rule the edits must keep: an entry's order equals its place in the list. The move table
// checks it after refused moves too.
bool ordered(const ImageList& images) {
    for (std::size_t i = 0; i < images.size(); ++i)
        if (images[i].order != static_cast<int>(i)) return false;
    return true;
}

// The number of main_image decorations is what sets how many photos a page takes. Their ids run
// s0, s1 and so on.
Value template_with_slots(int slot_count) {
    Value decos = Value::array();
    for (int k = 0; k < slot_count; ++k) {
        std::string id = std::to_string(k);
        id.insert(id.begin(), 's');
        decos.push_back(Value{{"type", "main_image"}, {"id", id}});
    }
    return Value{{"decorations", decos}};
}

std::optional<OrderFormConfig> form(const char* json) { return OrderFormConfig::from_value(Value::parse(json)); }

PlanBuilder planner(int slot_count, std::optional<OrderFormConfig> order_form = std::nullopt) {
    // The plan is built from a raw pointer to the config, so the returned lambda and its copies
    // share ownership to keep the config alive for later calls.
    auto config = std::make_shared<Value>(template_with_slots(slot_count));
    return [config, order_form](const ImageList& images) { return build_page_plan(images, config.get(), order_form); };
}

// Turns letters into the paths that photos() makes. Tests give them alphabetically, because stale
// keys are compared in sorted order.
std::vector<std::string> keys(std::initializer_list<const char*> letters_) {
    std::vector<std::string> k;
    for (const char* l : letters_) {
        std::string path = "/p/";
        path += l;
        path += ".jpg";
        k.push_back(path);
    }
    return k;
}

}  // namespace

TEST(PageEdits, RecordRefFollowsItsEntryAndForgetsIt) {
    ImageList images = photos(3);
    const RecordRef ref(images[1]);
    EXPECT_EQ(ref.find_in(images), 1);
    std::swap(images[0], images[1]);
    EXPECT_EQ(ref.find_in(images), 0);
    ImageList step1_copy{images[0].shared_copy()};  // a list sharing the map names the same entry
    EXPECT_TRUE(ref.refers_to(step1_copy[0]));
    // The shared copy still holds the entry's map, so the reference is not empty yet; it just has
    // no match in this list.
    images.erase(images.begin());
    EXPECT_EQ(ref.find_in(images), -1);
    // The last holder of the map goes here, and that is what empties the reference.
    step1_copy.clear();
    EXPECT_TRUE(ref.empty());  // freed with its last record: nothing dangles
}

TEST(PageEdits, MoveTable) {
    struct Case {
        const char* name;
        int photos, slot_count;
        std::optional<OrderFormConfig> order_form;
        int current, index, direction;
        std::string list_after;
        int current_after;
        bool changed;
        std::string message;
    };
    // The form is display page 0, so the first photo is on display page 1.
    const auto block_first = form(R"({"enabled": true, "position": "start", "items_per_page": 10})");
    // The form follows two image pages and is display page 2, which makes display page 3 the photo
    // c.
    const auto block_after_2 = form(R"({"enabled": true, "position": "after", "after_page": 2, "items_per_page": 30})");
    // current is the display page on show and index is the row being moved; direction is -1 for up
    // and 1 for down. With d on show at 3, moving c down puts d at 2, and the view follows it. A
    // short last page cannot change places: e moved up would give "ab|ec|d" and tear c and d
    // apart.
    const std::vector<Case> cases = {
        {"down keeps the page on show", 4, 1, std::nullopt, 1, 1, 1, "acbd", 2, true, ""},
        {"up", 4, 1, std::nullopt, 2, 2, -1, "acbd", 1, true, ""},
        {"another row keeps the shown page", 4, 1, std::nullopt, 0, 2, 1, "abdc", 0, true, ""},
        {"the shown page moved by another row's move", 4, 1, std::nullopt, 3, 2, 1, "abdc", 2, true, ""},
        {"first up does nothing", 3, 1, std::nullopt, 0, 0, -1, "abc", 0, false, ""},
        {"last down does nothing", 3, 1, std::nullopt, 2, 2, 1, "abc", 2, false, ""},
        {"form first: first image page up does nothing", 3, 1, block_first, 1, 1, -1, "abc", 1, false, ""},
        {"a form row does not move", 3, 1, block_first, 0, 0, 1, "abc", 0, false, ""},
        {"the form on show stays on show", 4, 1, block_after_2, 2, 3, 1, "abdc", 2, true, ""},
        {"groups swap whole", 6, 2, std::nullopt, 1, 1, -1, "cd|ab|ef", 0, true, ""},
        {"groups swap whole, down", 6, 2, std::nullopt, 0, 0, 1, "cd|ab|ef", 1, true, ""},
        {"full last group may move", 6, 2, std::nullopt, 2, 2, -1, "ab|ef|cd", 1, true, ""},
        {"short last group stays at the end", 5, 2, std::nullopt, 2, 2, -1, "ab|cd|e", 2, false, MSG_MOVE_SHORT_PAGE},
        {"nothing goes behind a short last group", 5, 2, std::nullopt, 1, 1, 1, "ab|cd|e", 1, false, MSG_MOVE_SHORT_PAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageList images = photos(c.photos);
        const auto r = move_page(images, planner(c.slot_count, c.order_form), c.current, c.index, c.direction);
        EXPECT_EQ(letters(images, c.slot_count), c.list_after);
        EXPECT_EQ(r.current_index, c.current_after);
        EXPECT_EQ(r.changed, c.changed);
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(ordered(images));
    }
}

TEST(PageEdits, StaleKeysOfMoves) {
    // One photo a page: a moved page keeps its picture, nothing is dropped.
    ImageList one = photos(4);
    // Stale keys depend on what a page holds and not on where it stands, so swapping b and c
    // leaves their drawn pictures usable.
    EXPECT_TRUE(move_page(one, planner(1), 0, 1, 1).stale_keys.empty());
    // Whole groups keep their pictures too: each group is still keyed by its own first photo.
    ImageList two = photos(6);
    EXPECT_TRUE(move_page(two, planner(2), 0, 0, 1).stale_keys.empty());
}

TEST(PageEdits, InsertPositionTable) {
    struct Case {
        const char* name;
        int photos, slot_count;
        std::optional<OrderFormConfig> order_form;
        int current;
        InsertPosition position;
        int at;
    };
    const auto block_after_1 = form(R"({"enabled": true, "position": "after", "after_page": 1, "items_per_page": 30})");
    const auto block_first = form(R"({"enabled": true, "position": "start", "items_per_page": 30})");
    // With no position given the block comes last: after three photos it is display page 3, as the
    // row "form last on show" expects.
    const auto block_end = form(R"({"enabled": true, "items_per_page": 30})");
    // The result is an index into the list and not a page number. For page p with n slots, before
    // is p * n and after is (p + 1) * n, held to the list's size: after page index 2 of five
    // photos is 5 and not 6. On the form page both give the number of photos in front of the
    // block.
    const std::vector<Case> cases = {
        {"empty list, before", 0, 1, std::nullopt, 0, InsertPosition::Before, 0},
        {"empty list, last", 0, 1, std::nullopt, 0, InsertPosition::Last, 0},
        {"first", 3, 1, std::nullopt, 2, InsertPosition::First, 0},
        {"last", 3, 1, std::nullopt, 0, InsertPosition::Last, 3},
        {"before the first equals first", 3, 1, std::nullopt, 0, InsertPosition::Before, 0},
        {"after the last equals last", 3, 1, std::nullopt, 2, InsertPosition::After, 3},
        {"before page 2", 3, 1, std::nullopt, 1, InsertPosition::Before, 1},
        {"after page 2", 3, 1, std::nullopt, 1, InsertPosition::After, 2},
        {"two a page: before page 2", 5, 2, std::nullopt, 1, InsertPosition::Before, 2},
        {"two a page: after page 2", 5, 2, std::nullopt, 1, InsertPosition::After, 4},
        {"two a page: after the short last", 5, 2, std::nullopt, 2, InsertPosition::After, 5},
        // The form block after image page 1 is display page 1: not a stale image page.
        {"form on show: before goes where the block stands", 3, 1, block_after_1, 1, InsertPosition::Before, 1},
        {"form on show: after goes where the block stands", 3, 1, block_after_1, 1, InsertPosition::After, 1},
        {"form first on show", 3, 1, block_first, 0, InsertPosition::After, 0},
        {"form last on show", 3, 1, block_end, 3, InsertPosition::Before, 3},
        {"form on show, two a page", 5, 2, block_after_1, 1, InsertPosition::Before, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageList images = photos(c.photos);
        const PagePlan plan = planner(c.slot_count, c.order_form)(images);
        EXPECT_EQ(insert_position(images, plan, c.current, c.position), c.at);
    }
}

TEST(PageEdits, InsertShowsTheNewPageAndDropsWhatChanged) {
    const FieldMappings rules = {{"name", FieldMappingRule::auto_rule(0)}, {"code", FieldMappingRule::auto_rule(1)}};
    {
        ImageList images = photos(3);
        // Display page 1 is b, so the new entry lands at index 2 and its page becomes the one on
        // show.
        const auto r = insert_image(images, planner(1), 1, InsertPosition::After,
                                    make_inserted_image("/p/x_42.jpg", true, rules));
        EXPECT_EQ(letters(images), "abx_42c");
        EXPECT_TRUE(ordered(images));
        EXPECT_EQ(r.current_index, 2);
        EXPECT_EQ(r.stale_keys, std::vector<std::string>{"/p/x_42.jpg"});  // only the new page
        const Value& meta = images[2].meta();
        // The rules split the new file's stem "x_42" into x and 42, so the inserted page arrives
        // with its fields filled.
        EXPECT_EQ(meta["name"], "x");
        EXPECT_EQ(meta["code"], "42");
        EXPECT_EQ(meta[META_FULL_PAGE], true);
        EXPECT_EQ(meta["adjustments"]["scale"], 1.0);
        EXPECT_EQ(images[2].display_name, "x_42.jpg");
    }
    {
        // Two a page: every later page's group shifts, so each of them is stale.
        ImageList images = photos(6);
        const auto r = insert_image(images, planner(2), 0, InsertPosition::After, make_inserted_image("/p/x.jpg", false, {}));
        EXPECT_EQ(letters(images, 2), "ab|xc|de|f");
        // Before, the pages were keyed a, c and e; now they are a, x, d and f. Keys that vanished
        // are reported along with new ones, and only the page "ab" is kept.
        EXPECT_EQ(r.stale_keys, keys({"c", "d", "e", "f", "x"}));
        // The flag is stored as false and not left out.
        EXPECT_EQ(images[2].meta()[META_FULL_PAGE], false);
        EXPECT_EQ(r.current_index, 1);
    }
    {
        // The same file once more: its page is drawn again.
        ImageList images = photos(2);
        const auto r = insert_image(images, planner(1), 0, InsertPosition::Last, make_inserted_image("/p/a.jpg", false, {}));
        // The list is now a, b, a. Two pages share the key of one path, so the picture kept under
        // it cannot be relied on.
        EXPECT_EQ(r.stale_keys, keys({"a"}));
        EXPECT_EQ(r.current_index, 2);
    }
}

TEST(PageEdits, DeleteTable) {
    struct Case {
        const char* name;
        int photos, slot_count, current;
        std::string list_after;
        int current_after;
        std::string message;
        std::vector<std::string> stale;
    };
    // After a delete the index stays, so the following page comes on show, or it steps back when
    // the last page went. The refusal to delete the last photo concerns a single photo: a page
    // with the only two photos may go and leaves an empty list. Only the deleted page's key is
    // stale, because later groups keep their photos.
    const std::vector<Case> cases = {
        {"middle page", 4, 1, 1, "acd", 1, "", keys({"b"})},
        {"last page shows the new last", 3, 1, 2, "ab", 1, "", keys({"c"})},
        {"nothing to delete", 0, 1, 0, "", 0, MSG_DELETE_NOTHING, {}},
        {"the only photo stays", 1, 1, 0, "a", 0, MSG_DELETE_LAST, {}},
        {"a whole group goes, later groups unchanged", 6, 2, 1, "ab|ef", 1, "", keys({"c"})},
        {"both photos of the only page", 2, 2, 0, "", 0, "", keys({"a"})},
        {"short last group", 5, 2, 2, "ab|cd", 1, "", keys({"e"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageList images = photos(c.photos);
        const auto r = delete_page(images, planner(c.slot_count), c.current);
        EXPECT_EQ(letters(images, c.slot_count), c.list_after);
        EXPECT_EQ(r.current_index, c.current_after);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.stale_keys, c.stale);
        EXPECT_TRUE(ordered(images));
    }
    // The order-form page has nothing to delete.
    ImageList images = photos(3);
    // The form at the start is display page 0, so there is no photo behind the page to delete.
    const auto r = delete_page(images, planner(1, form(R"({"enabled": true, "position": "start"})")), 0);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(images.size(), 3u);
}

TEST(PageEdits, DeleteQuestionNamesThePhotos) {
    ImageList images = photos(5);
    const auto one = delete_question(images, planner(1)(images), 2);
    ASSERT_TRUE(one);
    // The question counts pages from one: display index 2 is page 3.
    EXPECT_NE(one->find("صفحه 3 (عکس: c.jpg)"), std::string::npos);
    Value four = template_with_slots(4);
    const auto list = delete_question(images, build_page_plan(images, &four, std::nullopt), 0);
    ASSERT_TRUE(list);
    // At most three names are listed and the rest is given as a number: four photos give three
    // names and "1 more".
    EXPECT_NE(list->find("این صفحه شامل 4 عکس است:\n  - a.jpg\n  - b.jpg\n  - c.jpg\n  ... و 1 عکس دیگر\n\n"),
              std::string::npos);
    // A form page has no photos, so there is no question to ask.
    EXPECT_FALSE(delete_question(images, planner(1, form(R"({"enabled": true, "position": "start"})"))(images), 0));
}

TEST(PageEdits, ReplaceChangesOnlyThePhoto) {
    ImageList images = photos(3);
    Value& meta = images[1].meta();
    meta["price"] = "120000";           // from the sheet
    meta["name"] = "typed by the user";
    meta["adjustments"] = Value{{"offset_x", 12.0}, {"offset_y", -3.0}, {"scale", 1.2}};
    meta["rotation"] = 90;
    meta[META_FULL_PAGE] = true;
    meta[META_BLANK] = true;
    meta["is_pdf_page"] = true;
    meta["page_number"] = 4;
    // A full copy and not a second reference, so it keeps the state from before the replacement
    // for both comparisons below.
    const Value kept = meta;
    // Name and price already have values, so their rules must not run. An excel rule yields empty
    // text here and would wipe the price from the sheet. Only code is missing, and segment 1 of
    // "new_7" gives "7".
    const FieldMappings rules = {{"name", FieldMappingRule::auto_rule(0)},
                                 {"price", FieldMappingRule::excel_rule("Price", std::nullopt, std::nullopt, std::nullopt)},
                                 {"code", FieldMappingRule::auto_rule(1)}};
    const PagePlan plan = planner(1)(images);

    // The sixth argument is the caller's verdict on the file. With false the call must return
    // before it touches the path or the metadata.
    const auto refused = replace_image(images, plan, 1, 0, "/p/new_7.jpg", false, rules);
    EXPECT_EQ(refused.message, MSG_INVALID_FILE);
    EXPECT_FALSE(refused.changed);
    EXPECT_EQ(images[1].path, "/p/b.jpg");
    EXPECT_EQ(images[1].meta(), kept);

    const auto r = replace_image(images, plan, 1, 0, "/p/new_7.jpg", true, rules);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(images[1].path, "/p/new_7.jpg");
    EXPECT_EQ(images[1].display_name, "new_7.jpg");
    Value expected = kept;
    expected["code"] = "7";  // a field without a value takes it from the new name
    EXPECT_EQ(images[1].meta(), expected);
    // The page's key is its first photo's path, so the replacement changes the key itself: the old
    // one has to be dropped and the new one drawn.
    EXPECT_EQ(r.stale_keys, (std::vector<std::string>{"/p/b.jpg", "/p/new_7.jpg"}));
    EXPECT_EQ(r.current_index, 1);
}

TEST(PageEdits, ReplaceOnAFormPageOrASecondSlot) {
    ImageList images = photos(4);
    const auto on_form = replace_image(images, planner(1, form(R"({"enabled": true, "position": "start"})"))(images), 0, 0,
                                       "/p/n.jpg", true, {});
    EXPECT_EQ(on_form.message, MSG_NO_IMAGE_PAGE);
    EXPECT_EQ(letters(images), "abcd");
    // The second slot's photo of page 2; the page is keyed by its first photo, which is stale.
    const auto r = replace_image(images, planner(2)(images), 1, 1, "/p/n.jpg", true, {});
    EXPECT_EQ(letters(images, 2), "ab|cn");
    EXPECT_EQ(r.stale_keys, keys({"c"}));
}

TEST(PageEdits, StaleKeysCompareWhatEachPageHolds) {
    ImageList images = photos(4);
    // The contents must be taken before an edit, since stale keys come from comparing them with
    // the contents afterwards.
    const auto before = page_contents(images, 2);
    EXPECT_TRUE(stale_page_keys(before, page_contents(images, 2)).empty());
    // Same paths, other entries (a new record for the same file): stale.
    images[1] = ImageModel(images[1].path);
    EXPECT_EQ(stale_page_keys(before, page_contents(images, 2)), keys({"a"}));
}
