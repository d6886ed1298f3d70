/*
 * Holds the dialog's decisions as plain functions over strings and vectors, plus the worker that
 * runs a build. Column moves work on 1-based positions, with 0 for an absent id, and turn them
 * into vector indexes only at the point of use. The worker turns exceptions into an error text in
 * its outcome, so a caller tells success, cancellation and failure apart by reading fields. The
 * failure message is made separately, from the summary counts.
 */
#include "core/imagelist/image_list_dialog_rules.h"

#include <algorithm>

#include "core/imagelist/image_list_table_builder.h"
#include "core/logging/logger.h"

namespace mirvalto {

std::string next_calculated_column_id(const std::vector<CalculatedColumn>& existing,
                                      const std::vector<std::string>& sheet_headers) {
    // Counting starts past the present number of columns, but deletions can leave a higher id in
    // use: with only calc_2 left, n starts at 2, is taken, and calc_3 is returned.
    std::size_t n = existing.size() + 1;
    auto taken = [&](const std::string& id) {
        for (const auto& c : existing)
            if (c.id == id) return true;
        return std::find(sheet_headers.begin(), sheet_headers.end(), id) != sheet_headers.end();
    };
    while (taken("calc_" + std::to_string(n))) ++n;
    return "calc_" + std::to_string(n);
}

std::string calculated_column_formula(const std::string& operation, const std::vector<std::string>& columns) {
    // An operation outside the three tested here is shown with a plus sign.
    const char* sign = operation == "subtract" ? " - " : operation == "multiply" ? " * " : operation == "divide" ? " / " : " + ";
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i) out += (i ? sign : "") + columns[i];
    return out;
}

// Walks the headers, not the ticks, which gives sheet order and drops ticks the sheet does not
// have.
std::vector<std::string> in_sheet_order(const std::vector<std::string>& ticked, const std::vector<std::string>& headers) {
    std::vector<std::string> out;
    for (const auto& h : headers)
        if (std::find(ticked.begin(), ticked.end(), h) != ticked.end()) out.push_back(h);
    return out;
}

void ColumnOrder::append(const std::string& id) {
    if (position(id) == 0) ids.push_back(id);
}

void ColumnOrder::remove(const std::string& id) {
    if (id == IMAGE_COLUMN_ID) return;
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

bool ColumnOrder::move_left(const std::string& id) {
    const int p = position(id);
    // The id sits at index p - 1 and its left neighbour at p - 2. Testing p <= 1 first rejects
    // both an absent id and the first one, so the index cannot go below zero.
    if (p <= 1 || ids[static_cast<std::size_t>(p - 2)] == IMAGE_COLUMN_ID || id == IMAGE_COLUMN_ID) return false;
    std::swap(ids[static_cast<std::size_t>(p - 1)], ids[static_cast<std::size_t>(p - 2)]);
    return true;
}

bool ColumnOrder::move_right(const std::string& id) {
    const int p = position(id);
    // Position p, read as an index, is the right neighbour, which exists only while p is less than
    // the size.
    if (p == 0 || p >= static_cast<int>(ids.size()) || id == IMAGE_COLUMN_ID) return false;
    std::swap(ids[static_cast<std::size_t>(p - 1)], ids[static_cast<std::size_t>(p)]);
    return true;
}

void ColumnOrder::move_to(const std::string& id, long long position_1) {
    if (id == IMAGE_COLUMN_ID || position(id) == 0) return;
    // The id is present here, so the size is at least 1 and the clamp range is valid.
    long long target = std::clamp<long long>(position_1, 1, static_cast<long long>(ids.size()));
    if (target == 1) target = 2;
    remove(id);
    // The target counts places in the finished order, so it is applied after the removal. In
    // [image, a, b, c], moving a to 3 leaves [image, b, c] and inserts at index 2, giving [image,
    // b, a, c]. The min matters for a list holding only a: target 2 would be index 1 of an empty
    // vector.
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(target - 1), ids.size());
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), id);
}

void ColumnOrder::ensure_image_first() {
    // Erasing each occurrence before inserting leaves exactly one photo column, also when it was
    // absent or duplicated.
    ids.erase(std::remove(ids.begin(), ids.end(), std::string(IMAGE_COLUMN_ID)), ids.end());
    ids.insert(ids.begin(), IMAGE_COLUMN_ID);
}

