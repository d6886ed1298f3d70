// Matching photos to match values, grouping rows, and the layout of the
// table pages with the worked numbers of real page sizes.
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/imagelist/image_list_layout.h"
#include "core/imagelist/image_list_matching.h"
#include "support/xlsx_builder.h"

using namespace mirvalto;
using test::TableCell;

namespace {

ImageModel photo(const std::string& path, std::string display = {}) {
    return ImageModel(path, display.empty() ? std::nullopt : std::optional<std::string>(display), 0,
                      std::make_shared<Value>(Value::object()));
}

double total(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

std::vector<double> page_heights(const LaidOutPage& p) {
    std::vector<double> out;
    for (const auto& r : p.rows) out.push_back(r.height);
    return out;
}

}  // namespace

TEST(ImageListMatching, ScoreTable) {
    const ImageList images = {
        photo("/p/1001.jpg"),          // 0
        photo("/p/AB_12.png"),         // 1
        photo("/p/shoe.jpg", "SHOE RED.jpg"),  // 2: the display name counts
        photo("/p/kit2000x.jpg"),      // 3
        photo("/p/x-lamp9.jpg"),       // 4
        photo("/p/tablecloth7.jpg"),   // 5
        photo("/p/کفش\u200cقرمز.jpg"), // 6
        photo("/p/كتاب.jpg"),          // 7: Arabic kaf and yeh
        photo("/p/abc.jpg"),           // 8
        photo("/p/abcde1.jpg"),        // 9
    };
    const PhotoMatcher m(images);
    struct Case {
        std::string value;
        std::optional<std::size_t> image;
        int score;
        std::string rule;
    };
    const std::vector<Case> cases = {
        {"1001.0", 0, 100, "exact_stem"},         // a number's text keeps its ".0"; its stem is 1001
        {" 1001 ", 0, 100, "exact_stem"},
        {"ab-12", 1, 90, "normalized_stem"},
        {"shoe red.jpg", 2, 100, "exact_stem"},
        {"C:\\photos\\Shoe Red.JPG", 2, 100, "exact_stem"},
        {"shoered", 2, 90, "normalized_stem"},
        {"kit2", 3, 70, "prefix_stem"},           // four characters: a prefix
        {"kit", std::nullopt, 0, ""},              // three: never by prefix or suffix
        {"lamp9", 4, 65, "suffix_stem"},
        {"ablecloth", 5, 60, "partial_match"},
        {"ablecl", std::nullopt, 0, ""},          // too short a part of the name
        {"کفش قرمز", 6, 90, "normalized_stem"},   // joiner and blank differ only
        {"کتاب", std::nullopt, 0, ""},            // ک and ك stay different letters
        {"bcde1", 9, 65, "suffix_stem"},
        {"", std::nullopt, 0, ""},
    };
    for (const auto& c : cases) {
        const auto r = m.match(c.value);
        ASSERT_EQ(r.has_value(), c.image.has_value()) << c.value;
        if (!r) continue;
        EXPECT_EQ(r->image, *c.image) << c.value;
        EXPECT_EQ(r->score, c.score) << c.value;
        EXPECT_EQ(std::string(r->rule), c.rule) << c.value;
    }
    // Containment: 6+ characters and at least 0.8 of the photo's stem.
    const PhotoMatcher contain({photo("/p/xabcdefx.jpg"), photo("/p/zabcdez.jpg")});
    const auto r = contain.match("abcdefx1");
    EXPECT_FALSE(r);
    const PhotoMatcher contain2({photo("/p/qabcdefq.jpg")});
    ASSERT_TRUE(contain2.match("abcdefq"));
    EXPECT_EQ(contain2.match("abcdefq")->score, 65);
    const PhotoMatcher contain3({photo("/p/qabcdefghq.jpg")});
    ASSERT_TRUE(contain3.match("abcdefgh"));
    EXPECT_EQ(std::string(contain3.match("abcdefgh")->rule), "partial_match");
    EXPECT_FALSE(contain3.match("abcdefg"));  // 7 of 10 characters: too small a part
    // Two photos that both score 100: the earlier one wins.
    const PhotoMatcher twice({photo("/a/x1.png"), photo("/b/X1.jpg")});
    EXPECT_EQ(twice.match("x1")->image, 0u);
}

TEST(ImageListMatching, GroupsKeepFirstRowOrder) {
    const SheetTable t = test::sheet_table(
        {"code", "price"}, {{"A", "1"}, {" b ", "2"}, {"a", "3"}, {TableCell(), "4"}, {"   ", "5"}, {TableCell::num("7"), "6"}});
    const auto groups = group_rows_by_match(t, 0);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].key, "a");
    EXPECT_EQ(groups[0].rows, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(groups[1].key, "b");
    EXPECT_EQ(groups[2].key, "");  // blanks only: the empty key
    EXPECT_EQ(groups[3].key, "7");
}

