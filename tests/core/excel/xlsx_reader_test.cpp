// The workbook reader: every committed fixture read cell by cell against
// openpyxl (run at test time through /usr/bin/python3), once in one pass and
// once cut into many pieces; how numbers and dates read; and what hostile or
// wrong files get.
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <QProcess>

#include "core/excel/sheet_table.h"
#include "core/excel/xlsx_reader.h"
#include "core/records/value.h"
#include "support/test_support.h"
#include "support/xlsx_builder.h"

using namespace mirvalto;

namespace {

using Cell = std::tuple<int, int, std::string, std::string>;  // row, column, kind, text

// These words are compared with the kinds in the Python script's output, so both sides must change
// together. The switch has no default, which lets a compiler warn when a new CellKind is left out;
// the final return covers values outside the enum.
const char* kind_name(CellKind k) {
    switch (k) {
        case CellKind::Text: return "text";
        case CellKind::Number: return "number";
        case CellKind::Boolean: return "boolean";
        case CellKind::Error: return "error";
        case CellKind::Date: return "date";
        case CellKind::Empty: return "empty";
    }
    return "?";
}

// What openpyxl reads, in the text form of tests/support/xlsx_cell_text.py.
Value openpyxl_reading(const std::filesystem::path& workbook) {
    // The checks here are EXPECT, since a fatal ASSERT can't be used in a function that returns a
    // value. A missing interpreter or a run over 60 seconds therefore records a failure and
    // execution still goes on to the parse.
    QProcess py;
    const auto script = std::filesystem::path(MIRVALTO_TEST_SOURCE_DIR) / "support" / "dump_xlsx_cells.py";
    py.start(QStringLiteral("/usr/bin/python3"),
             {QString::fromStdString(script.string()), QString::fromStdString(workbook.string())});
    EXPECT_TRUE(py.waitForFinished(60000));
    const QByteArray out = py.readAllStandardOutput();
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    return Value::parse(out.toStdString());
}

// Flattens the grid in stored order. The vectors are compared element by element, so cells in a
// wrong order fail as surely as wrong values.
std::vector<Cell> our_cells(const SheetGrid& grid) {
    std::vector<Cell> cells;
    for (const auto& row : grid.rows)
        for (const auto& c : row.cells) cells.emplace_back(row.row, c.column, kind_name(c.value.kind), c.value.text.toStdString());
    return cells;
}

// Catches XlsxError alone; any other exception leaves the function and fails the test by itself.
// When nothing is thrown, the recorded failure is what counts: the Damaged error returned
// afterwards just lets the caller go on, and a case that expects Damaged still fails.
XlsxError error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const XlsxError& e) {
        return e;
    }
    ADD_FAILURE() << "no XlsxError";
    return XlsxError(XlsxErrorKind::Damaged, "");
}

}  // namespace

TEST(XlsxReader, ReadsEveryFixtureAsOpenpyxlDoes) {
    for (const char* name : {"mixed.xlsx", "date1904.xlsx", "tricky.xlsx", "relative.xlsx", "headers.xlsx", "products.xlsx"}) {
        SCOPED_TRACE(name);
        const auto path = test::xlsx_fixture(name);
        const Value expected = openpyxl_reading(path);
        // Stops before the loops index into a reading that lacks its sheets.
        ASSERT_TRUE(expected.contains("sheets"));
        XlsxLimits pieces;
        // A cut every 200 bytes falls inside rows and cells even in a small sheet, so the joining
        // of pieces is tested on every fixture.
        pieces.piece_bytes = 200;  // many small pieces on several threads
        for (const XlsxLimits& limits : {XlsxLimits{}, pieces}) {
            XlsxWorkbook book = XlsxWorkbook::open(path.string(), limits);
            EXPECT_EQ(book.sheet_names(), expected["sheets"].get<std::vector<std::string>>());
            for (const std::string& sheet : book.sheet_names()) {
                SCOPED_TRACE(sheet);
                // Each expected entry is an array of row, column, kind and text, the same order as
                // in Cell. The kind is compared too, so a number read as text fails even when both
                // look the same.
                std::vector<Cell> want;
                for (const auto& c : expected["cells"][sheet])
                    want.emplace_back(c[0].get<int>(), c[1].get<int>(), c[2].get<std::string>(), c[3].get<std::string>());
                EXPECT_EQ(our_cells(book.read_sheet(sheet)), want);
            }
        }
    }
}

