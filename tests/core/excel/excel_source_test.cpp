// Step 3's sheet rules without a window: multi-product detection, the sheet
// checks, and what one application reports.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/excel/excel_source.h"
#include "core/excel/multi_product_detector.h"
#include "support/xlsx_builder.h"

using namespace mirvalto;
using test::TableCell;

namespace {

// The constant second cell means a row whose code is empty still holds a value, so the empty codes
// below stay in the table as rows.
SheetTable codes(const std::vector<TableCell>& values) {
    std::vector<std::vector<TableCell>> rows;
    for (const auto& v : values) rows.push_back({v, "x"});
    return test::sheet_table({"کد", "نام"}, rows);
}

}  // namespace

TEST(MultiProductDetection, CountsValuesAsRead) {
    const ExcelMultiProductDetector detector;
    {
        // The two empty cells count towards total_rows (5) but not towards unique_values, which is
        // A and B. total_duplicate_rows takes in both A rows, the first one included, so it is 2
        // while duplicate_values is 1.
        const auto [multi, info] = detector.detect_multi_product_excel(codes({"A", "A", "B", {}, {}}), "کد");
        EXPECT_TRUE(multi);
        EXPECT_EQ(info["is_multi_product"], true);
        EXPECT_EQ(info["file_column"], "کد");
        EXPECT_EQ(info["total_rows"], 5);
        EXPECT_EQ(info["unique_values"], 2);
        EXPECT_EQ(info["duplicate_values"], 1);
        EXPECT_EQ(info["total_duplicate_rows"], 2);
        EXPECT_EQ(info["duplicate_details"], (Value{{"A", 2}}));
    }
    struct Case {
        const char* what;
        std::vector<TableCell> values;
        bool multi;
    };
    // Identity is stricter here than in matching: nothing is trimmed or case-folded, and the cell
    // kind is part of the value, so the number 1001 and the text 1001 stay apart.
    const std::vector<Case> cases = {
        {"case and blanks make other values", {"A", "a", "A ", " A"}, false},
        {"only empty cells repeat", {"A", {}, {}, "B"}, false},
        {"a number and a text that look alike", {TableCell::num("1001"), "1001"}, false},
        {"a number twice", {TableCell::num("1001"), "x", TableCell::num("1001")}, true},
    };
    for (const auto& c : cases) {
        const auto [multi, info] = detector.detect_multi_product_excel(codes(c.values), "کد");
        EXPECT_EQ(multi, c.multi) << c.what;
        EXPECT_EQ(info["is_multi_product"], c.multi) << c.what;
        // The duplicate keys are absent, not zero, when no value repeats, so a reader of info has
        // to test is_multi_product or contains first.
        EXPECT_EQ(info.contains("duplicate_values"), c.multi) << c.what;
    }
    // Most rows first, equal counts in the order of their first row; five in the sample.
    const auto [multi, info] = detector.detect_multi_product_excel(
        codes({"C", "A", "B", "A", "B", "B", "C", "D", "D", "E", "E", "F", "F", "G"}), "کد");
    // B fills three rows and C, A, D, E and F two each, which gives 3 + 5 * 2 = 13 duplicate rows;
    // G is the 14th row and the seventh value. C precedes A because it first appears in row 0.
    ASSERT_TRUE(multi);
    std::vector<std::string> order;
    // Walking the keys checks the order only because Value keeps insertion order; sorted keys
    // would begin with A.
    for (auto it = info["duplicate_details"].begin(); it != info["duplicate_details"].end(); ++it) order.push_back(it.key());
    EXPECT_EQ(order, (std::vector<std::string>{"B", "C", "A", "D", "E", "F"}));
    EXPECT_EQ(info["sample_duplicates"].size(), 5u);
    EXPECT_EQ(info["total_duplicate_rows"], 13);
    EXPECT_EQ(info["unique_values"], 7);

    // An unknown column gives an empty info object, without even is_multi_product in it.
    const auto [none, empty] = detector.detect_multi_product_excel(codes({"A", "A"}), "نیست");
    EXPECT_FALSE(none);
    EXPECT_TRUE(empty.empty());
}

