/*
 * Builds the pages in two stages. The first groups the sheet's rows by match value, finds a photo
 * for each group and counts the rows kept and dropped; the second lays out the kept groups, draws
 * them page by page and appends each bitmap to a page store. Both stages work on locals, and the
 * result members are assigned together at the very end, so a cancel or a failure in the first
 * stage leaves them untouched.
 */
#include "core/imagelist/image_list_table_builder.h"

#include <new>

#include "core/imagelist/image_list_drawing.h"
#include "core/imagelist/image_list_layout.h"
#include "core/imagelist/image_list_matching.h"
#include "core/imagelist/image_list_values.h"
#include "core/logging/logger.h"

namespace mirvalto {

namespace {

std::string photo_name(const ImageModel& image) {
    return !image.display_name.empty() ? image.display_name : path_file_name(image.path);
}

}  // namespace

ImageListTableBuilder::ImageListTableBuilder(std::shared_ptr<const SheetTable> df, std::string match_column,
                                             const ImageList& imgs, Value cfg, std::optional<std::string> font)
    : excel_df(std::move(df)),
      excel_file_column(std::move(match_column)),
      images(deep_copy_images(imgs)),
      config(std::move(cfg)),
      font_path(std::move(font)) {
    // Reads the members, since the parameters have been moved from by now. A null sheet is
    // accepted here with a total of 0; build() then refuses it.
    summary = Value{{"total_rows", excel_df ? excel_df->row_count() : 0},
                    {"filtered_without_image", 0},
                    {"kept_rows", 0},
                    {"excel_file_column", excel_file_column}};
    app_logger().info("ImageListTableBuilder initialized");
}

// The pointer leads into `images` and holds only while that list is unchanged. Each call sets up a
// matcher of its own, whereas build() uses one for all groups.
const ImageModel* ImageListTableBuilder::_find_matching_image(const std::string& match_value) const {
    const PhotoMatcher matcher(images);
    const auto m = matcher.match(match_value);
    return m ? &images[m->image] : nullptr;
}

double ImageListTableBuilder::_calculate_value(std::size_t sheet_row, const CalculatedColumn& column) const {
    if (!excel_df) return 0.0;
    return calculate_value(
        [&](const std::string& header) -> const CellValue* {
            // A header the sheet lacks gives nullptr, which the calculation counts as 0.
            const auto col = excel_df->column_index(header);
            return col ? excel_df->cell(sheet_row, *col) : nullptr;
        },
        column);
}

std::string ImageListTableBuilder::_format_cell_value(const CellValue* cell) { return format_cell_value(cell); }

bool ImageListTableBuilder::build(const ImageListBuildControl& control) {
    const ImageListSettings settings = ImageListSettings::from_config(config);
    const PagePoints page = settings.page();
    Value new_summary = summary;
    std::vector<KeptGroup> kept;
    try {
        if (!excel_df) throw std::invalid_argument("no sheet");
        const auto match_col = excel_df->column_index(excel_file_column);
        if (!match_col) throw std::invalid_argument("match column not in the sheet: " + excel_file_column);
        const PhotoMatcher matcher(images);
        int filtered = 0, kept_rows = 0;
        Value samples = Value::array();
        for (auto& group : group_rows_by_match(*excel_df, *match_col)) {
            const auto m = matcher.match(group.key);
            if (!m) {
                // Counts are in rows but samples in keys: a group of three rows without a photo
                // adds 3 here and one key to the samples, which stop at five.
                filtered += static_cast<int>(group.rows.size());
                if (samples.size() < 5) samples.push_back(group.key);
                continue;
            }
            app_logger().debug("تطابق '" + group.key + "' با " + photo_name(images[m->image]) + " (" + m->rule +
                               ", " + std::to_string(m->score) + ")");
            kept_rows += static_cast<int>(group.rows.size());
            // The rows are moved out, so their number has to be added to kept_rows before this.
            kept.push_back(KeptGroup{group.key, m->image, std::move(group.rows)});
        }
        new_summary["filtered_without_image"] = filtered;
        new_summary["kept_rows"] = kept_rows;
        new_summary["sample_missing_keys"] = samples;
    } catch (const std::exception& e) {
        app_logger().error(std::string("❌ خطا در ساخت جدول: ") + e.what());
        app_logger().log_exception("خطا در build", e);
        return false;
    }

    ImageListPageStore store;
    std::vector<double> scales;
    std::optional<std::pair<double, double>> standard;
    try {
        if (!kept.empty()) {
            const ImageListLayout layout =
                lay_out_image_list(settings, *excel_df, excel_file_column, std::move(kept));
            for (const auto& w : layout.warnings) app_logger().warning(w);
            if (layout.base.standard_side) standard = std::make_pair(*layout.base.standard_side, *layout.base.standard_side);
            const ImageListDrawInputs inputs{&layout, &settings, excel_df.get(), &images, excel_file_column, font_path};
            const int total = static_cast<int>(layout.pages.size());
            for (int k = 0; k < total; ++k) {
                if (control.cancelled()) {
                    app_logger().info("ساخت لیست تصویری لغو شد");
                    return false;
                }
                QImage bitmap;
                double scale = SCALE_FACTOR;
                try {
                    bitmap = draw_image_list_page(inputs, static_cast<std::size_t>(k), SCALE_FACTOR);
                } catch (const std::bad_alloc&) {
                    // At 150/72 instead of 200/72 a page has (150/200)², about 56%, of the pixels,
                    // so it may still fit in memory. If this attempt runs out of memory too, the
                    // exception leaves this handler and ends in the outer catch.
                    scale = FALLBACK_SCALE;
                    bitmap = draw_image_list_page(inputs, static_cast<std::size_t>(k), FALLBACK_SCALE);
                }
                // The scale is recorded right after its page, so page_scales[k] belongs to page k.
                store.append(bitmap);
                scales.push_back(scale);
                if (control.progress) control.progress(k + 1, total);
            }
        }
    } catch (const std::exception& e) {
        app_logger().error(std::string("خطا در ساخت جدول: ") + e.what());
        app_logger().log_exception("خطا در _build_table_for_group", e);
        // A failure in this stage does not end the build. Pages and scales are emptied together so
        // that they still agree, and the counts of the first stage are published below with
        // page_count() at 0.
        store = ImageListPageStore();
        scales.clear();
    }
    // Catches a cancel raised during the last page, the final chance before the members change.
    if (control.cancelled()) return false;
    tables = std::move(store);
    page_scales = std::move(scales);
    page_width = page.width;
    page_height = page.height;
    standard_image_size = standard;
    summary = std::move(new_summary);
    app_logger().info("✅ " + std::to_string(tables.size()) + " صفحه جدول ساخته شد");
    return true;
}

}  // namespace mirvalto