TEST(XlsxReader, NumbersReadAsTheSheetShowsThem) {
    // A plain run of digits is kept as text, because a double would lose the tail of a 23-digit
    // code. A value with a point or an exponent is shown with 15 significant digits:
    // 3.3000000000000003 becomes 3.3, and 1.2345678901234567E+19 ends in ...346. From 10^15 on
    // such a value takes exponent form, so 999999999999999.0 stays plain and 1e15 doesn't. Zero
    // loses its minus sign.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"1001", "1001"},
        {"1001.0", "1001"},
        {"+007", "7"},
        {"-0", "0"},
        {"-0.0", "0"},
        {"12345678901234567890123", "12345678901234567890123"},  // a product code, digit for digit
        {"-98765432109876543210", "-98765432109876543210"},
        {"1E3", "1000"},
        {"3.3000000000000003", "3.3"},
        {"0.1", "0.1"},
        {"-12.50", "-12.5"},
        {" 42 ", "42"},
        {"1.5e-10", "1.5E-10"},
        {"1e15", "1E+15"},
        {"999999999999999.0", "999999999999999"},
        {"1.2345678901234567E+19", "1.23456789012346E+19"},
    };
    for (const auto& [stored, shown] : cases) EXPECT_EQ(xlsx_number_text(QString::fromLatin1(stored)), QString::fromUtf8(shown)) << stored;
    // Junk gives an empty result and not a zero. 1e400 is well formed but overflows a double, and
    // digits outside ASCII are refused although they are digits to a reader.
    for (const char* junk : {"", "abc", "1e400", "nan", "1,5", "۱۲"}) EXPECT_FALSE(xlsx_number_text(QString::fromUtf8(junk))) << junk;
}