TEST(ExcelSheetChecks, ColumnEmptyCellsAndRepeats) {
    const auto [missing_ok, missing] = validate_excel_data(codes({"A"}), "فایل");
    EXPECT_FALSE(missing_ok);
    EXPECT_EQ(missing, (std::vector<std::string>{"ستون 'فایل' در شیت پیدا نشد"}));

    // Empty and repeated cells are warnings, so the result stays true. Blank text counts as empty
    // in the first message, making 3. The second counts whole groups: two A rows and two cells
    // without a value give 4, with the blank text standing apart from those two.
    const auto [ok, warnings] = validate_excel_data(codes({"A", {}, "  ", "B", "A", {}, "C"}), "کد");
    EXPECT_TRUE(ok);
    EXPECT_EQ(warnings, (std::vector<std::string>{"3 مقدار خالی در ستون شناسه", "4 مقدار تکراری در ستون شناسه: A, (خالی)"}));

    // The column is there, so this failure comes from the lack of rows and not from the column
    // check.
    SheetTable no_rows;
    no_rows.columns = {{"کد", 0}};
    const auto [empty_ok, empty] = validate_excel_data(no_rows, "کد");
    EXPECT_FALSE(empty_ok);
    EXPECT_EQ(empty, (std::vector<std::string>{"شیت خالی است"}));

    // Case is ignored and a bare "xlsx" has no extension. The name check lets .xls through
    // although the reader answers such content with LegacyXls.
    EXPECT_TRUE(has_excel_extension("/a/b/Prices.XLSX"));
    EXPECT_TRUE(has_excel_extension("old.xls"));
    EXPECT_FALSE(has_excel_extension("prices.csv"));
    EXPECT_FALSE(has_excel_extension("xlsx"));
}

TEST(ExcelApplication, MatchesReportAndNeverCallNothingASuccess) {
    const SheetTable table = test::sheet_table({"فایل", "نام"}, {{"Product-1001", "کفش"}, {"bag", "کیف"}});
    const FieldMappings rules = {{"title", FieldMappingRule::excel_rule("نام", "فایل", "s", "/b.xlsx")}};
    // Each call builds new metadata objects, so what one application writes can't show up in the
    // next one's list.
    auto images = [] {
        ImageList list;
        list.emplace_back("/p/product_1001.jpg", std::nullopt, 0, std::make_shared<Value>(Value::object()));
        list.emplace_back("/p/bag.png", std::nullopt, 1, std::make_shared<Value>(Value::object()));
        return list;
    };
    ImageList all = images();
    // bag.png matches exactly by its stem. product_1001 is one edit from Product-1001 over 12
    // characters: 90 * (1 - 1/12) = 82.5, enough for a fuzzy match. The last argument switches
    // bulk mode on, the opposite sense of the flag that match takes.
    const ExcelApplyOutcome ok = apply_excel_matching(all, table, "فایل", rules, false);
    EXPECT_EQ(ok.status, ApplyStatus::Success);
    EXPECT_EQ(ok.text, "اعمال شد: 2 فایل | تطبیق دقیق: 1 | تطبیق fuzzy: 1");
    EXPECT_EQ(all[0].meta()["title"], "کفش");

    // In bulk mode the photo only a fuzzy match would find stays as it was.
    ImageList bulk = images();
    const ExcelApplyOutcome b = apply_excel_matching(bulk, table, "فایل", rules, true);
    // The exact match of bag.png is enough for Success, even though the other photo found no row.
    EXPECT_EQ(b.status, ApplyStatus::Success);
    EXPECT_FALSE(bulk[0].meta().contains("title"));

    // Nothing matched: a warning that says so, with the summary; nothing written.
    ImageList none;
    none.emplace_back("/p/zzz.jpg", std::nullopt, 0, std::make_shared<Value>(Value{{"title", "قبلی"}}));
    const ExcelApplyOutcome w = apply_excel_matching(none, table, "فایل", rules, false);
    EXPECT_EQ(w.status, ApplyStatus::Warning);
    // rfind with position 0 is a starts-with test: the warning sentence must come first and the
    // summary after it.
    EXPECT_EQ(w.text.rfind("هیچ عکسی با ردیفهای شیت تطبیق پیدا نکرد", 0), 0u);
    EXPECT_NE(w.text.find("اعمال شد: 0 فایل | بدون تطابق: 1"), std::string::npos);
    EXPECT_EQ(none[0].meta()["title"], "قبلی");

    // A column that isn't in the sheet is a Failure, distinct from the Warning for a sheet that
    // was searched without a match.
    const ExcelApplyOutcome f = apply_excel_matching(all, table, "نیست", rules, false);
    EXPECT_EQ(f.status, ApplyStatus::Failure);
}
