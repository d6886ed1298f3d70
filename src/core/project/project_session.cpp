/*
 * Moves the wizard's state into a payload and builds a new state from an opened one.
 * collect_snapshot gathers the running state for build_payload; stage_opened_project goes the
 * other way and fills a separate StagedProject, leaving the state in use alone. The two directions
 * meet in foreign_paths: staging records outside files there, and save_options_for passes them to
 * the next save as never_embed. rebuild_image_list_builder is a later step of its own, which reads
 * the workbook and reports failure by its return value.
 */
#include "core/project/project_session.h"

#include <exception>
#include <memory>
#include <utility>

#include "core/excel/excel_source.h"
#include "core/imagelist/image_list_table_builder.h"
#include "core/logging/logger.h"
#include "core/project/project_paths.h"

namespace mirvalto::project {

namespace fs = std::filesystem;

namespace {

// Null, {}, [] and "" count as nothing, while a number or boolean counts as data even when it is 0
// or false.
bool non_empty(const std::optional<Value>& v) {
    if (!v || v->is_null()) return false;
    if (v->is_object() || v->is_array() || v->is_string()) return !v->empty();
    return true;
}

// Tests the same two marks that serialize_image uses for "pdf_page", but without ruling out
// structural pages first.
bool is_pdf_page_entry(const ImageModel& image) {
    if (!image.metadata || !image.meta().is_object()) return false;
    const Value& m = image.meta();
    return (m.contains("is_pdf_page") && value_is_true(m["is_pdf_page"])) ||
           (m.contains("temp_file") && value_is_true(m["temp_file"]));
}

}  // namespace

// One sign of work is enough. A configuration object by itself is not: it needs a name, a
// template, a logo or at least one field mapping.
bool has_project_data(const ProjectState& state) {
    if (state.images && !state.images->empty()) return true;
    if (const CatalogConfig* c = state.catalog_config.get()) {
        if (!c->catalog_name.empty() || c->template_id || c->logo_path) return true;
        if (c->field_mappings.is_object() && !c->field_mappings.empty()) return true;
    }
    return non_empty(state.field_source.image_list_config) || non_empty(state.preview.category_index_state);
}

Value collect_snapshot(const ProjectState& state, int stage_index) {
    // A state without a configuration or image list is saved as a default configuration and an
    // empty list, so null pointers are allowed here.
    const CatalogConfig config = state.catalog_config ? *state.catalog_config : CatalogConfig{};
    static const ImageList no_images;
    const ImageList& images = state.images ? *state.images : no_images;

    ProjectSettings s;
    s.bulk_mode = state.image_selection.bulk_mode;
    s.bulk_folder = state.image_selection.bulk_folder;
    s.sort_mode = state.image_selection.sort_mode.empty() ? "folder" : state.image_selection.sort_mode;
    s.mapping_source = state.field_source.mapping_source.empty() ? "file" : state.field_source.mapping_source;
    s.multi_product_mode = state.field_source.multi_product_mode;
    s.excel_sheet = state.field_source.excel_sheet;
    s.excel_file_column = state.field_source.excel_file_column;
    s.excel_source_path = state.field_source.excel_path;
    s.image_list_config = state.field_source.image_list_config;
    s.image_list_font_path = state.preview.image_list_font_path;
    s.category_index_state = state.preview.category_index_state;
    s.category_toc_text = state.preview.category_toc_text;
    // The time stamp comes from the default argument, which is evaluated at each call, so it marks
    // the moment of the snapshot.
    return build_payload(config, images, s, stage_index);
}

SaveOptions save_options_for(const ProjectState& state) {
    SaveOptions options;
    options.never_embed = state.foreign_paths;
    return options;
}

// Either condition is enough beside a non-empty configuration, so mode "normal" with a workbook
// path also gives true.
bool StagedProject::wants_image_list() const {
    return non_empty(helper.image_list_config) &&
           ((helper.multi_product_mode && *helper.multi_product_mode == "multi_product") || helper.excel_path);
}

StagedProject stage_opened_project(const Value& payload, const fs::path& work_dir,
                                   const std::map<int, std::string>& chosen, const ReadOptions& options) {
    OpenedProject opened = read_opened_project(payload, work_dir, chosen, options);
    StagedProject out;
    ProjectState& s = out.state;
    const ProjectHelper& h = opened.helper;

    s.images = std::make_shared<ImageList>(std::move(opened.images));
    s.catalog_config = std::make_shared<CatalogConfig>(std::move(opened.catalog_config));

    s.image_selection.images = s.images;  // step 1 works on the catalogue's own list
    s.image_selection.sort_mode = h.sort_mode.empty() ? "folder" : h.sort_mode;
    s.image_selection.bulk_mode = h.bulk_mode;
    s.image_selection.bulk_folder = h.bulk_folder;
    // The saved settings hold no value for this mode, so it follows the bulk flag.
    s.image_selection.large_dataset_mode = h.bulk_mode;

    // Read through the state, because opened.catalog_config has already been moved from.
    s.template_choice.selected_template_id = s.catalog_config->template_id;

    s.field_source.mapping_source = h.mapping_source.empty() ? "file" : h.mapping_source;
    s.field_source.excel_path = h.excel_path;
    s.field_source.excel_sheet = h.excel_sheet;
    s.field_source.excel_file_column = h.excel_file_column;
    s.field_source.multi_product_mode = h.multi_product_mode;
    if (non_empty(h.image_list_config)) s.field_source.image_list_config = h.image_list_config;

    if (non_empty(h.category_index_state)) s.preview.category_index_state = h.category_index_state;
    if (h.category_toc_text && !h.category_toc_text->empty()) s.preview.category_toc_text = h.category_toc_text;
    s.preview.image_list_font_path = opened.image_list_font_path;
    s.preserve_image_list_on_stage2_show = true;

    // What the package named outside its own files stays a link: a re-save
    // must not carry one of this machine's files away inside a package.
    auto foreign = [&](const std::optional<std::string>& path) {
        // is_inside_folder also answers false on an error, so a path that cannot be resolved is
        // kept as a link and not embedded.
        if (path && !path->empty() && !is_inside_folder(*path, work_dir)) s.foreign_paths.insert(*path);
    };
    foreign(s.catalog_config->logo_path);
    foreign(s.catalog_config->font_path);
    foreign(s.preview.image_list_font_path);
    foreign(s.field_source.excel_path);
    for (std::size_t i = 0; i < s.images->size(); ++i) {
        const ImageModel& image = (*s.images)[i];
        // Of the images, only PDF pages are considered. With work folder /w and page folder /p,
        // pages at /w/a.png and /p/a.png are left out of the set, while /home/a.png goes in unless
        // the user chose it.
        if (!is_pdf_page_entry(image) || image.path.empty()) continue;
        bool was_chosen = false;
        // Compares paths, not indexes: the keys of `chosen` are payload indexes, which need not
        // match list positions once an entry has been skipped.
        for (const auto& [index, path] : chosen)
            if (path == image.path) was_chosen = true;
        if (was_chosen || is_inside_folder(image.path, options.pdf_page_folder)) continue;
        foreign(image.path);
    }
    // `h` refers to this helper, so it may be moved only after the last use of `h`.
    out.helper = std::move(opened.helper);
    return out;
}

bool rebuild_image_list_builder(ProjectState& state, const ProjectHelper& helper) {
    try {
        const std::optional<Value> settings =
            non_empty(helper.image_list_config) ? helper.image_list_config : state.field_source.image_list_config;
        // A missing setting, workbook or column means there is nothing to rebuild, so this returns
        // without a log entry.
        if (!non_empty(settings) || !helper.excel_path || !helper.excel_file_column) return false;
        std::string sheet;
        if (helper.excel_sheet) {
            sheet = *helper.excel_sheet;
        } else {
            const auto names = read_step_sheet_names(*helper.excel_path);
            // The exception is caught below, which turns an empty workbook into a logged failure
            // and a false result.
            if (names.empty()) throw std::runtime_error("the workbook has no sheet");
            sheet = names.front();
        }
        // No fallback to another sheet: the tables were made from this one.
        auto table = read_step_sheet(*helper.excel_path, sheet);
        static const ImageList no_images;
        auto builder = std::make_shared<ImageListTableBuilder>(
            table, *helper.excel_file_column, state.images ? *state.images : no_images, *settings,
            state.preview.image_list_font_path);
        if (!builder->build()) {
            app_logger().warning("بازسازی لیست تصویری ناموفق بود");
            return false;
        }
        // The state is written only after a successful build, so each failure above leaves its
        // previous builder and configuration in place.
        state.image_list_table_builder = std::move(builder);
        state.field_source.image_list_config = settings;
        app_logger().info("لیست تصویری از پروژه با موفقیت بازسازی شد");
        return true;
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در بازسازی لیست تصویری", e);
    } catch (...) {
        app_logger().log_exception("خطا در بازسازی لیست تصویری", std::current_exception());
    }
    return false;
}

}  // namespace mirvalto::project
