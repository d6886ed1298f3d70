#pragma once
// Wizard step 1 (list index 0): the product photos of the catalogue. Photos come from image
// files, from the image and PDF files of a folder, and from the pages of PDF
// files; a worker checks them while a progress window is up, and the grid
// shows one cell per photo, four to a row, with its thumbnail, name and
// commands. Large catalogues switch to bulk mode, which shows a summary card
// instead of thumbnails. The rules (order, names, rotation, deleting, sorting,
// the texts) are the intake and grid engines'; this screen calls them.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QComboBox>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QTimer>

#include "core/input/image_grid.h"
#include "core/input/image_intake.h"
#include "core/project/project_state.h"
#include "core/records/image_model.h"
#include "ui/shell/stage_base.h"
#include "ui/stages/image_selection/stage1_dialogs.h"

namespace mirvalto {

class BulkCard;
class DraggableThumbnail;
class DragReorderWindow;
class ImagePreviewWindow;
class ImportProgressWindow;
class RenameDialog;
class CoalescedCall;
class ThumbnailLoader;

class Stage1ImageSelection : public StageBase {
    Q_OBJECT
public:
    static constexpr int COLUMNS = GRID_COLUMNS;
    using CellRow = std::array<QPointer<DraggableThumbnail>, COLUMNS>;

    struct Screen {
        std::vector<CellRow> thumbnails;
        QPointer<DragReorderWindow> drag_reorder_modal;
        QPointer<ImportProgressWindow> import_modal;
        QPointer<QPushButton> add_images_button;
        QPointer<QPushButton> add_folder_button;
        QPointer<QPushButton> clear_all_button;
        QPointer<QPushButton> project_button;
        QPointer<QComboBox> sort_menu;
        QPointer<QScrollArea> grid_scroll;
        QPointer<QWidget> grid_content;
        QPointer<QGridLayout> grid_layout;
        QPointer<QLabel> info_label;
        QPointer<BulkCard> bulk_card;
        QPointer<RenameDialog> rename_modal;
        QPointer<ImagePreviewWindow> preview_window;
    };

    Stage1ImageSelection(QWidget* parent_frame, AppContext& app_context, WizardNavigator* navigator = nullptr);
    // Cancels the import and the thumbnail jobs and waits for them.
    ~Stage1ImageSelection() override;

    // Builds the screen and fills the grid before it returns.
    void create_ui() override;
    // False, after a warning, while the list is empty.
    bool validate() override;
    // `images`: the list's records in order (sharing their metadata).
    StageData get_data() override;
    // Stops the import and the thumbnail work, then destroys the screen.
    void cleanup() override;
    // A new project: the context's new empty list becomes this step's list
    // and any running work is dropped.
    void reset_project_state() override;

    const Screen& screen() const { return screen_; }
    // The file, folder and yes/no dialogs; tests put their own answers here.
    Stage1Dialogs& dialogs() { return dialogs_; }

    // Appends records for these paths as they are, without checking them, and
    // rebuilds the grid (projects and tests that set a list up directly).
    void add_image_paths(const QStringList& paths);

    // ---- intake
    void _add_images();
    void _add_folder();
    void _start_import(const std::vector<std::string>& files);
    void _start_bulk_import(const std::vector<std::string>& files,
                            const std::optional<std::string>& folder = std::nullopt);
    void _set_bulk_mode(bool enabled, const std::optional<std::string>& folder = std::nullopt);
    void _show_bulk_summary();
    DatasetStats _calculate_dataset_stats() const;
    void _update_info();
    // One poll of the running import's items.
    void _process_import_queue();
    void _finalize_import();
    bool import_running() const { return import_worker != nullptr; }
    bool is_bulk_mode() const;

    // ---- grid
    void _refresh_thumbnails(bool async_build = true);
    // Makes one batch of cells; true when more remain (the next is scheduled).
    bool _build_thumbnail_batch(int batch_size = THUMBNAIL_BATCH_SIZE);
    void _cancel_thumbnail_job();
    void _clear_thumbnail_widgets();
    // A batch of cells or a thumbnail is still on its way.
    bool thumbnails_pending() const;

    void _delete_image(int row, int col);
    void _rename_image(int row, int col);
    void _open_rename_modal(std::size_t image_index, int row, int col);
    void _rotate_image(int row, int col);
    void _show_preview(const std::string& image_path);

    // Pointer positions in screen coordinates.
    void _on_drag_start(int row, int col, QPoint global);
    void _on_drag_move(int row, int col, QPoint global);
    void _on_drag_end(int row, int col, QPoint global);
    void _update_drag_target(QPoint global);
    void _clear_all_highlights();
    std::optional<std::size_t> _find_target_index(QPoint global) const;
    void _reorder_thumbnails(std::size_t source_index, std::size_t target_index);
    void _open_drag_reorder_modal();
    void _close_drag_reorder_modal();

    void _clear_all();
    void _open_project_modal();
    void _on_sort_selected(const QString& display_value);

    DraggableThumbnail* cell_at(std::size_t index) const;

private:
    struct PendingPicture {
        std::string path;
        int rotation = 0;
    };

    // This step's state (its list, bulk mode, sort mode) in the project.
    ImageSelectionState& state() const { return project().image_selection; }
    ImageList& list() const { return *state().images; }

    void take_context_list();
    QFont ui_font(const char* role) const;
    DraggableThumbnail* make_cell(std::size_t index);
    // The cell's picture from the cache, from the import, or from the pool.
    void load_cell_picture(DraggableThumbnail* cell);
    void take_thumbnail_results();
    // Progress of an import's thumbnails phase; ends it when every cell shows its picture.
    void advance_import_phase();
    void end_import_phase();
    void close_progress_modal();
    void take_import_items(std::vector<IntakeItem> items);
    void stop_background_work();

    Screen screen_;
    Stage1Dialogs dialogs_;

    std::size_t _thumb_build_index = 0;
    QTimer* _thumb_job = nullptr;  // active while a batch is pending
    bool _thumb_build_for_import = false;
    int _thumb_total_for_import = 0;
    bool _thumbnail_memory_error_shown = false;

    std::optional<int> drag_source_row;
    std::optional<int> drag_source_col;
    std::optional<std::size_t> current_drag_target;

    std::unique_ptr<ImageIntake> import_worker;
    std::unique_ptr<ImportSession> import_session;
    int import_total = 0;
    int import_added = 0;
    std::vector<std::string> import_files;

    // Finished thumbnails reach the UI thread as one queued call per burst.
    std::unique_ptr<CoalescedCall> pictures_arrived_;
    std::unique_ptr<ThumbnailLoader> loader_;
    std::unordered_map<std::size_t, PendingPicture> pictures_pending_;  // by list index
    // Thumbnails the running import made with its checks, used by the grid it ends with.
    std::unordered_map<std::string, QImage> import_thumbs_;
    QTimer* import_poll_ = nullptr;
    QTimer* reorder_check_ = nullptr;
    QPointer<QWidget> bulk_holder_;
};

}  // namespace mirvalto