TEST(XlsxReader, DatesFromSerialsInBothSystems) {
    struct Case {
        double serial;
        bool date1904;
        DateFormatKind kind;
        const char* text;
    };
    // The 1900 system counts a 29 February 1900 that never was as serial 60, so 59 and 61 are
    // neighbouring days here. The 1904 system starts 1462 days later: 45356 - 1462 = 43894 is the
    // same day. A serial below 1 has no whole day and shows a time alone. Elapsed keeps the days
    // as hours: 1.1458333 * 24 = 27.5, hence 27:30:00.
    const std::vector<Case> cases = {
        {45356, false, DateFormatKind::DateTime, "2024-03-05"},
        {45356.6042013889, false, DateFormatKind::DateTime, "2024-03-05 14:30:03"},
        {1, false, DateFormatKind::DateTime, "1900-01-01"},
        {59, false, DateFormatKind::DateTime, "1900-02-28"},
        {61, false, DateFormatKind::DateTime, "1900-03-01"},
        {0.25, false, DateFormatKind::DateTime, "06:00:00"},
        {0, true, DateFormatKind::DateTime, "00:00:00"},
        {1, true, DateFormatKind::DateTime, "1904-01-02"},
        {43894, true, DateFormatKind::DateTime, "2024-03-05"},
        {45291.99999537, false, DateFormatKind::DateTime, "2024-01-01"},  // 23:59:59.6 rounds into the next day
        {1.1458333333333333, false, DateFormatKind::Elapsed, "27:30:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xlsx_date_text(c.serial, c.date1904, c.kind), QString::fromLatin1(c.text)) << c.serial;
    // Negative serials have no date, and 3,000,000 lies beyond 9999-12-31, which is serial
    // 2958465. Both give an empty result.
    EXPECT_FALSE(xlsx_date_text(-1, false, DateFormatKind::DateTime));
    EXPECT_FALSE(xlsx_date_text(3e6, false, DateFormatKind::DateTime));

    // Looking for a letter d, m, y or h isn't enough. Brackets may hold a locale or a colour, and
    // the d of [Red] must not count, yet [h] means elapsed time. An underscore takes the next
    // character as a width, so the d in _d is no day.
    const std::vector<std::pair<const char*, DateFormatKind>> formats = {
        {"yyyy-mm-dd", DateFormatKind::DateTime},
        {"d/m/yy h:mm", DateFormatKind::DateTime},
        {"[h]:mm:ss", DateFormatKind::Elapsed},
        {"[$-fa-IR]dd mmmm", DateFormatKind::DateTime},
        {"0.00", DateFormatKind::None},
        {"General", DateFormatKind::None},
        {"#,##0 \"days\"", DateFormatKind::None},   // letters in quotes are text
        {"0\\d", DateFormatKind::None},             // an escaped letter too
        {"[Red]0.00", DateFormatKind::None},
        {"0;[Red]-0;\"d\"", DateFormatKind::None},  // only the first section counts
        {"_d0.00", DateFormatKind::None},
    };
    for (const auto& [code, kind] : formats) EXPECT_EQ(format_code_date_kind(QString::fromUtf8(code)), kind) << code;
    // Built-in formats are known by id alone and may have no code in the styles part, so they need
    // a lookup apart from the code parser. The large sheet below gets its dates this way, through
    // id 14.
    EXPECT_EQ(builtin_format_date_kind(14), DateFormatKind::DateTime);
    EXPECT_EQ(builtin_format_date_kind(46), DateFormatKind::Elapsed);
    EXPECT_EQ(builtin_format_date_kind(2), DateFormatKind::None);
}

TEST(XlsxReader, StringEscapesDecodeInOnePass) {
    EXPECT_EQ(decode_xlsx_escapes(QStringLiteral("a_x000D_b")), QStringLiteral("a\rb"));
    // _x005F_ stands for an underscore. The one it yields must not be joined with the following
    // x000D_ and decoded again, or the text would end as a carriage return.
    EXPECT_EQ(decode_xlsx_escapes(QStringLiteral("_x005F_x000D_")), QStringLiteral("_x000D_"));
    // Exactly four hex digits are needed. A lenient number parser would accept the sign in +123,
    // so that sequence is here to show it stays as text.
    EXPECT_EQ(decode_xlsx_escapes(QStringLiteral("_x00zz_ _x+123_")), QStringLiteral("_x00zz_ _x+123_"));
}

TEST(XlsxReader, HeaderRules) {
    const auto path = test::xlsx_fixture("headers.xlsx").string();
    EXPECT_EQ(read_xlsx_sheet_names(path), (std::vector<std::string>{"جدول", "اعداد", "خالی", "فقط عنوان"}));
    // A title merged over the table is skipped; names are trimmed; an empty
    // name over data takes its column letter; a repeat takes the next free
    // number; a header merged over two columns names both.
    const SheetTable t = read_xlsx_sheet_table(path, "جدول");
    // The name with (2) belongs to the last column, so the repeat in the fifth column takes (3):
    // names further to the right count as taken as well.
    EXPECT_EQ(t.headers(), (std::vector<std::string>{"کد", "نام", "ستون C", "قیمت", "قیمت (3)", "سایز", "سایز (2)",
                                                     "قیمت (2)"}));
    // Stops here on a wrong count, since the checks below index row 1. With the empty row dropped,
    // A-2 has index 1 and record numbers no longer follow sheet row numbers.
    ASSERT_EQ(t.row_count(), 2u);  // the empty row between them is no record
    EXPECT_EQ(t.text(0, 0), "A-1");
    EXPECT_EQ(t.text(0, 2), "بدون عنوان");
    EXPECT_EQ(t.text(0, 6), "M");
    EXPECT_EQ(t.text(1, 0), "A-2");
    // An empty cell is a null pointer, so callers must test it before they look at the kind.
    EXPECT_EQ(t.cell(1, 2), nullptr);
    EXPECT_EQ(t.cell(1, 3)->kind, CellKind::Number);

    EXPECT_EQ(error_of([&] { read_xlsx_sheet_table(path, "اعداد"); }).kind(), XlsxErrorKind::NoHeader);
    EXPECT_EQ(error_of([&] { read_xlsx_sheet_table(path, "خالی"); }).kind(), XlsxErrorKind::EmptySheet);
    // A header without rows ends as the same kind as a sheet with nothing in it. The message is
    // compared whole here, so nothing may be appended to it.
    const XlsxError only_header = error_of([&] { read_xlsx_sheet_table(path, "فقط عنوان"); });
    EXPECT_EQ(only_header.kind(), XlsxErrorKind::EmptySheet);
    EXPECT_STREQ(only_header.what(), "شیت خالی است.");
    EXPECT_EQ(error_of([&] { read_xlsx_sheet_table(path, "نیست"); }).kind(), XlsxErrorKind::SheetMissing);
}

TEST(XlsxReader, WrongAndHostileFilesGetTheirKind) {
    test::TempDir dir;
    const std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>code</t></is></c></row>"
                             "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>";
    // Both compound-file cases start from this 512-byte block. The names appended to it decide the
    // outcome: the encryption names give Encrypted, Workbook gives LegacyXls.
    std::string ole(512, '\0');
    const unsigned char magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(ole.data(), magic, 8);
    // Puts a zero byte after each character, which is little-endian UTF-16 for ASCII input only.
    // Compound files store their entry names in that form.
    auto utf16 = [](const std::string& s) {
        std::string out;
        for (char c : s) out += std::string{c, '\0'};
        return out;
    };
    // The tags are balanced, so the XML is well formed and depth alone can be the reason for
    // rejecting it.
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "<x>";
    for (int i = 0; i < 100; ++i) deep += "</x>";
    std::string many_cells;
    // These cells carry no reference, so their position has to come from their order. Thirty of
    // them pass the limit of 10 set below.
    for (int r = 1; r <= 30; ++r) many_cells += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c></row>";
    test::ZipEntries many_entries = test::workbook_parts(test::sheet_xml(rows));
    for (int i = 0; i < 40; ++i) many_entries.emplace_back("extra/" + std::to_string(i), "x");
    // Low limits let small inputs reach them. The cases meant to fail for another reason must stay
    // under all three, or they would end as TooLarge. Nesting depth isn't set here, so deep.xlsx
    // runs against the default.
    XlsxLimits small;
    small.max_entries = 20;
    small.max_cells = 10;
    // 64 << 10 is 64 KiB; the sheet in bomb.xlsx is padded with 1 << 20 spaces, 1 MiB, sixteen
    // times as much.
    small.max_part_bytes = 64 << 10;
    // Expanded, this would be just five times "lol", 15 characters. It must be refused for
    // declaring entities at all, as Unsafe, and not for its size.
    const std::string billion_laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;\">]>"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\">"
        "<c r=\"A1\" t=\"inlineStr\"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>";

    struct Case {
        const char* name;
        std::string bytes;  // empty with `missing`: no file at all
        XlsxErrorKind kind;
        bool missing = false;
    };
    // Near neighbours must get different kinds. An entity that is used but not declared is
    // Damaged, while any document type is Unsafe. The noise bytes are given with their length, 13,
    // because a zero byte among them would end a C string. The cut archive starts like a zip but
    // has lost the directory at its end. XFE is one column past XFD, the last one a sheet can
    // have. Shared string 5 is asked of a table of one, and rId9 has no relationship to lead to a
    // sheet.
    const std::vector<Case> cases = {
        {"missing.xlsx", "", XlsxErrorKind::FileMissing, true},
        {"empty.xlsx", "", XlsxErrorKind::EmptyFile},
        {"prices.csv.xlsx", "کد,نام,قیمت\n1001,کفش,250000\n", XlsxErrorKind::TextFile},
        {"locked.xlsx", ole + utf16("EncryptionInfo") + utf16("EncryptedPackage"), XlsxErrorKind::Encrypted},
        {"old.xls", ole + utf16("Workbook"), XlsxErrorKind::LegacyXls},
        {"noise.xlsx", std::string("\x01\x02\x03\xff\xfe\x00garbage", 13), XlsxErrorKind::NotWorkbook},
        {"document.xlsx", test::make_zip({{"word/document.xml", "<w/>"}}), XlsxErrorKind::NotWorkbook},
        {"cut.xlsx", test::make_zip(test::workbook_parts(test::sheet_xml(rows))).substr(0, 300), XlsxErrorKind::Damaged},
        {"dtd.xlsx",
         test::make_zip(test::workbook_parts(test::sheet_xml(rows), {},
                                             "<!DOCTYPE workbook SYSTEM \"http://example.com/x.dtd\"><workbook/>")),
         XlsxErrorKind::Unsafe},
        {"entity.xlsx", test::make_zip(test::workbook_parts(billion_laughs)), XlsxErrorKind::Unsafe},
        {"undeclared.xlsx",
         test::make_zip(test::workbook_parts(test::sheet_xml("<row r=\"1\"><c t=\"inlineStr\"><is><t>&x;</t></is></c></row>"))),
         XlsxErrorKind::Damaged},
        {"entries.xlsx", test::make_zip(many_entries), XlsxErrorKind::TooLarge},
        {"cells.xlsx", test::make_zip(test::workbook_parts(test::sheet_xml(many_cells))), XlsxErrorKind::TooLarge},
        {"bomb.xlsx", test::make_zip(test::workbook_parts(test::sheet_xml(rows + std::string(1 << 20, ' ')))),
         XlsxErrorKind::TooLarge},
        {"deep.xlsx", test::make_zip(test::workbook_parts(test::sheet_xml("<row r=\"1\">" + deep + "</row>"))),
         XlsxErrorKind::TooLarge},
        {"shared.xlsx",
         test::make_zip(test::workbook_parts(test::sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>"),
                                             "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                             "<si><t>a</t></si></sst>")),
         XlsxErrorKind::Damaged},
        {"reference.xlsx",
         test::make_zip(test::workbook_parts(test::sheet_xml("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"))),
         XlsxErrorKind::Damaged},
        {"charts.xlsx",
         test::make_zip(test::workbook_parts(
             test::sheet_xml(rows), {},
             "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
             "<sheet name=\"x\" sheetId=\"1\" r:id=\"rId9\"/></sheets></workbook>")),
         XlsxErrorKind::NoSheets},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        if (!c.missing) test::write_file(path, c.bytes);
        // Opening and reading share one lambda because some faults show on opening and others when
        // a sheet is read; the test doesn't fix which step must throw.
        const XlsxError e = error_of([&] {
            XlsxWorkbook book = XlsxWorkbook::open(path.string(), small);
            for (std::size_t i = 0; i < book.sheet_names().size(); ++i) book.read_sheet_at(i);
        });
        EXPECT_EQ(e.kind(), c.kind) << e.detail();
        // what() has to start with the general sentence for its kind and may add to it. The text
        // in detail() is printed when a check fails.
        EXPECT_EQ(std::string(e.what()).rfind(xlsx_error_message(c.kind), 0), 0u);
        // The same bytes from memory end the same way.
        if (!c.missing && !c.bytes.empty()) {
            const XlsxError m = error_of([&] {
                XlsxWorkbook book = XlsxWorkbook::from_bytes(QByteArray::fromStdString(c.bytes), small);
                for (std::size_t i = 0; i < book.sheet_names().size(); ++i) book.read_sheet_at(i);
            });
            EXPECT_EQ(m.kind(), c.kind) << m.detail();
        }
    }
    // Every message is a Persian sentence.
    EXPECT_EQ(xlsx_error_message(XlsxErrorKind::Encrypted).rfind("این فایل اکسل با رمز عبور", 0), 0u);
    EXPECT_EQ(xlsx_error_message(XlsxErrorKind::NoSheets), "فایل شیت ندارد.");
}

TEST(XlsxReader, LargeSheetInPiecesEqualsOnePass) {
    // Enough rows for the default piece size, with shared strings, numbers
    // and dates, and a piece boundary inside every kind of row.
    std::string rows, shared;
    // A row is roughly 127 bytes of XML, so the sheet comes to about 5 MB.
    const int n = 40000;
    for (int r = 1; r <= n; ++r) {
        const std::string R = std::to_string(r);
        // The middle column is written with six decimals, such as 1.500000, so trailing zeros must
        // be dropped in both readings. The third cell's s="1" selects the second xf in the styles
        // part, counting from 0, and that makes it a date.
        rows += "<row r=\"" + R + "\"><c r=\"A" + R + "\" t=\"s\"><v>" + std::to_string(r % 97) + "</v></c><c r=\"B" + R +
                "\"><v>" + std::to_string(r * 1.5) + "</v></c><c r=\"C" + R + "\" s=\"1\"><v>" + std::to_string(40000 + r % 900) +
                "</v></c></row>";
    }
    for (int i = 0; i < 97; ++i) shared += "<si><t>name " + std::to_string(i) + "</t></si>";
    test::ZipEntries parts = test::workbook_parts(
        test::sheet_xml(rows), "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + shared + "</sst>");
    parts.emplace_back("xl/styles.xml",
                       "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cellXfs>"
                       "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>");
    // The styles part is reached through a relationship, so adding the part alone would leave the
    // date column as plain numbers. If the closing tag weren't found, insert would throw on npos
    // and the test would stop there.
    for (auto& [name, bytes] : parts)
        if (name == "xl/_rels/workbook.xml.rels")
            bytes.insert(bytes.find("</Relationships>"),
                         "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                         "relationships/styles\" Target=\"styles.xml\"/>");
    const QByteArray zip = QByteArray::fromStdString(test::make_zip(parts));
    XlsxLimits one_pass;
    // 2^40 bytes is far more than the sheet holds, so it is not cut. The LL matters: shifting a
    // plain int by 40 is undefined.
    one_pass.piece_bytes = 1LL << 40;
    const SheetGrid whole = XlsxWorkbook::from_bytes(zip, one_pass).read_sheet_at(0);
    const SheetGrid pieces = XlsxWorkbook::from_bytes(zip).read_sheet_at(0);
    ASSERT_EQ(whole.rows.size(), static_cast<std::size_t>(n));
    // Equality alone would also hold if both readings were wrong in the same way, so the next two
    // checks pin row 10 to known values: 10 % 97 picks "name 10", and 40000 + 10 is the serial of
    // 2009-07-16.
    EXPECT_EQ(our_cells(pieces), our_cells(whole));
    EXPECT_EQ(whole.rows[9].cells[0].value.text, QStringLiteral("name 10"));
    EXPECT_EQ(whole.rows[9].cells[2].value.text, QStringLiteral("2009-07-16"));
    // The count has to be the sum over all pieces, 3 * 40000 = 120000; a cell lost or read twice
    // at a boundary would change it.
    EXPECT_EQ(pieces.cell_count, 3 * n);
}
