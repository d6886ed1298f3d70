/*
 * Turns a grid of filled cells into a table with unique column names and looks up cells in it.
 * build_sheet_table picks the header row, collects the columns in use, names them and then moves
 * the remaining rows into the table. Records stay sparse: a lookup goes from the table column to
 * its sheet column and then searches the row for it. The two read functions open the workbook anew
 * on each call.
 */
#include "core/excel/sheet_table.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

// Binary search, so the row's cells must be in ascending column order. With cells in columns 0 and
// 3, a search for 2 lands on 3, and the second comparison turns that into nullptr. The pointer
// refers into the row and is good only as long as the row is.
const CellValue* find_cell(const GridRow& row, int sheet_column) {
    const auto it = std::lower_bound(row.cells.begin(), row.cells.end(), sheet_column,
                                     [](const GridCell& c, int col) { return c.column < col; });
    return it != row.cells.end() && it->column == sheet_column ? &it->value : nullptr;
}

// The merged range that starts at this cell, if any.
const CellRange* range_starting_at(const std::vector<CellRange>& merged, int row, int column) {
    for (const CellRange& r : merged)
        if (r.first_row == row && r.first_column == column) return &r;
    return nullptr;
}

// A first row that is only a title merged across the table.
bool is_title_row(const GridRow& row, const std::vector<CellRange>& merged, int& last_row) {
    // One filled cell alone proves nothing, since a one-column table has such a header too; the
    // cell must also start a range wider than one column. last_row is set only when the result is
    // true.
    if (row.cells.size() != 1) return false;
    const CellRange* r = range_starting_at(merged, row.row, row.cells.front().column);
    if (!r || r->last_column <= r->first_column) return false;
    last_row = r->last_row;
    return true;
}

}  // namespace

std::vector<std::string> SheetTable::headers() const {
    std::vector<std::string> out;
    out.reserve(columns.size());
    for (const auto& c : columns) out.push_back(c.name);
    return out;
}

// Compares exactly, so name must be in the trimmed and numbered form that headers() returns.
std::optional<std::size_t> SheetTable::column_index(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name) return i;
    return std::nullopt;
}

// An index out of range gives nullptr too, so callers cannot tell it from an empty cell.
const CellValue* SheetTable::cell(std::size_t row, std::size_t column) const {
    if (row >= rows.size() || column >= columns.size()) return nullptr;
    return find_cell(rows[row], columns[column].sheet_column);
}

std::string SheetTable::text(std::size_t row, std::size_t column) const {
    const CellValue* c = cell(row, column);
    return c ? c->text.toStdString() : std::string();
}

