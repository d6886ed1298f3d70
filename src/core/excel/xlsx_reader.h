#pragma once
// Our reader of Excel workbooks (.xlsx): a ZIP of XML parts, read with libzip
// and QXmlStreamReader. It gives the sheet names in workbook order and the
// filled cells of a sheet, each as the text a user sees in the sheet.
// Formulas are never evaluated: their cached results are read.
//
// A workbook comes from outside, so every read is bounded: the number of
// ZIP entries, the decompressed bytes of each part and of all parts
// together, the filled cells of a sheet, the shared strings, merged ranges
// and the nesting of XML elements. A DTD is refused, so no entity is ever
// declared and none is expanded. Each failure is an XlsxError whose text is
// a Persian sentence for the user; its detail goes to the log.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>

#include "core/excel/xlsx_values.h"

namespace mirvalto {

struct XlsxLimits {
    std::int64_t max_entries = 10'000;
    // A sheet of 50,000 rows and 12 columns is about 25 MB of XML.
    std::int64_t max_part_bytes = 128LL << 20;   // one part, decompressed
    std::int64_t max_total_bytes = 320LL << 20;  // every part read from one workbook
    std::int64_t max_cells = 3'000'000;          // filled cells of one sheet
    std::int64_t max_cell_elements = 20'000'000; // cell elements of one sheet, empty ones included
    std::int64_t max_shared_strings = 3'000'000;
    std::int64_t max_merged_ranges = 200'000;
    int max_xml_depth = 64;
    // Not a limit: parts larger than twice this are parsed in pieces of
    // about this size on several threads.
    std::int64_t piece_bytes = 1 << 20;
};

enum class XlsxErrorKind {
    FileMissing,   // no file at the path
    Unreadable,    // the file cannot be opened or read
    EmptyFile,     // a file of zero bytes
    Encrypted,     // protected by a password (an encrypted package, not a ZIP)
    LegacyXls,     // the older binary format
    TextFile,      // plain text such as CSV under a workbook's name
    NotWorkbook,   // a file or ZIP that is no workbook
    Damaged,       // a workbook whose ZIP or XML is broken
    TooLarge,      // beyond one of the limits
    Unsafe,        // holds a DTD
    NoSheets,      // a workbook without worksheets
    SheetMissing,  // the asked sheet is not in the workbook
    EmptySheet,    // no data rows (or no columns)
    NoHeader,      // the first row holds no column name
};

class XlsxError : public std::runtime_error {
public:
    // `message` is the Persian sentence shown to the user (what()), `detail`
    // the technical reason for the log.
    XlsxError(XlsxErrorKind kind, const std::string& message, std::string detail = {});
    XlsxErrorKind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    XlsxErrorKind kind_;
    std::string detail_;
};

// The user's sentence for each kind (the texts XlsxError carries).
std::string xlsx_error_message(XlsxErrorKind kind);

// One filled cell; columns and rows count from 0.
struct GridCell {
    int column = 0;
    CellValue value;
};
struct GridRow {
    int row = 0;
    std::vector<GridCell> cells;  // by column, each column once
};
struct CellRange {
    int first_row = 0, first_column = 0, last_row = 0, last_column = 0;
};
// A sheet's filled cells, rows in order (rows without a filled cell are
// absent), and its merged ranges.
struct SheetGrid {
    std::vector<GridRow> rows;
    std::vector<CellRange> merged;
    std::int64_t cell_count = 0;
};

class XlsxWorkbook {
public:
    // Opens and checks the package and reads its workbook part. Throws XlsxError.
    static XlsxWorkbook open(const std::string& path, const XlsxLimits& limits = {});
    static XlsxWorkbook from_bytes(QByteArray bytes, const XlsxLimits& limits = {});
    XlsxWorkbook(XlsxWorkbook&&) noexcept;
    XlsxWorkbook& operator=(XlsxWorkbook&&) noexcept;
    ~XlsxWorkbook();

    // The worksheets in workbook order (chart and dialog sheets hold no
    // cells and are left out), hidden ones included.
    const std::vector<std::string>& sheet_names() const;
    // True for the 1904 date system.
    bool date1904() const;
    // The cells of one sheet. Throws XlsxError (SheetMissing for a name that
    // is not among sheet_names).
    SheetGrid read_sheet(const std::string& name);
    SheetGrid read_sheet_at(std::size_t index);

private:
    struct Impl;
    explicit XlsxWorkbook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// "A", "B", ... "Z", "AA" for a 0-based column.
std::string xlsx_column_letters(int column);

}  // namespace mirvalto
