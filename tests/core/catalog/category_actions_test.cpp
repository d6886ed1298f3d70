// The category section's rules: status line, table of contents numbered by
// the page plan (with an order-form block), the wizard's list of first
// products, refresh and undo.
#include <gtest/gtest.h>

#include "core/catalog/category_actions.h"
#include "core/plan/page_plan.h"

using namespace mirvalto;

namespace {

// The name becomes the path's stem, and the tests use it to name the first product of a category.
ImageModel product(const std::string& name, Value meta = Value::object()) {
    return ImageModel("/photos/" + name + ".jpg", std::nullopt, 0, std::make_shared<Value>(std::move(meta)));
}

// 30 products in three runs of ten: shoe-01..10, bag-11..20, belt-21..30.
ImageList thirty_products() {
    ImageList list;
    // Product number i sits at index i - 1, so bag-11 is at 10. The path pads its number to two
    // digits and the title does not: shoe-05 has the title "shoe model 5".
    for (int i = 1; i <= 30; ++i) {
        const char* kind = i <= 10 ? "shoe" : i <= 20 ? "bag" : "belt";
        list.push_back(product(std::string(kind) + "-" + (i < 10 ? "0" : "") + std::to_string(i),
                               Value{{"title", std::string(kind) + " model " + std::to_string(i)}}));
    }
    return list;
}

// Two main images make two slots per page. The fields cover one with a label, one with only an id,
// and one without an id.
Value two_slot_template() {
    return Value{{"decorations", Value::array({Value{{"type", "main_image"}, {"id", "a"}},
                                               Value{{"type", "main_image"}, {"id", "b"}}})},
                 {"fields", Value::array({Value{{"id", "title"}, {"label", "عنوان"}}, Value{{"id", "code"}},
                                          Value{{"label", "no id"}}})}};
}

std::optional<OrderFormConfig> form(const char* json) { return OrderFormConfig::from_value(Value::parse(json)); }

// A table row with plain numbers, so that expected ranges can be written in one line and compared
// with ==.
struct Range {
    std::string name;
    int start, end, separator, first_product, last_product;
    bool operator==(const Range&) const = default;
};

std::vector<Range> ranges(const std::vector<CategoryTocEntry>& entries) {
    std::vector<Range> out;
    for (const auto& e : entries)
        out.push_back({e.category_name, e.start_page, e.end_page, e.separator_page.value_or(-1),
                       e.product_start_page.value_or(-1), e.product_end_page.value_or(-1)});
    return out;
}

}  // namespace

TEST(CategoryToc, PageNumbersFollowThePlanWithAnOrderFormBlock) {
    const Value tpl = two_slot_template();
    // The 2 has to equal the template's slot count; otherwise the paddings would not line up with
    // the pages of the plan.
    const auto applied = apply_category_index(thirty_products(), {"shoe-01", "bag-11", "belt-21"}, 2);
    ASSERT_TRUE(applied.ok());
    // Three categories of 2 + 10 entries give 36, which is 18 pages of two.
    ASSERT_EQ(applied.images.size(), 36u);  // every category: separator + padding, then ten products

    struct Case {
        const char* what;
        std::optional<OrderFormConfig> order_form;
        int total;
        std::vector<Range> expected;
    };
    // Thirty products at ten per form page take three pages. In front they shift each range by 3.
    // After image page 7, the bags' separator, they leave the shoes alone and move the first bag
    // from page 8 to 11. Without a position the form goes to the end.
    const std::vector<Case> cases = {
        {"no order form", std::nullopt, 18,
         {{"shoe-01", 1, 6, 1, 2, 6}, {"bag-11", 7, 12, 7, 8, 12}, {"belt-21", 13, 18, 13, 14, 18}}},
        {"three form pages first", form(R"({"enabled": true, "position": "start", "items_per_page": 10})"), 21,
         {{"shoe-01", 4, 9, 4, 5, 9}, {"bag-11", 10, 15, 10, 11, 15}, {"belt-21", 16, 21, 16, 17, 21}}},
        {"form after image page 7: inside the bags",
         form(R"({"enabled": true, "position": "after", "after_page": 7, "items_per_page": 10})"), 21,
         {{"shoe-01", 1, 6, 1, 2, 6}, {"bag-11", 7, 15, 7, 11, 15}, {"belt-21", 16, 21, 16, 17, 21}}},
        {"form at the end changes nothing before it", form(R"({"enabled": true, "items_per_page": 30})"), 19,
         {{"shoe-01", 1, 6, 1, 2, 6}, {"bag-11", 7, 12, 7, 8, 12}, {"belt-21", 13, 18, 13, 14, 18}}},
        {"form lists one product: one page", form(R"({"enabled": true, "position": "start", "products_type": "specific", "specific_pages": [3]})"),
         19, {{"shoe-01", 2, 7, 2, 3, 7}, {"bag-11", 8, 13, 8, 9, 13}, {"belt-21", 14, 19, 14, 15, 19}}},
    };
    for (const auto& c : cases) {
        const PagePlan plan = build_page_plan(applied.images, &tpl, c.order_form);
        const CategoryToc toc = build_category_toc(applied.images, plan, "  کیف و کفش ");
        EXPECT_EQ(toc.total_pages, c.total) << c.what;
        EXPECT_EQ(ranges(toc.entries), c.expected) << c.what;
        // The pages the numbers name are the separators in the plan itself.
        for (const auto& e : toc.entries) {
            // The printed number counts from 1 and the plan from 0. Looking the page up in the
            // plan catches a shift that the expected table could share with the code.
            const PlanPage& page = plan.at(*e.separator_page - 1);
            EXPECT_EQ(page.structural, StructuralKind::BlankSeparator) << c.what << " " << e.category_name;
        }
        EXPECT_EQ(toc.text.substr(0, toc.text.find('\n')), "کیف و کفش");
        EXPECT_NE(toc.text.find("تعداد کل صفحات: " + std::to_string(c.total)), std::string::npos);
    }
    const PagePlan first = build_page_plan(applied.images, &tpl, cases[1].order_form);
    const auto toc = build_category_toc(applied.images, first, "");
    // The summary has one line per category, the name and its start page joined by a tab, with no
    // line break at the end.
    EXPECT_EQ(category_toc_summary(toc.entries), "shoe-01\t4\nbag-11\t10\nbelt-21\t16");
    EXPECT_EQ(toc.text.substr(0, toc.text.find('\n')), "فهرست مطالب");
}

