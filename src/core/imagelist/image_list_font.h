#pragma once
// Drawing the image-list tables again in another font.
#include <optional>
#include <string>

namespace mirvalto {

struct ProjectState;

struct ImageListFontChange {
    bool rebuilt = false;  // the new tables replaced the old ones
    int pages = 0;         // pages of the tables now in the state
    std::string error;     // why not (the system's text; empty when rebuilt)
};

// Builds the tables again from the same sheet, column, images and settings
// in `font_path` (none: the builder's default font). When the build works
// and gives pages, the state holds the new builder and the new font path.
// Otherwise the state keeps its old tables and its previous font path, so
// the font the section names is the font the tables are drawn in. Does
// nothing (and says so in `error`) without built tables. Never throws.
ImageListFontChange change_image_list_font(ProjectState& state, const std::optional<std::string>& font_path);

}  // namespace mirvalto
