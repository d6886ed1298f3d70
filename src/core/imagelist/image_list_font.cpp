/*
 * Builds a second set of image-list tables in the new font beside the old one and swaps it into
 * the project state only once it has given pages, so a build that fails or throws leaves the state
 * untouched.
 */
#include "core/imagelist/image_list_font.h"

#include <exception>
#include <memory>

#include "core/imagelist/image_list_table_builder.h"
#include "core/project/project_state.h"

namespace mirvalto {

ImageListFontChange change_image_list_font(ProjectState& state, const std::optional<std::string>& font_path) {
    ImageListFontChange out;
    const std::shared_ptr<ImageListTableBuilder> old = state.image_list_table_builder;
    if (!old) {
        out.error = "no image-list tables";
        return out;
    }
    // Until the swap this is the count of the tables that stay in place, so the failure returns
    // report it as well.
    out.pages = old->page_count();
    try {
        auto fresh = std::make_shared<ImageListTableBuilder>(
            old->excel_df, old->excel_file_column, old->images,
            state.field_source.image_list_config ? *state.field_source.image_list_config : Value::object(), font_path);
        if (!fresh->build() || fresh->page_count() == 0) {
            out.error = "the rebuild made no page";
            return out;
        }
        state.image_list_table_builder = std::move(fresh);
        state.preview.image_list_font_path = font_path;
        out.rebuilt = true;
        out.pages = state.image_list_table_builder->page_count();
    } catch (const std::exception& e) {
        out.error = e.what();
    } catch (...) {
        out.error = "unknown error";
    }
    return out;
}

}  // namespace mirvalto