TEST(ImageListLayout, GeometryOfEveryPage) {
    struct Case {
        std::string size, orientation;
        double w, h, m, a, limit;
    };
    const std::vector<Case> cases = {
        {"A3", "portrait", 842, 1191, 25, 1091, 1141}, {"A3", "landscape", 1191, 842, 30, 732, 782},
        {"A4", "portrait", 595, 842, 17, 758, 808},    {"A4", "landscape", 842, 595, 25, 495, 545},
        {"A6", "portrait", 298, 420, 15, 340, 390},    {"A6", "landscape", 420, 298, 15, 218, 268},
        {"B5", "sideways", 595.28, 841.89, 17, 757.89, 807.89},
    };
    for (const auto& c : cases) {
        const PagePoints p = image_list_page_points(c.size, c.orientation);
        const ImageListGeometry g = image_list_geometry(p.width, p.height);
        EXPECT_DOUBLE_EQ(g.width, c.w) << c.size << c.orientation;
        EXPECT_DOUBLE_EQ(g.height, c.h);
        EXPECT_DOUBLE_EQ(g.margin, c.m) << c.size << c.orientation;
        EXPECT_NEAR(g.available_height, c.a, 1e-9) << c.size << c.orientation;
        EXPECT_NEAR(g.table_limit, c.limit, 1e-9);
    }
    const auto widths = image_list_column_widths({"image", "a", "b", "c"}, 561);
    EXPECT_DOUBLE_EQ(widths[0], 187);
    EXPECT_NEAR(widths[1], 124.6667, 1e-4);
    EXPECT_NEAR(total(widths), 561, 1e-9);
    EXPECT_EQ(image_list_column_widths({"a", "b", "c"}, 561), (std::vector<double>{187, 187, 187}));
}

TEST(ImageListLayout, RowsPerPageWithTheWorkedNumbers) {
    const ImageListGeometry a4 = image_list_geometry(595, 842);
    // R = 10, one-line rows: b = 75.8, 9 rows fit under A - 5, each stretched to 758 / 9.
    BaseRowHeight b = image_list_base_row_height(10, a4.available_height, false, 0, 100);
    EXPECT_DOUBLE_EQ(b.base, 75.8);
    const double h = image_list_row_height(1, b);
    std::vector<std::vector<double>> singles(20, std::vector<double>{h});
    auto pages = image_list_paginate(singles, a4, b.base);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].rows.size(), 9u);
    EXPECT_NEAR(pages[0].rows[0].height, 758.0 / 9, 1e-9);
    // The last page, a single row left over, fills the whole table height.
    EXPECT_EQ(pages[2].rows.size(), 2u);
    std::vector<std::vector<double>> one(1, std::vector<double>{h});
    EXPECT_NEAR(image_list_paginate(one, a4, b.base)[0].rows[0].height, 758, 1e-9);

    // R = 5 clamps b to 96: 7 rows fit.  R = 3 behaves as 5, 40 as 15.
    b = image_list_base_row_height(5, a4.available_height, false, 0, 100);
    EXPECT_DOUBLE_EQ(b.base, 96);
    singles.assign(20, std::vector<double>{image_list_row_height(1, b)});
    pages = image_list_paginate(singles, a4, b.base);
    EXPECT_EQ(pages[0].rows.size(), 7u);
    EXPECT_DOUBLE_EQ(image_list_base_row_height(3, 758, false, 0, 9).base, 96);
    EXPECT_DOUBLE_EQ(image_list_base_row_height(40, 758, false, 0, 9).base, 758.0 / 15);

    // Uniform photos, photo column 187: side 171, b = 134.6, rows 203, 3 per page stretched to 252.67.
    b = image_list_base_row_height(10, a4.available_height, true, 187, 30);
    ASSERT_TRUE(b.standard_side);
    EXPECT_DOUBLE_EQ(*b.standard_side, 171);
    EXPECT_NEAR(b.base, 134.6, 1e-9);
    EXPECT_DOUBLE_EQ(image_list_row_height(1, b), 203);
    std::vector<std::vector<double>> uniform(7, std::vector<double>{203});
    pages = image_list_paginate(uniform, a4, b.base);
    EXPECT_EQ(pages[0].rows.size(), 3u);
    EXPECT_NEAR(pages[0].rows[0].height, 252.6667, 1e-4);
}