// Takes the grid by value because the record rows are moved out of it at the end.
SheetTable build_sheet_table(SheetGrid grid) {
    std::size_t header = 0;
    while (header < grid.rows.size()) {
        // Only the first row of the grid can be a title; the second round of the loop always
        // breaks. The row numbers compared with title_end are sheet rows, which differ from the
        // index when empty rows were left out.
        int title_end = 0;
        if (header == 0 && is_title_row(grid.rows[0], grid.merged, title_end)) {
            ++header;
            while (header < grid.rows.size() && grid.rows[header].row <= title_end) ++header;
            continue;
        }
        break;
    }
    if (header >= grid.rows.size()) throw XlsxError(XlsxErrorKind::EmptySheet, xlsx_error_message(XlsxErrorKind::EmptySheet), "no rows");
    const GridRow& head = grid.rows[header];
    const bool has_text = std::any_of(head.cells.begin(), head.cells.end(),
                                      [](const GridCell& c) { return c.value.kind == CellKind::Text; });
    if (!has_text)
        throw XlsxError(XlsxErrorKind::NoHeader, xlsx_error_message(XlsxErrorKind::NoHeader),
                        "first filled row " + std::to_string(head.row + 1) + " holds no text");
    // Tested after the search for text, so a lone row of numbers is reported as NoHeader and not
    // as EmptySheet.
    if (header + 1 >= grid.rows.size())
        throw XlsxError(XlsxErrorKind::EmptySheet, xlsx_error_message(XlsxErrorKind::EmptySheet), "no data rows");

    // Every column with a header or a filled cell, in sheet order.
    std::vector<char> in_use;
    auto use = [&](int col) {
        if (static_cast<std::size_t>(col) >= in_use.size()) in_use.resize(static_cast<std::size_t>(col) + 1, 0);
        in_use[static_cast<std::size_t>(col)] = 1;
    };
    // Starts at the header: a title in column A must not bring a column A into a table that begins
    // at B.
    for (std::size_t i = header; i < grid.rows.size(); ++i)
        for (const GridCell& c : grid.rows[i].cells) use(c.column);

    // Natural names: the header's own text, or the name of a merged header cell over it.
    std::map<int, std::string> natural;
    std::map<int, int> merged_part;  // column -> its place (2, 3, ...) under a merged header cell
    // A header cell of blanks stays in the map with an empty name, hence the tests for both absent
    // and empty below.
    for (const GridCell& c : head.cells) natural[c.column] = strip_blanks(c.value.text.toStdString());
    for (const CellRange& r : grid.merged) {
        if (r.first_row != head.row || r.last_column <= r.first_column) continue;
        const auto owner = natural.find(r.first_column);
        if (owner == natural.end() || owner->second.empty()) continue;
        for (int col = r.first_column + 1; col <= r.last_column; ++col) {
            if (natural.count(col) && !natural[col].empty()) continue;
            natural[col] = owner->second;
            // For a range over columns 2 to 4, column 3 gets place 2 and column 4 gets place 3.
            // The call to use() makes the column exist even if no cell below it is filled.
            merged_part[col] = col - r.first_column + 1;
            use(col);
        }
    }
    // Names that header cells hold themselves, reserved before any is given out. For the headers
    // Code, Code, Code (2) the second column becomes Code (3), and the third keeps its own name.
    std::set<std::string> taken;
    for (const auto& [col, name] : natural)
        if (!name.empty() && !merged_part.count(col)) taken.insert(name);

    SheetTable table;
    table.header_row = head.row;
    std::set<std::string> given;
    auto numbered = [&](const std::string& base, int from) {
        for (int k = from;; ++k) {
            std::string c = base + " (" + std::to_string(k) + ")";
            if (!given.count(c) && !taken.count(c)) return c;
        }
    };
    for (int col = 0; col < static_cast<int>(in_use.size()); ++col) {
        if (!in_use[static_cast<std::size_t>(col)]) continue;
        const auto it = natural.find(col);
        const bool own = it != natural.end() && !it->second.empty();
        const std::string name = own ? it->second : "ستون " + xlsx_column_letters(col);
        std::string unique;
        // Merged parts go first, because own is true for them as well. A header's own name may be
        // in taken, since it put it there itself; a name made from the column letter must avoid
        // it.
        if (const auto part = merged_part.find(col); part != merged_part.end()) unique = numbered(name, part->second);
        else if (!given.count(name) && (own || !taken.count(name))) unique = name;
        else unique = numbered(name, 2);
        given.insert(unique);
        table.columns.push_back(SheetColumn{unique, col});
    }
    table.rows.reserve(grid.rows.size() - header - 1);
    for (std::size_t i = header + 1; i < grid.rows.size(); ++i) table.rows.push_back(std::move(grid.rows[i]));
    return table;
}

std::vector<std::string> read_xlsx_sheet_names(const std::string& path, const XlsxLimits& limits) {
    return XlsxWorkbook::open(path, limits).sheet_names();
}

SheetTable read_xlsx_sheet_table(const std::string& path, const std::string& sheet, const XlsxLimits& limits) {
    XlsxWorkbook book = XlsxWorkbook::open(path, limits);
    return build_sheet_table(book.read_sheet(sheet));
}

}  // namespace mirvalto
