/*
 * Wraps the workbook reader and the row matcher for the step's Excel source, turning their results
 * and exceptions into texts for the user. A sheet is read into a shared read-only table, which can
 * be checked for an unusable or doubtful match column and then applied to the photos. The check
 * and the application each look the column up by name, so neither relies on the other having run.
 * Technical details of failed reads go to the log.
 */
#include "core/excel/excel_source.h"

#include <algorithm>
#include <map>

#include "core/excel/excel_matching.h"
#include "core/logging/logger.h"
#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

// Only s is lowered, so tail must be given in lower case. The cast to unsigned char is needed
// because std::tolower is undefined for negative values, which bytes of non-ASCII paths can be.
bool ends_with_ci(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

}  // namespace

bool has_excel_extension(const std::string& path) { return ends_with_ci(path, ".xlsx") || ends_with_ci(path, ".xls"); }

std::vector<std::string> read_step_sheet_names(const std::string& path) { return read_xlsx_sheet_names(path); }

std::shared_ptr<const SheetTable> read_step_sheet(const std::string& path, const std::string& sheet) {
    return std::make_shared<const SheetTable>(read_xlsx_sheet_table(path, sheet));
}

std::string excel_error_text(const std::exception& e) {
    // The dynamic type decides, so this works on any exception caught by reference to the base.
    // The detail is logged only; the user gets the sentence from what().
    if (const auto* x = dynamic_cast<const XlsxError*>(&e)) {
        app_logger().warning(std::string("خواندن اکسل: ") + x->what() + " (" + x->detail() + ")");
        return x->what();
    }
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
        app_logger().log_exception("خواندن اکسل", e);
        return "حافظه برای خواندن این فایل اکسل کافی نیست.";
    }
    app_logger().log_exception("خواندن اکسل", e);
    return "فایل اکسل خوانده نشد.";
}

std::pair<bool, std::vector<std::string>> validate_excel_data(const SheetTable& df, const std::string& file_col) {
    const auto column = df.column_index(file_col);
    if (!column) return {false, {"ستون '" + file_col + "' در شیت پیدا نشد"}};
    std::vector<std::string> warnings;
    std::size_t empty = 0;
    // Cells compared as read; missing cells count as one value.
    std::map<std::pair<int, std::string>, std::size_t> counts;
    // The map sorts its keys, so this list keeps the order of first appearance for the message.
    std::vector<std::pair<int, std::string>> order;
    for (std::size_t r = 0; r < df.row_count(); ++r) {
        const CellValue* cell = df.cell(r, *column);
        if (!cell || strip_blanks(cell->text.toStdString()).empty()) ++empty;
        // The cell kind is part of the key, so cells with the same text but different kinds are
        // not repeats. Kind -1 stands for a missing cell; two of them count both as empty and as a
        // repeated value.
        const auto key = cell ? std::make_pair(static_cast<int>(cell->kind), cell->text.toStdString())
                              : std::make_pair(-1, std::string());
        if (counts[key]++ == 0) order.push_back(key);
    }
    if (empty > 0) {
        warnings.push_back(std::to_string(empty) + " مقدار خالی در ستون شناسه");
        app_logger().warning(warnings.back());
    }
    std::size_t repeated_rows = 0;
    std::vector<std::string> shown;
    for (const auto& key : order) {
        const std::size_t n = counts[key];
        if (n < 2) continue;
        // Adds all rows of a repeated value, not just the extra ones: A, A, B, B, B gives 5.
        repeated_rows += n;
        if (shown.size() < 5) shown.push_back(key.first < 0 ? "(خالی)" : key.second);
    }
    if (repeated_rows > 0) {
        std::string joined;
        for (std::size_t i = 0; i < shown.size(); ++i) joined += (i ? ", " : "") + shown[i];
        warnings.push_back(std::to_string(repeated_rows) + " مقدار تکراری در ستون شناسه: " + joined);
        app_logger().warning(warnings.back());
    }
    if (df.row_count() == 0) return {false, {"شیت خالی است"}};
    return {true, warnings};
}

ExcelApplyOutcome apply_excel_matching(ImageList& images, const SheetTable& df, const std::string& match_column,
                                       const FieldMappings& rules, bool bulk_mode) {
    try {
        const auto column = df.column_index(match_column);
        if (!column) return {ApplyStatus::Failure, "ستون '" + match_column + "' در شیت پیدا نشد"};
        // Bulk mode turns fuzzy matching off. Errors of a single photo are handled inside this
        // call and do not reach the catch below.
        const ExcelApplyCounts counts = apply_excel_rows_to_images(images, df, *column, rules, !bulk_mode);
        const std::string summary = excel_apply_summary(counts);
        app_logger().info("اعمال اکسل: " + summary);
        // The summary is added here too, so the user sees which names found no row.
        if (counts.applied == 0) {
            return {ApplyStatus::Warning, "هیچ عکسی با ردیفهای شیت تطبیق پیدا نکرد و مقداری نوشته نشد. نام فایل عکسها "
                                          "(بدون پسوند) باید با مقدار ستون «" +
                                              match_column + "» یکی باشد.\n\n" + summary};
        }
        return {ApplyStatus::Success, summary};
    } catch (const std::exception& e) {
        app_logger().log_exception("خطای غیرمنتظره در خواندن اکسل", e);
        return {ApplyStatus::Failure, std::string("خطای غیرمنتظره در خواندن اکسل: ") + e.what()};
    }
}

}  // namespace mirvalto
