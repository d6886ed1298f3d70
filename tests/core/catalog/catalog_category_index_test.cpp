/*
 * Tests the functions that weave category separators and page paddings into a flat image list and
 * read them back. The structure lives in the list itself: truthy markers in an entry's metadata
 * tell it from a product, and its page follows from its position and the number of images per
 * page. The cases go from markers and factories through name matching, which finds a category's
 * first product, to applying categories, restoring cover photos and building the table of contents
 * from the resulting list. Metadata maps are held by shared pointer, so some tests compare
 * pointers to prove that entries are passed on, not cloned.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "core/catalog/catalog_category_index.h"
#include "core/platform/app_paths.h"

using namespace mirvalto;

namespace {

// A fresh map is made on each call, so two products share metadata only when one ImageModel is
// copied from another.
ImageModel product(const std::string& file, Value meta = Value::object()) {
    return ImageModel("/photos/" + file, std::nullopt, 0, std::make_shared<Value>(std::move(meta)));
}

// The number in a name is the product's position, starting at 0, so a layout string such as "P2
// P3" also shows which list entries were placed.
ImageList products(int n) {
    ImageList list;
    for (int i = 0; i < n; ++i) {
        std::string name = "P";
        name += std::to_string(i);
        name += ".jpg";
        list.push_back(product(name));
    }
    return list;
}

// The list as page groups: products by their stem, "S:<label>" for a
// separator, "pad" for a padding; pages separated by " | ".
std::string layout(const ImageList& images, int ipp) {
    std::string out;
    for (std::size_t i = 0; i < images.size(); ++i) {
        // The divider goes in front of entry i, so entry 0 gets none; with ipp 3 the entries 3, 6
        // and 9 are preceded by " | ".
        if (i) out += (i % static_cast<std::size_t>(ipp) == 0) ? " | " : " ";
        const ImageModel& img = images[i];
        if (is_page_padding(img)) out += "pad";
        else if (is_category_separator(img)) out += "S:" + img.meta()[META_START_NAME].get<std::string>();
        else out += path_stem(img.path);
    }
    return out;
}

}  // namespace

TEST(StructuralPages, PredicatesReadTruthyMarkersOnly) {
    struct Case {
        const char* what;
        std::shared_ptr<Value> meta;
        bool padding, separator, blank, structural;
    };
    auto m = [](const char* json) { return std::make_shared<Value>(Value::parse(json)); };
    // Markers count by truthiness, not by type: the number 1 sets one, while false and "" do not.
    // The blank marker means something only together with the separator marker, so alone it leaves
    // the entry a product.
    const std::vector<Case> cases = {
        {"plain product", m("{}"), false, false, false, false},
        {"padding", m(R"({"is_page_padding": true})"), true, false, false, true},
        {"blank separator", m(R"({"is_category_separator": true, "is_blank_separator": true})"), false, true, true,
         true},
        {"filled separator", m(R"({"is_category_separator": 1, "is_blank_separator": false})"), false, true, false,
         true},
        {"blank marker alone is a product", m(R"({"is_blank_separator": true})"), false, false, false, false},
        {"false markers", m(R"({"is_category_separator": false, "is_page_padding": ""})"), false, false, false,
         false},
        {"metadata that is no map", m("[1, 2]"), false, false, false, false},
        {"no metadata at all", nullptr, false, false, false, false},
    };
    for (const auto& c : cases) {
        ImageModel img("/x/a.jpg");
        // The map is swapped in after construction so that a null pointer and a JSON array also
        // reach the predicates, which must answer false for both.
        img.metadata = c.meta;
        EXPECT_EQ(is_page_padding(img), c.padding) << c.what;
        EXPECT_EQ(is_category_separator(img), c.separator) << c.what;
        EXPECT_EQ(is_blank_separator(img), c.blank) << c.what;
        EXPECT_EQ(is_structural_image(img), c.structural) << c.what;
        // Product and structural are exact opposites, so an entry with unreadable metadata still
        // counts as a product and is not lost when structure is stripped.
        EXPECT_EQ(is_catalog_product(img), !c.structural) << c.what;
    }
}

TEST(StructuralPages, ListOperationsKeepOrderAndSharedEntries) {
    ImageList list = {product("a.jpg"), make_padding_image(), make_separator_image("X", 0), product("b.jpg")};
    // X gets a photo and Y stays blank. Both are separators and must be stripped, but only Y may
    // appear among the blank ones.
    fill_separator_image(list[2], "/photos/cover.jpg");
    list.push_back(make_separator_image("Y", 1));

    const ImageList bare = strip_category_structure(list);
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_EQ(bare[0].path, "/photos/a.jpg");
    EXPECT_EQ(bare[1].path, "/photos/b.jpg");
    EXPECT_EQ(bare[0].metadata, list[0].metadata);  // the same entries, not copies of their maps
    EXPECT_EQ(filter_products_for_order_form(list), bare);

    const ImageList blanks = list_blank_separators(list);
    ASSERT_EQ(blanks.size(), 1u);
    EXPECT_EQ(blanks[0].meta()[META_START_NAME], "Y");
    // Positions count in the full list, structure included, so Y is at 4 and not at 0.
    EXPECT_EQ(list_blank_separator_positions(list), std::vector<std::size_t>{4});
}

TEST(StructuralPages, FactoriesMakeEntriesOnTheBlankPlaceholder) {
    const ImageModel pad = make_padding_image(7);
    EXPECT_EQ(pad.display_name, "(فاصله صفحه)");
    EXPECT_EQ(pad.order, 7);
    EXPECT_EQ(pad.meta(), Value::parse(R"({"is_page_padding": true})"));

    // A name of nothing but blanks falls back to a numbered label. The index starts at 0 and the
    // label at 1, so index 2 gives the label with 3; the third argument is the order.
    const ImageModel unnamed = make_separator_image("  \t ", 2, 4);
    EXPECT_EQ(unnamed.display_name, "جداکننده: دسته 3");
    EXPECT_EQ(unnamed.order, 4);
    // Comparing the dumped text pins the order of the keys as well as their values.
    EXPECT_EQ(unnamed.meta().dump(),
              R"({"is_category_separator":true,"is_blank_separator":true,"is_full_page":true,)"
              R"("category_start_name":"دسته 3","category_index":2})");
    EXPECT_EQ(make_separator_image("  کفش مردانه ", 0).meta()[META_START_NAME], "کفش مردانه");

    // Paddings and blank separators point at one shared file in the user's temp directory, so the
    // factories write an image there as a side effect.
    const fs::path placeholder = get_user_temp_dir() / "category_blank_page.png";
    EXPECT_EQ(pad.path, placeholder.string());
    EXPECT_EQ(unnamed.path, placeholder.string());
    QImage img(QString::fromStdString(placeholder.string()));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(8, 8));
    EXPECT_FALSE(img.hasAlphaChannel());
    // The pixels are compared one by one because a right size alone would not show that the page
    // is white.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(img.pixel(x, y), qRgb(255, 255, 255));

    // A placeholder deleted while the program runs is written again by the next factory.
    fs::remove(placeholder);
    const ImageModel again = make_padding_image();
    EXPECT_EQ(again.path, pad.path);
    EXPECT_TRUE(fs::exists(placeholder));
}

TEST(StructuralPages, FillingASeparatorKeepsItsLabelAndMap) {
    ImageModel sep = make_separator_image("Shoes", 3);
    const ImageModel copy = sep;  // shares the metadata map
    // The address is kept to show that filling edits the existing map in place. Entries copied
    // earlier therefore change their blank state too, though their own path stays as it was.
    const Value* map_before = sep.metadata.get();
    fill_separator_image(sep, "/photos/banners/shoes cover.png");
    EXPECT_EQ(sep.path, "/photos/banners/shoes cover.png");
    EXPECT_EQ(sep.display_name, "shoes cover.png");
    EXPECT_EQ(sep.metadata.get(), map_before);
    EXPECT_EQ(sep.meta()[META_START_NAME], "Shoes");
    EXPECT_EQ(sep.meta()[META_CATEGORY_INDEX], 3);
    EXPECT_EQ(sep.meta()[META_BLANK], false);
    EXPECT_TRUE(is_category_separator(sep));
    EXPECT_FALSE(is_blank_separator(sep));
    EXPECT_FALSE(is_blank_separator(copy));  // the copy sees the same map

    // Metadata that is a string cannot take markers, so filling puts an object in its place. It
    // holds just the three markers: there is no label or index to carry over.
    ImageModel odd("/x/a.jpg");
    odd.metadata = std::make_shared<Value>("not a map");
    fill_separator_image(odd, "/x/b.jpg");
    EXPECT_EQ(odd.meta(), Value::parse(R"({"is_category_separator":true,"is_full_page":true,"is_blank_separator":false})"));
}

TEST(StructuralPages, NamesCompareInTheirNormalForm) {
    struct Case { std::string in, out; };
    // The expected values pin the order of the steps. The ends are trimmed before the joiner turns
    // into a space, which is why "Shirt" with a trailing joiner ends as "shirt " with the space
    // kept.
    const std::vector<Case> cases = {
        {"  Shirt\u200cBlue  ", "shirt blue"},
        {"Shirt\u200c", "shirt "},              // no second trim after the joiner becomes a space
        {"\u200fRed\u200e  Shirt", "red shirt"},  // direction marks vanish, spaces fold
        {"A\tB", "a\tb"},                        // a tab inside stays
        {"ÀLPHA", "àlpha"},                      // Unicode lower case
        {"علي", "علي"},                          // Arabic yeh is not turned into the Persian one
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_match_text(c.in), c.out) << c.in;
    // A null value gives an empty name and a number its decimal text, so numeric metadata fields
    // can be matched like text.
    EXPECT_EQ(normalize_match_value(Value()), "");
    EXPECT_EQ(normalize_match_value(Value(12)), "12");
    // The Arabic and Persian yeh stay different letters, so names typed with the other one do not
    // match.
    EXPECT_NE(normalize_match_text("علي"), normalize_match_text("علی"));
}

TEST(StructuralPages, ImagePageCount) {
    struct Case { long long count, per_page, pages; };
    // The division rounds up: 7 images at 3 per page need 3 pages. A per_page below 1 counts as 1,
    // so 5 at 0 gives 5, and a negative count gives no pages.
    for (const auto& c : std::vector<Case>{{7, 3, 3}, {6, 3, 2}, {0, 3, 0}, {5, 0, 5}, {-2, 3, 0}, {1, -4, 1}})
        EXPECT_EQ(compute_image_pages(c.count, c.per_page), c.pages) << c.count << "/" << c.per_page;
}

TEST(StructuralPages, FilledSeparatorPathsSkipBlankUnnamedAndPathless) {
    ImageModel blank = make_separator_image("Blank", 0);
    ImageModel first = make_separator_image("Shoes", 1);
    fill_separator_image(first, "/p/old.jpg");
    // This label differs from the first only in case and outer blanks. Both normalize to the key
    // "shoes", and the later separator's path replaces the earlier one.
    ImageModel later = make_separator_image(" SHOES ", 2);
    fill_separator_image(later, "/p/new.jpg");
    ImageModel unnamed = make_separator_image("x", 3);
    fill_separator_image(unnamed, "/p/u.jpg");
    // The name is emptied after construction because the factory would put a numbered label in
    // place of an empty one.
    unnamed.meta()[META_START_NAME] = "";
    ImageModel pathless = make_separator_image("Bags", 4);
    // An empty path still clears the blank marker, so this separator is left out for its missing
    // path and not for being blank.
    fill_separator_image(pathless, "");

    // The product Shoes.jpg stands between the two matching separators to show that a name alone
    // does not make an entry a source of cover photos.
    const auto paths = collect_filled_separator_paths({blank, first, product("Shoes.jpg"), later, unnamed, pathless});
    EXPECT_EQ(paths, (FilledSeparatorPaths{{"shoes", "/p/new.jpg"}}));
}

TEST(CategoryIndex, CandidatesFollowTheirOrderAndSkipMarkers) {
    const ImageModel img("/shop/Red Shirt.jpg", std::string("Red Shirt.JPG"), 0,
                         std::make_shared<Value>(Value::parse(R"({
        "sku": "A1", "rotation": "90", "is_pdf_page": true, "adjustments": {"scale": 1.0},
        "adjustments_slot1": {"scale": 2.0}, "page_number": 3, "cached_size": "10x10",
        "empty": "", "tags": ["x"], "note": "a1", "category_index": 4})")));
    // Metadata fields come first in their own order, then the display name and the path stem.
    // Markers, layout and cache fields, empty values and arrays are left out. The note "a1" is
    // dropped because it equals "A1" once normalized.
    EXPECT_EQ(collect_match_candidates(img), (std::vector<std::string>{"A1", "3", "Red Shirt.JPG", "Red Shirt"}));
    // A preferred field comes first even where the general rule leaves it out.
    EXPECT_EQ(collect_match_candidates(img, std::string("rotation")),
              (std::vector<std::string>{"90", "A1", "3", "Red Shirt.JPG", "Red Shirt"}));
    // With no metadata, name or path there is nothing to compare, and the null map must not be
    // read.
    EXPECT_TRUE(collect_match_candidates(ImageModel("", std::string(""), 0, nullptr)).empty());
}

TEST(CategoryIndex, SearchPrefersEqualOverContainedMatches) {
    // The weaker match stands first on purpose: a search that stopped at the first hit would
    // answer 0 for "shirt" instead of 1.
    const ImageList two = {product("shirt-red.jpg"), product("shirt.jpg")};
    struct Case { std::string query; long long found; };
    // Containment works in both directions, so a query longer than the name can match as well. A
    // query that normalizes to nothing finds no product, although an empty text is contained in
    // any name.
    const std::vector<Case> cases = {
        {"shirt", 1},       // the second's stem equals it; the first only contains it
        {"shirt-red", 0},
        {"red shirt", 1},   // the second's stem is contained in the query
        {"SHIRT\u200f", 1},
        {"   ", -1},
        {"trousers", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(find_product_index(two, c.query), c.found) << c.query;
    EXPECT_EQ(find_product_index(two, "shirt-red", 1), 1);  // from position 1 only the contained match is left
    // A start position past the end is allowed and finds nothing.
    EXPECT_EQ(find_product_index(two, "shirt", 5), -1);
}

TEST(CategoryIndex, SearchMatchesFieldsAndSkipsStructure) {
    // The separator at position 1 carries the very label that is searched for, yet it must be
    // passed over. Results still count it, so the exact title match is reported as 3.
    ImageList list = {product("boots.jpg"), make_separator_image("Sandal", 0),
                      product("x1.jpg", Value::parse(R"({"title": "Summer Sandal Deluxe"})")),
                      product("x2.jpg", Value::parse(R"({"title": "Sandal"})"))};
    EXPECT_EQ(find_product_index(list, "sandal"), 3);  // equal field value beats the earlier containment
    // The last argument names the preferred field, and the third is the position where the search
    // starts.
    EXPECT_EQ(find_product_index(list, "Summer Sandal Deluxe", 0, std::string("title")), 2);

    // Letter case, a typed blank for the joiner and direction marks do not matter; the two yehs do.
    const ImageList persian = {product("x.jpg", Value::parse(R"({"name": "کیف\u200cدستی"})"))};
    EXPECT_EQ(find_product_index(persian, "\u200eکیف دستی"), 0);
    EXPECT_EQ(find_product_index(persian, "كيف دستي"), -1);

    // Page numbers of PDF pages take part, so a short number matches partially.
    const ImageList pages = {product("catalog_p1.png", Value::parse(R"({"page_number": 1, "total_pages": 9})"))};
    EXPECT_EQ(find_product_index(pages, "Model 1"), 0);
}

TEST(CategoryIndex, ApplyLaysCategoriesOnFreshPages) {
    ImageList list = products(7);
    const ImageList given = list;
    // Names are trimmed and empty ones dropped before matching, so three inputs make two
    // categories.
    const CategoryApplyResult r = apply_category_index(list, {" P2 ", "", "P5"}, 3);
    ASSERT_TRUE(r.ok());
    // P0 and P1 leave one slot on their page, which is padded so that the separator opens a page
    // of its own. P2 to P4 fill theirs exactly, so nothing is added before the next separator, and
    // the last page is left short.
    EXPECT_EQ(layout(r.images, 3), "P0 P1 pad | S:P2 pad pad | P2 P3 P4 | S:P5 pad pad | P5 P6");
    EXPECT_EQ(r.category_starts, (std::vector<std::string>{"P2", "P5"}));
    // These indices count products only. In the laid-out list the two separators stand at 3 and 9.
    EXPECT_EQ(r.start_indices_in_products, (std::vector<std::size_t>{2, 5}));
    for (std::size_t i = 0; i < r.images.size(); ++i) EXPECT_EQ(r.images[i].order, static_cast<int>(i));
    ASSERT_EQ(r.separators.size(), 2u);
    EXPECT_EQ(r.separators[0].meta()[META_CATEGORY_INDEX], 0);
    EXPECT_EQ(r.separators[1].meta()[META_CATEGORY_INDEX], 1);
    EXPECT_EQ(r.separators[1], r.images[r.separator_positions[1]]);
    // Two leading products, one padding and the three slots of the separator page come before P2,
    // which puts it at position 6.
    EXPECT_EQ(r.images[2 + 1 + 3].metadata, list[2].metadata);  // products are the given entries
    EXPECT_EQ(list, given);  // the caller's list is untouched

    // With one image per page there is no slot to fill, so no padding appears.
    const CategoryApplyResult one = apply_category_index(list, {"P2", "P5"}, 1);
    EXPECT_EQ(layout(one.images, 1), "P0 | P1 | S:P2 | P2 | P3 | P4 | S:P5 | P5 | P6");

    // Applying again to a list that already holds the structure gives the same list.
    const CategoryApplyResult again = apply_category_index(r.images, {"P2", "P5"}, 3);
    EXPECT_EQ(layout(again.images, 3), layout(r.images, 3));

    // A category starting at the very first product puts its separator on the first page, with no
    // empty page before it.
    EXPECT_EQ(layout(apply_category_index(list, {"P0", "P4"}, 3).images, 3),
              "S:P0 pad pad | P0 P1 P2 | P3 pad pad | S:P4 pad pad | P4 P5 P6");
    // The last argument turns off the separator of the first category. That category still begins
    // on a new page, so P0 and P1 are padded.
    EXPECT_EQ(layout(apply_category_index(list, {"P2", "P4"}, 3, std::nullopt, false).images, 3),
              "P0 P1 pad | P2 P3 pad | S:P4 pad pad | P4 P5 P6");
}

TEST(CategoryIndex, ApplyReportsEveryProblem) {
    struct Case {
        const char* what;
        ImageList images;
        std::vector<std::string> names;
        std::vector<std::string> errors;
        std::size_t images_back;
    };
    // On failure the list comes back without its structure, hence 0 images in the first case. In
    // the third, P1 exists but lies before P2, so the forward search reports it as not found. The
    // search goes on after a failure, which is why Nope is reported too and P3 is not.
    const std::vector<Case> cases = {
        {"no products", {make_padding_image(), make_separator_image("A", 0)}, {"A"},
         {"هیچ محصولی برای فهرستبندی وجود ندارد."}, 0},
        {"no names", products(3), {" ", ""}, {"حداقل یک نام محصول برای شروع دسته لازم است."}, 3},
        {"wrong order and unknown", products(4), {"P2", "P1", "Nope", "P3"},
         {"محصول «P1» پیدا نشد.", "محصول «Nope» پیدا نشد."}, 4},
    };
    for (const auto& c : cases) {
        ImageList given = c.images;
        // Orders start at 40 so that a renumbering from 0 would show.
        for (std::size_t i = 0; i < given.size(); ++i) given[i].order = 40 + static_cast<int>(i);
        const CategoryApplyResult r = apply_category_index(given, c.names, 2);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.errors, c.errors) << c.what;
        EXPECT_TRUE(r.separators.empty()) << c.what;
        ASSERT_EQ(r.images.size(), c.images_back) << c.what;
        for (const auto& img : r.images) EXPECT_TRUE(is_catalog_product(img)) << c.what;
        if (!r.images.empty()) {
            EXPECT_EQ(r.images[0].order, 40) << c.what;  // renumbered only on success
        }
    }
    const CategoryApplyResult r = apply_category_index(products(4), {"P2", "P1", "P3"}, 2);
    // On failure the two lists differ in length: the refused P1 has no index here but keeps its
    // place among the names. Pairing them by position is valid only after success.
    EXPECT_EQ(r.start_indices_in_products, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(r.category_starts, (std::vector<std::string>{"P2", "P1", "P3"}));
}

TEST(CategoryIndex, SeparatorPhotosSurviveAReapplication) {
    CategoryApplyResult first = apply_category_index(products(6), {"P1", "P3", "P5"}, 2);
    ASSERT_TRUE(first.ok());
    fill_separator_image(first.images[first.separator_positions[0]], "/covers/one.jpg");
    fill_separator_image(first.images[first.separator_positions[2]], "/covers/three.jpg");

    // Pages were added: the stored starts are applied again.
    ImageList grown = first.images;
    grown.push_back(product("P6.jpg"));
    // The photos have to be collected before the categories are applied again, because that builds
    // new blank separators and the old cover paths are gone from its result.
    const FilledSeparatorPaths photos = collect_filled_separator_paths(grown);
    CategoryApplyResult second = apply_category_index(grown, {"P1", "P3", "P5"}, 2);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(list_blank_separators(second.images).size(), 3u);
    // The return value counts the separators that were filled. P3 never had a photo, so it stays
    // blank.
    EXPECT_EQ(restore_filled_separators(second, photos), 2);
    EXPECT_EQ(second.images[second.separator_positions[0]].path, "/covers/one.jpg");
    // The result holds its separators twice, in the image list and in a list of their own, and
    // restoring must set the path in both.
    EXPECT_EQ(second.separators[0].path, "/covers/one.jpg");
    EXPECT_TRUE(is_blank_separator(second.separators[1]));
    EXPECT_EQ(second.separators[2].display_name, "three.jpg");

    // Several separators with one label all receive its photo.
    ImageList twins = {make_separator_image("Hats", 0), product("a.jpg"), make_separator_image("hats", 1)};
    // This form works on a plain list. The map's keys are normalized names, so "Hats" and "hats"
    // both find the photo, while the product between them is untouched.
    EXPECT_EQ(restore_filled_separators(twins, {{"hats", "/covers/hats.jpg"}}), 2);
    EXPECT_EQ(twins[2].path, "/covers/hats.jpg");
    EXPECT_EQ(twins[1].path, "/photos/a.jpg");
}

TEST(CategoryToc, RowsFollowTheSeparatorPages) {
    const CategoryApplyResult r = apply_category_index(products(7), {"P2", "P5"}, 3);
    const auto rows = build_category_toc_entries(r.images, 3);
    // A row holds its index and name, the start and separator pages, the end page and the first
    // and last product page. Page 1 holds P0 and P1, so the first separator is on page 2 and its
    // products on page 3.
    const std::vector<CategoryTocEntry> expected = {
        {0, "P2", 2, 2, 3, 3, 3},
        {1, "P5", 4, 4, 5, 5, 5},
    };
    EXPECT_EQ(rows, expected);  // the page of P0 and P1 belongs to no row

    // Two order-form pages in front shift every image page by two.
    const CategoryApplyResult front = apply_category_index(products(3), {"P0"}, 1);
    PageNumberMap shifted;
    // Keys are image pages counted from 0 and values are printed numbers counted from 1. The
    // separator and three products fill pages 0 to 3, which become 3 to 6.
    for (int p = 0; p < 4; ++p) shifted[p] = p + 3;
    const auto moved = build_category_toc_entries(front.images, 1, shifted);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].separator_page, 3);
    EXPECT_EQ(moved[0].end_page, 6);
    // Pages missing from the map keep their own number.
    EXPECT_EQ(build_category_toc_entries(front.images, 1, PageNumberMap{{0, 9}})[0].product_end_page, 4);
}

TEST(CategoryToc, EmptyCategoriesAndOddSeparators) {
    ImageModel unnamed = make_separator_image("x", 0);
    unnamed.meta()[META_START_NAME] = "  ";
    // [S:A] [S:unnamed] [P0 pad] [P1 S:mid] ; ipp 2
    const ImageList list = {make_separator_image("A", 0), make_padding_image(), unnamed, make_padding_image(),
                            product("P0.jpg"), make_padding_image(), product("P1.jpg"),
                            make_separator_image("mid", 2)};
    const auto rows = build_category_toc_entries(list, 2);
    // The fallback label counts rows: the unnamed separator opens the second row and is numbered
    // 2, although its stored index is 0. Its range runs to page 4, because the separator there
    // stands behind P1 and does not end it.
    const std::vector<CategoryTocEntry> expected = {
        {0, "A", 1, 1, 1, std::nullopt, std::nullopt},  // its products were deleted
        {1, "دسته 2", 2, 2, 4, 3, 4},                    // a separator not first on its page opens no row
    };
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(build_category_toc_entries({}, 2).empty());
    // Products without a separator belong to no category, so they give no rows.
    EXPECT_TRUE(build_category_toc_entries(products(3), 2).empty());
}

TEST(CategoryToc, TextLayout) {
    const std::vector<CategoryTocEntry> rows = {
        {0, "کفش", 2, 2, 5, 3, 5},
        {1, "کیف", 6, 6, 6, std::nullopt, std::nullopt},
    };
    // The title is trimmed, the summary lines join name and start page with a tab, and missing
    // product pages print as dashes. The text ends without a line break.
    EXPECT_EQ(format_category_toc_text(rows, 12, "  کاتالوگ بهار  "),
              "کاتالوگ بهار\n"
              "\n"
              "تعداد کل صفحات: 12\n"
              "\n"
              "— بازه صفحات —\n"
              "1) کفش — از صفحه 2 تا صفحه 5\n"
              "2) کیف — از صفحه 6 تا صفحه 6\n"
              "\n"
              "— خلاصه برای فتوشاپ —\n"
              "کفش\t2\n"
              "کیف\t6\n"
              "\n"
              "— جزئیات —\n"
              "1) کفش | جداکننده: 2 | محصولات: 3 تا 5\n"
              "2) کیف | جداکننده: 6 | محصولات: — تا —");
    // A missing total and a total of 0 both drop the page count line, and a blank title is
    // replaced by the default heading.
    for (const std::optional<int>& total : {std::optional<int>(), std::optional<int>(0)})
        EXPECT_EQ(format_category_toc_text({}, total, " "), "فهرست مطالب\n\nهنوز دستهبندی ثبت نشده است.");
    EXPECT_EQ(format_category_toc_text({}, 3), "فهرست مطالب\n\nتعداد کل صفحات: 3\n\nهنوز دستهبندی ثبت نشده است.");
}
