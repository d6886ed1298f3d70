#pragma once
// A multi-product sheet repeats values in its match column: several rows,
// several products, name the same photo. Step 3 asks the user whether to
// match such a sheet row by row or to build an image list from it.
#include <string>
#include <utility>

#include "core/excel/sheet_table.h"
#include "core/records/value.h"

namespace mirvalto {

class ExcelMultiProductDetector {
public:
    // (is_multi_product, detection_info) for a table and its match column.
    // Match values count as read: no trimming, no case folding, and a number
    // and a text that look alike are two values; empty cells are no value.
    // detection_info: is_multi_product, file_column, total_rows (empty match
    // cells included), unique_values; with repeats also duplicate_values,
    // total_duplicate_rows, duplicate_details (value -> rows, most rows
    // first, equal counts in sheet order) and sample_duplicates (its first
    // five). A column not in the table, or any failure: (false, {}), logged.
    std::pair<bool, Value> detect_multi_product_excel(const SheetTable& df, const std::string& file_column) const;
};

}  // namespace mirvalto
