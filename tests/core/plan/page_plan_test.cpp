/*
 * Builds page plans from image lists, templates, order forms and table counts, and compares the
 * resulting page order with short strings. The helpers make the inputs, and kinds() turns a plan
 * into text such as "I0 F0", so that a whole layout fits in one table row. The later tests look
 * inside the pages: which entries fill which slots, which records a form page lists, and how image
 * pages are numbered once a form block sits between them. Indices of pages and entries count from
 * 0, while positions in a form's settings and the numbers shown to the user count from 1.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/catalog/catalog_category_index.h"
#include "core/plan/page_plan.h"

using namespace mirvalto;

namespace {

// The pages of a plan in one line: I<image page>, S<image page> for a
// structural one, F<block page>, T<table>.
std::string kinds(const PagePlan& plan) {
    std::ostringstream out;
    for (const auto& p : plan.pages) {
        // Puts a space between pages but none before the first, so an empty plan gives an empty
        // string.
        if (out.tellp() > 0) out << ' ';
        switch (p.kind) {
            case PlanPageKind::Image: out << 'I' << p.image_page; break;
            case PlanPageKind::Structural: out << 'S' << p.image_page; break;
            case PlanPageKind::OrderForm: out << 'F' << p.form_page; break;
            case PlanPageKind::ImageListTable: out << 'T' << p.table; break;
        }
    }
    return out.str();
}

ImageList products(int n) {
    ImageList list;
    for (int i = 0; i < n; ++i) list.emplace_back("/p/item" + std::to_string(i) + ".jpg");
    return list;
}

// The other decorations come before the slots, so a count that took every decoration, or relied on
// a slot being first, would give wrong pages.
Value template_with_slots(int slots, int other_decorations = 1) {
    Value decos = Value::array();
    for (int k = 0; k < other_decorations; ++k) decos.push_back(Value{{"type", "rect"}});
    for (int k = 0; k < slots; ++k) decos.push_back(Value{{"type", "main_image"}, {"id", "slot" + std::to_string(k)}});
    return Value{{"decorations", decos}};
}

std::optional<OrderFormConfig> form(const char* json) { return OrderFormConfig::from_value(Value::parse(json)); }

}  // namespace

TEST(PagePlan, ATableOfCatalogues) {
    struct Case {
        const char* name;
        int images;
        std::optional<int> slots;  // none: no template
        std::optional<OrderFormConfig> order_form;
        int tables;
        std::string pages;
        int form_start;
    };
    // Image pages are the entries divided by the slots, rounded up: 7 photos in 3 slots make 3
    // pages. A template without a slot acts like no template, with one image a page. Form pages
    // are rounded up the same way, so 12 products at 10 rows make F0 and F1. An after_page past
    // the end, or a position that is missing or unknown, puts the form last. With image list
    // tables, neither image nor form pages appear.
    const std::vector<Case> cases = {
        {"empty", 0, 1, std::nullopt, 0, "", -1},
        {"no template", 3, std::nullopt, std::nullopt, 0, "I0 I1 I2", -1},
        {"no slot at all", 2, 0, std::nullopt, 0, "I0 I1", -1},
        {"one slot", 2, 1, std::nullopt, 0, "I0 I1", -1},
        {"three slots, seven photos", 7, 3, std::nullopt, 0, "I0 I1 I2", -1},
        {"form at the start", 12, 1, form(R"({"enabled": true, "position": "start", "items_per_page": 10})"), 0,
         "F0 F1 I0 I1 I2 I3 I4 I5 I6 I7 I8 I9 I10 I11", 0},
        {"form after page 2", 10, 2, form(R"({"enabled": true, "position": "after", "after_page": 2, "items_per_page": 5})"),
         0, "I0 I1 F0 F1 I2 I3 I4", 2},
        {"form after a page past the end", 8, 2, form(R"({"enabled": true, "position": "after", "after_page": 7})"), 0,
         "I0 I1 I2 I3 F0", 4},
        {"form at the end by default", 3, 3, form(R"({"enabled": true})"), 0, "I0 F0", 1},
        {"form after without a page", 2, 1, form(R"({"enabled": true, "position": "after"})"), 0, "I0 I1 F0", 2},
        {"form at an unknown place", 2, 1, form(R"({"enabled": true, "position": "middle"})"), 0, "I0 I1 F0", 2},
        {"form switched off", 2, 1, form(R"({"enabled": false, "position": "start"})"), 0, "I0 I1", -1},
        {"form with no product chosen", 2, 1,
         form(R"({"enabled": true, "products_type": "specific", "specific_pages": [99]})"), 0, "I0 I1", -1},
        {"image list: the tables alone", 5, 1, form(R"({"enabled": true, "position": "start"})"), 2, "T0 T1", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageList images = products(c.images);
        const Value tmpl = c.slots ? template_with_slots(*c.slots) : Value();
        // The absent template is passed as a null pointer; the empty Value made above for that
        // case is never handed over.
        const PagePlan plan = build_page_plan(images, c.slots ? &tmpl : nullptr, c.order_form, c.tables);
        EXPECT_EQ(kinds(plan), c.pages);
        EXPECT_EQ(plan.form_start, c.form_start);
        // The page counts must add up to the size in each row, which also shows that they are zero
        // when the tables replace everything else.
        EXPECT_EQ(plan.size(), plan.image_pages + plan.form_pages + (c.tables > 0 ? c.tables : 0));
    }
}

TEST(PagePlan, ImagePagesHoldTheirEntriesAndFillTheSlotsInOrder) {
    const ImageList images = products(7);
    const Value tmpl = template_with_slots(3);
    const PagePlan plan = build_page_plan(images, &tmpl, std::nullopt);
    ASSERT_EQ(plan.size(), 3);
    EXPECT_EQ(plan.images_per_page, 3);
    EXPECT_EQ(plan.at(1).first_record, 3);
    EXPECT_EQ(plan.at(1).record_count, 3);
    EXPECT_EQ(plan.at(2).first_record, 6);
    EXPECT_EQ(plan.at(2).record_count, 1);  // the last page holds fewer
    // A slot with no entry left keeps its id and gets -1, so the page still names its three slots.
    EXPECT_EQ(plan.at(2).photo_slots,
              (std::vector<PlanSlot>{{"slot0", 6}, {"slot1", -1}, {"slot2", -1}}));
    const Value one = template_with_slots(1);
    EXPECT_EQ(build_page_plan(images, &one, std::nullopt).at(4).photo_slots, (std::vector<PlanSlot>{{"slot0", 4}}));
    // The page still holds an image, but without a template there is no slot id to pair it with.
    EXPECT_TRUE(build_page_plan(images, nullptr, std::nullopt).at(0).photo_slots.empty());
}

TEST(PagePlan, StructuralPagesAndTheProductsTheFormLists) {
    // A separator, two products, a padding, a photo separator, three products.
    ImageList images;
    images.push_back(make_separator_image("کفش", 0));
    images.emplace_back("/p/a.jpg");
    images.emplace_back("/p/b.jpg");
    images.push_back(make_padding_image());
    ImageModel photo_separator = make_separator_image("کیف", 1);
    // Filling a separator with a picture changes its kind from blank to photo, while its title
    // stays, as the page name checked below shows.
    fill_separator_image(photo_separator, "/p/cover.jpg");
    images.push_back(photo_separator);
    for (const char* n : {"/p/c.jpg", "/p/d.jpg", "/p/e.jpg"}) images.emplace_back(n);

    // The products a to e sit at list indices 1, 2, 5, 6 and 7, so position 3 means index 5
    // (c.jpg) and position 1 means index 1 (a.jpg). The order asked for is kept.
    const PagePlan plan = build_page_plan(images, nullptr, form(R"({"enabled": true, "products_type": "specific",
                                                                   "specific_pages": [3, 1, 3, 99], "items_per_page": 5})"));
    EXPECT_EQ(kinds(plan), "S0 I1 I2 S3 S4 I5 I6 I7 F0");
    EXPECT_EQ(plan.at(0).structural, StructuralKind::BlankSeparator);
    EXPECT_EQ(plan.at(3).structural, StructuralKind::Padding);
    EXPECT_EQ(plan.at(4).structural, StructuralKind::PhotoSeparator);
    // Positions count products only; 99 is past them; duplicates stay.
    EXPECT_EQ(plan.form_products, (std::vector<int>{5, 1, 5}));
    EXPECT_EQ(plan.at(8).form_records, (std::vector<int>{5, 1, 5}));

    EXPECT_EQ(plan_page_name(plan, images, 0), "جداکننده: کفش");
    EXPECT_EQ(plan_page_name(plan, images, 4), "جداکننده: کیف");
    EXPECT_EQ(plan_page_name(plan, images, 1), "a.jpg");
    EXPECT_EQ(plan_page_name(plan, images, 8), "فرم سفارش (صفحه 1/1)");
    // The plan has nine pages, 0 to 8. An index past the last gives an empty name instead of an
    // error.
    EXPECT_EQ(plan_page_name(plan, images, 9), "");
}

TEST(PagePlan, TheBlockSplitsItsRowsAndShiftsTheDisplayNumbers) {
    // 23 products at 10 rows a page: pages of 10, 10 and 3 rows.
    const ImageList images = products(23);
    const Value tmpl = template_with_slots(1);
    const PagePlan at_end = build_page_plan(images, &tmpl, form(R"({"enabled": true, "items_per_page": 10})"));
    ASSERT_EQ(at_end.form_pages, 3);
    // The 23 image pages take indices 0 to 22, so the block starts at 23 and its short last page
    // is 25.
    EXPECT_EQ(at_end.at(23).form_records.size(), 10u);
    EXPECT_EQ(at_end.at(25).form_records, (std::vector<int>{20, 21, 22}));

    // 5 image pages, the block of 2 after page 2: the pages seen as 1..7.
    const Value two = template_with_slots(2);
    const PagePlan mid =
        build_page_plan(products(10), &two, form(R"({"enabled": true, "position": "after", "after_page": 2,
                                                     "items_per_page": 5})"));
    EXPECT_EQ(mid.at(4).kind, PlanPageKind::Image);
    EXPECT_EQ(mid.at(4).image_page, 2);
    // Form pages use up no entries: image page 2 starts at entry 2 * 2 = 4, although it is the
    // fifth page of the plan.
    EXPECT_EQ(mid.at(4).first_record, 4);
    EXPECT_EQ(mid.display_index_of_image_page(1), 1);
    EXPECT_EQ(mid.display_index_of_image_page(2), 4);
    EXPECT_EQ(mid.display_index_of_image_page(5), -1);
    // Keys are image pages from 0 and values are shown numbers from 1. Image page 2 sits at plan
    // index 4, behind the two form pages, and is therefore shown as 5.
    EXPECT_EQ(mid.display_page_numbers(), (PageNumberMap{{0, 1}, {1, 2}, {2, 5}, {3, 6}, {4, 7}}));
    EXPECT_TRUE(build_page_plan({}, &two, std::nullopt).display_page_numbers().empty());
}
