/*
 * Applies what a stage hands over to the project; absent parts leave the project's values as they
 * are.
 */
#include "core/records/app_context.h"

namespace mirvalto {

void merge_stage_data(AppContext& ctx, const StageData& data) {
    ProjectState& p = ctx.project;
    if (data.images) {
        auto list = std::make_shared<ImageList>();
        list->reserve(data.images->size());
        for (const auto& img : *data.images) list->push_back(img.shared_copy());
        p.images = list;
    }
    // Runs before the field loop, so a valid template_id key inside catalog_config has the last
    // word. With has_template_id set, an empty value clears the template.
    if (data.has_template_id && p.catalog_config) p.catalog_config->template_id = data.template_id;
    if (data.catalog_config && data.catalog_config->is_object() && p.catalog_config) {
        for (auto it = data.catalog_config->begin(); it != data.catalog_config->end(); ++it)
            p.catalog_config->set_field(it.key(), it.value());
    }
}

}  // namespace mirvalto
