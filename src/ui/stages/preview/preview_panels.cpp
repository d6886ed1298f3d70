/*
 * Connects the category-index and field-font panels to the step-4 stage without either panel
 * calling the stage directly. The install function builds a set of callbacks, places each panel in
 * the body of its accordion section, then subscribes to the stage's page signals. Requests travel
 * from the panels through the callbacks, and updates come back through pages_changed and
 * current_page_changed. The callbacks hold plain pointers to the stage and the project, so both
 * must outlive every copy of the hooks.
 */
#include "ui/stages/preview/preview_panels.h"

#include <memory>

#include "core/imagelist/image_list_table_builder.h"
#include "core/logging/logger.h"
#include "core/templates/template_manager.h"
#include "ui/stages/preview/accordion_section.h"
#include "ui/stages/stage4_preview.h"

namespace mirvalto {

PreviewPanelHooks preview_panel_hooks(Stage4Preview& stage, ProjectState& project) {
    PreviewPanelHooks h;
    Stage4Preview* s = &stage;
    ProjectState* p = &project;
    // std::function needs a copyable capture, which a unique_ptr is not. The outer shared_ptr lets
    // all copies of the hook use one manager, created on the first call that has a template id.
    auto templates = std::make_shared<std::unique_ptr<TemplateManager>>();
    h.build_plan = [s] { return s->_build_page_plan(); };
    h.template_config = [p, templates]() -> std::optional<Value> {
        const auto& id = p->catalog_config ? p->catalog_config->template_id : std::nullopt;
        if (!id || id->empty()) return std::nullopt;
        if (!*templates) *templates = std::make_unique<TemplateManager>();
        // Read afresh, as the page plan does: the template may have changed.
        const auto record = (*templates)->get_template(*id);
        if (!record || !record->is_object() || !record->contains("config")) return std::nullopt;
        return (*record)["config"];
    };
    h.refresh_preview = [s](bool generate, bool blocking) { s->_refresh_preview(generate, blocking); };
    h.current_index = [s] { return s->current_index(); };
    // Asking for the page already on show, or for any page while there are none, does nothing.
    h.set_current_index = [s](int i) {
        if (i != s->current_index() && s->_get_total_pages() > 0) s->_go_to_page(i);
    };
    h.clear_page_cache = [s] { s->invalidate_all_pages(); };
    h.reload_current_page = [s] { s->_refresh_preview(false, true); };
    h.stage_widget = [s]() -> QWidget* { return s->frame(); };
    return h;
}

// A table builder without pages counts as no tables, so the sections are then enabled again.
void update_right_panel_for_image_list(Stage4Preview& stage, const ProjectState& project) {
    try {
        const auto& builder = project.image_list_table_builder;
        const bool tables = builder && builder->page_count() > 0;
        for (int i = 0; i < PREVIEW_SECTION_COUNT; ++i) {
            const auto section = static_cast<PreviewSection>(i);
            if (section == PreviewSection::Font) continue;
            if (AccordionSection* a = stage.accordion(section)) a->setEnabled(!tables);
        }
        if (QPushButton* refresh = stage.screen().refresh_btn) refresh->setEnabled(!tables);
    } catch (const std::exception& e) {
        app_logger().error(std::string("خطا در بهروزرسانی پنل راست: ") + e.what());
    }
}

PreviewPanels install_category_and_font_panels(Stage4Preview& stage, ProjectState& project) {
    PreviewPanels panels;
    const PreviewPanelHooks hooks = preview_panel_hooks(stage, project);
    if (AccordionSection* a = stage.accordion(PreviewSection::CategoryIndex)) {
        panels.categories = new CategoryIndexPanel(a->body(), project, hooks);
        if (a->placeholder()) a->placeholder()->hide();
        a->body_layout()->addWidget(panels.categories);
    }
    if (AccordionSection* a = stage.accordion(PreviewSection::Font)) {
        panels.font = new FieldFontPanel(a->body(), project, hooks);
        if (a->placeholder()) a->placeholder()->hide();
        a->body_layout()->addWidget(panels.font);
    }
    QPointer<CategoryIndexPanel> categories = panels.categories;
    QPointer<FieldFontPanel> font = panels.font;
    Stage4Preview* s = &stage;
    ProjectState* p = &project;
    // The font panel is the receiver when it exists, so its deletion ends the connection;
    // otherwise the stage is. The QPointers turn null if a panel is deleted first, hence the
    // checks inside.
    QObject::connect(&stage, &Stage4Preview::pages_changed, panels.font ? static_cast<QObject*>(panels.font) : s,
                     [s, p, categories, font] {
                         update_right_panel_for_image_list(*s, *p);
                         if (categories) categories->update_status();
                         if (font) font->sync_font_selection();
                     });
    // A table page on show names the tables' font.
    if (panels.font)
        QObject::connect(&stage, &Stage4Preview::current_page_changed, panels.font, [font] {
            if (font) font->sync_font_selection();
        });
    return panels;
}

}  // namespace mirvalto
