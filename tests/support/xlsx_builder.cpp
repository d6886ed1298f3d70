/*
 * Builds workbooks for tests along two roads. For a real file, sheet_xml wraps the rows,
 * workbook_parts adds the parts that lead to the sheet, and make_zip or write_zip packs them
 * through libzip. For tests that need only the table, sheet_table fills a grid directly and hands
 * it to build_sheet_table, with no ZIP or XML between. XML arguments are pasted in unescaped, so a
 * caller passes finished markup, or broken markup on purpose.
 */
#include "support/xlsx_builder.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <zip.h>

#include "support/test_support.h"

namespace mirvalto::test {

namespace {

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Used twice: as the namespace of the r: prefix and as the stem of the relationship types, to
// which "/worksheet" and the like are appended.
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

}  // namespace

std::string make_zip(const ZipEntries& entries) {
    // The archive is written to disk and read back; the folder goes away after the return value
    // holds the bytes.
    TempDir dir;
    const auto path = dir / "made.zip";
    write_zip(path, entries);
    return read_file(path);
}

void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
    int err = 0;
    // ZIP_TRUNCATE drops the contents of an existing file, so the archive holds just these
    // entries.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("zip_open failed");
    for (const auto& [name, bytes] : entries) {
        // libzip reads the buffer when the archive is closed: give it a copy it frees.
        void* copy = std::malloc(bytes.size() ? bytes.size() : 1);
        std::memcpy(copy, bytes.data(), bytes.size());
        // The last argument hands the copy over to libzip, which frees it together with the
        // source.
        zip_source_t* src = zip_source_buffer(z, copy, bytes.size(), 1);
        // With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry, so the last one wins.
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // The archive owns a source only after a successful add; until then it must be freed
            // here.
            if (src) zip_source_free(src);
            zip_discard(z);
            throw std::runtime_error("zip_file_add failed");
        }
    }
    // The file is written at this point. A failed close leaves the handle open, hence the discard.
    if (zip_close(z) != 0) {
        zip_discard(z);
        throw std::runtime_error("zip_close failed");
    }
}

ZipEntries workbook_parts(const std::string& sheet, const std::string& shared, const std::string& workbook) {
    ZipEntries parts;
    parts.emplace_back("_rels/.rels",
                       std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                   "<Relationship Id=\"rId1\" Type=\"") +
                           kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    // A workbook passed in gets the same relationships as the default one, so it must name its
    // sheet by rId1 to reach sheet1.xml.
    parts.emplace_back("xl/workbook.xml",
                       workbook.empty() ? std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel +
                                              "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"
                                        : workbook);
    std::string rels = std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                   "<Relationship Id=\"rId1\" Type=\"") +
                       kRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    // Added under the same condition as the part itself below, so the relationship does not point
    // to a missing part.
    if (!shared.empty()) rels += std::string("<Relationship Id=\"rId2\" Type=\"") + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    rels += "</Relationships>";
    parts.emplace_back("xl/_rels/workbook.xml.rels", rels);
    parts.emplace_back("xl/worksheets/sheet1.xml", sheet);
    if (!shared.empty()) parts.emplace_back("xl/sharedStrings.xml", shared);
    return parts;
}

std::string sheet_xml(const std::string& rows) {
    return std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

SheetTable sheet_table(const std::vector<std::string>& headers, const std::vector<std::vector<TableCell>>& rows) {
    SheetGrid grid;
    GridRow head{0, {}};
    for (std::size_t c = 0; c < headers.size(); ++c)
        head.cells.push_back({static_cast<int>(c), CellValue{CellKind::Text, QString::fromStdString(headers[c])}});
    grid.rows.push_back(std::move(head));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The header takes row 0, so record 0 becomes row 1. Empty cells are left out but the
        // others keep their column: "a", empty, "c" is stored at columns 0 and 2.
        GridRow row{static_cast<int>(r + 1), {}};
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c].kind != CellKind::Empty && !rows[r][c].text.empty())
                row.cells.push_back({static_cast<int>(c), CellValue{rows[r][c].kind, QString::fromStdString(rows[r][c].text)}});
        // A record with no filled cell still goes in, as a row without cells.
        grid.rows.push_back(std::move(row));
    }
    return build_sheet_table(std::move(grid));
}

// Only joins the path; whether the fixture exists shows when it is opened.
std::filesystem::path xlsx_fixture(const std::string& name) {
    return std::filesystem::path(MIRVALTO_TEST_SOURCE_DIR) / "fixtures" / "xlsx" / name;
}

}  // namespace mirvalto::test
