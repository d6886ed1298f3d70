// Numbers read from sheet cells, the calculated columns and the text every
// table cell shows.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/imagelist/image_list_values.h"

using namespace mirvalto;

namespace {

CellValue text_cell(const std::string& t) { return CellValue{CellKind::Text, QString::fromStdString(t)}; }
CellValue number_cell(const std::string& t) { return CellValue{CellKind::Number, QString::fromStdString(t)}; }

}  // namespace

TEST(ImageListNumbers, SeparatorsScriptsAndBadText) {
    const std::vector<std::pair<std::string, double>> cases = {
        {"1,234,567", 1234567},     // several separators in groups of three: thousands
        {"1.234.567", 1234567},
        {"-2,500,000", -2500000},
        {"12,5", 12.5},             // a single separator stays decimal
        {"1,234", 1.234},
        {"1,234.5", 1234.5},        // mixed: the last one is the point
        {"1,23,45", 123.45},        // irregular groups: all but the last dropped
        {"۱۲۵", 125},               // digits of any script
        {"١٢٫5", 0},                // the Arabic decimal sign is no separator here
        {" 1 000 ", 1000},          // blanks inside are removed
        {"12،5", 12.5},
        {"+3e2", 300},
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {"1,2,3,4", 123.4},
    };
    for (const auto& [text, expected] : cases) EXPECT_DOUBLE_EQ(parse_numeric_text(QString::fromStdString(text)), expected) << text;
    EXPECT_TRUE(std::isinf(parse_numeric_text("-inf")));
    EXPECT_TRUE(std::isnan(parse_numeric_text("NaN")));
    EXPECT_DOUBLE_EQ(parse_numeric_value(nullptr), 0);
    const CellValue number = number_cell("2.5");
    EXPECT_DOUBLE_EQ(parse_numeric_value(&number), 2.5);
}

TEST(ImageListNumbers, CellTextForms) {
    const std::vector<std::pair<CellValue, std::string>> cases = {
        {number_cell("12"), "12"},
        {number_cell("12.5"), "12.5"},
        {number_cell("1E-05"), "1e-05"},
        {number_cell("0.0001"), "0.0001"},
        {text_cell("  007 "), "7"},
        {text_cell("۱۲"), "12"},
        {text_cell("+5"), "5"},
        {text_cell("-0"), "0"},
        {text_cell("3.0"), "3"},
        {text_cell("1e3"), "1000"},
        {text_cell("3.5"), "3.5"},
        {text_cell(" AB-12 "), "AB-12"},
        {text_cell("1,234"), "1,234"},
        // More than 15 digits: converted digit by digit, never through a double.
        {text_cell("12345678901234567890"), "12345678901234567890"},
        {text_cell("۰۰۹۸۷۶۵۴۳۲۱۰۹۸۷۶۵۴۳۲۱"), "9876543210987654321"},
        {number_cell("98765432109876543210"), "98765432109876543210"},
        {CellValue{CellKind::Date, "2024-03-05"}, "2024-03-05"},
        {CellValue{}, ""},
    };
    for (const auto& [cell, expected] : cases) EXPECT_EQ(format_cell_value(&cell), expected) << cell.text.toStdString();
    EXPECT_EQ(format_cell_value(nullptr), "");
    EXPECT_EQ(format_number(150.0), "150");
    EXPECT_EQ(format_number(-0.0), "0");
    EXPECT_EQ(format_number(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(format_number(1e20), "100000000000000000000");
}

TEST(ImageListCalculated, OperationsRoundingAndZeroDivisors) {
    struct Case {
        std::string operation;
        std::vector<std::string> values;
        double expected;
    };
    const std::vector<Case> cases = {
        {"subtract", {"10", "3", "2"}, 5},
        {"divide", {"10", "0"}, 0},
        {"divide", {"10", "4", "0"}, 0},
        {"divide", {"10", "4"}, 2.5},
        {"add", {"1,5", "2"}, 3.5},
        {"multiply", {"abc", "4"}, 0},
        {"add", {"1,000,000", "234,567"}, 1000234.57},  // thousands, then a single (decimal) separator
        {"divide", {"2", "3"}, 0.67},
        {"multiply", {"1.005", "1"}, 1.0},   // 1.005 is 1.00499999... as a double
        {"add", {"0.125", "0"}, 0.12},        // an exact half goes to the even digit
        {"power", {"2", "3"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> headers;
        std::vector<CellValue> cells;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            headers.push_back(std::string(1, static_cast<char>('a' + i)));
            cells.push_back(text_cell(c.values[i]));
        }
        const RowCells row = [&](const std::string& h) -> const CellValue* {
            for (std::size_t i = 0; i < headers.size(); ++i)
                if (headers[i] == h) return &cells[i];
            return nullptr;
        };
        CalculatedColumn col{"calc_1", "x", c.operation, headers, ""};
        EXPECT_DOUBLE_EQ(calculate_value(row, col), c.expected) << c.operation << " " << c.values[0];
    }
    // A column the row lacks reads as 0; fewer than two columns give 0.
    const CellValue ten = text_cell("10");
    const RowCells only_a = [&](const std::string& h) -> const CellValue* { return h == "a" ? &ten : nullptr; };
    EXPECT_DOUBLE_EQ(calculate_value(only_a, {"calc_1", "x", "subtract", {"a", "missing"}, ""}), 10);
    EXPECT_DOUBLE_EQ(calculate_value(only_a, {"calc_1", "x", "add", {"a"}, ""}), 0);
}
