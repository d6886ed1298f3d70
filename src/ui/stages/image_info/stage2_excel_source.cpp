// Step 3's Excel source: the workbook, sheet and match-column choices, the
// loading of a sheet, the application of the sheet's rules with its
// outcome, and the multi-product question with the image-list builder that
// follows it. The rules live in core/excel; this file asks and tells the user.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QLabel>

#include "core/excel/excel_matching.h"
#include "core/excel/excel_source.h"
#include "core/input/display_text.h"
#include "core/logging/logger.h"
#include "core/mapping/catalog_settings.h"
#include "core/mapping/mapping_step.h"
#include "core/records/image_model.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/ui_helpers.h"
#include "ui/stages/image_info/image_list_builder_seam.h"
#include "ui/stages/image_info/multi_product_choice_modal.h"
#include "ui/stages/image_info/step3_controls.h"
#include "ui/stages/stage2_image_info.h"

namespace mirvalto {

namespace {

constexpr const char* STATUS_GREEN = "#4caf50";
constexpr const char* STATUS_RED = "#f44336";

// A missing label is passed over, so callers may report a status without checking that the screen
// has one.
void set_status(QLabel* label, const QString& text, const char* color) {
    if (!label) return;
    label->setText(text);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(QString::fromLatin1(color)));
}

bool file_exists(const std::string& path) {
    // The error_code overload turns a file system error into false instead of an exception. A
    // directory counts as no file too.
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

// A message with a Persian lead line and the reason on the next, Latin runs
// (file and column names) kept whole.
QString with_reason(const char* lead, const std::string& reason) {
    return QString::fromUtf8(lead) + QLatin1Char('\n') + qs(isolate_latin_runs(reason));
}

// The counts line ("اعمال شد: 5 فایل | تطبیق دقیق: 3 | ...") may wrap only
// between its parts, never inside "تطبیق fuzzy: 1".
QString keep_counts_whole(const QString& text) {
    // Only the first line holds counts. Without a newline `end` is -1 and the whole text is that
    // line; the rest, newline included, is put back unchanged.
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    QString first = text.left(end < 0 ? text.size() : end);
    if (!first.contains(QLatin1String(" | "))) return text;
    QStringList parts = first.split(QStringLiteral(" | "));
    // Spaces inside a part become no-break spaces (U+00A0), while those around the bar stay
    // ordinary. Both spaces in "تطبیق fuzzy: 1" are replaced, so a line can break only beside a
    // bar.
    for (QString& part : parts) part.replace(QLatin1Char(' '), QChar(0x00A0));
    return parts.join(QStringLiteral(" | ")) + (end < 0 ? QString() : text.mid(end));
}

}  // namespace

// ---------------------------------------------------------------------------
// Choosing and loading

void Stage2ImageInfo::_select_excel_file() {
    const QString chosen = choose_excel_file_ ? choose_excel_file_(stage_frame) : QString();
    // A cancelled dialog and a missing chooser function both give an empty path, and the workbook
    // in use stays.
    if (chosen.isEmpty()) return;
    const std::string path = chosen.toStdString();
    if (!has_excel_extension(path)) {
        show_error(QString::fromUtf8(EXCEL_EXTENSION_REFUSED), QStringLiteral("خطا"), stage_frame);
        return;
    }
    // The names are read before the new path is stored, so source() takes a path only once its
    // workbook could be opened.
    std::vector<std::string> sheets;
    try {
        const BusyCursorScope busy;
        sheets = read_step_sheet_names(path);
    } catch (const std::exception& e) {
        const std::string reason = excel_error_text(e);
        // A failed read drops the earlier workbook as well. Path, sheet, table and headers go
        // together, so no rule can be applied to the old table while the status line reports the
        // failed file.
        source().excel_path.reset();
        source().excel_sheet.reset();
        excel_df.reset();
        excel_headers.clear();
        fill_chooser(screen_.excel_sheet_menu, {EXCEL_NO_SHEET_CHOSEN}, EXCEL_NO_SHEET_CHOSEN);
        _refresh_excel_headers();
        set_status(screen_.excel_status_label, QString::fromUtf8(EXCEL_STATUS_READ_FAILED) + qs(isolate_latin_runs(reason)), STATUS_RED);
        show_error(with_reason(EXCEL_READ_FAILED, reason), QStringLiteral("خطا"), stage_frame);
        return;
    }
    source().excel_path = path;
    project().foreign_paths.erase(path);  // the user's own choice now: a save embeds it
    source().excel_sheet = sheets.front();
    fill_chooser(screen_.excel_sheet_menu, sheets, sheets.front());
    set_status(screen_.excel_status_label, qs(path_file_name(path)), STATUS_GREEN);
    // Works from the path and sheet stored in source(), so both are set before this call.
    _load_excel_sheet();
}

// The chooser gives display text, so the names are read from the workbook again and compared
// through qs(); what is stored is the workbook's own string. If no name matches, the earlier sheet
// stays and is loaded again. If reading the names fails, sheet and table stay as they were.
void Stage2ImageInfo::_on_excel_sheet_change(const QString& value) {
    if (!source().excel_path) return;
    try {
        const std::vector<std::string> sheets = read_step_sheet_names(*source().excel_path);
        for (const auto& name : sheets)
            if (qs(name) == value) source().excel_sheet = name;
    } catch (const std::exception& e) {
        show_error(with_reason(EXCEL_SHEET_CHANGE_FAILED, excel_error_text(e)), QStringLiteral("خطا"), stage_frame);
        return;
    }
    _load_excel_sheet();
}

void Stage2ImageInfo::_load_excel_sheet() {
    if (!source().excel_path || !source().excel_sheet) return;
    try {
        // `busy` ends with the try block, before the handler opens its error box.
        const BusyCursorScope busy;
        excel_df = read_step_sheet(*source().excel_path, *source().excel_sheet);
        excel_headers = excel_df->headers();
    } catch (const std::exception& e) {
        const std::string reason = excel_error_text(e);
        // Table and headers are cleared as a pair: other methods take a set excel_df to mean that
        // a sheet is loaded, and the headers must describe that table.
        excel_df.reset();
        excel_headers.clear();
        show_error(with_reason(EXCEL_SHEET_READ_FAILED, reason), QStringLiteral("خطا"), stage_frame);
        return;
    }
    _refresh_excel_headers();
}

// Brings the Excel controls in line with the stored state. With a path but no table the workbook
// is read again; with a table loaded only the sheet chooser is refilled. Failures go to the log
// without a message box, unlike those after a choice made by the user.
void Stage2ImageInfo::_sync_excel_ui_from_state() {
    if (!source().excel_path) return;
    try {
        const bool exists = file_exists(*source().excel_path);
        set_status(screen_.excel_status_label, qs(path_file_name(*source().excel_path)), exists ? STATUS_GREEN : STATUS_RED);
        if (!excel_df && exists) {
            // A project brought the workbook's name back: read it again.
            try {
                const std::vector<std::string> sheets = read_step_sheet_names(*source().excel_path);
                const bool known = source().excel_sheet && std::find(sheets.begin(), sheets.end(), *source().excel_sheet) != sheets.end();
                // A stored sheet name that the workbook does not have, or none at all, gives way
                // to the first sheet, so the optional is set when it is read below.
                if (!known) source().excel_sheet = sheets.front();
                fill_chooser(screen_.excel_sheet_menu, sheets, *source().excel_sheet);
                const BusyCursorScope busy;
                excel_df = read_step_sheet(*source().excel_path, *source().excel_sheet);
                excel_headers = excel_df->headers();
            } catch (const std::exception& e) {
                app_logger().warning(std::string("sync excel UI: ") + e.what());
                // Leaves before the headers and the mapping tab are refreshed, as there is no
                // table to show.
                return;
            }
        } else if (excel_df) {
            try {
                const std::vector<std::string> sheets = read_step_sheet_names(*source().excel_path);
                fill_chooser(screen_.excel_sheet_menu, sheets, source().excel_sheet.value_or(sheets.front()));
            } catch (const std::exception&) {
                // The table stays loaded; the chooser keeps what it lists.
            }
        }
        if (!excel_headers.empty()) _refresh_excel_headers();
        if (source().mapping_source == "excel") _on_mapping_tab_change(qs(mapping_tab_label(MappingSource::Excel)));
    } catch (const std::exception& e) {
        app_logger().warning(std::string("خطا در sync UI اکسل: ") + e.what());
    }
}

// ---------------------------------------------------------------------------
// Applying

ExcelApplyOutcome Stage2ImageInfo::_apply_from_excel(const FieldMappings& mappings) {
    // Read by the callback in _show_multi_product_choice_modal, which applies the rules again only
    // if an application was asked for, not when the question came up during validation alone.
    _apply_from_excel_called = true;
    if (!source().excel_path || !excel_df) return {ApplyStatus::Failure, EXCEL_NO_WORKBOOK_LOADED};
    // The stored column comes first, then the text shown in the chooser. Either one passes through
    // catalog_name_from_entry before it is used as a column name.
    std::string match = source().excel_file_column.value_or("");
    if (match.empty() && screen_.excel_file_column_menu)
        match = column_from_user_choice(screen_.excel_file_column_menu->currentText().toStdString()).value_or("");
    match = catalog_name_from_entry(match);
    if (match.empty()) return {ApplyStatus::Failure, EXCEL_NO_MATCH_COLUMN_CHOSEN};

    const auto [valid, texts] = _validate_excel_data(*excel_df, match);
    if (!valid) {
        std::string text = EXCEL_VALIDATION_FAILED;
        for (const auto& t : texts) text += "\n" + t;
        app_logger().error(text);
        return {ApplyStatus::Failure, text};
    }

    // The mode has three states: unset means not yet decided, and the other two are the recorded
    // answers. Detection runs only while it is unset, so a sheet is not asked about at every
    // application.
    if (!source().multi_product_mode) {
        const auto [multi, info] = multi_product_detector.detect_multi_product_excel(*excel_df, match);
        // The modal's callback has run by the time the call returns. With an answer the outcome is
        // marked as reported, and _show_excel_outcome stays silent; without one a warning goes
        // back and the question remains open.
        if (multi) {
            // The answer's own application has told the user what it did.
            if (_show_multi_product_choice_modal(info)) return {ApplyStatus::Success, EXCEL_WAITING_FOR_CHOICE, true};
            return {ApplyStatus::Warning, EXCEL_WAITING_FOR_CHOICE};
        }
        // Without repeated products the question is settled unasked, and later applications go
        // straight to the matching.
        source().multi_product_mode = CHOICE_NORMAL;
    }
    // In image-list mode no photo is matched here. The tables come from _run_image_list_dialog,
    // which _validate_excel_part calls.
    if (*source().multi_product_mode == CHOICE_MULTI_PRODUCT) {
        if (!image_list_builder_dialog()) return {ApplyStatus::Warning, EXCEL_IMAGE_LIST_NOT_AVAILABLE};
        return {ApplyStatus::Success, EXCEL_IMAGE_LIST_MODE};
    }
    if (!project().images) return {ApplyStatus::Warning, "عکسی برای پر کردن نیست."};
    return apply_excel_matching(*project().images, *excel_df, match, mappings, project().image_selection.bulk_mode);
}

// The four methods from here to _simple_edit_distance only forward to free functions, so a change
// to a rule belongs in those functions.
std::pair<bool, std::vector<std::string>> Stage2ImageInfo::_validate_excel_data(const SheetTable& df,
                                                                              const std::string& file_col) {
    return validate_excel_data(df, file_col);
}
std::string Stage2ImageInfo::_normalize_filename(const std::string& filename) { return normalize_filename(filename); }
double Stage2ImageInfo::_calculate_filename_similarity(const std::string& excel_val, const std::string& image_name) {
    return calculate_filename_similarity(excel_val, image_name);
}
int Stage2ImageInfo::_simple_edit_distance(const std::string& s1, const std::string& s2) {
    return simple_edit_distance(s1, s2);
}

void Stage2ImageInfo::_show_excel_outcome(const ExcelApplyOutcome& outcome) {
    // The user has already been told about this outcome, and a second box would repeat it.
    if (outcome.reported) return;
    const QString text = keep_counts_whole(qs(isolate_latin_runs(outcome.text)));
    switch (outcome.status) {
        case ApplyStatus::Success: show_info(text, QString::fromUtf8(RULES_APPLIED_TITLE), stage_frame); break;
        case ApplyStatus::Warning: show_warning(text, QStringLiteral("توجه"), stage_frame); break;
        case ApplyStatus::Failure: show_error(text, QStringLiteral("خطا"), stage_frame); break;
    }
}

// ---------------------------------------------------------------------------
// Several products per photo

std::optional<std::string> Stage2ImageInfo::_show_multi_product_choice_modal(const Value& detection_info) {
    QWidget* parent = main_window();
    std::optional<std::string> chosen;
    try {
        // Capturing `chosen` by reference works because the callback runs inside modal.run(),
        // while this frame is alive.
        MultiProductChoiceModal modal(parent, detection_info, [this, &chosen](const std::string& choice) {
            chosen = choice;
            // Stored before the rules are applied again: _apply_from_excel would ask the question
            // anew if it found no mode.
            source().multi_product_mode = choice;
            app_logger().info("حالت چند محصولی: " + choice);
            if (choice == CHOICE_MULTI_PRODUCT && !image_list_builder_dialog()) {
                // Nothing could build the list: say so plainly and ask again next time.
                show_warning(QString::fromUtf8(EXCEL_IMAGE_LIST_NOT_AVAILABLE), QStringLiteral("توجه"), stage_frame);
                source().multi_product_mode.reset();
                return;
            }
            if (_apply_from_excel_called) _apply_field_rules_to_images(true);
        });
        modal.run();
    } catch (const std::exception& e) {
        // A std::exception from the callback is caught in _close_modal, so what arrives here comes
        // from building or running the window.
        app_logger().log_exception("خطا در نمایش مودال", e);
        source().multi_product_mode.reset();
        show_error(QStringLiteral("خطا در نمایش مودال:\n") + QString::fromStdString(e.what()), QStringLiteral("خطا"),
                   stage_frame);
        return std::nullopt;
    }
    return chosen;
}

// Returns true when the step may go on and false when it must stay. Each false return also unsets
// the mode, so the next attempt starts with the question again.
bool Stage2ImageInfo::_run_image_list_dialog() {
    QWidget* parent = main_window();
    const std::string column = catalog_name_from_entry(source().excel_file_column.value_or(""));
    // With no window, no table or a match column the table does not have, the dialog has nothing
    // to work on and the step is not held back.
    if (!parent || !excel_df || !excel_df->column_index(column)) return true;
    const ImageListBuilderDialog& dialog = image_list_builder_dialog();
    if (!dialog) {
        show_warning(QString::fromUtf8(EXCEL_IMAGE_LIST_NOT_AVAILABLE), QStringLiteral("توجه"), stage_frame);
        source().multi_product_mode.reset();
        return false;
    }
    // Without photos the dialog receives an empty list.
    const ImageListBuildResult result = dialog(parent, excel_df, column, project().images ? *project().images : ImageList{});
    // Configuration and builder are taken over only as a pair; a result with just one of them
    // counts as not built and leaves the stored ones alone.
    if (result.built()) {
        source().image_list_config = result.config;
        project().image_list_table_builder = result.table_builder;
        // The font path kept for the image-list preview is cleared, so the one used with an
        // earlier builder does not carry over to this one.
        project().preview.image_list_font_path.reset();
        return true;
    }
    app_logger().warning("لیست تصویری ساخته نشد");
    show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"), QString::fromUtf8(EXCEL_IMAGE_LIST_NOT_BUILT), parent);
    source().multi_product_mode.reset();
    return false;
}

// Decides whether the Excel choices let the step go on. Another mapping source, no workbook or no
// table passes at once. Otherwise the mode leads the way: "normal" passes, "multi_product" needs a
// builder, and an unset mode brings detection and perhaps the question.
bool Stage2ImageInfo::_validate_excel_part() {
    if (source().mapping_source != "excel" || !source().excel_path || !excel_df) return true;
    const std::string column = catalog_name_from_entry(source().excel_file_column.value_or(""));
    if (source().multi_product_mode && *source().multi_product_mode == CHOICE_MULTI_PRODUCT) {
        // A builder from an earlier pass is kept, so the dialog does not open again for a list
        // already built.
        if (!project().image_list_table_builder) return _run_image_list_dialog();
        return true;
    }
    // An empty or unknown match column skips the question, since repeated values can only be
    // looked for in a column of the table.
    if (!source().multi_product_mode && !column.empty() && excel_df->column_index(column)) {
        const auto [multi, info] = multi_product_detector.detect_multi_product_excel(*excel_df, column);
        if (!multi) {
            source().multi_product_mode = CHOICE_NORMAL;
            return true;
        }
        const std::optional<std::string> choice = _show_multi_product_choice_modal(info);
        // The mode is tested rather than the returned choice, because the callback unsets it when
        // no builder is registered. The choice then tells that case, already explained to the
        // user, from a window closed without an answer.
        if (!source().multi_product_mode) {
            // An image list was asked for but cannot be built here: the user was told.
            if (choice == CHOICE_MULTI_PRODUCT) return false;
            app_logger().warning("نوع پردازش انتخاب نشد؛ در مرحله 3 میمانیم");
            show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"), QString::fromUtf8(EXCEL_CHOOSE_PROCESSING),
                             stage_frame);
            return false;
        }
        // Choosing the image list leads straight into the builder dialog, whose result decides
        // whether the step goes on.
        if (*source().multi_product_mode == CHOICE_MULTI_PRODUCT) return _run_image_list_dialog();
        return true;
    }
    return true;
}

}  // namespace mirvalto
