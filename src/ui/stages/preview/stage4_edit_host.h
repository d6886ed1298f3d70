#pragma once
// The step-4 screen as the editing panels see it: puts the field editor, the
// position and scale controls, and the page operations into the screen's
// side-panel sections, reloads them for every page the screen shows, and
// turns each edit into the screen's own calls (drop the renders of the pages
// that changed, show the right page, start the background drawing).
//
// Renders are cached under the identity of a page's entries, so pages whose
// entries moved, came or went have new keys by themselves; pages whose
// entries' values changed keep their keys and are dropped here by image page.
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>

#include "core/records/app_context.h"
#include "core/records/value.h"
#include "ui/stages/preview/editing_sections.h"
#include "ui/stages/preview/preview_edit_host.h"

namespace mirvalto {

class Stage4Preview;
class TemplateManager;

class Stage4EditHost : public QObject, public PreviewEditHost {
    Q_OBJECT
public:
    Stage4EditHost(Stage4Preview& stage, AppContext& app_context);
    ~Stage4EditHost() override;

    // Builds the five sections into the screen's containers and follows the
    // screen's page changes. Call once the screen is built.
    void install();
    const EditingSections& sections() const { return sections_; }

    // ---- PreviewEditHost ----
    ImageList& edit_images() override;
    PlanBuilder edit_plan_builder() override;
    const Value* edit_template_config() override;
    FieldMappings edit_field_mappings() override;
    int edit_current_index() override;
    void edit_set_current_index(int index) override;
    void edit_invalidate(const std::vector<std::string>& path_keys, const std::vector<int>& image_pages) override;
    void edit_redraw_image_page(int image_page) override;
    void edit_reload_current(bool rebuild_page_list) override;
    void edit_refresh_with_generation() override;

private:
    // The page loader's part: the editors for the page on show.
    void load_editors();
    void read_template();
    // Stops a background run that may be drawing a page from records older
    // than an edit; true when one was stopped (resume_background then).
    bool supersede_background();
    // Shows display page `index`; `resume`: a run stopped for the edit goes on.
    void go_to(int index, bool resume);

    Stage4Preview& stage_;
    AppContext& ctx_;
    EditingSections sections_;
    std::unique_ptr<TemplateManager> templates_;
    std::optional<Value> template_record_;
    std::optional<int> pending_index_;
    bool loading_ = false;
};

}  // namespace mirvalto