TEST(CategoryStatus, CountsSeparatorsAndBlankOnes) {
    ImageList plain = thirty_products();
    EXPECT_EQ(category_status_text(plain, 15), "تعداد صفحات فعلی: 15 | فهرستبندی اعمال نشده");
    // One image per page adds no padding, so 30 products and 3 separators make the 33 pages passed
    // in below. The status function is given that count.
    auto applied = apply_category_index(plain, {"shoe-01", "bag-11", "belt-21"}, 1);
    ASSERT_TRUE(applied.ok());
    EXPECT_EQ(category_status_text(applied.images, 33), "تعداد صفحات فعلی: 33 | جداکننده: 3 | صفحات سفید مانده: 3");
    // A filled separator still counts as a separator; only the number of pages left white goes
    // down.
    fill_separator_image(applied.images[applied.separator_positions[1]], "/photos/bags-cover.jpg");
    EXPECT_EQ(category_status_text(applied.images, 33), "تعداد صفحات فعلی: 33 | جداکننده: 3 | صفحات سفید مانده: 2");
}

TEST(CategoryStartsDraft, RefusesWhatCannotStartACategory) {
    CategoryStartsDraft draft(thirty_products(), std::nullopt);
    EXPECT_EQ(draft.list_text(), "هنوز دستهای اضافه نشده.");
    // The prompt asks for the category after the accepted ones, so refused names do not advance
    // it.
    EXPECT_EQ(draft.prompt(), "اسم اولین محصول دسته 1 چیست؟");
    EXPECT_EQ(draft.add("   "), "نام محصول را وارد کنید.");
    EXPECT_EQ(draft.add("hat-99"), "محصول «hat-99» در لیست پیدا نشد.");
    // An empty result means the name was accepted. It is stored trimmed but in the letter case as
    // typed.
    EXPECT_EQ(draft.add(" BAG-11 "), std::nullopt) << "letter case and blanks do not count";
    // shoe-05 exists but lies before bag-11, so it gets its own message instead of the one for
    // unknown products.
    EXPECT_EQ(draft.add("shoe-05"), "محصول «shoe-05» باید بعد از دسته قبلی در ترتیب کاتالوگ باشد.");
    EXPECT_EQ(draft.names(), std::vector<std::string>{"BAG-11"}) << "a refused name leaves the list as it was";
    // The text is contained in "belt model 21", the first match after the bags, so this starts the
    // category at belt-21.
    EXPECT_EQ(draft.add("belt model 2"), std::nullopt) << "part of a field value is enough";
    EXPECT_EQ(draft.prompt(), "اسم اولین محصول دسته 3 چیست؟");
    EXPECT_EQ(draft.list_text(), "1) شروع از: BAG-11\n2) شروع از: belt model 2");
}

