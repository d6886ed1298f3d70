// Any bytes as a workbook: opened within tight limits, every sheet read,
// made a table by the header rules, and its first column used to match a
// few photo names and to look for repeated values. Every failure must be an
// XlsxError (the reader's own, with a Persian sentence); nothing else may
// escape, crash or run past the limits.
//
// Input that starts with "<" is XML rather than a ZIP: it becomes the sheet
// part (and, after a NUL byte, the shared strings) of a workbook made here,
// so the XML readers and the row pre-scan get inputs a ZIP's checksums would
// otherwise turn away.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QByteArray>
#include <zip.h>

#include "core/excel/excel_matching.h"
#include "core/excel/multi_product_detector.h"
#include "core/excel/sheet_table.h"
#include "core/excel/xlsx_reader.h"

using namespace mirvalto;

namespace {

constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A stored (uncompressed) ZIP of the parts, made in memory.
QByteArray workbook_around(const std::string& sheet, const std::string& shared) {
    const std::string root_rels = std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                              "relationships\"><Relationship Id=\"r1\" Type=\"") +
                                  kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const std::string workbook = std::string("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                             "xmlns:r=\"") +
                                 kRel + "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>";
    const std::string rels = std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                         "relationships\"><Relationship Id=\"r1\" Type=\"") +
                             kRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"r2\" Type=\"" + kRel +
                             "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    const std::pair<const char*, const std::string*> parts[] = {{"_rels/.rels", &root_rels},
                                                                 {"xl/workbook.xml", &workbook},
                                                                 {"xl/_rels/workbook.xml.rels", &rels},
                                                                 {"xl/worksheets/sheet1.xml", &sheet},
                                                                 {"xl/sharedStrings.xml", &shared}};
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    QByteArray bytes;
    if (!out) return bytes;
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    if (!z) {
        zip_source_free(out);
        return bytes;
    }
    zip_source_keep(out);
    for (const auto& [name, data] : parts) {
        zip_source_t* s = zip_source_buffer(z, data->data(), data->size(), 0);
        const zip_int64_t index = s ? zip_file_add(z, name, s, ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            if (s) zip_source_free(s);
            continue;
        }
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(z) != 0) zip_discard(z);
    if (zip_source_open(out) == 0) {
        zip_source_seek(out, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(out);
        zip_source_seek(out, 0, SEEK_SET);
        if (size > 0) {
            bytes.resize(static_cast<qsizetype>(size));
            if (zip_source_read(out, bytes.data(), static_cast<zip_uint64_t>(size)) != size) bytes.clear();
        }
        zip_source_close(out);
    }
    zip_source_free(out);
    zip_error_fini(&error);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    XlsxLimits limits;
    limits.max_entries = 64;
    limits.max_part_bytes = 4 << 20;
    limits.max_total_bytes = 8 << 20;
    limits.max_cells = 20'000;
    limits.max_cell_elements = 100'000;
    limits.max_shared_strings = 20'000;
    limits.max_merged_ranges = 1'000;
    limits.piece_bytes = 256;  // the several-thread road too, on small inputs
    QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (size > 0 && data[0] == '<') {
        const std::string all(reinterpret_cast<const char*>(data), size);
        const std::size_t nul = all.find('\0');
        input = workbook_around(all.substr(0, nul), nul == std::string::npos ? std::string() : all.substr(nul + 1));
        if (input.isEmpty()) return 0;
    }
    try {
        XlsxWorkbook book = XlsxWorkbook::from_bytes(input, limits);
        for (std::size_t i = 0; i < book.sheet_names().size() && i < 4; ++i) {
            SheetGrid grid = book.read_sheet_at(i);
            if (grid.cell_count > limits.max_cells) std::abort();
            try {
                const SheetTable table = build_sheet_table(std::move(grid));
                if (table.columns.empty()) continue;
                const ExcelRowMatcher matcher(table, 0);
                for (const char* name : {"a.jpg", "product_1001.png", "12.jpg", "x"}) (void)matcher.match(name, true);
                (void)ExcelMultiProductDetector().detect_multi_product_excel(table, table.columns.front().name);
            } catch (const XlsxError&) {
                // An empty sheet or one without a header: refused with its sentence.
            }
        }
    } catch (const XlsxError&) {
        // Refused with a sentence for the user.
    }
    return 0;
}
