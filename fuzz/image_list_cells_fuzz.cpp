// Sheet cells of an image list as hostile input (they come from workbooks):
// the bytes are split at tabs into cells of a small sheet, read as numbers,
// formatted, calculated, matched against photo names and laid out on a page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/excel/sheet_table.h"
#include "core/imagelist/image_list_layout.h"
#include "core/imagelist/image_list_matching.h"
#include "core/imagelist/image_list_values.h"

using namespace mirvalto;

// Runs one input through the whole image-list path, and the only failure it looks for is a crash
// or an exception that escapes. The same parts become both sheet cells and photo names, so codes
// in the first column can find photos and groups can reach the layout. The first byte is also the
// start of the first cell, and it picks the number column, the calculation and the layout
// settings.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 8192) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Running i up to size() itself closes the last part: "a\tb" gives "a" and "b", and a trailing
    // tab gives an empty last part.
    for (std::size_t i = 0; i <= bytes.size(); ++i)
        if (i == bytes.size() || bytes[i] == '\t') {
            parts.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    SheetGrid grid;
    GridRow head;
    head.cells = {{0, {CellKind::Text, "code"}}, {1, {CellKind::Text, "a"}}, {2, {CellKind::Text, "b"}}};
    grid.rows.push_back(head);
    for (std::size_t i = 0; i < parts.size() && i < 60; i += 3) {
        GridRow row;
        row.row = static_cast<int>(grid.rows.size());
        for (int c = 0; c < 3 && i + c < parts.size(); ++c) {
            // Exactly one column is marked Number in every row, whatever its text: a first byte of
            // 97 gives 98 and 99 for the next columns, so column 2.
            const CellKind kind = (data[0] + c) % 3 == 0 ? CellKind::Number : CellKind::Text;
            row.cells.push_back({c, {kind, QString::fromUtf8(parts[i + c].data(), static_cast<int>(parts[i + c].size()))}});
        }
        grid.rows.push_back(std::move(row));
    }
    SheetTable table;
    // Only a refusal by the table builder is tolerated; exceptions from the later steps end the
    // run as a finding.
    try {
        table = build_sheet_table(std::move(grid));
    } catch (...) {
        return 0;
    }
    ImageList photos;
    for (std::size_t i = 0; i < parts.size() && i < 20; ++i) photos.emplace_back("/p/" + parts[i] + ".jpg");
    const PhotoMatcher matcher(photos);
    std::vector<KeptGroup> kept;
    for (auto& g : group_rows_by_match(table, 0)) {
        if (const auto m = matcher.match(g.key)) kept.push_back({g.key, m->image, g.rows});
    }
    const CalculatedColumn calc{"calc_1", "x", data[0] % 2 ? "divide" : "subtract", {"a", "b"}, ""};
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            parse_numeric_value(table.cell(r, c));
            format_cell_value(table.cell(r, c));
        }
        calculate_value(
            [&](const std::string& h) -> const CellValue* {
                const auto col = table.column_index(h);
                return col ? table.cell(r, *col) : nullptr;
            },
            calc);
    }
    // products_per_page takes any value from 0 to 255.
    const ImageListSettings settings = ImageListSettings::from_config(
        {{"products_per_page", data[0]}, {"uniform_image_size", data[0] % 2 == 0}, {"column_order", {"image", "code", "a", "calc_1"}},
         {"calculated_columns", {calc.to_value()}}});
    lay_out_image_list(settings, table, "code", kept);
    return 0;
}