TEST(CategoryMatchFields, AllFieldsFirstThenTheTemplatesFields) {
    const Value tpl = two_slot_template();
    // A field without a label is shown by its id, and one without an id is left out because there
    // would be nothing to match by. The first option has no field and stands for a search in them
    // all.
    EXPECT_EQ(preferred_match_fields(&tpl),
              (std::vector<MatchFieldOption>{{std::nullopt, ALL_FIELDS_OPTION}, {"title", "عنوان"}, {"code", "code"}}));
    EXPECT_EQ(preferred_match_fields(nullptr), (std::vector<MatchFieldOption>{{std::nullopt, ALL_FIELDS_OPTION}}));
}

TEST(CategoryRefresh, KeepsSeparatorPhotosByNameAfterPagesChange) {
    auto applied = apply_category_index(thirty_products(), {"shoe-01", "bag-11"}, 2);
    ASSERT_TRUE(applied.ok());
    ImageList images = applied.images;
    fill_separator_image(images[applied.separator_positions[1]], "/photos/bags-cover.jpg");
    // A product put in before the bags: the paddings no longer fit.
    images.insert(images.begin() + 5, product("shoe-new"));
    const std::optional<Value> state = make_category_index_state(applied.category_starts, std::nullopt);

    const CategoryRefresh r = refresh_category_index(images, state, 2);
    ASSERT_TRUE(r.applied.ok());
    // Only the bags' separator had a photo, so one is restored even though two were rebuilt.
    EXPECT_EQ(r.restored, 1);
    ASSERT_EQ(r.applied.separator_positions.size(), 2u);
    const ImageModel& bags = r.applied.images[r.applied.separator_positions[1]];
    EXPECT_EQ(bags.path, "/photos/bags-cover.jpg");
    EXPECT_FALSE(is_blank_separator(bags));
    // Eleven shoes after the separator and its padding end at 13 entries. One padding brings the
    // bags' separator to 14, an even position.
    EXPECT_EQ(r.applied.separator_positions[1] % 2, 0u) << "a separator starts a page";
    EXPECT_TRUE(is_blank_separator(r.applied.images[r.applied.separator_positions[0]]));

    // Without stored names the separators name the categories.
    const CategoryRefresh from_list = refresh_category_index(images, std::nullopt, 2);
    EXPECT_EQ(from_list.applied.category_starts, (std::vector<std::string>{"shoe-01", "bag-11"}));
    // With neither a stored state nor separators in the list there are no names to apply, which is
    // reported by a flag of its own.
    EXPECT_TRUE(refresh_category_index(thirty_products(), std::nullopt, 2).no_names);

    // A start that no longer exists is an error and changes nothing.
    std::erase_if(images, [](const ImageModel& m) { return m.path == "/photos/bag-11.jpg"; });
    const CategoryRefresh gone = refresh_category_index(images, state, 2);
    EXPECT_FALSE(gone.applied.ok());
    EXPECT_EQ(gone.restored, 0);
    EXPECT_EQ(category_state_field(make_category_index_state({"x"}, std::string("title"))), "title");

    const auto toc = build_category_toc_entries(r.applied.images, 2);
    // The page total is the caller's argument and is not derived from the rows, which end at 18:
    // the bags' separator is on page 8, followed by twenty products on ten pages.
    EXPECT_EQ(category_refresh_report(toc, 1, 20),
              "فهرست بروزرسانی شد (2 دسته).\nعکس جداکنندههای بازیابیشده: 1\nتعداد صفحات فعلی: 20\n"
              "• shoe-01: از صفحه 1 تا 7\n• bag-11: از صفحه 8 تا 18");
}

TEST(CategoryUndo, RemovesStructureAndRenumbers) {
    // An empty result means that the list holds no structure, so the caller can tell this from an
    // undo that took place.
    EXPECT_EQ(remove_category_index(thirty_products()), std::nullopt) << "nothing to undo";
    // Ten shoes at three per page need two paddings, and the separator page takes three more
    // slots, so undoing must remove five entries.
    const auto applied = apply_category_index(thirty_products(), {"bag-11"}, 3);
    ASSERT_TRUE(applied.ok());
    const auto undone = remove_category_index(applied.images);
    ASSERT_TRUE(undone);
    ASSERT_EQ(undone->size(), 30u);
    for (std::size_t i = 0; i < undone->size(); ++i) {
        EXPECT_FALSE(is_structural_image((*undone)[i]));
        // Orders are numbered again from 0, since the removed entries would otherwise leave gaps.
        EXPECT_EQ((*undone)[i].order, static_cast<int>(i));
    }
    EXPECT_EQ((*undone)[10].path, "/photos/bag-11.jpg");
}
