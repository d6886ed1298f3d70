/*
 * Runs the wizard's first step, which fills the project's image list and shows it as a grid of
 * thumbnails to preview, rename, rotate, delete, drag and sort. An import runs in a background
 * ImageIntake; a timer polls its items into an ImportSession, and _finalize_import then rebuilds
 * the grid or switches to a bulk summary card. Cells are created in timed batches, and their
 * pictures come from the cache, the import's own thumbnails or a ThumbnailLoader. Cells are
 * addressed by list index, so changes to the list's order or length end in a rebuild. Background
 * work must stop before another list is taken.
 */
#include "ui/stages/stage1_image_selection.h"

#include <algorithm>
#include <new>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/platform/system_errors.h"
#include "core/input/display_text.h"
#include "core/input/image_list_sort.h"
#include "core/input/pdf_processor.h"
#include "core/input/thumbnail_loader.h"
#include "core/logging/logger.h"
#include "core/performance/performance_manager.h"
#include "core/performance/performance_optimizer.h"
#include "core/performance/system_resources.h"
#include "core/tasks/ui_delivery.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_helpers.h"
#include "ui/shell/style_sheets.h"
#include "ui/stages/image_selection/bulk_card.h"
#include "ui/stages/image_selection/drag_reorder_window.h"
#include "ui/stages/image_selection/draggable_thumbnail.h"
#include "ui/stages/image_selection/image_preview_window.h"
#include "ui/stages/image_selection/import_progress_window.h"
#include "ui/stages/image_selection/rename_dialog.h"

namespace mirvalto {

namespace {

// Qt swaps left and right alignment in right-to-left layouts; AlignAbsolute keeps these labels at
// the physical right in both directions.
constexpr Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;
constexpr const char* STEP_TITLE = "مرحله 1: انتخاب و مدیریت عکسها";
const QString INFO_TITLE = QStringLiteral("اطلاع");
const QString WARNING_TITLE = QStringLiteral("توجه");
const QString ERROR_TITLE = QStringLiteral("خطا");

QString qs(const char* s) { return QString::fromUtf8(s); }

std::vector<std::string> to_paths(const QStringList& list) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

QLabel* plain_label(QWidget* parent, const QString& text, const QFont& font, const QString& colour) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setAlignment(RIGHT);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(colour));
    return l;
}

}  // namespace

// Takes the list and prepares the timers without starting any of them. The widgets come later, in
// create_ui, so methods that touch the screen check its pointers first.
Stage1ImageSelection::Stage1ImageSelection(QWidget* parent_frame, AppContext& ctx, WizardNavigator* navigator)
    : StageBase(parent_frame, ctx, navigator), dialogs_(Stage1Dialogs::native()) {
    take_context_list();
    if (state().bulk_mode) state().large_dataset_mode = true;

    // Single-shot, because _build_thumbnail_batch starts it again only while cells remain. The
    // event loop gets a turn between batches, which keeps the window responsive on long lists.
    _thumb_job = new QTimer(this);
    _thumb_job->setSingleShot(true);
    connect(_thumb_job, &QTimer::timeout, this, [this] { _build_thumbnail_batch(THUMBNAIL_BATCH_SIZE); });
    import_poll_ = new QTimer(this);
    import_poll_->setSingleShot(true);
    connect(import_poll_, &QTimer::timeout, this, [this] { _process_import_queue(); });
    // The picture loader merely requests this call; the results are collected in
    // take_thumbnail_results. The loader holds a plain pointer to this object, so the loader has
    // to be destroyed first.
    pictures_arrived_ = std::make_unique<CoalescedCall>(this, [this] { take_thumbnail_results(); });
    // Repeats after a drag until no batch is waiting, then closes the reorder window. It waits for
    // the cells to be built, not for their pictures to load.
    reorder_check_ = new QTimer(this);
    reorder_check_->setInterval(REORDER_CHECK_MS);
    connect(reorder_check_, &QTimer::timeout, this, [this] {
        if (_thumb_job->isActive()) return;
        reorder_check_->stop();
        _close_drag_reorder_modal();
    });
}

Stage1ImageSelection::~Stage1ImageSelection() {
    stop_background_work();
    // Cells that outlive the stage (their frame goes later) must not call it.
    for (auto& row : screen_.thumbnails)
        for (auto& cell : row)
            if (cell) cell->callbacks = {};
}

// Ends everything that could still call back into the stage, and is shared by the destructor,
// cleanup and project reset. The call blocks until a running import worker has finished. Entries
// already in the image list are left as they are.
void Stage1ImageSelection::stop_background_work() {
    if (import_poll_) import_poll_->stop();
    if (import_worker) {
        // Cancel comes before wait so the worker is told to stop early; waiting alone would last
        // for the whole import.
        import_worker->cancel();
        import_worker->wait();
        import_worker.reset();
    }
    import_session.reset();
    import_files.clear();
    _cancel_thumbnail_job();
    loader_.reset();
    if (reorder_check_) reorder_check_->stop();
    // Cleared so that a later refresh does not take itself for the second phase of the import that
    // was just dropped.
    _thumb_build_for_import = false;
    import_thumbs_.clear();
    for (QWidget* w : std::initializer_list<QWidget*>{screen_.import_modal, screen_.drag_reorder_modal, screen_.rename_modal, screen_.preview_window})
        if (w) w->close();  // each deletes itself on closing
    screen_.import_modal = nullptr;
    screen_.drag_reorder_modal = nullptr;
    screen_.rename_modal = nullptr;
    screen_.preview_window = nullptr;
}

// The stage and the project hold the same list object, so edits made here are the project's at
// once. It has to be called again whenever the project gets another list, as reset_project_state
// does.
void Stage1ImageSelection::take_context_list() {
    if (!project().images) project().images = std::make_shared<ImageList>();
    state().images = project().images;
}

