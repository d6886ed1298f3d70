#pragma once
// Workbooks made in code for the reader's tests: a ZIP of the given parts,
// and the parts of a one-sheet workbook around a sheet's XML.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/excel/sheet_table.h"

namespace mirvalto::test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;  // name -> bytes

// A ZIP of the entries (deflated), as bytes.
std::string make_zip(const ZipEntries& entries);
void write_zip(const std::filesystem::path& path, const ZipEntries& entries);

// The parts of a workbook with one sheet "Sheet1" whose part holds
// `sheet_xml`; `shared_xml` (an <sst> document) is added when not empty,
// `workbook_xml` replaces the workbook part when not empty.
ZipEntries workbook_parts(const std::string& sheet_xml, const std::string& shared_xml = {},
                          const std::string& workbook_xml = {});

// A worksheet document around the given <sheetData> content.
std::string sheet_xml(const std::string& rows);

// One cell of a table made in code: a text by default, a number with num(),
// empty when default-made.
struct TableCell {
    CellKind kind = CellKind::Empty;
    std::string text;
    TableCell() = default;
    TableCell(const char* t) : kind(CellKind::Text), text(t) {}
    TableCell(std::string t) : kind(CellKind::Text), text(std::move(t)) {}
    static TableCell num(std::string t) {
        TableCell c(std::move(t));
        c.kind = CellKind::Number;
        return c;
    }
};
// A sheet table with these column names (the header row) and records, made
// through the same header rules as a read sheet.
SheetTable sheet_table(const std::vector<std::string>& headers, const std::vector<std::vector<TableCell>>& rows);

// Where the committed workbook fixtures lie.
std::filesystem::path xlsx_fixture(const std::string& name);

}  // namespace mirvalto::test