TEST(ImageListLayout, LinesOfMultiLineCells) {
    // Items per line: a = 6 x the mean length of the first five items.
    EXPECT_EQ(image_list_items_per_row({U"ab", U"cd"}, 124.67), 4);  // (124.67 - 22) / (12 + 11) = 4.46
    EXPECT_EQ(image_list_items_per_row({U"abcdefghijklmnop"}, 124.67), 1);
    EXPECT_EQ(image_list_items_per_row({U"a"}, 1000), 5);
    EXPECT_EQ(image_list_row_lines({"one line", "", "a\nb\nc\nd\ne\nf\ng\nh\ni"}, 124.67), 2);  // 5 per line
    EXPECT_EQ(image_list_row_lines({"long item text\nsecond long item\nthird"}, 124.67), 3);
    const BaseRowHeight b{40, std::nullopt};
    EXPECT_DOUBLE_EQ(image_list_row_height(3, b), 8 + 48 + 8);
    EXPECT_DOUBLE_EQ(image_list_row_height(1, b), 40);
    const BaseRowHeight u{134.6, 171.0};
    EXPECT_DOUBLE_EQ(image_list_row_height(20, u), 8 + 280 + 76);
}

TEST(ImageListLayout, GroupsStayWholeAndShrinkWhenTallerThanAPage) {
    const ImageListGeometry a4 = image_list_geometry(595, 842);
    const double b = 75.8;
    // A group of four after seven single rows does not fit and opens the next page whole.
    std::vector<std::vector<double>> groups(7, std::vector<double>{b});
    groups.push_back({b, b, b, b});
    groups.push_back({b});
    auto pages = image_list_paginate(groups, a4, b);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].rows.size(), 7u);
    EXPECT_EQ(pages[1].rows.size(), 5u);
    EXPECT_EQ(pages[1].rows[0].group, 7u);

    // A group taller than a page stands alone, shrunk; the next group starts a new page.
    groups = {{b}, std::vector<double>(14, b), {b}};
    pages = image_list_paginate(groups, a4, b);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[1].rows.size(), 14u);
    EXPECT_NEAR(total(page_heights(pages[1])), 758, 1e-9);  // fitted to the table exactly
    EXPECT_EQ(pages[2].rows[0].group, 2u);
    // So tall that the floors hold it up: 60 rows fit at 0.15 b and are stretched to
    // the table; 70 rows stay at 0.15 b and run over the page's edge.
    groups = {std::vector<double>(60, b)};
    pages = image_list_paginate(groups, a4, b);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NEAR(pages[0].rows[0].height, 758.0 / 60, 1e-9);
    groups = {std::vector<double>(70, b)};
    pages = image_list_paginate(groups, a4, b);
    EXPECT_NEAR(pages[0].rows[0].height, 0.15 * b, 1e-9);

    // Fitting alone: an over-full page shrinks to the limit, a short one stretches.
    std::vector<double> hs = {400, 400};
    image_list_fit_page(hs, a4, b);
    EXPECT_NEAR(total(hs), 758, 1e-9);
    std::vector<std::string> warnings;
    hs = std::vector<double>(100, 50);
    image_list_fit_page(hs, a4, b, &warnings);
    EXPECT_NEAR(hs[0], 0.15 * b, 1e-9);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("excess"), std::string::npos);
}

TEST(ImageListLayout, ColumnsOfTheWholeCatalogue) {
    const SheetTable t = test::sheet_table({"code", "name", "calc_total", "price"},
                                           {{"a", "x", "9", "10"}, {"a", "y", "9", "20"}, {"b", "z", "9", "30"}});
    Value cfg = {{"column_order", {"image", "code", "calc_total", "calc_1", "price", "gone"}},
                 {"calculated_columns", {{{"id", "calc_1"}, {"name", "sum"}, {"operation", "add"},
                                          {"columns", {"price", "price"}}}}}};
    const auto s = ImageListSettings::from_config(cfg);
    std::vector<KeptGroup> groups = {{"a", 0, {0, 1}}, {"b", 1, {2}}};
    const ImageListLayout L = lay_out_image_list(s, t, "code", groups);
    ASSERT_EQ(L.columns.size(), 6u);
    EXPECT_EQ(L.columns[0].kind, ImageListColumn::Kind::Image);
    EXPECT_EQ(L.columns[1].kind, ImageListColumn::Kind::Match);
    // A header that merely starts with calc_ is a sheet column.
    EXPECT_EQ(L.columns[2].kind, ImageListColumn::Kind::Sheet);
    EXPECT_EQ(L.columns[3].kind, ImageListColumn::Kind::Calculated);
    EXPECT_EQ(L.columns[5].kind, ImageListColumn::Kind::Missing);
    ASSERT_EQ(L.rows.size(), 3u);
    EXPECT_TRUE(L.rows[0].is_common_group);
    EXPECT_FALSE(L.rows[2].is_common_group);
    ASSERT_EQ(L.pages.size(), 1u);
    EXPECT_EQ(L.pages[0].size(), 3u);
    EXPECT_THROW(lay_out_image_list(ImageListSettings::from_config({{"column_order", Value::array()}}), t, "code", groups),
                 std::invalid_argument);
}
