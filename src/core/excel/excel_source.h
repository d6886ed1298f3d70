#pragma once
// The rules of step 3's Excel source that need no window: reading the
// chosen workbook and sheet for the step, checking a sheet and its match
// column, and one application of the rules with its outcome. The stage asks
// the user (file dialog, the multi-product question) and shows the outcome.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/excel/sheet_table.h"
#include "core/mapping/field_mapping.h"
#include "core/records/image_model.h"

namespace mirvalto {

// An application's outcome. A warning is never shown as a success: an
// application that matched no photo wrote nothing and says so.
enum class ApplyStatus { Success, Warning, Failure };
struct ExcelApplyOutcome {
    ApplyStatus status = ApplyStatus::Success;
    std::string text;
    // The user has been told already (by an application run while the
    // multi-product question was answered): nothing more to show.
    bool reported = false;
};

inline constexpr const char* EXCEL_FILE_DIALOG_TITLE = "انتخاب فایل اکسل";
inline constexpr const char* EXCEL_EXTENSION_REFUSED = "فایل باید با پسوند xlsx یا xls باشد.";
inline constexpr const char* EXCEL_READ_FAILED = "امکان خواندن فایل اکسل نیست:";
inline constexpr const char* EXCEL_STATUS_READ_FAILED = "خطا در خواندن فایل: ";
inline constexpr const char* EXCEL_SHEET_READ_FAILED = "امکان خواندن شیت نیست:";
inline constexpr const char* EXCEL_SHEET_CHANGE_FAILED = "امکان تغییر شیت نیست:";
inline constexpr const char* EXCEL_NO_WORKBOOK_LOADED = "ابتدا فایل اکسل معتبر انتخاب کنید.";
inline constexpr const char* EXCEL_NO_MATCH_COLUMN_CHOSEN = "ستون نام فایل انتخاب نشده است.";
inline constexpr const char* EXCEL_VALIDATION_FAILED = "خطا در اعتبارسنجی دادههای اکسل:";
inline constexpr const char* EXCEL_WAITING_FOR_CHOICE = "در حال انتظار برای انتخاب نوع پردازش...";
inline constexpr const char* EXCEL_IMAGE_LIST_MODE =
    "در حالت لیست تصویری. لطفاً دکمه 'بعد' را بزنید تا لیست تصویری ساخته شود.";
// Said instead while this build has no image-list builder to open.
inline constexpr const char* EXCEL_IMAGE_LIST_NOT_AVAILABLE =
    "ساخت کاتالوگ لیست تصویری هنوز در این نسخه برنامه فراهم نیست و در نسخه بعدی اضافه میشود؛ مقداری از شیت نوشته نشد.\n"
    "برای پر کردن متغیرها از این شیت، گزینه «عادی ادامه بده» را انتخاب کنید تا هر عکس با یک ردیف پر شود.";
inline constexpr const char* EXCEL_IMAGE_LIST_NOT_BUILT =
    "لیست تصویری ساخته نشد. لطفاً دوباره تلاش کنید یا گزینه 'عادی ادامه بده' را انتخاب کنید.";
inline constexpr const char* EXCEL_CHOOSE_PROCESSING =
    "لطفاً یکی از گزینهها را انتخاب کنید:\n• عادی ادامه بده\n• میخوام لیست تصویری بسازم";

// True when the path's name ends in ".xlsx" or ".xls" in any letter case.
bool has_excel_extension(const std::string& path);

// The worksheet names of the workbook (throws XlsxError; a workbook
// without worksheets is "فایل شیت ندارد.").
std::vector<std::string> read_step_sheet_names(const std::string& path);
// The sheet as the step's table; throws XlsxError, "شیت خالی است." for a
// sheet without records or columns.
std::shared_ptr<const SheetTable> read_step_sheet(const std::string& path, const std::string& sheet);
// The user's text of a read failure: the reader's Persian sentence; other
// failures give a general sentence (their text goes to the log).
std::string excel_error_text(const std::exception& e);

// The sheet checks before an application: (valid, texts). Invalid: the
// match column is not in the table ("ستون '{c}' در شیت پیدا نشد"), or the
// table has no records. Valid texts are warnings: empty match cells, and
// repeated values with the number of their rows and the first five in sheet order.
std::pair<bool, std::vector<std::string>> validate_excel_data(const SheetTable& df, const std::string& file_col);

// Matches the photos to the rows and writes the mapped cells (fuzzy only
// outside bulk mode): success with the summary; a warning when no photo
// matched; a failure for an unexpected error.
ExcelApplyOutcome apply_excel_matching(ImageList& images, const SheetTable& df, const std::string& match_column,
                                       const FieldMappings& rules, bool bulk_mode);

}  // namespace mirvalto
