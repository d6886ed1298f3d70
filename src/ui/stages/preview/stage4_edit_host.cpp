#include "ui/stages/preview/stage4_edit_host.h"

#include "core/editing/field_values.h"
#include "core/logging/logger.h"
#include "core/templates/template_manager.h"
#include "ui/stages/stage4_preview.h"

namespace mirvalto {

Stage4EditHost::Stage4EditHost(Stage4Preview& stage, AppContext& app_context)
    : QObject(&stage), stage_(stage), ctx_(app_context) {}

Stage4EditHost::~Stage4EditHost() = default;

void Stage4EditHost::install() {
    read_template();
    EditingSectionContainers c;
    c.fields = stage_.section(PreviewSection::Fields);
    c.adjustments = stage_.section(PreviewSection::Adjustments);
    c.reorder = stage_.section(PreviewSection::Reorder);
    c.insert = stage_.section(PreviewSection::Insert);
    c.replace = stage_.section(PreviewSection::Replace);
    sections_ = install_editing_sections(*this, c, this);

    // The page loader's part: every page the screen shows gets its editors.
    // Every refresh comes before the pages' jobs are made: missing values are
    // filled here, on the records' own thread, so the workers' copies carry
    // them and no worker ever writes a record.
    connect(&stage_, &Stage4Preview::pages_changed, this, [this] {
        read_template();
        const FieldMappings rules = edit_field_mappings();
        for (ImageModel& m : edit_images()) fill_missing_metadata(m, rules, false);
        load_editors();
    });
    connect(&stage_, &Stage4Preview::current_page_changed, this, [this](int) { load_editors(); });
    connect(&stage_, &Stage4Preview::reorder_requested, this, [this](int index, int direction) {
        if (sections_.pages) sections_.pages->reorder_page(index, direction);
    });
    connect(&stage_, &Stage4Preview::delete_page_requested, this, [this](int) {
        if (sections_.pages) sections_.pages->delete_current_page();
    });
    load_editors();
}

void Stage4EditHost::read_template() {
    template_record_.reset();
    const auto& config = ctx_.project.catalog_config;
    if (!config || !config->template_id || config->template_id->empty()) return;
    try {
        if (!templates_) templates_ = std::make_unique<TemplateManager>();
        template_record_ = templates_->get_template(*config->template_id);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در خواندن قالب برای ویرایش صفحه", e);
    }
}

void Stage4EditHost::load_editors() {
    if (loading_ || !sections_.fields) return;
    loading_ = true;
    const PreviewPageModel& model = stage_.page_model();
    const PlanPage* page = model.current_page();
    const bool image_page = page && page->is_image_page() && !model.plan().image_list_mode;
    const ImageList& images = edit_images();
    const ImageModel* first = image_page && page->first_record >= 0 &&
                                      page->first_record < static_cast<int>(images.size())
                                  ? &images[static_cast<std::size_t>(page->first_record)]
                                  : nullptr;
    sections_.fields->build_field_editor(edit_template_config(), first);
    sections_.fields->update_adjustment_sliders(first ? page->image_page : -1);
    if (sections_.pages) sections_.pages->update_nav_buttons();
    // Image-list pages are no records of the list: the edits stay off.
    const bool editable = !model.plan().image_list_mode;
    for (PreviewSection s : {PreviewSection::Fields, PreviewSection::Adjustments, PreviewSection::Reorder,
                             PreviewSection::Insert, PreviewSection::Replace})
        if (QWidget* w = stage_.section(s)) w->setEnabled(editable);
    loading_ = false;
}

ImageList& Stage4EditHost::edit_images() {
    if (!ctx_.project.images) ctx_.project.images = std::make_shared<ImageList>();
    return *ctx_.project.images;
}

PlanBuilder Stage4EditHost::edit_plan_builder() {
    // The edits pass the project's own list, so the screen's plan of it is
    // the plan of the list they edit.
    return [this](const ImageList&) { return stage_._build_page_plan(); };
}

const Value* Stage4EditHost::edit_template_config() {
    if (!template_record_ || !template_record_->is_object() || !template_record_->contains("config")) return nullptr;
    return &(*template_record_)["config"];
}

FieldMappings Stage4EditHost::edit_field_mappings() {
    const auto& config = ctx_.project.catalog_config;
    return config ? field_mappings_from_value(config->field_mappings) : FieldMappings{};
}

int Stage4EditHost::edit_current_index() { return pending_index_.value_or(stage_.current_index()); }

void Stage4EditHost::edit_set_current_index(int index) { pending_index_ = index; }

void Stage4EditHost::edit_invalidate(const std::vector<std::string>&, const std::vector<int>& image_pages) {
    const PreviewPageModel& model = stage_.page_model();
    std::vector<PageKey> keys;
    for (int p : image_pages) {
        const int d = model.plan().display_index_of_image_page(p);
        if (d >= 0) keys.push_back(model.key(d));
    }
    stage_.invalidate_page_keys(keys);
}

bool Stage4EditHost::supersede_background() {
    if (!stage_.pipeline().busy()) return false;
    stage_._stop_preview_worker();
    return true;
}

void Stage4EditHost::go_to(int index, bool resume) {
    stage_._go_to_page(index);
    // Showing a page of a bulk catalogue starts the prefetch around it;
    // otherwise a run that was stopped for the edit goes on around the page.
    if (resume && !stage_._is_bulk_mode()) stage_._start_lazy_prefetch();
}

void Stage4EditHost::edit_redraw_image_page(int image_page) {
    // A page may be drawing from records older than this value: that run is
    // superseded so its picture never lands over the new one.
    const bool resume = supersede_background();
    const int d = stage_.page_model().plan().display_index_of_image_page(image_page);
    // Only the page the value belongs to is drawn again; a late commit for a
    // page no longer on show leaves the page on show alone.
    if (d >= 0 && d == stage_.current_index()) go_to(d, resume);
    else if (resume) stage_._start_lazy_prefetch();
}

void Stage4EditHost::edit_reload_current(bool rebuild_page_list) {
    const bool resume = supersede_background();
    if (rebuild_page_list) stage_._refresh_preview(false, false);
    const int index = pending_index_.value_or(stage_.current_index());
    pending_index_.reset();
    go_to(index, resume);
}

void Stage4EditHost::edit_refresh_with_generation() {
    stage_._stop_preview_worker();
    stage_._refresh_preview(false, false);
    const int index = pending_index_.value_or(stage_.current_index());
    pending_index_.reset();
    stage_._go_to_page(index);
    // A bulk catalogue's prefetch around the page was started by showing it.
    if (!stage_.page_model().plan().image_list_mode && !stage_._is_bulk_mode()) stage_._start_preview_generation();
}

}  // namespace mirvalto
