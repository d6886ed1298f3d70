#pragma once
// A sheet as a table: its header row names the columns, every filled row
// below it is a record. Step 3 matches photos to these records and reads the
// field texts from their cells; the multi-product detector counts them.
//
// Header rules:
// - Rows without a filled cell are skipped, before and after the header.
// - A first row whose only content is one merged cell spanning several
//   columns is a title over the table, not its header: the next filled row
//   (below the merged range) is the header.
// - The header row must hold at least one text cell; a first row of only
//   numbers or dates is data, and the sheet is refused as having no header.
// - Column names are the header cells as text, trimmed of white space at
//   both ends (every read of a sheet gives the same trimmed names).
// - A header cell merged across several columns names each of them: the
//   first keeps the name, the others take it with a number ("Price",
//   "Price (2)", "Price (3)").
// - An empty header cell over filled cells is named after its column letter,
//   "ستون C"; columns with neither a header nor a filled cell do not exist.
// - A repeated name gets the next free number: "Code", "Code (2)" (never a
//   name that another header already has).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/excel/xlsx_reader.h"

namespace mirvalto {

struct SheetColumn {
    std::string name;      // trimmed, unique within the table
    int sheet_column = 0;  // 0-based column of the sheet
};

class SheetTable {
public:
    std::vector<SheetColumn> columns;  // in sheet order
    std::vector<GridRow> rows;         // the records in sheet order; cells by sheet column
    int header_row = -1;               // 0-based sheet row of the header

    std::vector<std::string> headers() const;
    std::optional<std::size_t> column_index(std::string_view name) const;
    std::size_t row_count() const { return rows.size(); }
    // The cell of record `row` in column `column` (an index into columns);
    // nullptr when the cell is empty.
    const CellValue* cell(std::size_t row, std::size_t column) const;
    // The cell's text, empty for an empty cell.
    std::string text(std::size_t row, std::size_t column) const;
};

// The table of a sheet's cells by the rules above. Throws XlsxError:
// EmptySheet without a header and a record, NoHeader.
SheetTable build_sheet_table(SheetGrid grid);

// The worksheet names of the workbook at `path`, in workbook order. Throws XlsxError.
std::vector<std::string> read_xlsx_sheet_names(const std::string& path, const XlsxLimits& limits = {});
// One worksheet of the workbook at `path` as a table. Throws XlsxError.
SheetTable read_xlsx_sheet_table(const std::string& path, const std::string& sheet, const XlsxLimits& limits = {});

}  // namespace mirvalto
