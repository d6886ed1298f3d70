#pragma once
// The image-list catalogue: a sheet laid out as table pages, one table row
// per sheet row whose match value finds a product photo; rows that share a
// match value stand together under one photo. The builder groups and matches
// the rows, lays the pages out (image_list_layout.h), draws each page
// (image_list_drawing.h) and keeps the pages encoded (image_list_page_store.h).
//
// Construct, build once, then only read: a builder owns a snapshot of what it
// was given (the sheet is shared read-only, the photo records are copied with
// their own metadata), so the build may run on a worker thread while the
// caller's records change. New settings or a new font make a new builder.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QImage>
#include <QSize>

#include "core/excel/sheet_table.h"
#include "core/imagelist/image_list_config.h"
#include "core/imagelist/image_list_page_store.h"
#include "core/records/image_model.h"
#include "core/records/value.h"

namespace mirvalto {

// What a build may be asked and may tell while it runs: a cancel flag read
// between pages, and progress as (pages drawn, pages in all), called on the
// building thread.
struct ImageListBuildControl {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(int done, int total)> progress;
    bool cancelled() const { return cancel && cancel->load(); }
};

class ImageListTableBuilder {
public:
    static constexpr int DPI = 200;
    static constexpr double SCALE_FACTOR = 200.0 / 72.0;
    // The scale of a page whose bitmap cannot be made at SCALE_FACTOR.
    static constexpr double FALLBACK_SCALE = 150.0 / 72.0;

    ImageListTableBuilder(std::shared_ptr<const SheetTable> excel_df, std::string excel_file_column,
                          const ImageList& images, Value config, std::optional<std::string> font_path = std::nullopt);

    // Groups, matches, lays out and draws every page. True on success, also
    // when no page came out (callers test page_count()); false after an
    // error or a cancel, with the results left as they were.
    bool build(const ImageListBuildControl& control = {});

    // ---- inputs, kept for a rebuild in another font
    std::shared_ptr<const SheetTable> excel_df;
    std::string excel_file_column;
    ImageList images;  // own copies
    Value config;
    std::optional<std::string> font_path;

    // ---- results
    ImageListPageStore tables;  // encoded pages, in page order
    double page_width = 0, page_height = 0;  // points, after orientation
    Value summary;  // total_rows, filtered_without_image, kept_rows, excel_file_column, sample_missing_keys
    std::optional<std::pair<double, double>> standard_image_size;
    // The drawing scale of each page (pixels per point).
    std::vector<double> page_scales;

    int page_count() const { return tables.size(); }
    // Page k (0-based) as an RGB bitmap; null when out of range.
    QImage decode_page(int k) const { return tables.decode(k); }
    // Page k fitted into `box`.
    QImage decode_page(int k, const QSize& box) const { return tables.decode(k, box); }

    // ---- the rules the drawing uses
    const ImageModel* _find_matching_image(const std::string& match_value) const;
    double _calculate_value(std::size_t sheet_row, const CalculatedColumn& column) const;
    static std::string _format_cell_value(const CellValue* cell);
};

}  // namespace mirvalto
