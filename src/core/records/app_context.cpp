#include "core/records/app_context.h"

namespace mirvalto {

void AppContext::clear_project_state() {
    images = std::make_shared<ImageList>();
    catalog_config = std::make_shared<CatalogConfig>();
    bulk_mode.reset();
    bulk_folder.reset();
    image_list_config.reset();
    image_list_table_builder.reset();
    image_list_font_path.reset();
    category_index_state.reset();
    category_toc_text.reset();
    excel_path.reset();
    excel_sheet.reset();
    excel_file_column.reset();
    mapping_source.reset();
    multi_product_mode.reset();
    preserve_image_list_on_stage2_show = false;
}

void merge_stage_data(AppContext& ctx, const StageData& data) {
    if (data.images) {
        auto list = std::make_shared<ImageList>();
        list->reserve(data.images->size());
        for (const auto& img : *data.images) list->push_back(img.shared_copy());
        ctx.images = list;
    }
    if (data.has_template_id && ctx.catalog_config) ctx.catalog_config->template_id = data.template_id;
    if (data.catalog_config && data.catalog_config->is_object() && ctx.catalog_config) {
        for (auto it = data.catalog_config->begin(); it != data.catalog_config->end(); ++it)
            ctx.catalog_config->set_field(it.key(), it.value());
    }
}

}  // namespace mirvalto
