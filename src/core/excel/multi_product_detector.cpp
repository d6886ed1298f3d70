/*
 * Counts how often each value of one table column occurs and reports the values found in more than
 * one row. A single pass fills a list of distinct values and a map from each value to its place in
 * that list; the repeated ones are then sorted by count and written into the result object. The
 * result is logged without its full list and returned with the verdict.
 */
#include "core/excel/multi_product_detector.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/logging/logger.h"

namespace mirvalto {

std::pair<bool, Value> ExcelMultiProductDetector::detect_multi_product_excel(const SheetTable& df,
                                                                             const std::string& file_column) const {
    try {
        const auto column = df.column_index(file_column);
        if (!column) {
            app_logger().warning("ستون تطابق '" + file_column + "' در شیت نیست؛ تشخیص چند محصولی انجام نشد");
            return {false, Value::object()};
        }
        // Distinct values by kind and text, in the order of their first row.
        struct Seen {
            CellKind kind;
            std::string text;
            long long rows = 0;
        };
        std::vector<Seen> values;
        // Holds positions, not pointers, because push_back may move the elements of values. Cells
        // A, B, A give A -> 0 and B -> 1; the third emplace adds nothing, finds 0 and raises that
        // count to 2.
        std::map<std::pair<CellKind, std::string>, std::size_t> index;
        for (std::size_t r = 0; r < df.row_count(); ++r) {
            const CellValue* cell = df.cell(r, *column);
            if (!cell) continue;
            auto key = std::make_pair(cell->kind, cell->text.toStdString());
            const auto [it, added] = index.emplace(key, values.size());
            if (added) values.push_back({cell->kind, key.second, 0});
            ++values[it->second].rows;
        }
        Value info = Value::object();
        // These pointers stay good because nothing is added to values from here on.
        std::vector<const Seen*> repeated;
        for (const Seen& v : values)
            if (v.rows > 1) repeated.push_back(&v);
        std::stable_sort(repeated.begin(), repeated.end(), [](const Seen* a, const Seen* b) { return a->rows > b->rows; });
        const bool multi = !repeated.empty();
        info["is_multi_product"] = multi;
        info["file_column"] = file_column;
        info["total_rows"] = df.row_count();
        info["unique_values"] = values.size();
        if (multi) {
            // Sums all rows of the repeated values, first occurrences included: counts of 3 and 2
            // give 5.
            long long rows = 0;
            Value details = Value::object();
            Value sample = Value::object();
            for (const Seen* v : repeated) {
                rows += v->rows;
                // A number and a text of the same look are two values: the number is marked.
                std::string key = v->text;
                // The mark goes to whichever of the two comes later in count order; the earlier
                // one keeps the bare text as its key.
                if (details.contains(key)) key += v->kind == CellKind::Number ? " (عدد)" : " (متن)";
                details[key] = v->rows;
                if (sample.size() < 5) sample[key] = v->rows;
            }
            info["duplicate_values"] = repeated.size();
            info["total_duplicate_rows"] = rows;
            info["duplicate_details"] = std::move(details);
            info["sample_duplicates"] = std::move(sample);
        }
        // A copy, so that the returned info keeps the full list.
        Value logged = info;
        logged.erase("duplicate_details");  // the sample says enough; a long sheet would flood the log
        app_logger().info("تشخیص چند محصولی: " + logged.dump());
        return {multi, info};
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در detect_multi_product_excel", e);
        return {false, Value::object()};
    }
}

}  // namespace mirvalto