int ColumnOrder::position(const std::string& id) const {
    const auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? 0 : static_cast<int>(it - ids.begin()) + 1;
}

std::string column_order_status(const std::vector<std::string>& names) {
    std::string out = "ترتیب فعلی: ";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? " → " : "") + names[i];
    return out;
}

namespace {

long long count_of(const Value& summary, const char* key) {
    const auto it = summary.find(key);
    return it != summary.end() && it->is_number() ? it->get<long long>() : 0;
}

}  // namespace

std::string image_list_failure_message(const Value& summary, const std::string& window_column) {
    std::vector<std::string> parts = {"ساخت لیست تصویری ناموفق بود."};
    const long long total = count_of(summary, "total_rows");
    const long long filtered = count_of(summary, "filtered_without_image");
    const long long kept = count_of(summary, "kept_rows");
    std::string column = window_column;
    // A non-empty column name in the summary takes precedence over the one passed by the window.
    if (const auto it = summary.find("excel_file_column"); it != summary.end() && it->is_string() &&
                                                            !it->get<std::string>().empty())
        column = it->get<std::string>();
    // Blames the match column only when there were rows and all of them were dropped for lack of a
    // picture. With 40 rows, 30 filtered and 0 kept, the statistics are shown instead; with 0
    // rows, just the hint to read the log.
    if (total > 0 && kept == 0 && filtered >= total) {
        std::string p = "هیچ تصویری مطابق مقادیر ستون تطابق پیدا نشد.";
        if (!column.empty()) p += "\nستون تطابق فعلی: «" + column + "».";
        parts.push_back(p);
        if (const auto it = summary.find("sample_missing_keys"); it != summary.end() && it->is_array() && !it->empty()) {
            std::string samples;
            int n = 0;
            for (const auto& k : *it) {
                if (n == 5) break;
                samples += (n++ ? "، " : "") + (k.is_string() ? k.get<std::string>() : k.dump());
            }
            parts.push_back("نمونه مقادیری که تصویر برایشان پیدا نشد:\n" + samples);
        }
        parts.push_back(
            "اطمینان حاصل کنید نام فایلهای تصاویر (یا کد محصول تصاویر) با مقادیر ستون تطابق در اکسل هماهنگ باشد.");
    } else {
        if (total > 0)
            parts.push_back("آمار سطرها در اکسل: " + std::to_string(total) + " سطر، " + std::to_string(filtered) +
                            " سطر بدون تصویر، " + std::to_string(kept) + " سطر قابل استفاده.");
        parts.push_back("برای جزئیات بیشتر، لاگ برنامه را بررسی کنید.");
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\n\n" : "") + parts[i];
    return out;
}

int ImageListBuildOutcome::pages() const { return builder ? builder->page_count() : 0; }

ImageListBuildOutcome run_image_list_build(const ImageListBuildRequest& request, const std::atomic<bool>& cancel,
                                           const ImageListBuildProgress& progress) {
    ImageListBuildOutcome out;
    auto report = [&](double f, const std::string& t) {
        if (progress) progress(f, t);
    };
    try {
        report(0.1, "در حال آمادهسازی...");
        // Stored before build() runs, so the outcome keeps the builder when the build fails. If
        // construction throws, it stays null and pages() gives 0.
        out.builder = std::make_shared<ImageListTableBuilder>(request.excel_df, request.excel_file_column,
                                                              request.images, request.config);
        report(0.3, "در حال پردازش دادهها...");
        ImageListBuildControl control;
        control.cancel = &cancel;
        control.progress = [&](int done, int total) {
            // Page progress fills the range from 0.3 to 1.0: 5 of 10 pages reports 0.65. The max
            // avoids dividing by zero.
            report(0.3 + 0.7 * done / std::max(1, total),
                   "صفحه " + std::to_string(done) + " از " + std::to_string(total) + " ساخته شد");
        };
        out.built = out.builder->build(control);
        // Read after the build, so a cancel that arrives late still marks the outcome, even beside
        // built == true.
        out.cancelled = cancel.load();
        if (!out.cancelled) report(1.0, "تکمیل شد!");
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در ساخت لیست تصویری", e);
        out.error = e.what();
    } catch (...) {
        app_logger().log_exception("خطا در ساخت لیست تصویری", std::current_exception());
        out.error = "خطای ناشناخته";
    }
    return out;
}

}  // namespace mirvalto
