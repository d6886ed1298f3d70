#pragma once
// Puts the category-index and field-font sections into step 4's side panel
// and keeps them in step with its pages: after every refresh the category
// status line and the active font are shown again, and in an image-list
// catalogue every section but the font is disabled (headers included), as
// is the refresh button under the panel.
#include "ui/stages/preview/category_panel.h"
#include "ui/stages/preview/font_panel.h"

namespace mirvalto {

class Stage4Preview;

struct PreviewPanels {
    CategoryIndexPanel* categories = nullptr;
    FieldFontPanel* font = nullptr;
};

// Called once the stage's screen (its section containers) is built, with
// the stage's project.
PreviewPanels install_category_and_font_panels(Stage4Preview& stage, ProjectState& project);

// The hooks the sections use, on the stage's own page model and pipeline.
PreviewPanelHooks preview_panel_hooks(Stage4Preview& stage, ProjectState& project);

// Disables (in image-list mode) or enables every side-panel section but the
// font, and the refresh button.
void update_right_panel_for_image_list(Stage4Preview& stage, const ProjectState& project);

}  // namespace mirvalto
