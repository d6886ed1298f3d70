#pragma once
// The rules of the image-list builder dialog that need no window: ids and
// formulas of calculated columns, the column order and its moves, and the
// texts the dialog shows about a build.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/excel/sheet_table.h"
#include "core/imagelist/image_list_config.h"
#include "core/records/image_model.h"
#include "core/records/value.h"

namespace mirvalto {

class ImageListTableBuilder;

// "calc_<n>" with n the number of calculated columns including the new one,
// raised until no existing column and no sheet header has that id.
std::string next_calculated_column_id(const std::vector<CalculatedColumn>& existing,
                                      const std::vector<std::string>& sheet_headers);
// "add" " + ", "subtract" " - ", "multiply" " * ", "divide" " / " between the headers.
std::string calculated_column_formula(const std::string& operation, const std::vector<std::string>& columns);
// The ticked headers in the sheet's order.
std::vector<std::string> in_sheet_order(const std::vector<std::string>& ticked, const std::vector<std::string>& headers);

// The left-to-right column ids; the photo column stays first.
class ColumnOrder {
public:
    std::vector<std::string> ids{IMAGE_COLUMN_ID};

    void append(const std::string& id);
    void remove(const std::string& id);
    // With the left neighbour, unless that is the photo column.
    bool move_left(const std::string& id);
    // With the right neighbour, unless it is last.
    bool move_right(const std::string& id);
    // A typed 1-based position: clamped to 1..count, 1 counts as 2.
    void move_to(const std::string& id, long long position);
    // The photo column first again (moved to the front when it is elsewhere).
    void ensure_image_first();
    // 1-based position, 0 when absent.
    int position(const std::string& id) const;
};

// "ترتیب فعلی: " and the display names joined by " → ".
std::string column_order_status(const std::vector<std::string>& display_names);

// The failure message of a build that gave no page, from the builder's summary.
std::string image_list_failure_message(const Value& summary, const std::string& match_column);

// One build of the dialog, off the UI thread: a snapshot of everything it
// reads, a cancel flag, and progress as (fraction 0..1, Persian text).
struct ImageListBuildRequest {
    std::shared_ptr<const SheetTable> excel_df;
    std::string excel_file_column;
    ImageList images;  // own copies
    Value config;
};
struct ImageListBuildOutcome {
    std::shared_ptr<ImageListTableBuilder> builder;  // the builder, built or not
    bool built = false;                              // build() returned true
    bool cancelled = false;
    std::optional<std::string> error;                // the worker itself failed
    int pages() const;
};
using ImageListBuildProgress = std::function<void(double fraction, const std::string& text)>;
ImageListBuildOutcome run_image_list_build(const ImageListBuildRequest& request, const std::atomic<bool>& cancel,
                                           const ImageListBuildProgress& progress);

}  // namespace mirvalto
