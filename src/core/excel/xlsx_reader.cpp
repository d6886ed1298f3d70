/*
 * Opens an XLSX package, lists its worksheets and turns a chosen one into a grid of filled cells
 * and merged ranges. Opening follows the package relationships to the workbook part and records
 * the sheet names, the date system and where the shared strings and styles lie; no sheet is parsed
 * yet. The first sheet read loads those two tables, and later reads reuse them. A sheet's XML is
 * then parsed in pieces when it is large and regular enough, or else in one pass, and the pieces
 * are joined, checked against the limits and sorted if needed. Failures leave as XlsxError with a
 * kind that maps to a user message.
 */
#include "core/excel/xlsx_reader.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include <QHash>
#include <QString>
#include <QXmlStreamReader>

#include "core/excel/xlsx_parts.h"

namespace mirvalto {

using namespace xlsx_detail;

namespace {

// Both count from one, as references in the file do. Parsed rows and columns count from zero, so
// the last valid column is 16383 and the last row 1048575.
constexpr int kMaxColumns = 16'384;  // the format's own limits
constexpr int kMaxRows = 1'048'576;

// The relationship id of a <sheet>: an "id" attribute in a relationships namespace.
QString relationship_id(const QXmlStreamReader& xml) {
    // The prefix is chosen by the file, so the match is on the local name and the end of the
    // namespace URI. An "id" without a namespace does not count.
    const QXmlStreamAttributes attrs = xml.attributes();
    for (const QXmlStreamAttribute& a : attrs)
        if (a.name() == u"id" && a.namespaceUri().endsWith(u"relationships")) return a.value().toString();
    return {};
}

// One row of a .rels part; the Id it is found by is the key of the table that holds it.
struct Relationship {
    QString type;
    QString target;  // resolved part name; empty for external targets and names leaving the package
};

// "xl/" + "worksheets/sheet1.xml", "/xl/x.xml" from the root; ".." steps
// resolved; empty when a step leaves the package.
QString resolve_target(const QString& base_dir, const QString& target) {
    // With base "xl/", "../docProps/app.xml" gives "docProps/app.xml", while "../../app.xml" pops
    // from an empty list and gives an empty name, which callers treat as no target.
    QString t = target;
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString joined = t.startsWith(QLatin1Char('/')) ? t : base_dir + t;
    QStringList out;
    for (const QString& step : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (step == QLatin1String(".")) continue;
        if (step == QLatin1String("..")) {
            if (out.isEmpty()) return {};
            out.removeLast();
            continue;
        }
        out.append(step);
    }
    return out.join(QLatin1Char('/'));
}

// The trailing slash stays, because resolve_target joins by plain concatenation: "xl/workbook.xml"
// gives "xl/". A part at the root gives an empty string.
QString part_dir(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". The empty name stands for the package
// itself and gives "_rels/.rels".
QString rels_of(const QString& part) {
    const QString dir = part_dir(part);
    return dir + QStringLiteral("_rels/") + part.mid(dir.size()) + QStringLiteral(".rels");
}

// Relationships of one part by Id. A missing .rels part is no error and gives an empty table;
// targets are resolved against the folder of the source part, not that of the .rels part.
QHash<QString, Relationship> read_relationships(Package& package, const QString& source_part) {
    QHash<QString, Relationship> rels;
    XmlPass pass(package, rels_of(source_part), false);
    if (!pass.present()) return rels;
    const QString base = part_dir(source_part);
    while (pass.next()) {
        if (!pass.at_start(u"Relationship")) continue;
        const QXmlStreamReader& x = pass.xml();
        Relationship r;
        r.type = attr(x, u"Type");
        // An external target is an address outside the package, so it must not be resolved as a
        // part name; it stays empty.
        if (attr(x, u"TargetMode") != u"External") r.target = resolve_target(base, attr(x, u"Target"));
        const QString id = attr(x, u"Id");
        // The first entry with a given Id wins, and entries without an Id are dropped since
        // nothing could refer to them.
        if (!id.isEmpty() && !rels.contains(id)) rels.insert(id, r);
        if (rels.size() > package.limits().max_entries) too_large("relationships");
    }
    return rels;
}

// The comparison is exact, so "TRUE", "1 " and an empty value are all false.
bool is_true_attr(QStringView v) { return v == u"1" || v == u"true"; }

// "B12" -> column 1, row 11; false for anything else or beyond the format's limits.
bool parse_reference(QStringView ref, int& column, int& row) {
    qsizetype i = 0;
    long long col = 0;
    while (i < ref.size()) {
        const char16_t c = ref[i].unicode();
        const char16_t up = (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c;
        if (up < 'A' || up > 'Z') break;
        // Letters are digits from 1 to 26 with no zero: "AB" is 1 * 26 + 2 = 28, stored as column
        // 27. Checking the limit after each letter stops long input before the number can
        // overflow.
        col = col * 26 + (up - 'A' + 1);
        if (col > kMaxColumns) return false;
        ++i;
    }
    // Letters alone ("B") and digits alone ("12") are refused; both halves are required.
    if (i == 0 || i == ref.size()) return false;
    long long r = 0;
    for (; i < ref.size(); ++i) {
        const char16_t c = ref[i].unicode();
        if (c < '0' || c > '9') return false;
        r = r * 10 + (c - '0');
        if (r > kMaxRows) return false;
    }
    // Catches "A0": rows count from one, and a zero would become row -1.
    if (r < 1) return false;
    // The outputs are written just here, so a failed call leaves the caller's values as they were.
    column = static_cast<int>(col - 1);
    row = static_cast<int>(r - 1);
    return true;
}

// Takes a whole number of zero or more, with blanks around it allowed. `out` is overwritten even
// on failure (0 for text that is no number), so a caller must test the result before using it.
bool parse_index(QStringView s, long long& out) {
    bool ok = false;
    out = s.trimmed().toLongLong(&ok);
    return ok && out >= 0;
}

// The text of a string item (<si> or <is>): its <t>, or the <t> of its
// rich-text runs; phonetic guides are not part of the value.
QString read_string_item(XmlPass& pass) {
    QString text;
    // The start tag was just read, so its own level is counted in depth(). The loop ends once the
    // depth falls one below that, which is at the matching end tag.
    const int target = pass.depth() - 1;
    while (pass.depth() > target && pass.next()) {
        if (!pass.xml().isStartElement()) continue;
        const QStringView name = pass.xml().name();
        // An <r> is neither read nor skipped, so the loop walks into it and finds its <t>.
        // Everything else is skipped whole, which keeps the <t> inside a phonetic run out: runs
        // "ab" and "c" give "abc".
        if (name == u"t") pass.append_text(text);
        else if (name != u"r") pass.skip_element();
    }
    return decode_xlsx_escapes(text);
}

struct Styles {
    std::vector<DateFormatKind> xf_date_kind;  // by cell style index
};

// Works out for each cell style whether its number format shows a date. An absent styles part
// gives an empty table, and cells then read as plain numbers.
Styles read_styles(Package& package, const QString& part) {
    Styles styles;
    if (part.isEmpty()) return styles;
    XmlPass pass(package, part, false);
    if (!pass.present()) return styles;
    // Filled as the pass goes, and looked up in the same pass. This works because the format
    // places number formats ahead of cellXfs in the part.
    std::unordered_map<long long, DateFormatKind> custom;
    bool in_cell_xfs = false;
    int cell_xfs_depth = 0;
    while (pass.next()) {
        QXmlStreamReader& x = pass.xml();
        // <xf> also occurs under cellStyleXfs, which cells do not index. The flag limits the table
        // to the children of cellXfs and falls when the depth drops below that element's own.
        if (x.isEndElement() && in_cell_xfs && pass.depth() < cell_xfs_depth) in_cell_xfs = false;
        if (!x.isStartElement()) continue;
        if (x.name() == u"numFmt") {
            long long id = 0;
            if (parse_index(attr(x, u"numFmtId"), id)) custom[id] = format_code_date_kind(attr(x, u"formatCode"));
        } else if (x.name() == u"cellXfs") {
            in_cell_xfs = true;
            cell_xfs_depth = pass.depth();
        } else if (in_cell_xfs && x.name() == u"xf") {
            long long id = 0;
            DateFormatKind kind = DateFormatKind::None;
            if (parse_index(attr(x, u"numFmtId"), id)) {
                const auto c = custom.find(id);
                // A format defined in the file wins over a built-in one with the same id. Ids
                // above 1000 go in as -1, so narrowing to int cannot turn a huge id into a small
                // one.
                kind = c != custom.end() ? c->second
                                         : builtin_format_date_kind(id > 1000 ? -1 : static_cast<int>(id));
            }
            // Every <xf> adds an entry, even with an unreadable format id: cells refer to styles
            // by position, and a gap would shift all later ones.
            styles.xf_date_kind.push_back(kind);
            if (static_cast<std::int64_t>(styles.xf_date_kind.size()) > package.limits().max_cell_elements)
                too_large("cell styles");
        }
    }
    return styles;
}

// The shared strings in order, read piece by piece when the part is large.
std::vector<QString> read_shared_strings(Package& package, const QString& part) {
    std::vector<QString> strings;
    if (part.isEmpty() || !package.has(part)) return strings;
    const std::int64_t cap = package.limits().max_shared_strings;
    const int depth = package.limits().max_xml_depth;
    // May run on several threads at once, each call with its own pass and output; what it captures
    // is only read. The cap here bounds one piece, so the total needs its own check after joining.
    auto parse = [&](const QByteArray& xml) {
        XmlPass pass(xml, part, depth);
        std::vector<QString> out;
        while (pass.next()) {
            if (!pass.at_start(u"si")) continue;
            out.push_back(read_string_item(pass));
            if (static_cast<std::int64_t>(out.size()) > cap) too_large(std::to_string(out.size()) + " shared strings");
        }
        return out;
    };
    const QByteArray bytes = read_whole_part(package, part);
    // The empty container name means the <si> items are children of the root itself. Pieces come
    // back in file order, which must hold because cells refer to strings by position.
    if (auto pieces = parse_in_pieces<std::vector<QString>>(bytes, "", "si", package.limits(), parse)) {
        std::size_t total = 0;
        for (const auto& piece : *pieces) total += piece.size();
        if (static_cast<std::int64_t>(total) > cap) too_large(std::to_string(total) + " shared strings");
        strings.reserve(total);
        for (auto& piece : *pieces)
            for (auto& s : piece) strings.push_back(std::move(s));
        return strings;
    }
    // One pass over the bytes already in memory, so the part is not decompressed again. An error
    // here goes to the caller.
    return parse(bytes);
}

// A worksheet's name as the workbook gives it, and the resolved part its XML is in.
struct SheetEntry {
    std::string name;
    QString part;
};

}  // namespace

// ---------------------------------------------------------------------------

XlsxError::XlsxError(XlsxErrorKind kind, const std::string& message, std::string detail)
    : std::runtime_error(message), kind_(kind), detail_(std::move(detail)) {}

// Text for the user, while the technical cause travels separately as the error's detail. There is
// no default label, so the last line serves values outside the enum.
std::string xlsx_error_message(XlsxErrorKind kind) {
    switch (kind) {
        case XlsxErrorKind::FileMissing: return "فایل پیدا نشد.";
        case XlsxErrorKind::Unreadable: return "فایل باز نمیشود؛ شاید اجازه خواندن آن را ندارید یا برنامه دیگری آن را قفل کرده است.";
        case XlsxErrorKind::EmptyFile: return "فایل خالی است.";
        case XlsxErrorKind::Encrypted:
            return "این فایل اکسل با رمز عبور محافظت شده است. رمز را در اکسل بردارید، فایل را دوباره ذخیره کنید و آن را انتخاب کنید.";
        case XlsxErrorKind::LegacyXls:
            return "این فایل با قالب قدیمی اکسل (xls) است و خوانده نمیشود. آن را در اکسل باز کنید و با قالب xlsx ذخیره کنید.";
        case XlsxErrorKind::TextFile:
            return "این فایل اکسل نیست؛ یک فایل متنی (مانند CSV) است که پسوندش تغییر کرده. آن را در اکسل باز کنید و با قالب xlsx ذخیره کنید.";
        case XlsxErrorKind::NotWorkbook: return "این فایل یک فایل اکسل (xlsx) معتبر نیست.";
        case XlsxErrorKind::Damaged: return "فایل اکسل آسیب دیده است و خوانده نمیشود.";
        case XlsxErrorKind::TooLarge: return "فایل اکسل بزرگتر از حدی است که برنامه میخواند.";
        case XlsxErrorKind::Unsafe: return "فایل اکسل ساختار ناامن (تعریف DTD) دارد و خوانده نمیشود.";
        case XlsxErrorKind::NoSheets: return "فایل شیت ندارد.";
        case XlsxErrorKind::SheetMissing: return "شیت انتخاب شده در فایل پیدا نشد.";
        case XlsxErrorKind::EmptySheet: return "شیت خالی است.";
        case XlsxErrorKind::NoHeader:
            return "ردیف اول شیت نام ستونها را ندارد؛ ردیف اول باید عنوان ستونها (مثلاً «کد» یا «قیمت») باشد.";
    }
    return "فایل اکسل خوانده نمیشود.";
}

// The inverse of the letters half of parse_reference, from a zero-based column. For 27, c is 28
// and gives 'B', then c is 1 and puts 'A' in front: "AB". A negative column gives an empty string.
std::string xlsx_column_letters(int column) {
    std::string out;
    for (int c = column + 1; c > 0; c = (c - 1) / 26) out.insert(out.begin(), static_cast<char>('A' + (c - 1) % 26));
    return out;
}

// State behind one open workbook. `sheets` and `names` are filled together and share their
// indexes. The two part names may stay empty, which means the workbook has no such table.
struct XlsxWorkbook::Impl {
    std::unique_ptr<Package> package;
    std::vector<SheetEntry> sheets;
    std::vector<std::string> names;
    bool date1904 = false;
    QString shared_strings_part;
    QString styles_part;
    bool loaded_shared = false;
    std::vector<QString> shared;
    Styles styles;

    void read_workbook();
    // Loads the tables on the first sheet read. The flag is separate because an empty table is a
    // valid result, and it is set last so that a load that throws is tried again on the next read.
    void load_shared() {
        if (loaded_shared) return;
        shared = read_shared_strings(*package, shared_strings_part);
        styles = read_styles(*package, styles_part);
        loaded_shared = true;
    }
    SheetGrid read(const SheetEntry& sheet);
};

// Goes from the package's relationships to the workbook part, then through the workbook's own
// relationships to its sheets. Throws when there is no workbook part or no worksheet.
void XlsxWorkbook::Impl::read_workbook() {
    QString workbook_part;
    for (const Relationship& r : read_relationships(*package, QString())) {
        // Only the end of the type is compared, so differing namespace prefixes are accepted. An
        // external target is empty here and is passed over.
        if (r.type.endsWith(u"/officeDocument") && !r.target.isEmpty()) {
            workbook_part = r.target;
            break;
        }
    }
    // The customary location, tried when the package's relationships name no workbook.
    if (workbook_part.isEmpty()) workbook_part = QStringLiteral("xl/workbook.xml");
    if (!package->has(workbook_part)) fail(XlsxErrorKind::NotWorkbook, "no workbook part");

    const QHash<QString, Relationship> rels = read_relationships(*package, workbook_part);
    for (const Relationship& r : rels) {
        if (r.type.endsWith(u"/sharedStrings")) shared_strings_part = r.target;
        else if (r.type.endsWith(u"/styles")) styles_part = r.target;
    }
    XmlPass pass(*package, workbook_part, true);
    while (pass.next()) {
        QXmlStreamReader& x = pass.xml();
        if (!x.isStartElement()) continue;
        if (x.name() == u"workbookPr") {
            date1904 = is_true_attr(attr(x, u"date1904"));
        } else if (x.name() == u"sheet") {
            const auto rel = rels.constFind(relationship_id(x));
            // Keeps worksheets with a part inside the package. Chart sheets and entries with a
            // broken relationship are left out, so sheet indexes count worksheets and not the tabs
            // a user sees.
            if (rel == rels.constEnd() || rel->target.isEmpty() || !rel->type.endsWith(u"/worksheet")) continue;
            if (static_cast<std::int64_t>(sheets.size()) >= package->limits().max_entries) too_large("sheets");
            sheets.push_back(SheetEntry{attr(x, u"name").toStdString(), rel->target});
            names.push_back(sheets.back().name);
        }
    }
    if (sheets.empty()) fail(XlsxErrorKind::NoSheets, "no worksheet in the workbook");
}

namespace {

// Corners may come in either order: "D5:B2" becomes rows 1 to 4 and columns 1 to 3, zero-based. A
// single reference is a range of one cell. On failure `out` is unchanged.
bool parse_range(QStringView ref, CellRange& out) {
    const qsizetype colon = ref.indexOf(QLatin1Char(':'));
    int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
    if (colon < 0) {
        if (!parse_reference(ref, c1, r1)) return false;
        out = {r1, c1, r1, c1};
        return true;
    }
    if (!parse_reference(ref.left(colon), c1, r1) || !parse_reference(ref.mid(colon + 1), c2, r2)) return false;
    out = {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
    return true;
}

// What the cells of a sheet are read against.
struct SheetContext {
    const std::vector<QString>& shared;
    const Styles& styles;
    bool date1904;
    const XlsxLimits& limits;
};

// The cells of one pass over sheet XML (the whole part, or some of its rows).
struct SheetPiece {
    // Holds rows with at least one filled cell. `elements` counts each <c>, blank ones too, while
    // `cells` counts those kept; each has its own limit.
    std::vector<GridRow> rows;  // in file order
    std::vector<CellRange> merged;
    std::int64_t cells = 0;
    std::int64_t elements = 0;
    bool unordered = false;        // rows or cells out of order, or a place given twice
    bool relative_rows = false;    // a row or a cell placed after the one before it, not by its number
};

enum class ValueType { Number, Shared, Str, Inline, Bool, Error, Date };

// An unknown type is read as a number, where make_value falls back to text if the content is not
// numeric.
ValueType value_type(QStringView t) {
    if (t.isEmpty() || t == u"n") return ValueType::Number;
    if (t == u"s") return ValueType::Shared;
    if (t == u"str") return ValueType::Str;
    if (t == u"inlineStr") return ValueType::Inline;
    if (t == u"b") return ValueType::Bool;
    if (t == u"e") return ValueType::Error;
    if (t == u"d") return ValueType::Date;
    return ValueType::Number;
}

// Turns the raw content of one <c> into a value by its type. A cell without usable content gives a
// default value, which the caller drops. The inline text may be moved out, so the caller must not
// use it afterwards.
CellValue make_value(ValueType t, const SheetContext& ctx, long long style, bool has_v, QString& v,
                     bool has_inline, QString& inline_text) {
    switch (t) {
        case ValueType::Inline:
            if (has_inline) return {CellKind::Text, std::move(inline_text)};
            if (has_v) return {CellKind::Text, decode_xlsx_escapes(v)};
            return {};
        case ValueType::Shared: {
            if (!has_v) return {};
            long long index = 0;
            // With 3 shared strings the index 3 is already out of range. In a piece this error
            // leads to a pass over the whole part, which meets the same index and reports it.
            if (!parse_index(v, index) || index >= static_cast<long long>(ctx.shared.size()))
                fail(XlsxErrorKind::Damaged,
                     "shared string " + v.toStdString() + " of " + std::to_string(ctx.shared.size()));
            return {CellKind::Text, ctx.shared[static_cast<std::size_t>(index)]};
        }
        case ValueType::Str:
            if (has_v) return {CellKind::Text, decode_xlsx_escapes(v)};
            return {};
        case ValueType::Bool: {
            if (!has_v) return {};
            const QStringView b = QStringView(v).trimmed();
            // Whatever is not "1" or "true" counts as FALSE, unreadable text included.
            const bool yes = b == u"1" || b.compare(u"true", Qt::CaseInsensitive) == 0;
            return {CellKind::Boolean, yes ? QStringLiteral("TRUE") : QStringLiteral("FALSE")};
        }
        case ValueType::Error:
            if (has_v) return {CellKind::Error, v.trimmed()};
            return {};
        case ValueType::Date:
            if (!has_v) return {};
            // A date that cannot be read is kept as the text the file holds, so no content is
            // lost.
            if (auto d = xlsx_iso_date_text(v)) return {CellKind::Date, *d};
            return {CellKind::Text, v};
        case ValueType::Number: {
            if (!has_v) return {};
            const auto& kinds = ctx.styles.xf_date_kind;
            // A style of -1 or one past the table means no date format. If the number does not
            // parse or gives no date text, control falls through to the plain number below.
            if (style >= 0 && static_cast<std::size_t>(style) < kinds.size() &&
                kinds[static_cast<std::size_t>(style)] != DateFormatKind::None) {
                if (const auto n = xlsx_number_value(v))
                    if (auto d = xlsx_date_text(*n, ctx.date1904, kinds[static_cast<std::size_t>(style)]))
                        return {CellKind::Date, *d};
            }
            if (auto n = xlsx_number_text(v)) return {CellKind::Number, *n};
            // Content that is no number is kept as text; blanks alone leave the cell empty.
            if (!QStringView(v).trimmed().isEmpty()) return {CellKind::Text, v};
            return {};
        }
    }
    return {};
}

// Reads the rows, cells and merged ranges of one pass over sheet XML.
void parse_sheet_xml(XmlPass& pass, const SheetContext& ctx, SheetPiece& out) {
    // One flat loop handles <row>, <mergeCell> and <c> at whatever depth they occur and passes
    // over other start tags. A <c> is read to its end tag by the inner loop, so its children are
    // not seen here.
    const XlsxLimits& limits = ctx.limits;
    int row = -1;     // the current row
    int column = -1;  // the last cell's column in it
    QString v;        // the <v> text, its buffer reused
    QString inline_text;
    auto add = [&](int r, int c, CellValue value) {
        // A row is started when the first filled cell for it arrives, so rows without content do
        // not appear. The previous row's width must be taken before push_back, since back() then
        // means the new row.
        if (out.rows.empty() || out.rows.back().row != r) {
            const std::size_t width = out.rows.empty() ? 0 : out.rows.back().cells.size();
            if (!out.rows.empty() && out.rows.back().row > r) out.unordered = true;
            out.rows.push_back(GridRow{r, {}});
            out.rows.back().cells.reserve(width);  // rows of a sheet tend to be alike
        }
        auto& cells = out.rows.back().cells;
        // Equal columns count as unordered too: put_in_order is what removes duplicates, and it
        // runs only when this flag is set.
        if (!cells.empty() && cells.back().column >= c) out.unordered = true;
        cells.push_back(GridCell{c, std::move(value)});
    };
    while (pass.next()) {
        QXmlStreamReader& x = pass.xml();
        if (!x.isStartElement()) continue;
        const QStringView name = x.name();
        if (name == u"row") {
            long long r = 0;
            const QString ra = attr(x, u"r");
            if (!ra.isEmpty()) {
                if (!parse_index(ra, r) || r < 1 || r > kMaxRows)
                    fail(XlsxErrorKind::Damaged, "row number " + ra.toStdString());
                row = static_cast<int>(r - 1);
            } else {
                // A row without a number follows the one before: after row 5 it is row 6. A piece
                // from the middle of the part cannot know that previous row, hence the flag.
                out.relative_rows = true;
                ++row;
                if (row >= kMaxRows) fail(XlsxErrorKind::Damaged, "too many rows");
            }
            // Cells without a reference count from the start of their row, so the first one lands
            // in column 0.
            column = -1;
            continue;
        }
        if (name == u"mergeCell") {
            CellRange range;
            // A merged range that does not parse is ignored, whereas a bad cell reference below is
            // an error: losing a merge leaves the cell values intact.
            if (parse_range(QStringView(attr(x, u"ref")), range)) {
                if (static_cast<std::int64_t>(out.merged.size()) >= limits.max_merged_ranges)
                    too_large(std::to_string(out.merged.size()) + " merged ranges");
                out.merged.push_back(range);
            }
            continue;
        }
        if (name != u"c") continue;
        // Counted before the content is read, so a sheet full of blank styled cells is bounded as
        // well.
        if (++out.elements > limits.max_cell_elements) too_large(std::to_string(out.elements) + " cell elements");
        if (row < 0) {
            out.relative_rows = true;  // a cell outside any row element: the first row
            row = 0;
        }

        // The attribute views live as long as `attrs` and the current token.
        const QXmlStreamAttributes attrs = x.attributes();
        QStringView type;
        QStringView ref;
        long long style = -1;
        for (const QXmlStreamAttribute& a : attrs) {
            const QStringView n = a.name();
            if (n == u"r") ref = a.value();
            else if (n == u"t") type = a.value();
            else if (n == u"s" && !parse_index(a.value(), style)) style = -1;
        }
        const ValueType t = value_type(type);
        // Without a reference the cell stands right after the previous one. That depends only on
        // its own row, which no cut splits, so relative_rows is left alone. A reference sets both
        // row and column for this cell, but `row` itself keeps its value.
        int cell_row = row, cell_col = column + 1;
        if (!ref.isEmpty()) {
            if (!parse_reference(ref, cell_col, cell_row))
                fail(XlsxErrorKind::Damaged, "cell reference " + ref.toString().toStdString());
        } else if (cell_col >= kMaxColumns) {
            fail(XlsxErrorKind::Damaged, "too many cells in a row");
        }
        // Remembered before blank cells are dropped, since a blank one still takes up its place in
        // the row.
        column = cell_col;

        bool has_v = false;
        bool has_inline = false;
        v.resize(0);
        // Type and reference are settled by now, as the loop moves the reader past the token their
        // views depend on. It ends at </c>, also for a cell with no children.
        const int target = pass.depth() - 1;
        while (pass.depth() > target && pass.next()) {
            if (!x.isStartElement()) continue;
            const QStringView child = x.name();
            if (child == u"v") {
                has_v = true;
                pass.append_text(v);
            } else if (child == u"is") {
                has_inline = true;
                inline_text = read_string_item(pass);
            } else {
                pass.skip_element();  // <f> (never evaluated), <extLst>
            }
        }
        CellValue value = make_value(t, ctx, style, has_v, v, has_inline, inline_text);
        // The grid holds filled cells alone; formatting without content and empty strings are
        // dropped before they count toward the limit.
        if (value.kind == CellKind::Empty || value.text.isEmpty()) continue;
        if (++out.cells > limits.max_cells) too_large(std::to_string(out.cells) + " filled cells");
        add(cell_row, cell_col, std::move(value));
    }
}

// Rows in order, each row's cells in order, a place given twice holding the later cell.
void put_in_order(std::vector<GridRow>& rows) {
    // Stability matters: pieces of the same row stay in file order, so the later cell for a place
    // can win below. Rows 3, 1, 3 become 1, 3 with the cells of both 3s joined.
    std::stable_sort(rows.begin(), rows.end(), [](const GridRow& a, const GridRow& b) { return a.row < b.row; });
    std::vector<GridRow> merged;
    for (auto& r : rows) {
        if (!merged.empty() && merged.back().row == r.row) {
            for (auto& c : r.cells) merged.back().cells.push_back(std::move(c));
        } else {
            merged.push_back(std::move(r));
        }
    }
    for (auto& r : merged) {
        std::stable_sort(r.cells.begin(), r.cells.end(),
                         [](const GridCell& a, const GridCell& b) { return a.column < b.column; });
        std::vector<GridCell> unique;
        unique.reserve(r.cells.size());
        for (auto& c : r.cells) {
            // The sort kept duplicates in file order, so overwriting leaves the last one given.
            if (!unique.empty() && unique.back().column == c.column) unique.back() = std::move(c);
            else unique.push_back(std::move(c));
        }
        r.cells = std::move(unique);
    }
    rows = std::move(merged);
}

}  // namespace

// Reads one sheet from its part to a finished grid. Only the tables are cached: reading a sheet
// again decompresses and parses it again.
SheetGrid XlsxWorkbook::Impl::read(const SheetEntry& sheet) {
    load_shared();
    // Built after load_shared, because other threads read the tables through it during parsing and
    // they must not change from here on.
    const SheetContext ctx{shared, styles, date1904, package->limits()};
    const QByteArray bytes = read_whole_part(*package, sheet.part);
    auto parse = [&](const QByteArray& xml) {
        XmlPass pass(xml, sheet.part, ctx.limits.max_xml_depth);
        SheetPiece piece;
        parse_sheet_xml(pass, ctx, piece);
        return piece;
    };
    // Pieces of rows stand alone only when every row and cell names its place.
    auto piece_parse = [&](const QByteArray& xml) {
        SheetPiece piece = parse(xml);
        // Gives up the pieces, and the fallback then calls plain `parse`, which accepts relative
        // rows because it sees them all from the start.
        if (piece.relative_rows) throw WholePartNeeded{};
        return piece;
    };
    std::vector<SheetPiece> pieces;
    if (auto parts = parse_in_pieces<SheetPiece>(bytes, "sheetData", "row", ctx.limits, piece_parse)) pieces = std::move(*parts);
    else pieces.push_back(parse(bytes));

    SheetGrid grid;
    bool unordered = false;
    std::int64_t elements = 0;
    for (auto& piece : pieces) {
        unordered = unordered || piece.unordered;
        elements += piece.elements;
        // Order within a piece was checked while parsing, so just the seam is left. Equality
        // counts, since the same row at the end of one piece and the start of the next has to be
        // merged.
        if (!piece.rows.empty() && !grid.rows.empty() && grid.rows.back().row >= piece.rows.front().row)
            unordered = true;
        for (auto& r : piece.rows) grid.rows.push_back(std::move(r));
        for (auto& m : piece.merged) grid.merged.push_back(m);
    }
    // Each piece kept within the limits on its own, but their sum may not: two pieces at 60% of
    // the limit pass alone and fail together.
    if (elements > ctx.limits.max_cell_elements) too_large(std::to_string(elements) + " cell elements");
    if (static_cast<std::int64_t>(grid.merged.size()) > ctx.limits.max_merged_ranges) too_large("merged ranges");
    // Must come before the count, because sorting drops duplicate cells and cell_count describes
    // the grid as returned.
    if (unordered) put_in_order(grid.rows);
    for (const auto& r : grid.rows) grid.cell_count += static_cast<std::int64_t>(r.cells.size());
    if (grid.cell_count > ctx.limits.max_cells) too_large(std::to_string(grid.cell_count) + " filled cells");
    return grid;
}

// The moves and the destructor are defined here, where Impl is a complete type, as destroying it
// requires. A workbook that was moved from has no Impl and must not be queried.
XlsxWorkbook::XlsxWorkbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XlsxWorkbook::XlsxWorkbook(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook& XlsxWorkbook::operator=(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook::~XlsxWorkbook() = default;

// The workbook object is created last, so a file that fails to open or has no worksheet throws and
// leaves no half-opened workbook behind.
XlsxWorkbook XlsxWorkbook::open(const std::string& path, const XlsxLimits& limits) {
    auto impl = std::make_unique<Impl>();
    impl->package = Package::open_file(path, limits);
    impl->read_workbook();
    return XlsxWorkbook(std::move(impl));
}

XlsxWorkbook XlsxWorkbook::from_bytes(QByteArray bytes, const XlsxLimits& limits) {
    auto impl = std::make_unique<Impl>();
    impl->package = Package::open_bytes(std::move(bytes), limits);
    impl->read_workbook();
    return XlsxWorkbook(std::move(impl));
}

// Names in workbook order, at the indexes read_sheet_at takes. The reference is valid as long as
// the workbook's state lives.
const std::vector<std::string>& XlsxWorkbook::sheet_names() const { return impl_->names; }
bool XlsxWorkbook::date1904() const { return impl_->date1904; }

// The name must match exactly, case included, and the first match wins if a name occurs twice.
// fail does not return, so there is no result after it.
SheetGrid XlsxWorkbook::read_sheet(const std::string& name) {
    for (const auto& s : impl_->sheets)
        if (s.name == name) return impl_->read(s);
    fail(XlsxErrorKind::SheetMissing, "no sheet " + name);
}

// Reaches a sheet by position, including one whose name repeats an earlier one.
SheetGrid XlsxWorkbook::read_sheet_at(std::size_t index) {
    if (index >= impl_->sheets.size()) fail(XlsxErrorKind::SheetMissing, "no sheet " + std::to_string(index));
    return impl_->read(impl_->sheets[index]);
}

}  // namespace mirvalto
