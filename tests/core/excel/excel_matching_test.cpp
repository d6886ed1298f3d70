// Matching photos to sheet rows: the three stages with their scores and
// thresholds, duplicates, bulk mode, the pruned fuzzy search against every
// pair, and what an application writes and reports.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/catalog/catalog_category_index.h"
#include "core/excel/excel_matching.h"
#include "support/xlsx_builder.h"

using namespace mirvalto;
using test::TableCell;

namespace {

SheetTable one_column(const std::vector<TableCell>& values) {
    std::vector<std::vector<TableCell>> rows;
    for (const auto& v : values) rows.push_back({v, TableCell("row " + std::to_string(rows.size()))});
    return test::sheet_table({"فایل", "شماره"}, rows);
}

ImageModel photo(const std::string& path, std::optional<std::string> display = std::nullopt) {
    return ImageModel(path, std::move(display), 0, std::make_shared<Value>(Value::object()));
}

}  // namespace

TEST(ExcelMatching, NormalisingAndSimilarity) {
    EXPECT_EQ(normalize_filename("  Product-1001.JPG "), "product1001");
    EXPECT_EQ(normalize_filename("C:\\photos\\Red_Shoe 42.png"), "red_shoe42");
    EXPECT_EQ(normalize_filename("کفش قرمز ۴۲"), "کفشقرمز۴۲");     // Persian letters and digits stay
    EXPECT_EQ(normalize_filename("کفش\u200Cقرمز.jpg"), "کفشقرمز");  // the joiner goes
    EXPECT_EQ(normalize_filename("12.5"), "12");
    EXPECT_EQ(simple_edit_distance("kitten", "sitting"), 3);
    EXPECT_EQ(simple_edit_distance("کفش", "کیف"), 2);
    EXPECT_EQ(simple_edit_distance("", "abc"), 3);

    struct Case {
        const char* sheet;
        const char* image;
        double score;
    };
    const std::vector<Case> cases = {
        {"ABC-123.jpg", "abc-123.jpg", 100},
        {"Product-1001", "product_1001.jpg", 82.5},      // one edit over 12
        {"ABC 123", "abc_123.jpg", 90.0 * (1 - 1.0 / 7)},  // about 77.1
        {"RED-SHOE", "red-shoes.jpg", 78.75},
        {"BLUE-SHIRT", "blue-shirts.jpg", 81},
        {"---", "___.jpg", 0},  // nothing but punctuation in common
        {"***", "!!!.png", 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(calculate_filename_similarity(c.sheet, c.image), c.score, 1e-9) << c.sheet << " / " << c.image;
    }
    EXPECT_DOUBLE_EQ(calculate_filename_similarity("---.JPG", "---.png"), 95);  // equal stems, no letters
    EXPECT_DOUBLE_EQ(calculate_filename_similarity("abc", "abcdefghijk"), 90.0 * (1 - 8.0 / 11));
}

TEST(ExcelMatching, StagesThresholdsAndDuplicates) {
    const SheetTable table = one_column({
        "ABC-123.jpg",       // 0
        TableCell::num("12.5"),  // 1
        "Product-1001",      // 2
        "ABC 123",           // 3
        "RED-SHOE",          // 4
        "BLUE-SHIRT",        // 5
        "Shoe Red!",         // 6
        "dup-1",             // 7
        "DUP-1",             // 8: a later equal key wins the exact lookup
        "Gift Box",          // 9
        "gift-box",          // 10: a later equal normalised form wins too
        "abcdefghij1",       // 11
        "abcdefghij2",       // 12: as near as 11 to abcdefghij3: the first keeps it
        "   ",               // 13: white space never matches
        TableCell{},         // 14: an empty cell neither
        "klmnopqrstu1",      // 15
        "klmnopqrst",        // 16: three edits from klmnopqrstu12; 15 is one edit over 13
        "کفش قرمز ۴۲",       // 17
    });
    const ExcelRowMatcher m(table, 0);
    struct Case {
        const char* image;
        bool bulk;
        std::optional<std::size_t> row;
        MatchStage stage;
        double score;
    };
    const std::vector<Case> cases = {
        {"abc-123.png", false, 0, MatchStage::Exact, 100},  // through the stem key
        {"ABC-123.JPG", false, 0, MatchStage::Exact, 100},
        {"12.jpg", false, 1, MatchStage::Exact, 100},       // 12.5 has the stem 12
        {"product_1001.jpg", false, 2, MatchStage::Fuzzy, 82.5},
        {"product_1001.jpg", true, std::nullopt, MatchStage::Fuzzy, 0},  // no fuzzy step in bulk mode
        {"abc_123.jpg", false, std::nullopt, MatchStage::Fuzzy, 0},
        {"red-shoes.jpg", false, std::nullopt, MatchStage::Fuzzy, 0},
        {"blue-shirts.jpg", false, 5, MatchStage::Fuzzy, 81},
        {"shoered.png", false, 6, MatchStage::Normalized, 100},
        {"Dup-1.png", false, 8, MatchStage::Exact, 100},
        {"giftbox.webp", false, 10, MatchStage::Normalized, 100},
        {"abcdefghij3.jpg", false, 11, MatchStage::Fuzzy, 90.0 * (1 - 1.0 / 11)},
        {"klmnopqrstu12.jpg", false, 15, MatchStage::Fuzzy, 90.0 * (1 - 1.0 / 13)},
        {"   .jpg", false, std::nullopt, MatchStage::Fuzzy, 0},
        {"کفش\u200Cقرمز۴۲.jpg", false, 17, MatchStage::Normalized, 100},
        {"nothing-like-it.png", false, std::nullopt, MatchStage::Fuzzy, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const auto found = m.match(c.image, !c.bulk);
        ASSERT_EQ(found.has_value(), c.row.has_value());
        if (!found) continue;
        EXPECT_EQ(found->row, *c.row);
        EXPECT_EQ(found->stage, c.stage);
        EXPECT_DOUBLE_EQ(found->score, c.score);
    }
}

// The pruned search must find exactly what scoring every pair in sheet order
// finds, on names made of few letters so that near misses abound.
TEST(ExcelMatching, FuzzySearchAgreesWithEveryPair) {
    std::mt19937 rng(20240305);
    auto word = [&](int min_len, int max_len) {
        std::uniform_int_distribution<int> len(min_len, max_len), ch(0, 3);
        std::string s;
        for (int i = len(rng); i > 0; --i) s.push_back("abc_"[ch(rng)]);
        return s;
    };
    std::vector<TableCell> values;
    for (int i = 0; i < 1500; ++i) values.emplace_back(word(7, 30));
    const SheetTable table = one_column(values);
    const ExcelRowMatcher m(table, 0);
    int fuzzy_found = 0;
    for (int i = 0; i < 400; ++i) {
        // Half are copies of a row with one or two edits, half are new.
        std::string name = i % 2 ? values[static_cast<std::size_t>(rng() % values.size())].text : word(7, 30);
        for (int e = static_cast<int>(rng() % 3); e > 0 && !name.empty(); --e) name[rng() % name.size()] = "abcd"[rng() % 4];
        name += ".jpg";
        const auto found = m.match(name, true);
        if (found && found->stage != MatchStage::Fuzzy) continue;
        double best = -1;
        std::optional<std::size_t> best_row;
        for (std::size_t r = 0; r < values.size(); ++r) {
            const double s = calculate_filename_similarity(values[r].text, name);
            if (s > best) {
                best = s;
                best_row = r;
            }
        }
        if (best < FUZZY_MATCH_THRESHOLD) best_row.reset();
        ASSERT_EQ(found.has_value(), best_row.has_value()) << name;
        if (found) {
            EXPECT_EQ(found->row, *best_row) << name;
            EXPECT_DOUBLE_EQ(found->score, best) << name;
            ++fuzzy_found;
        }
    }
    EXPECT_GT(fuzzy_found, 50);  // the comparison saw real fuzzy matches
}

TEST(ExcelMatching, ApplyWritesMappedCellsAndReports) {
    const SheetTable table = test::sheet_table(
        {"فایل", "نام", "قیمت", "رنگ"},
        {
            {"shoe-red.jpg", "  کفش قرمز  ", TableCell::num("1250000"), "قرمز"},
            {"BAG_01", "کیف", TableCell::num("890000"), TableCell{}},
            {"hat", "کلاه", TableCell::num("150000"), "آبی"},
        });
    ImageList images;
    images.push_back(photo("/p/shoe-red.jpg"));
    images.push_back(photo("/p/x.png", std::string("bag-01")));  // the display name counts: bag01 is not bag_01
    images.push_back(photo("/p/bag_01.png"));
    images.push_back(make_padding_image());
    images.push_back(photo("/p/lost.png"));
    (*images[4].metadata)["title"] = "کهنه";
    const FieldMappings rules = {
        {"title", FieldMappingRule::excel_rule(" نام ", "فایل", "Sheet", "/b.xlsx")},
        {"price", FieldMappingRule::excel_rule("قیمت", "فایل", "Sheet", "/b.xlsx")},
        {"color", FieldMappingRule::excel_rule("رنگ", "فایل", "Sheet", "/b.xlsx")},
        {"gone", FieldMappingRule::excel_rule("وزن", "فایل", "Sheet", "/b.xlsx")},
        {"none", FieldMappingRule::excel_rule("", "فایل", "Sheet", "/b.xlsx")},
    };
    const ExcelApplyCounts counts = apply_excel_rows_to_images(images, table, 0, rules, true);
    EXPECT_EQ(counts.applied, 2);
    EXPECT_EQ(counts.exact, 2);
    EXPECT_EQ(counts.unmatched, (std::vector<std::string>{"bag-01", "lost.png"}));
    EXPECT_EQ((*images[0].metadata)["title"], "کفش قرمز");  // trimmed
    EXPECT_EQ((*images[0].metadata)["price"], "1250000");
    EXPECT_EQ((*images[2].metadata)["color"], "");        // an empty cell writes empty text
    EXPECT_FALSE(images[0].metadata->contains("gone"));    // a column not in the sheet writes nothing
    EXPECT_FALSE(images[0].metadata->contains("none"));
    EXPECT_EQ((*images[4].metadata)["title"], "کهنه");     // an unmatched photo keeps its values
    EXPECT_FALSE(images[3].metadata->contains("title"));   // a structural page has no row
    EXPECT_EQ(excel_apply_summary(counts),
              "اعمال شد: 2 فایل | تطبیق دقیق: 2 | بدون تطابق: 2\n\nفایلهای بدون تطابق:\nbag-01\nlost.png");

    ExcelApplyCounts many;
    many.applied = 3;
    many.exact = 1;
    many.normalized = 1;
    many.fuzzy = 1;
    for (int i = 1; i <= 11; ++i) many.unmatched.push_back(std::string("p").append(std::to_string(i)).append(".jpg"));
    const std::string text = excel_apply_summary(many);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "اعمال شد: 3 فایل | تطبیق دقیق: 1 | تطبیق normalized: 1 | تطبیق fuzzy: 1 | بدون تطابق: 11");
    EXPECT_NE(text.find("\np10.jpg\n... و 1 مورد دیگر"), std::string::npos);
    EXPECT_EQ(text.find("p11.jpg"), std::string::npos);
}