// The context's fonts cover the roles "title" and "body". Without them a title falls back to 22
// bold, and every other role gets size 13, including unknown roles when the fonts are present.
QFont Stage1ImageSelection::ui_font(const char* role) const {
    const std::string r(role);
    if (app_context.fonts) {
        if (r == "title") return app_context.fonts->title;
        if (r == "body") return app_context.fonts->body;
    }
    if (r == "title") return get_font(22, FontWeight::Bold);
    return get_font(13);
}

bool Stage1ImageSelection::is_bulk_mode() const { return state().bulk_mode; }

// ---------------------------------------------------------------------------
// The screen

void Stage1ImageSelection::create_ui() {
    // Taken again here because the project may have received another list since the constructor
    // ran.
    take_context_list();
    QFrame* frame = make_stage_frame();
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    // Commands at the left, in this order; the title at the right.
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    const QFont button_font = get_font(13, FontWeight::Bold);
    screen_.add_images_button = ThemeManager::create_button_primary(frame, QStringLiteral("➕ اضافه کردن عکس"),
                                                            shell::WidgetStyle{.width = 180, .height = 38});
    screen_.add_images_button->setObjectName(QStringLiteral("add_images_button"));
    connect(screen_.add_images_button, &QPushButton::clicked, this, [this] { _add_images(); });
    screen_.add_folder_button = ThemeManager::create_button_secondary(frame, QStringLiteral("📁 انتخاب پوشه"),
                                                              shell::WidgetStyle{.width = 160, .height = 38});
    screen_.add_folder_button->setObjectName(QStringLiteral("add_folder_button"));
    connect(screen_.add_folder_button, &QPushButton::clicked, this, [this] { _add_folder(); });
    screen_.clear_all_button = ThemeManager::create_button_secondary(
        frame, QStringLiteral("🗑️ پاک کردن همه"),
        shell::WidgetStyle{.fg_color = shell::theme_color("button_danger"),
                           .hover_color = shell::theme_color("button_danger_hover"),
                           .text_color = shell::theme_color("text_accent"),
                           .width = 150,
                           .height = 38});
    screen_.clear_all_button->setObjectName(QStringLiteral("clear_all_button"));
    connect(screen_.clear_all_button, &QPushButton::clicked, this, [this] { _clear_all(); });
    screen_.project_button = ThemeManager::create_button_secondary(frame, QStringLiteral("📂 پروژه"),
                                                           shell::WidgetStyle{.width = 120, .height = 38});
    screen_.project_button->setObjectName(QStringLiteral("stage1_project_button"));
    connect(screen_.project_button, &QPushButton::clicked, this, [this] { _open_project_modal(); });
    for (QPushButton* b : {screen_.add_images_button.data(), screen_.add_folder_button.data(), screen_.clear_all_button.data(),
                           screen_.project_button.data()}) {
        b->setFont(button_font);
        header->addWidget(b);
    }
    header->addStretch(1);
    header->addWidget(plain_label(frame, qs(STEP_TITLE), ui_font("title"), ThemeManager::get_color("text_primary")));
    col->addLayout(header);

    // The sort bar reads from the right: label, menu, hint.
    auto* sort_bar = new QHBoxLayout();
    sort_bar->setSpacing(10);
    sort_bar->addStretch(1);
    sort_bar->addWidget(
        plain_label(frame, qs(grid_text::SORT_HINT), get_font(11), ThemeManager::get_color("text_secondary")));
    auto* menu = new QComboBox(frame);
    menu->setObjectName(QStringLiteral("sort_menu"));
    menu->setFixedWidth(260);
    menu->setFixedHeight(32);
    menu->setStyleSheet(qs(shell::entry_style_sheet(shell::entry_style(), "QComboBox")));
    for (const auto& s : SORT_LABELS) menu->addItem(qs(s.label));
    style_persian_option_menu(menu, ui_font("body"));
    // findText gives -1 when the saved mode's label is not in the menu; the maximum turns that
    // into 0, the first entry.
    menu->setCurrentIndex(std::max(0, menu->findText(qs(sort_label_for_mode(state().sort_mode)))));
    // textActivated is sent for a user's choice and not for setCurrentIndex, so showing the saved
    // mode above does not sort the list.
    connect(menu, &QComboBox::textActivated, this, [this](const QString& label) { _on_sort_selected(label); });
    screen_.sort_menu = menu;
    sort_bar->addWidget(menu);
    sort_bar->addWidget(plain_label(frame, qs(grid_text::SORT_LABEL), get_font(13, FontWeight::Bold),
                                    ThemeManager::get_color("text_primary")));
    col->addLayout(sort_bar);

    auto* area = new QFrame(frame);
    area->setObjectName(QStringLiteral("grid_area"));
    // The object name in the selector confines the border and background to this frame. A bare
    // QFrame rule would also reach the frames nested inside it.
    area->setStyleSheet(QStringLiteral("QFrame#grid_area { background-color: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(ThemeManager::get_color("bg_main"), ThemeManager::get_color("border_default")));
    auto* area_layout = new QVBoxLayout(area);
    area_layout->setContentsMargins(6, 6, 6, 6);
    auto* scroll = new QScrollArea(area);
    scroll->setObjectName(QStringLiteral("grid_scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("grid_content"));
    content->setStyleSheet(QStringLiteral("QWidget#grid_content { background: transparent; }"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(16);  // 8 around every cell
    // Stretch and minimum width apply to columns without cells too, so a single picture keeps one
    // column's share of the row instead of spreading over all of it.
    for (int c = 0; c < COLUMNS; ++c) {
        grid->setColumnStretch(c, 1);
        grid->setColumnMinimumWidth(c, 200);
    }
    content_layout->addLayout(grid);
    // Takes up the spare height below the grid, so a few rows stay at the top instead of being
    // spread apart.
    content_layout->addStretch(1);
    scroll->setWidget(content);
    _apply_smooth_scroll(scroll, 0.15);
    area_layout->addWidget(scroll);
    screen_.grid_scroll = scroll;
    screen_.grid_content = content;
    screen_.grid_layout = grid;
    col->addWidget(area, 1);

    auto* info = plain_label(frame, QStringLiteral("تعداد عکسها: 0"), ui_font("body"),
                             ThemeManager::get_color("text_primary"));
    info->setObjectName(QStringLiteral("info_label"));
    screen_.info_label = info;
    col->addWidget(info);

    // Built synchronously, so the cells exist when create_ui returns, though some pictures may
    // arrive later. This must follow the assignments of the grid and label pointers: without the
    // grid no cells are made, and without the label no text is set.
    _refresh_thumbnails(false);
    _update_info();

    NavBarOptions nav;
    nav.prev_enabled = false;
    col->addWidget(_create_nav_bar(frame, nav));
}

// Tells the user itself why the step cannot be left, so the caller needs only the result.
bool Stage1ImageSelection::validate() {
    if (!state().images || list().empty()) {
        show_warning(qs(intake_text::EMPTY_LIST), WARNING_TITLE, stage_frame);
        return false;
    }
    return true;
}

StageData Stage1ImageSelection::get_data() {
    StageData data;
    data.images = state().images ? list() : ImageList{};
    return data;
}

void Stage1ImageSelection::cleanup() {
    stop_background_work();
    _clear_thumbnail_widgets();
    StageBase::cleanup();
}

// Work is stopped before the new list is taken, so results meant for the old list cannot land in
// the new one. The grid is left empty; a later refresh fills it.
void Stage1ImageSelection::reset_project_state() {
    stop_background_work();
    _clear_thumbnail_widgets();
    take_context_list();
    _thumb_build_index = 0;
    _update_info();
}

void Stage1ImageSelection::add_image_paths(const QStringList& paths) {
    // Each entry is given its own position as the third argument, read before it is appended: with
    // five entries in the list, two new paths get 5 and 6. No check for duplicates is made here.
    for (const QString& p : paths) list().emplace_back(p.toStdString(), std::nullopt, static_cast<int>(list().size()));
    _refresh_thumbnails(true);
    _update_info();
}

// ---------------------------------------------------------------------------
// Intake

void Stage1ImageSelection::_add_images() {
    try {
        QStringList filters;
        for (const auto& f : image_file_dialog_filters()) filters << qs(f);
        // A missing file dialog counts as a cancelled one, so nothing is added.
        const QStringList chosen =
            dialogs_.choose_files ? dialogs_.choose_files(main_window(), qs(intake_text::FILE_DIALOG_TITLE), filters)
                                 : QStringList();
        if (chosen.isEmpty()) return;
        const std::vector<std::string> files = to_paths(chosen);
        // At the threshold the user may switch to picking a folder. Yes drops the chosen files and
        // opens the folder picker; no imports those files in bulk with no folder recorded. A
        // missing question dialog counts as no.
        if (reaches_bulk_threshold(list().size(), files.size())) {
            const bool to_folder =
                dialogs_.ask_yes_no && dialogs_.ask_yes_no(main_window(), qs(intake_text::BULK_QUESTION_TITLE),
                                                         qs(bulk_question_text(list().size() + files.size())));
            if (to_folder) _add_folder();
            else _start_bulk_import(files, std::nullopt);
            return;
        }
        _start_import(files);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در اضافه کردن عکسها", e);
        show_error(qs(intake_text::ADD_IMAGES_FAILED) + QString::fromStdString(user_error_text(e)), ERROR_TITLE, stage_frame);
    }
}

void Stage1ImageSelection::_add_folder() {
    try {
        const QString folder =
            dialogs_.choose_folder ? dialogs_.choose_folder(main_window(), qs(intake_text::FOLDER_DIALOG_TITLE)) : QString();
        if (folder.isEmpty()) return;
        const std::vector<std::string> files = list_folder_media(folder.toStdString());
        if (files.empty()) {
            show_warning(qs(intake_text::EMPTY_FOLDER), WARNING_TITLE, stage_frame);
            return;
        }
        app_logger().info("import پوشه: " + folder.toStdString() + " (" + std::to_string(files.size()) + " فایل)");
        // A folder needs no question: the count alone decides between bulk and normal import, and
        // only the bulk path records the folder.
        if (reaches_bulk_threshold(list().size(), files.size())) _start_bulk_import(files, folder.toStdString());
        else _start_import(files);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در import پوشه", e);
        show_error(qs(intake_text::ADD_FOLDER_FAILED) + QString::fromStdString(user_error_text(e)), ERROR_TITLE, stage_frame);
    }
}

void Stage1ImageSelection::_start_bulk_import(const std::vector<std::string>& files,
                                              const std::optional<std::string>& folder) {
    if (files.empty()) return;
    if (import_running()) {
        show_info(qs(intake_text::BUSY), INFO_TITLE, stage_frame);
        return;
    }
    // Runs to its end within this call, with no worker and no polling. If it did not start, the
    // mode and the grid stay as they were, and a warning is shown only if one was given.
    const BulkImportResult r = bulk_import(files, list(), folder);
    if (!r.started) {
        if (r.warning) show_warning(qs(*r.warning), WARNING_TITLE, stage_frame);
        return;
    }
    // The mode and folder are set before the card and the info line are made, because both read
    // them.
    _set_bulk_mode(true, folder);
    project().images = state().images;
    _show_bulk_summary();
    _update_info();
    show_info(qs(r.message), INFO_TITLE, stage_frame);
}

// Entering bulk mode also raises the large-dataset flag, but leaving does not lower it: calling
// this with true and then false leaves bulk_mode false and large_dataset_mode true. The folder is
// forgotten on leaving.
void Stage1ImageSelection::_set_bulk_mode(bool enabled, const std::optional<std::string>& folder) {
    state().bulk_mode = enabled;
    state().large_dataset_mode = enabled || state().large_dataset_mode;
    state().bulk_folder = enabled ? folder : std::nullopt;
    // The flags are already set at this point, so a failing performance profile costs only the
    // tuning and is logged at debug level.
    try {
        const Value profile = get_performance_manager().apply_bulk_profile(enabled);
        app_logger().info(bulk_profile_log_line(enabled, profile.value("max_workers", 0),
                                                profile.value("cache_max_size_mb", 0.0),
                                                profile.value("gpu_name", std::string("Unknown"))));
    } catch (const std::exception& e) {
        app_logger().debug(std::string("پروفایل عملکرد بازسازی نشد: ") + e.what());
    }
}

// Replaces the cells with one card across all columns. The cell rows stay empty meanwhile, so
// cell_at finds nothing and the list is reachable only as a whole.
void Stage1ImageSelection::_show_bulk_summary() {
    _cancel_thumbnail_job();
    _clear_thumbnail_widgets();
    if (!screen_.grid_layout || !screen_.grid_content) return;
    const ResourceSnapshot s = get_system_resources().snapshot();
    const BulkCardTexts texts =
        bulk_card_texts(list().size(), state().bulk_folder, s.cpu_count, s.available_ram_gb,
                        s.has_dedicated_gpu ? std::optional<std::string>(s.gpu_name) : std::nullopt);
    // The holder is what sits in the grid and what _clear_thumbnail_widgets removes; the card is
    // its child and is deleted along with it.
    auto* holder = new QWidget(screen_.grid_content);
    auto* holder_layout = new QVBoxLayout(holder);
    holder_layout->setContentsMargins(20, 30, 20, 30);
    auto* card = new BulkCard(holder, texts);
    holder_layout->addWidget(card);
    screen_.grid_layout->addWidget(holder, 0, 0, 1, COLUMNS);
    holder->show();
    bulk_holder_ = holder;
    screen_.bulk_card = card;
}

DatasetStats Stage1ImageSelection::_calculate_dataset_stats() const { return calculate_dataset_stats(list()); }

void Stage1ImageSelection::_update_info() {
    if (!screen_.info_label) return;
    // The bulk line needs only the number of entries, so the statistics over the whole list are
    // not worked out.
    if (is_bulk_mode()) {
        DatasetStats count_only;
        count_only.count = list().size();
        screen_.info_label->setText(qs(isolate_latin_runs(info_line_text(true, count_only))));
        return;
    }
    screen_.info_label->setText(qs(isolate_latin_runs(info_line_text(false, _calculate_dataset_stats()))));
}

// Starts the worker and returns at once; the rest happens in _process_import_queue. Only one
// import runs at a time, and an empty file list opens no window.
void Stage1ImageSelection::_start_import(const std::vector<std::string>& files) {
    if (files.empty()) return;
    if (import_running()) {
        show_info(qs(intake_text::BUSY), INFO_TITLE, stage_frame);
        return;
    }
    import_files = files;
    import_total = static_cast<int>(files.size());
    import_added = 0;
    import_session = std::make_unique<ImportSession>(files.size());
    _thumb_build_for_import = false;
    _thumb_total_for_import = 0;
    // Lets each import report a memory shortage once, even if an earlier import already did.
    _thumbnail_memory_error_shown = false;
    import_thumbs_.clear();

    auto* window = new ImportProgressWindow(main_window(), import_total);
    screen_.import_modal = window;
    window->open_over(main_window());

    // The worker gets copies of the new and the present paths, so it does not need the list
    // itself, which belongs to the interface thread and may change during the import.
    IntakeRequest request;
    request.files = files;
    request.present_paths.reserve(list().size());
    for (const auto& img : list()) request.present_paths.push_back(img.path);
    request.max_workers = get_performance_manager().get_max_workers();
    request.make_thumbnails = true;
    import_worker = std::make_unique<ImageIntake>(std::move(request));
    import_poll_->start(IMPORT_FIRST_POLL_MS);
}

// Needs a live import_session. Thumbnails are moved out of the items first and kept by path, where
// load_cell_picture later finds them; for a repeated path the last one stays. The entries
// themselves go into the list through the session.
void Stage1ImageSelection::take_import_items(std::vector<IntakeItem> items) {
    for (auto& item : items)
        if (item.kind == IntakeItemKind::File && !item.thumbnail.isNull())
            import_thumbs_[item.path] = std::move(item.thumbnail);
    const ImportSession::Applied applied = import_session->apply(items, list());
    import_added = import_session->added();
    if (applied.progress && screen_.import_modal) screen_.import_modal->update_progress(applied.progress->first, applied.progress->second);
}

void Stage1ImageSelection::_process_import_queue() {
    if (!import_worker || !import_session) return;
    try {
        // Read first: once the worker has ended, everything it sent is queued.
        const bool ended = !import_worker->running();
        take_import_items(import_worker->take_items());
        // A worker that ended without completing the session also leads to the final step;
        // otherwise the poll would go on for good.
        if (import_session->done() || ended) {
            _finalize_import();
            return;
        }
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در دریافت نتایج import", e);
        // Also finalized after an error, so the worker is stopped and the entries taken so far are
        // still dealt with.
        _finalize_import();
        return;
    }
    // The timer is single-shot and is started again only after the items have been handled, so
    // polls do not pile up behind a slow one.
    import_poll_->start(IMPORT_POLL_MS);
}

void Stage1ImageSelection::close_progress_modal() {
    if (screen_.import_modal) screen_.import_modal->close();
    screen_.import_modal = nullptr;
}

void Stage1ImageSelection::_finalize_import() {
    import_poll_->stop();
    // Both are moved into locals before anything else. The message boxes below may let timers run,
    // and a poll that fires then finds the members null and returns.
    std::unique_ptr<ImageIntake> worker = std::move(import_worker);
    std::unique_ptr<ImportSession> session = std::move(import_session);
    if (worker) {
        // It has sent its last item; only joining is left (or it is told to stop).
        if (!session || !session->done()) worker->cancel();
        worker->wait();
        worker.reset();
    }
    import_files.clear();
    if (!session) {
        close_progress_modal();
        return;
    }
    try {
        const ImportOutcome o = finalize_import(*session, list());
        if (o.close_progress) close_progress_modal();
        // Errors and notices share one message: with both, the notice follows the errors after a
        // blank line, and the whole is shown as a warning.
        if (o.error_report)
            show_warning(qs(*o.error_report + (o.notice_report ? "\n\n" + *o.notice_report : std::string())),
                         WARNING_TITLE, stage_frame);
        else if (o.notice_report)
            show_info(qs(*o.notice_report), INFO_TITLE, stage_frame);
        // With nothing added the existing grid is still right, so it is not rebuilt; only leftover
        // thumbnails are dropped.
        if (o.added == 0) {
            import_thumbs_.clear();
            return;
        }
        // An unset value means the import has no opinion, and the flag keeps its earlier value.
        if (o.large_dataset_mode) state().large_dataset_mode = *o.large_dataset_mode;
        // Bulk mode has no thumbnail phase, so the progress window is closed and the imported
        // thumbnails are released before the card is shown. The folder recorded earlier, if any,
        // is kept.
        if (o.enter_bulk) {
            close_progress_modal();
            import_thumbs_.clear();
            _set_bulk_mode(true, state().bulk_folder);
            _show_bulk_summary();
            _update_info();
            if (o.bulk_message) show_info(qs(*o.bulk_message), INFO_TITLE, stage_frame);
            return;
        }
        // The import's window is used again for the thumbnail phase. The flag and total must be
        // set before the refresh, which reads them to report progress and to end the phase. If the
        // window is gone, the grid is built without progress.
        if (screen_.import_modal) {
            screen_.import_modal->enter_phase(qs(intake_text::THUMBNAILS_TITLE), qs(intake_text::THUMBNAILS_TEXT),
                                      o.thumbnail_total);
            _thumb_build_for_import = true;
            _thumb_total_for_import = o.thumbnail_total;
        }
        _refresh_thumbnails(true);
        _update_info();
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در پایان import", e);
        close_progress_modal();
        // The list may already hold entries from this import, so the grid is rebuilt even after a
        // failure.
        _refresh_thumbnails(true);
    }
}

// ---------------------------------------------------------------------------
// The grid

DraggableThumbnail* Stage1ImageSelection::cell_at(std::size_t index) const {
    const GridPosition p = grid_position(index);
    // Null for a row that is not built yet, and also for an empty slot in a built row. Callers
    // must expect null while batches are still running.
    if (p.row < 0 || static_cast<std::size_t>(p.row) >= screen_.thumbnails.size()) return nullptr;
    return screen_.thumbnails[static_cast<std::size_t>(p.row)][static_cast<std::size_t>(p.col)];
}

// Work can be waiting in two places: cells not yet created, and pictures still with the loader.
bool Stage1ImageSelection::thumbnails_pending() const { return _thumb_job->isActive() || !pictures_pending_.empty(); }

// The loader is kept for the next build. Emptying the pending map is what makes late results
// harmless: take_thumbnail_results finds no match for them and skips them.
void Stage1ImageSelection::_cancel_thumbnail_job() {
    if (_thumb_job) _thumb_job->stop();
    if (loader_) loader_->cancel();
    pictures_pending_.clear();
}

void Stage1ImageSelection::_clear_thumbnail_widgets() {
    for (auto& row : screen_.thumbnails)
        for (auto& cell : row) {
            if (!cell) continue;
            // Deletion waits for the event loop, so the cell is taken out of the layout and hidden
            // now; the new cells may use the same grid position before it is gone.
            if (screen_.grid_layout) screen_.grid_layout->removeWidget(cell);
            cell->hide();
            // Later: the command that led here may be running inside this cell.
            cell->deleteLater();
        }
    screen_.thumbnails.clear();
    if (bulk_holder_) {
        if (screen_.grid_layout) screen_.grid_layout->removeWidget(bulk_holder_);
        bulk_holder_->hide();
        bulk_holder_->deleteLater();
    }
    bulk_holder_ = nullptr;
    screen_.bulk_card = nullptr;
}

// The one way to bring the grid in line with the list: pending work is cancelled, all cells go,
// and building starts again at index 0. With async_build the cells follow in timed batches;
// without it they are all made before the call returns.
void Stage1ImageSelection::_refresh_thumbnails(bool async_build) {
    _cancel_thumbnail_job();
    _clear_thumbnail_widgets();
    _thumb_build_index = 0;
    if (list().empty()) {
        _update_info();
        // No batch will run for an empty list, so a waiting import phase has to be ended here or
        // its window would stay open. The bulk branch below does the same.
        if (_thumb_build_for_import) end_import_phase();
        return;
    }
    if (is_bulk_mode()) {
        _show_bulk_summary();
        _update_info();
        if (_thumb_build_for_import) end_import_phase();
        return;
    }
    if (async_build) {
        // Starting a running timer restarts it, so several refreshes in quick succession lead to a
        // single build.
        _thumb_job->start(PerformanceOptimizer::UI_UPDATE_THROTTLE_MS);
        return;
    }
    // A batch that leaves cells over also starts the timer, but the loop goes on before the timer
    // can fire. The stop afterwards makes sure no further batch is due.
    while (_build_thumbnail_batch(THUMBNAIL_SYNC_BATCH_SIZE)) {
    }
    _thumb_job->stop();
}

DraggableThumbnail* Stage1ImageSelection::make_cell(std::size_t index) {
    const GridPosition pos = grid_position(index);
    // The callbacks pass the row and column the cell was created with, and the handlers turn them
    // back into a list index. That holds only while the order is unchanged, so moved entries need
    // new cells.
    ThumbnailCallbacks cb;
    cb.on_preview = [this](const std::string& path) { _show_preview(path); };
    cb.on_rename = [this](int r, int c) { _rename_image(r, c); };
    cb.on_rotate = [this](int r, int c) { _rotate_image(r, c); };
    cb.on_delete = [this](int r, int c) { _delete_image(r, c); };
    cb.on_drag_start = [this](int r, int c, QPoint g) { _on_drag_start(r, c, g); };
    cb.on_drag_move = [this](int r, int c, QPoint g) { _on_drag_move(r, c, g); };
    cb.on_drag_end = [this](int r, int c, QPoint g) { _on_drag_end(r, c, g); };
    cb.on_need_picture = [this](DraggableThumbnail* cell) { load_cell_picture(cell); };
    // The cell keeps its own model object, and load_cell_picture reads path and rotation from
    // there. The decode size depends on the large-dataset flag at creation, so a later change of
    // the flag affects new cells only.
    auto* cell = new DraggableThumbnail(screen_.grid_content, list()[index].shared_copy(), pos.row, pos.col, std::move(cb),
                                        thumbnail_decode_size(state().large_dataset_mode));
    screen_.grid_layout->addWidget(cell, pos.row, pos.col);
    cell->show();
    return cell;
}

// Makes the next cells from _thumb_build_index on and returns true while more remain. With ten
// entries and an effective batch of four, three calls make 4, 4 and 2 cells and return true, true
// and false.
bool Stage1ImageSelection::_build_thumbnail_batch(int batch_size) {
    if (!screen_.grid_content || !screen_.grid_layout) {
        _thumb_job->stop();
        return false;
    }
    // The requested size is only a suggestion; the optimizer decides how many cells this batch may
    // make.
    const int n = get_performance_optimizer().get_optimal_batch_size(batch_size);
    try {
        int made = 0;
        while (_thumb_build_index < list().size() && made < n) {
            const std::size_t i = _thumb_build_index;
            const GridPosition pos = grid_position(i);
            while (screen_.thumbnails.size() <= static_cast<std::size_t>(pos.row)) screen_.thumbnails.push_back(CellRow{});
            DraggableThumbnail* cell = make_cell(i);
            screen_.thumbnails[static_cast<std::size_t>(pos.row)][static_cast<std::size_t>(pos.col)] = cell;
            // Counted before its picture is requested, because advance_import_phase takes built
            // cells minus pending pictures. In the other order the new cell's pending picture
            // would be subtracted without the cell being counted.
            ++_thumb_build_index;
            ++made;
            load_cell_picture(cell);
            advance_import_phase();
        }
    } catch (const std::bad_alloc& e) {
        // Building stops where memory ran out: the cells made so far stay, and the list keeps all
        // its entries.
        app_logger().error(std::string("خطای حافظه در ساخت thumbnailها: ") + e.what());
        _thumb_job->stop();
        // The message appears once until the next import resets the flag; repeated failures during
        // rebuilds are only logged. The progress window is closed first so it does not stand over
        // the message.
        if (!_thumbnail_memory_error_shown) {
            _thumbnail_memory_error_shown = true;
            close_progress_modal();
            show_error(qs(grid_text::MEMORY_ERROR), qs(grid_text::MEMORY_TITLE), stage_frame);
        }
        end_import_phase();
        return false;
    }
    if (_thumb_build_index >= list().size()) {
        // Must come before advance_import_phase, which does not end the phase while this timer is
        // active.
        _thumb_job->stop();
        _update_info();
        advance_import_phase();
        return false;
    }
    _thumb_job->start(PerformanceOptimizer::UI_UPDATE_THROTTLE_MS);
    return true;
}

// Tries three sources from the quickest to the slowest: the shared cache, the thumbnail kept from
// the import, and then the background loader. The first two fill the cell at once; the last does
// so later, through take_thumbnail_results.
void Stage1ImageSelection::load_cell_picture(DraggableThumbnail* cell) {
    if (!cell) return;
    const std::string path = cell->image_model.path;
    const int rotation = rotation_or_zero(cell->image_model);
    PerformanceOptimizer& cache = get_performance_optimizer();
    if (auto hit = cache.get_thumbnail_from_cache(path, rotation)) {
        cell->set_picture(compose_thumbnail_tile(*hit));
        return;
    }
    // Imported thumbnails are used only for unrotated entries and are cached under rotation 0.
    // Each is released once used, since the cache has it from then on.
    if (rotation == 0) {
        if (auto it = import_thumbs_.find(path); it != import_thumbs_.end()) {
            cache.add_thumbnail_to_cache(path, 0, it->second);
            cell->set_picture(compose_thumbnail_tile(it->second));
            import_thumbs_.erase(it);
            return;
        }
    }
    const std::size_t index = index_from_grid(cell->row, cell->col);
    // One request counts per cell, and a newer one replaces the older. If cell 3 is rotated while
    // its first picture is loading, entry 3 holds the new rotation, so the first result no longer
    // matches and only the second is shown.
    pictures_pending_[index] = PendingPicture{path, rotation};
    // Created on first need. Its callback captures the coalesced call and not the stage, and does
    // no work of its own.
    if (!loader_) {
        CoalescedCall* arrived = pictures_arrived_.get();
        loader_ = std::make_unique<ThumbnailLoader>([arrived] { arrived->request(); });
    }
    loader_->append({ThumbnailJob{path, rotation, cell->max_thumb_size, index}});
}

void Stage1ImageSelection::take_thumbnail_results() {
    if (!loader_) return;
    PerformanceOptimizer& cache = get_performance_optimizer();
    for (ThumbnailResult& r : loader_->take_results()) {
        auto it = pictures_pending_.find(r.job.tag);
        // A rotation or a rebuild since the job was given makes it stale.
        if (it == pictures_pending_.end() || it->second.path != r.job.path || it->second.rotation != r.job.rotation)
            continue;
        // Removed for failures as well as successes; a broken file would otherwise count as
        // pending for ever and keep the import phase open.
        pictures_pending_.erase(it);
        DraggableThumbnail* cell = cell_at(r.job.tag);
        if (r.thumbnail.ok()) {
            // Cached even when the cell is gone, so a later rebuild can use the picture without
            // decoding it again.
            cache.add_thumbnail_to_cache(r.job.path, r.job.rotation, r.thumbnail.image);
            if (cell) cell->set_picture(compose_thumbnail_tile(r.thumbnail.image));
            continue;
        }
        // A missing file and one that cannot be decoded differ in the log text and in the picture
        // the cell shows.
        const bool missing = r.thumbnail.status == ThumbnailStatus::Missing;
        app_logger().error(std::string(missing ? "خطا در بارگذاری" : "خطا در بارگذاری thumbnail") + ": " + r.job.path +
                           " — " + r.thumbnail.error);
        if (cell) cell->show_error_picture(missing);
    }
    advance_import_phase();
}

// Reports how many thumbnails are finished and ends the phase after the last one. It is called
// after each cell and after each delivery of pictures, and does nothing outside an import.
void Stage1ImageSelection::advance_import_phase() {
    if (!_thumb_build_for_import) return;
    // Falls back to the list's length when no total was given, and is at least 1 so the progress
    // window is not handed a zero total.
    const int total = std::max(1, _thumb_total_for_import > 0 ? _thumb_total_for_import : static_cast<int>(list().size()));
    // A cell counts as ready once its picture has arrived or failed: with 12 cells built and 5
    // pictures pending, 7 are reported.
    const int ready = std::max(0, static_cast<int>(_thumb_build_index) - static_cast<int>(pictures_pending_.size()));
    try {
        // Progress is only for show, so an error here must not interrupt the building of the grid.
        if (screen_.import_modal) screen_.import_modal->update_progress(ready, total);
    } catch (...) {
    }
    // All three conditions are needed: every entry has a cell, no batch is due, and no picture is
    // outstanding. Cells alone are not enough, as their pictures may still be loading.
    if (_thumb_build_index >= list().size() && !_thumb_job->isActive() && pictures_pending_.empty()) end_import_phase();
}

// May be called when no phase is running, as the out-of-memory path does. Thumbnails that found no
// cell are released here.
void Stage1ImageSelection::end_import_phase() {
    _thumb_build_for_import = false;
    _thumb_total_for_import = 0;
    import_thumbs_.clear();
    close_progress_modal();
}

void Stage1ImageSelection::_delete_image(int row, int col) {
    const std::size_t index = index_from_grid(row, col);
    if (index >= list().size()) return;
    try {
        delete_image(list(), index, get_pdf_processor());
        // Every later entry moves up by one, so deleting index 4 turns the old 5 into 4 while its
        // cell still carries the old position. Hence a full rebuild and not the removal of one
        // cell.
        _refresh_thumbnails(true);
        _update_info();
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در حذف عکس", e);
        _refresh_thumbnails(true);
    }
}

void Stage1ImageSelection::_rename_image(int row, int col) {
    const std::size_t index = index_from_grid(row, col);
    if (index >= list().size()) return;
    _open_rename_modal(index, row, col);
}

// Only one rename dialog is open at a time. The dialog's callback returns the reason for a
// refusal, or nothing when the name was accepted.
void Stage1ImageSelection::_open_rename_modal(std::size_t image_index, int row, int col) {
    if (screen_.rename_modal) screen_.rename_modal->close();
    auto* dialog = new RenameDialog(
        stage_frame, qs(rename_initial_text(list()[image_index])),
        [this, image_index, row, col](const QString& text) -> std::optional<QString> {
            // The list may have become shorter while the dialog was open, so the index is checked
            // again before use.
            if (image_index >= list().size()) return std::nullopt;
            ImageModel& entry = list()[image_index];
            if (auto refused = rename_image(entry, text.toStdString())) return qs(*refused);
            // The cell is looked up now and not captured earlier, because the grid may have been
            // rebuilt in the meantime. Only the caption changes, so no rebuild is needed.
            if (DraggableThumbnail* cell = cell_at(index_from_grid(row, col))) cell->update_name(entry.display_name);
            return std::nullopt;
        });
    screen_.rename_modal = dialog;
    dialog->open_over(main_window());
}

void Stage1ImageSelection::_rotate_image(int row, int col) {
    const std::size_t index = index_from_grid(row, col);
    if (index >= list().size()) return;
    try {
        rotate_image(list()[index]);
        // Rotation leaves the order alone, so this one cell is reloaded and the rest of the grid
        // stays.
        if (DraggableThumbnail* cell = cell_at(index)) cell->reload_thumbnail();
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در چرخاندن عکس", e);
    }
}

void Stage1ImageSelection::_show_preview(const std::string& image_path) {
    try {
        // The rotation comes from the first entry with this path; a path that is no longer in the
        // list is previewed unrotated.
        int rotation = 0;
        for (const auto& img : list())
            if (img.path == image_path) {
                rotation = rotation_or_zero(img);
                break;
            }
        const PreviewPicture picture = make_preview_picture(image_path, rotation);
        auto* window = new ImagePreviewWindow(parent_frame, path_file_name(image_path), picture);
        screen_.preview_window = window;
        window->open();
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در نمایش پیشنمایش", e);
        show_error(qs(grid_text::PREVIEW_FAILED) + QString::fromStdString(user_error_text(e)), ERROR_TITLE, parent_frame);
    }
}

// The source is remembered for the whole drag, so the move handler can ignore the position it is
// passed and _on_drag_end knows where the drag began.
void Stage1ImageSelection::_on_drag_start(int row, int col, QPoint global) {
    drag_source_row = row;
    drag_source_col = col;
    _update_drag_target(global);
}

void Stage1ImageSelection::_on_drag_move(int, int, QPoint global) { _update_drag_target(global); }

void Stage1ImageSelection::_update_drag_target(QPoint global) {
    const std::optional<std::size_t> target = _find_target_index(global);
    // Also true when the pointer has left all cells, since an empty target differs from the stored
    // one; the old highlight then goes out.
    if (current_drag_target && current_drag_target != target)
        if (DraggableThumbnail* old = cell_at(*current_drag_target)) old->set_highlight(false);
    std::optional<std::size_t> source;
    if (drag_source_row && drag_source_col) source = index_from_grid(*drag_source_row, *drag_source_col);
    DraggableThumbnail* cell = target ? cell_at(*target) : nullptr;
    // The dragged cell itself is no target. Dragging from 2 over 3 lights cell 3; moving back over
    // 2 puts it out and leaves no target.
    if (target && target != source && cell) {
        cell->set_highlight(true);
        current_drag_target = target;
    } else {
        current_drag_target.reset();
    }
}

void Stage1ImageSelection::_clear_all_highlights() {
    for (auto& row : screen_.thumbnails)
        for (auto& cell : row)
            if (cell) cell->set_highlight(false);
}

std::optional<std::size_t> Stage1ImageSelection::_find_target_index(QPoint global) const {
    try {
        if (!screen_.grid_content) return std::nullopt;
        // Within the scrolled content, so scrolling is accounted for.
        const QPointF point = screen_.grid_content->mapFromGlobal(QPointF(global));
        // Cells are children of the scrolled content, so their geometry and the mapped point share
        // one coordinate system. Entries without a cell yet are left out and cannot be dropped on.
        std::vector<CellGeometry> cells;
        for (std::size_t i = 0; i < list().size(); ++i)
            if (DraggableThumbnail* cell = cell_at(i)) cells.push_back({i, QRectF(cell->geometry())});
        return find_drop_target(point, cells);
    } catch (...) {
        return std::nullopt;
    }
}

void Stage1ImageSelection::_on_drag_end(int row, int col, QPoint global) {
    try {
        // Clears every cell before anything can fail, so no highlight is left behind after an
        // error.
        _clear_all_highlights();
        current_drag_target.reset();
        const std::size_t source = index_from_grid(drag_source_row.value_or(row), drag_source_col.value_or(col));
        // Worked out again from the release point; the target highlighted last is not relied on.
        const std::optional<std::size_t> target = _find_target_index(global);
        // A drop outside the cells, on the source itself or beyond the list changes nothing. The
        // grid is rebuilt only when move_image reports where the entry landed.
        if (target && *target != source && *target < list().size()) {
            if (const auto landed = move_image(list(), source, target)) _reorder_thumbnails(source, *landed);
        }
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در جابهجایی عکس", e);
        _close_drag_reorder_modal();
        _refresh_thumbnails(true);
    }
    // Reset on success and failure alike, so the next drag does not start with an old source.
    drag_source_row.reset();
    drag_source_col.reset();
}

// The positions are not used, because the whole grid is rebuilt whatever moved.
void Stage1ImageSelection::_reorder_thumbnails(std::size_t, std::size_t) {
    try {
        _open_drag_reorder_modal();
        _refresh_thumbnails(true);
        // Started after the refresh, which has by then armed the batch timer. The check takes an
        // idle batch timer for a finished build and closes the window.
        reorder_check_->start();
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در بازسازی گرید پس از جابهجایی", e);
        _close_drag_reorder_modal();
        _refresh_thumbnails(true);
    }
}

void Stage1ImageSelection::_open_drag_reorder_modal() {
    // A second drag during a rebuild keeps the window that is already open.
    if (screen_.drag_reorder_modal) return;
    auto* window = new DragReorderWindow(main_window());
    screen_.drag_reorder_modal = window;
    window->open_centered();
}

void Stage1ImageSelection::_close_drag_reorder_modal() {
    try {
        if (screen_.drag_reorder_modal) {
            // Gives the bar a finite range; Qt draws a range of 0 to 0 as an endless busy
            // animation.
            screen_.drag_reorder_modal->bar->setRange(0, 1);
            screen_.drag_reorder_modal->close();
        }
    } catch (...) {
    }
    screen_.drag_reorder_modal = nullptr;
}

void Stage1ImageSelection::_clear_all() {
    if (list().empty()) return;
    // Without a question dialog nothing is cleared: a missing answer counts as no.
    if (!dialogs_.ask_yes_no ||
        !dialogs_.ask_yes_no(main_window(), qs(grid_text::CLEAR_TITLE), qs(grid_text::CLEAR_QUESTION)))
        return;
    try {
        clear_images(list(), get_pdf_processor());
        // Leaves bulk mode before the info line is written, which would otherwise still use the
        // bulk wording. The large-dataset flag keeps its value.
        _set_bulk_mode(false);
        _refresh_thumbnails(true);
        _update_info();
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در پاک کردن عکسها", e);
        _refresh_thumbnails(true);
    }
}

void Stage1ImageSelection::_open_project_modal() {
    if (WizardNavigator* w = navigator()) {
        w->open_project_modal(true);
        return;
    }
    show_warning(qs(grid_text::NO_PROJECT_COMMAND), WARNING_TITLE, stage_frame);
}

// Sorting gives entries new indexes, so a sorted list needs a full rebuild. While an import is
// adding entries the choice is refused with a message, and an ignored choice leaves the grid
// untouched.
void Stage1ImageSelection::_on_sort_selected(const QString& display_value) {
    switch (choose_sort(list(), display_value.toStdString(), import_running(), state().sort_mode)) {
        case SortChoice::Ignored:
            return;
        case SortChoice::Busy:
            show_info(qs(grid_text::SORT_BUSY), INFO_TITLE, stage_frame);
            return;
        case SortChoice::Sorted:
            _refresh_thumbnails(true);
            _update_info();
            return;
    }
}

}  // namespace mirvalto
