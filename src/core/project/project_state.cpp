/*
 * Resets the project's state and works out its image-list mode on each call instead of storing it.
 */
#include "core/project/project_state.h"

namespace mirvalto {

void ProjectState::clear() { *this = ProjectState{}; }

bool ProjectState::image_list_mode() const {
    return (field_source.multi_product_mode && *field_source.multi_product_mode == "multi_product") ||
           image_list_table_builder != nullptr;
}

// image_list_mode() stays true afterwards if step 3's answer is "multi_product".
void ProjectState::clear_image_list() {
    image_list_table_builder.reset();
    field_source.image_list_config.reset();
    preview.image_list_font_path.reset();
}

}  // namespace mirvalto
