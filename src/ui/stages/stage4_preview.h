#pragma once
// Wizard step 4 (list index 3): the catalogue page by page. The pages are the
// page plan's (core/plan/page_plan.h), the same list the PDF generator
// writes, drawn by the same compositor at 1 pixel per point; image pages are
// rendered in the background (core/preview/preview_pipeline.h) and kept in
// a page cache bounded in MB.
//
// The side panel has nine collapsible sections; section(PreviewSection)
// gives the container (with a QVBoxLayout) that each section's panel is
// added to. Editors that change records on the UI thread call
// invalidate_page_keys / invalidate_current_page and then _refresh_preview.
#include <array>
#include <memory>
#include <optional>

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QString>
#include <QTimer>

#include "core/plan/page_plan.h"
#include "core/preview/page_model.h"
#include "core/preview/preview_pipeline.h"
#include "ui/shell/stage_base.h"

class QDialog;
class QProgressBar;
class QVBoxLayout;

namespace mirvalto {

class TemplateManager;
class PreviewCanvas;
class AccordionSection;
class Stage4EditHost;

// The side panel's sections, in their order on screen.
enum class PreviewSection {
    Adjustments,    // image position and scale
    Pages,          // the pages panel
    Reorder,        // move the current page
    Insert,         // insert an image
    CategoryIndex,  // category index and table of contents
    Fields,         // field values
    Font,           // field-text font
    Replace,        // replace the current image
    Modules,        // the order-form settings
};
inline constexpr int PREVIEW_SECTION_COUNT = 9;
// The section's key ("adjustments", "pages", "reorder", "insert",
// "category_index", "fields", "font", "replace", "modules").
QString preview_section_key(PreviewSection section);

class Stage4Preview : public StageBase {
    Q_OBJECT
public:
    struct Screen {
        QPointer<QLabel> template_info_label;
        QPointer<QLabel> page_title_label;
        QPointer<QLabel> page_indicator;
        // What the catalogue asks for but this version cannot make; hidden when nothing.
        QPointer<QLabel> notice_label;
        QPointer<PreviewCanvas> preview_canvas;
        QPointer<QPushButton> prev_btn;
        QPointer<QPushButton> next_btn;
        QPointer<QPushButton> jump_to_page_btn;
        QPointer<QPushButton> delete_page_btn;
        QPointer<QPushButton> zoom_out_btn;
        QPointer<QPushButton> zoom_in_btn;
        QPointer<QSlider> zoom_slider;
        QPointer<QLabel> zoom_label;
        QPointer<QPushButton> refresh_btn;
        QPointer<QWidget> pages_frame;  // the pages panel's list
        std::array<QPointer<AccordionSection>, PREVIEW_SECTION_COUNT> sections;
        QPointer<QDialog> preview_modal;  // the processing window while one is open
    };

    Stage4Preview(QWidget* parent_frame, AppContext& app_context, WizardNavigator* navigator = nullptr);
    ~Stage4Preview() override;

    void create_ui() override;
    // Needs images and a chosen template.
    bool validate() override;
    // `preview_settings`: an empty map (the main window ignores it).
    StageData get_data() override;
    // Shows the first page and starts the background drawing.
    void show() override;
    // Stops the preview work first.
    void hide() override;
    void cleanup() override;
    // Stops the preview work and empties the page cache.
    void reset_project_state() override;

    // ---- side panel
    // The container of a section's panel (null before the screen is built).
    QWidget* section(PreviewSection section) const;
    AccordionSection* accordion(PreviewSection section) const;

    // ---- page model
    // The catalogue's pages as the preview counts them: the plan of the
    // images, the chosen template (read afresh) and the order form, or the
    // built image-list tables alone.
    PagePlan _build_page_plan() const;
    // The display pages as of the last refresh or move.
    const PreviewPageModel& page_model() const { return model_; }
    int current_index() const { return model_.current_index(); }
    int _get_total_pages() const { return model_.page_count(); }
    // The cache key of the page on show; empty on order-form and table pages.
    PageKey _get_current_page_key() const { return model_.current_key(); }
    // Image page -> display page number (1-based).
    PageNumberMap _build_image_page_display_map() const { return model_.plan().display_page_numbers(); }

    // The entry after every edit: rebuilds the page model and the pages
    // panel, shows the current page (rendering it here when it is not
    // cached and `allow_blocking`), and with `trigger_generation` starts the
    // background drawing (a prefetch in a bulk catalogue, else every page).
    void _refresh_preview(bool trigger_generation = false, bool allow_blocking = false);
    // Forgets the renders of these pages (their records were edited).
    void invalidate_page_keys(const std::vector<PageKey>& keys);
    void invalidate_current_page();
    // Forgets every render (the template or the catalogue settings changed).
    void invalidate_all_pages();

    void _go_to_page(int index);
    void _prev_page();
    void _next_page();
    void _open_jump_to_page_modal();
    // Shows and handles the jump window's entry; true when it jumped.
    bool _jump_to_entry(const QString& text, int total_pages, QWidget* parent);

    // ---- pipeline
    void _start_preview_generation();
    void _start_lazy_prefetch();
    // Stops the preview workers; results in flight are dropped.
    void _stop_preview_worker();
    // Takes the workers' results now (the poll timer's work).
    void _process_preview_queue();
    bool _is_bulk_mode() const;
    PreviewPipeline& pipeline() { return *pipeline_; }

    const Screen& screen() const { return screen_; }
    double zoom_level() const;

    // ---- order form
    // Fills the "modules" section: a note and the button that opens the
    // order-form settings window.
    void _build_modules_section(QWidget* parent);
    // Opens the order-form settings window over the step; a save refreshes
    // the preview.
    void _open_product_order_form_modal();
    // Page `form_page` (0-based within the block) of the order form as the
    // preview draws it, shown on the canvas; false (with the status shown)
    // when nothing could be drawn.
    bool _render_order_form_page_preview(int form_page);

signals:
    // The current display page changed (a move, a refresh that clamped it,
    // a new show).
    void current_page_changed(int display_index);
    // The page model was rebuilt (every refresh).
    void pages_changed();
    // ▲ / ▼ of a pages-panel row: move that display page by -1 or +1.
    void reorder_requested(int display_index, int direction);
    // The delete-page button.
    void delete_page_requested(int display_index);

private:
    void build_side_panel(QWidget* parent, QVBoxLayout* into);
    void _load_current_preview(bool allow_blocking);
    void _render_preview_sync();
    void _refresh_pages_panel();
    void scroll_to_current_row();
    void _update_nav_buttons();
    void update_notice();
    void update_zoom_controls(double zoom);
    void set_current(int index);
    std::shared_ptr<const PreviewRunContext> run_context();
    std::vector<PageJob> jobs_for(const std::vector<int>& display_indices);
    void open_processing_modal();
    void close_processing_modal();
    void sync_cache_cap();
    void schedule_poll(int ms);
    void _go_prev_stage();

    Screen screen_;
    mutable std::shared_ptr<TemplateManager> templates_;  // made on first use
    PreviewPageModel model_;
    std::optional<Value> template_record_;  // read at the last rebuild
    std::unique_ptr<PreviewPipeline> pipeline_;
    std::shared_ptr<const PreviewRunContext> context_;  // the current run's
    QTimer poll_timer_;
    double cache_max_size_mb_ = 200;
    bool starting_ = false;  // a start is under way
    QPointer<Stage4EditHost> edit_host_;  // the editing sections' panels
};

}  // namespace mirvalto
