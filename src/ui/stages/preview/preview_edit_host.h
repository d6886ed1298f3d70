#pragma once
// What the step-4 editing panels need of the preview screen that holds them.
// The panels edit the catalogue's records through core/editing and then ask
// the screen, through this interface, to drop and draw again exactly the
// pages the edit changed. The screen implements it; the panels never reach
// into the screen's members.
#include <string>
#include <vector>

#include "core/editing/page_edits.h"
#include "core/mapping/field_mapping.h"
#include "core/plan/page_plan.h"
#include "core/records/image_model.h"
#include "core/records/value.h"

namespace mirvalto {

class PreviewEditHost {
public:
    virtual ~PreviewEditHost() = default;

    // The catalogue's image list (owned by the project, UI thread only).
    virtual ImageList& edit_images() = 0;
    // The plan of a list with the chosen template and the order form.
    virtual PlanBuilder edit_plan_builder() = 0;
    // The chosen template's `config` map, or null without a template.
    virtual const Value* edit_template_config() = 0;
    virtual FieldMappings edit_field_mappings() = 0;
    // The display page on show (0-based) and moving to another one.
    virtual int edit_current_index() = 0;
    virtual void edit_set_current_index(int index) = 0;

    // Drops the cached images of pages an edit changed: `path_keys` names
    // them by their first entry's path (pages whose entries changed place
    // or file), `image_pages` by image page (pages whose entries' values
    // changed, after the edit). A cache keyed by the entries' identity can
    // ignore the first: such pages have new keys anyway.
    virtual void edit_invalidate(const std::vector<std::string>& path_keys, const std::vector<int>& image_pages) = 0;
    // Draws image page `image_page` again at once and shows it when it is on show.
    virtual void edit_redraw_image_page(int image_page) = 0;
    // Shows the current page again, drawing it at once when it is not cached
    // (this also reloads the editors for it).
    virtual void edit_reload_current(bool rebuild_page_list) = 0;
    // The common end of an edit: page list rebuilt, current page drawn at once
    // when needed, then background drawing of the other pages.
    virtual void edit_refresh_with_generation() = 0;
};

}  // namespace mirvalto
