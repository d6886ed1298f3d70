/*
 * Runs the main window of a five-step wizard: it builds the window, creates the steps, moves
 * between them, and saves, opens and resets projects. Data meets in app_context, which each stage
 * receives at construction; moving on validates a step and merges its data, going back merges
 * without validating. current_stage_index points into stages, and a stage's widgets are built when
 * it is first shown or shown again after a reset. Opening a project prepares the new state
 * completely before the current one is cleared, so a failure up to then leaves the work on screen.
 */
#include "ui/shell/wizard_app.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <system_error>

#include "core/platform/system_errors.h"
#include "core/config/config.h"
#include "core/logging/logger.h"
#include "core/platform/app_paths.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/file_dialogs.h"
#include "ui/windows/offline_media_modal.h"
#include "ui/windows/project_start_modal.h"
#include "core/input/display_text.h"
#include "core/input/pdf_processor.h"
#include "core/project/project_rules.h"
#include "core/project/project_session.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/graphics_config.h"
#include "ui/shell/header.h"
#include "ui/shell/message_boxes.h"
#include "core/wizard/project_work_dir.h"
#include "core/wizard/shell_geometry.h"
#include "ui/shell/stage_base.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_helpers.h"
#include "core/wizard/wizard_rules.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage2_image_info.h"
#include "ui/stages/stage3_template_selection.h"
#include "ui/stages/stage4_preview.h"
#include "ui/stages/stage5_generate.h"
#include "core/text/text_utils.h"

namespace mirvalto {

namespace {
QString shaped(const QString& s) { return QString::fromStdString(shape_text(s.toStdString())); }
// If the UI font can't be set up, the same four sizes and weights are built from Qt's default
// font, so that startup goes on with a plainer look.
UiFonts make_fonts() {
    try {
        return UiFonts{get_font(22, FontWeight::Bold), get_font(18, FontWeight::Bold), get_font(14), get_font(12)};
    } catch (const std::exception& e) {
        app_logger().warning(std::string("خطا در ایجاد فونتها: ") + e.what());
        auto plain = [](int px, bool bold) {
            QFont f;
            f.setPixelSize(px);
            f.setBold(bold);
            return f;
        };
        return UiFonts{plain(22, true), plain(18, true), plain(14, false), plain(12, false)};
    }
}
}  // namespace

// The order matters: fonts go into app_context before the stages are given it, the content frame
// exists before stages are created in it, and the stages exist before the first is shown. The
// progress table must have at least six entries, as steps 0 to 5 are read by index.
WizardApp::WizardApp(QMainWindow* r, ProgressCallback progress_callback)
    : QObject(r), root(r), _startup_progress_cb(std::move(progress_callback)) {
    const auto& steps = shell::startup_progress_steps();
    root->setWindowTitle(QStringLiteral("Mirvalto - Mirvalto"));
    _report_startup_progress(steps[0].fraction, qs(steps[0].message));
    app_logger().info("پیکربندی اولیه پنجره اصلی آغاز شد");

    // Graphics settings are optional: a failure is logged and the window is built without them.
    try {
        GraphicsConfig::configure_graphics(root);
        GraphicsConfig::configure_smooth_animations(root);
    } catch (const std::exception& e) {
        app_logger().warning(std::string("خطا در اعمال تنظیمات گرافیکی: ") + e.what());
    }

    // Size on the screen the window is on, centred on the final size.
    _fit_to_screen(true);
    root->installEventFilter(this);

    fonts = make_fonts();
    app_context.fonts = fonts;
    _report_startup_progress(steps[1].fraction, qs(steps[1].message));

    website_url = config::SITE_BASE_URL;
    update_url = config::WEBSITE_UPDATE_URL;

    app_logger().info("در حال ساخت رابط کاربری اصلی...");
    _report_startup_progress(steps[2].fraction, qs(steps[2].message));
    _create_ui();
    app_logger().info("رابط کاربری اصلی ایجاد شد");

    _report_startup_progress(steps[3].fraction, qs(steps[3].message));
    app_logger().info("در حال ایجاد مراحل برنامه...");
    // Unlike the graphics settings, the stages can't be done without, so the error is logged and
    // passed on to whoever creates the window.
    try {
        _create_stages();
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در ایجاد مراحل", e);
        throw;
    }
    app_logger().info("تمام مراحل ایجاد شد");

    _report_startup_progress(steps[4].fraction, qs(steps[4].message));
    _show_stage(0);

    // Both calls are put off with timers, so they run from the event loop and don't hold up
    // startup.
    schedule(1000, [this] { _ensure_root_visible(); });
    schedule(1500, [this] { _check_announcement_async(); });

    _report_startup_progress(steps[5].fraction, qs(steps[5].message));
    app_logger().info("برنامه Wizard راهاندازی شد");
}

WizardApp::~WizardApp() {
    // Stage frames are children of the content frame; the stages go first
    // so none outlives the context it refers to.
    stages.clear();
}

// Each accessor gives null while its stage has not been created, so callers must check the result.
Stage1ImageSelection* WizardApp::stage1() const {
    return stages.size() > 0 ? dynamic_cast<Stage1ImageSelection*>(stages[0].get()) : nullptr;
}
// The accessors count steps in the order the user meets them, which differs from the class names:
// the second step is Stage3TemplateSelection and the third is Stage2ImageInfo. The indexes must
// match the order in _create_stages(); after a swap there the casts would give null.
Stage3TemplateSelection* WizardApp::stage2() const {
    return stages.size() > 1 ? dynamic_cast<Stage3TemplateSelection*>(stages[1].get()) : nullptr;
}
Stage2ImageInfo* WizardApp::stage3() const {
    return stages.size() > 2 ? dynamic_cast<Stage2ImageInfo*>(stages[2].get()) : nullptr;
}
Stage4Preview* WizardApp::stage4() const {
    return stages.size() > 3 ? dynamic_cast<Stage4Preview*>(stages[3].get()) : nullptr;
}
Stage5Generate* WizardApp::stage5() const {
    return stages.size() > 4 ? dynamic_cast<Stage5Generate*>(stages[4].get()) : nullptr;
}

// Runs the callback once after the delay. The timer is a child of this object, so a pending call
// is dropped when the app object goes. The returned pointer is good only until the timer has fired
// and been deleted; code that keeps it longer needs a guarded pointer.
QTimer* WizardApp::schedule(int delay_ms, std::function<void()> callback) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [timer, cb = std::move(callback)] {
        cb();
        // deleteLater() waits for the event loop, so the timer is not destroyed while its own
        // signal is still being handled.
        timer->deleteLater();
    });
    timer->start(delay_ms);
    _after_callbacks.emplace_back(timer);
    return timer;
}

// With `place` the window gets the computed size and position; without it only the minimum is
// renewed and a window too large for the screen is cut down, so a size the user has chosen is
// otherwise kept.
void WizardApp::_fit_to_screen(bool place) {
    if (!root) return;
    const QScreen* screen = root->screen() ? root->screen() : QGuiApplication::primaryScreen();
    // Without a screen there is nothing to measure against, so the fixed minimum is all that can
    // be set.
    if (!screen) {
        root->setMinimumSize(shell::MAIN_WINDOW_MIN_WIDTH, shell::MAIN_WINDOW_MIN_HEIGHT);
        return;
    }
    const QRect a = screen->availableGeometry();
    const shell::Rect area{a.x(), a.y(), a.width(), a.height()};
    // The window manager's frame is known once the window has been shown.
    shell::FrameExtent frame;
    if (root->isVisible()) {
        frame.width = std::max(0, root->frameGeometry().width() - root->width());
        frame.height = std::max(0, root->frameGeometry().height() - root->height());
    }
    const shell::Size min = shell::main_window_minimum(area, frame);
    root->setMinimumSize(min.width, min.height);
    const shell::Rect g = shell::main_window_geometry(area, frame);
    if (place) {
        root->resize(g.width, g.height);
        root->move(g.x, g.y);
    } else if (root->width() > a.width() - frame.width || root->height() > a.height() - frame.height) {
        root->resize(std::min(root->width(), g.width), std::min(root->height(), g.height));
    }
}

bool WizardApp::eventFilter(QObject* watched, QEvent* event) {
    // Once shown the frame is known, and the window may have moved to another screen.
    if (watched == root && (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal)) {
        // Exceptions must not leave an event handler in Qt, so a failed fit is dropped and the
        // window keeps its size.
        try {
            _fit_to_screen(false);
        } catch (...) {
        }
    }
    return QObject::eventFilter(watched, event);
}

// Progress is only for show: without a callback nothing happens, and a callback that throws must
// not stop the startup. The fraction is clamped and the message shaped before they are handed
// over.
void WizardApp::_report_startup_progress(double fraction, const QString& message) {
    if (!_startup_progress_cb) return;
    try {
        _startup_progress_cb(shell::clamp_progress(fraction), shaped(message));
    } catch (...) {
    }
}

void WizardApp::_create_ui() {
    ThemeManager::apply_theme();
    auto* main_frame = new QWidget(root);
    main_frame->setObjectName(QStringLiteral("main_frame"));
    // A fixed direction keeps the layout from being mirrored when the application runs right to
    // left.
    main_frame->setLayoutDirection(Qt::LeftToRight);
    auto* col = new QVBoxLayout(main_frame);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(10);

    header = new WizardHeader(main_frame);
    col->addWidget(header);
    // These are second pointers to widgets the header owns, so they are valid only as long as the
    // header is.
    version_button = header->version_button;
    tutorial_button = header->tutorial_button;
    project_button = header->project_button;
    progress_frame = header->progress_frame;
    stage_labels = header->stage_labels;
    connect(version_button, &QPushButton::clicked, this, [this] { _show_version_info(); });
    connect(tutorial_button, &QPushButton::clicked, this, [this] { _open_help_support_modal(); });
    connect(project_button, &QPushButton::clicked, this, [this] { open_project_modal(); });

    auto* content_box = new QFrame(main_frame);
    content_box->setObjectName(QStringLiteral("content_box"));
    content_box->setStyleSheet(QStringLiteral("QFrame#content_box { background-color: %1; border-radius: 15px; }")
                                   .arg(ThemeManager::get_color("bg_secondary")));
    auto* box_layout = new QVBoxLayout(content_box);
    box_layout->setContentsMargins(0, 0, 0, 0);
    // A stage larger than the window scrolls instead of pushing the window
    // past the screen (on 1366 x 768 every step's controls stay in reach).
    content_scroll = new QScrollArea(content_box);
    content_scroll->setObjectName(QStringLiteral("content_scroll"));
    // The content frame follows the width and height of the view; scroll bars come only when a
    // stage's minimum size is larger.
    content_scroll->setWidgetResizable(true);
    content_scroll->setFrameShape(QFrame::NoFrame);
    content_scroll->setStyleSheet(QStringLiteral("QScrollArea#content_scroll { background: transparent; }"));
    content_scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    content_frame = new QFrame();
    content_frame->setObjectName(QStringLiteral("content_frame"));
    content_frame->setStyleSheet(QStringLiteral("QFrame#content_frame { background: transparent; }"));
    auto* content_layout = new QVBoxLayout(content_frame);
    content_layout->setContentsMargins(20, 20, 20, 20);
    content_scroll->setWidget(content_frame);
    box_layout->addWidget(content_scroll);
    // The stretch of 1 gives all spare height to the content, while the header keeps the height it
    // asks for.
    col->addWidget(content_box, 1);

    root->setCentralWidget(main_frame);
    _fit_to_screen(false);
}

// Only the stage objects are made here; their widgets follow in _reveal_stage_ui(). The order of
// the calls sets each stage's index and so the order of the steps. A log line is written before
// and after each one, so when a constructor throws, the last line names the stage.
void WizardApp::_create_stages() {
    auto add = [this](const char* name, auto make) {
        app_logger().info(std::string("ایجاد ") + name + "...");
        stages.push_back(make());
        app_logger().info(std::string(name) + " ایجاد شد");
    };
    add("Stage1ImageSelection", [this] { return std::make_unique<Stage1ImageSelection>(content_frame, app_context, this); });
    add("Stage3TemplateSelection",
        [this] { return std::make_unique<Stage3TemplateSelection>(content_frame, app_context, this); });
    add("Stage2ImageInfo", [this] { return std::make_unique<Stage2ImageInfo>(content_frame, app_context, this); });
    add("Stage4Preview", [this] { return std::make_unique<Stage4Preview>(content_frame, app_context, this); });
    add("Stage5Generate", [this] { return std::make_unique<Stage5Generate>(content_frame, app_context, this); });
}

void WizardApp::_show_stage(int index) {
    // An index outside the list is ignored and the current step stays; with five stages, 0 to 4
    // are accepted.
    if (index < 0 || index >= static_cast<int>(stages.size())) return;
    _reveal_stage_ui(index);
}

// Hides the step being left, makes the new one current, builds its widgets if it has none, then
// shows it and updates the header.
void WizardApp::_reveal_stage_ui(int index) {
    const int previous = current_stage_index;
    // The same index can come again, as when a project is reset on the first step; without the
    // last test the stage about to be shown would also be hidden.
    if (previous >= 0 && previous < static_cast<int>(stages.size()) && previous != index) {
        StageBase* leaving = stages[previous].get();
        // The fade works on a frame, so a stage whose frame has been destroyed is hidden at once.
        // Otherwise hide() is handed over as the callback of the fade.
        if (leaving->frame()) GraphicsConfig::smooth_fade_out(leaving->frame(), 150, 15, [leaving] { leaving->hide(); });
        else leaving->hide();
    }
    current_stage_index = index;
    StageBase* stage = stages[index].get();
    // The frame is missing on the first visit and after _clear_project_state() has destroyed it.
    // If building fails, the error is logged and the step still becomes the current one.
    if (!stage->frame()) {
        try {
            stage->create_ui();
            if (content_frame) content_frame->update();
        } catch (const std::exception& e) {
            app_logger().error("خطا در ایجاد UI استیج " + std::to_string(index) + ": " + e.what());
        }
    }
    _show_stage_with_fade(index);
    _update_progress();
}

void WizardApp::_show_stage_with_fade(int index) {
    try {
        stages[index]->show();
        if (content_frame) content_frame->update();
        // Lets the new step be painted right away. User input is held back, as a click handled
        // here could start another change of step in the middle of this one.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } catch (const std::exception& e) {
        app_logger().error(std::string("خطا در نمایش استیج با fade: ") + e.what());
        _show_stage_fallback(index);
    }
}

// A second and last try, without handling events; if this fails too, the error is only logged.
void WizardApp::_show_stage_fallback(int index) {
    try {
        stages[index]->show();
        if (content_frame) content_frame->update();
    } catch (const std::exception& e) {
        app_logger().error(std::string("خطا در نمایش استیج: ") + e.what());
    }
}

void WizardApp::_update_progress() {
    if (header) header->set_current_step(current_stage_index);
}

// Wraps a step command so that no exception gets out into Qt's signal handling. A standard
// exception adds its own explanation to the message; anything else is shown with the general text
// alone.
void WizardApp::run_guarded(const char* log_message, const QString& user_message, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        app_logger().log_exception(log_message, e);
        show_error(user_message + QStringLiteral(":\n") + QString::fromStdString(user_error_text(e)), QStringLiteral("خطا"), root);
    } catch (...) {
        app_logger().log_exception(log_message, std::current_exception());
        show_error(user_message, QStringLiteral("خطا"), root);
    }
}

void WizardApp::_next_stage() {
    run_guarded("خطا در رفتن به مرحله بعد", QStringLiteral("خطا در رفتن به مرحله بعد"), [this] {
        const int index = current_stage_index;
        if (index < 0 || index >= static_cast<int>(stages.size())) return;
        StageBase* stage = stages[index].get();
        // A step that doesn't validate stays on screen, and nothing of it is merged.
        if (!stage->validate()) return;
        _merge_stage_data(stage->get_data());
        // The last step has nothing after it: moving on means generating.
        if (index == static_cast<int>(stages.size()) - 1) {
            if (auto* generate = dynamic_cast<Stage5Generate*>(stage)) generate->_generate_catalog();
            return;
        }
        _show_stage(index + 1);
    });
}

// Going back doesn't validate, so a half-filled step can be left and its entries are still merged.
// On the first step nothing happens.
void WizardApp::_previous_stage() {
    run_guarded("خطا در بازگشت به مرحله قبل", QStringLiteral("خطا در بازگشت به مرحله قبل"), [this] {
        const int index = current_stage_index;
        if (index <= 0 || index >= static_cast<int>(stages.size())) return;
        _merge_stage_data(stages[index]->get_data());
        _show_stage(index - 1);
    });
}

void WizardApp::_merge_stage_data(const StageData& data) { merge_stage_data(app_context, data); }

void WizardApp::_show_version_info() {
    // Both values go in with one arg() call, which replaces in a single pass, so a percent sign in
    // the address can't be taken for a place marker.
    const QString text = QStringLiteral("نسخه فعلی: Mirvalto %1\n\nبرای دریافت آخرین نسخه به سایت مراجعه کنید:\n%2")
                             .arg(QString::fromUtf8(config::APP_VERSION), qs(update_url));
    show_message_box(MessageBoxKind::Information, QStringLiteral("اطلاعات نسخه"), shaped(text), root);
}

// Called once by timer after startup, to bring up a window that is still hidden. The throw for a
// missing window is caught below, so that case ends in the log as well.
void WizardApp::_ensure_root_visible() {
    try {
        if (!root) throw std::runtime_error("the main window is gone");
        if (!root->isVisible()) {
            app_logger().warning("پنجره اصلی هنوز مخفی بود؛ دوباره نمایش داده شد");
            root->show();
            root->raise();
            root->activateWindow();
        }
    } catch (const std::exception& e) {
        app_logger().log_exception("دریافت وضعیت پنجره ناموفق بود", e);
    }
}

// ---------------------------------------------------------------------------
// Project commands

namespace {

// Chooses what the user reads, from the most specific type to the general one. Project errors are
// shown in their own words, file, system and memory errors go through user_error_text(), and any
// other exception gets a fixed sentence, with its details left to the log.
QString text_of_error(const std::exception& e) {
    // Ours are Persian already; a path or file name in them keeps its order.
    if (dynamic_cast<const project::ProjectFileError*>(&e)) return qs(isolate_latin_runs(e.what()));
    if (dynamic_cast<const FileError*>(&e) || dynamic_cast<const std::system_error*>(&e) ||
        dynamic_cast<const std::bad_alloc*>(&e))
        return qs(user_error_text(e));
    // Library texts (libzip, the file system) are in the log; the user gets ours.
    return QStringLiteral("نوشتن یا خواندن فایل پروژه روی دیسک ممکن نشد؛ جزئیات در گزارش برنامه آمده است.");
}

const QStringList PROJECT_FILTERS = {QStringLiteral("پروژه Mirvalto (*.mirvalto)"), QStringLiteral("همه فایلها (*)")};

}  // namespace

// Gives the real file dialogs as replaceable functions. An empty choose_save or choose_open counts
// as a cancelled dialog.
WizardApp::ProjectDialogs WizardApp::native_project_dialogs() {
    ProjectDialogs d;
    d.choose_save = [](QWidget* parent, const QString& initial) {
        return ask_save_file_name(parent, QStringLiteral("ذخیره پروژه"), initial, QStringLiteral("mirvalto"),
                                  PROJECT_FILTERS);
    };
    d.choose_open = [](QWidget* parent) {
        return ask_open_file_name(parent, QStringLiteral("باز کردن پروژه"), PROJECT_FILTERS);
    };
    return d;
}

void WizardApp::open_project_modal(bool show_save) {
    // The flag allows one project window at a time. It is set before the window is built and
    // cleared by the window's close callback or by the catch below; if it stayed set, the window
    // could not be opened again.
    if (_project_modal_open) return;
    try {
        _project_modal_open = true;
        project_modal = new ProjectStartModal(
            root, [this] { _project_new_from_modal(); }, [this] { _project_open_from_modal(); },
            show_save ? ProjectStartModal::Callback([this] { save_project(); }) : ProjectStartModal::Callback(),
            [this] { _project_modal_open = false; }, show_save);
    } catch (const std::exception& e) {
        _project_modal_open = false;
        app_logger().log_exception("خطا در باز کردن مودال پروژه", e);
        show_error(QStringLiteral("خطا در باز کردن مودال پروژه"), QStringLiteral("خطا"), root);
    }
}

bool WizardApp::_has_project_data() const { return project::has_project_data(app_context.project); }

// The question is asked only when there is something to lose; an empty project is reset at once.
void WizardApp::_project_new_from_modal() {
    if (_has_project_data() &&
        !ask_confirm(QStringLiteral("پروژه فعلی پاک میشود و از صفر شروع میکنید. ادامه میدهید؟"),
                     QStringLiteral("پروژه جدید"), root))
        return;
    reset_project();
}

// Brings what is typed on the current step into the context, which otherwise happens only on a
// change of step. If it fails, the save goes on with what was merged before.
void WizardApp::_flush_current_stage_data() {
    try {
        if (current_stage_index >= 0 && current_stage_index < static_cast<int>(stages.size()))
            _merge_stage_data(stages[current_stage_index]->get_data());
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در همگامسازی داده مرحله قبل از ذخیره", e);
    }
}

void WizardApp::save_project(const std::optional<std::string>&) {
    try {
        // Must come before the check for data, or a project whose only entries are on the current
        // step would count as empty.
        _flush_current_stage_data();
        if (!_has_project_data()) {
            show_warning(QStringLiteral("هنوز دادهای برای ذخیره وجود ندارد."), QStringLiteral("توجه"), root);
            return;
        }
        const std::string name = app_context.project.catalog_config ? app_context.project.catalog_config->catalog_name
                                                                    : std::string();
        // A project with a file suggests that file's name again; a new one gets a name made from
        // the catalog name and the project extension.
        const QString initial = current_project_path
                                    ? qs(std::filesystem::path(*current_project_path).filename().string())
                                    : qs(project::project_file_base_name(name) + project::PROJECT_EXTENSION);
        const std::optional<QString> chosen =
            project_dialogs.choose_save ? project_dialogs.choose_save(root, initial) : std::nullopt;
        if (!chosen || chosen->isEmpty()) return;
        const Value payload = project::collect_snapshot(app_context.project, current_stage_index);
        const std::filesystem::path saved = project::MirvaltoProject::save(
            std::filesystem::path(chosen->toStdString()), payload, project::save_options_for(app_context.project));
        // Reached only when the save did not throw, so a failed save leaves the earlier path in
        // place.
        current_project_path = saved.string();
        show_info(qs(project::save_success_text(saved.string())), QStringLiteral("ذخیره پروژه"), root);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در ذخیره پروژه", e);
        show_error(QStringLiteral("ذخیره پروژه ناموفق بود:\n") + text_of_error(e), QStringLiteral("خطا"), root);
    }
}

void WizardApp::open_project() {
    // Holds the new work folder while this function has to clean it up. The catch below removes
    // the folder if this is set, so it must be emptied once another function has taken over.
    std::optional<std::filesystem::path> loaded_work;
    try {
        const QString chosen = project_dialogs.choose_open ? project_dialogs.choose_open(root) : QString();
        if (chosen.isEmpty()) return;
        if (_has_project_data() &&
            !ask_confirm(QStringLiteral("با باز کردن پروژه، کار فعلی جایگزین میشود. ادامه میدهید؟"),
                         QStringLiteral("باز کردن پروژه"), root))
            return;
        const std::string path = chosen.toStdString();
        project::LoadOptions options;
        if (project_open_root) options.open_root = project_open_root;
        if (_project_work_dir) options.replaced_work_dir = std::filesystem::path(*_project_work_dir);
        project::ProjectLoadResult result;
        {
            // The block ends the wait cursor before any message box below is shown.
            const BusyCursorScope busy;
            result = project::MirvaltoProject::load(std::filesystem::path(path), options);
        }
        if (!result.ok || !result.payload || !result.work_dir) {
            show_error(result.error.empty() ? QStringLiteral("باز کردن پروژه ناموفق بود.") : qs(isolate_latin_runs(result.error)),
                       QStringLiteral("خطا"), root);
            return;
        }
        loaded_work = result.work_dir;
        std::vector<project::MediaLinkStatus> offline;
        for (const auto& s : result.media_status)
            if (s.offline) offline.push_back(s);
        if (offline.empty()) {
            // Emptied before the call, because _finish_open_project() removes the folder itself
            // when it fails.
            loaded_work.reset();
            _finish_open_project(path, result, {});
            return;
        }
        // The open goes on when the relink window is left, however it is left.
        auto held = std::make_shared<project::ProjectLoadResult>(std::move(result));
        relink_modal = new OfflineMediaModal(root, std::move(offline),
                                             [this, path, held](const std::map<int, std::string>& picked) {
                                                 _finish_open_project(path, *held, picked);
                                             },
                                             relink_dialogs);
        // Emptied only after the window has been built: if its constructor throws, no callback
        // will come and the catch has to remove the folder.
        loaded_work.reset();
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در باز کردن پروژه", e);
        if (loaded_work) shell::remove_project_work_dir(*loaded_work, project_open_root.value_or(get_projects_open_dir()));
        show_error(QStringLiteral("باز کردن پروژه ناموفق بود:\n") + text_of_error(e), QStringLiteral("خطا"), root);
    }
}

// Second half of opening, reached directly or from the relink window. `result` must hold a payload
// and a work folder, as open_project() has checked; `chosen` carries the files picked for offline
// media and is empty when none were offline.
void WizardApp::_finish_open_project(const std::string& path, const project::ProjectLoadResult& result,
                                     const std::map<int, std::string>& chosen) {
    const std::filesystem::path work = *result.work_dir;
    const std::filesystem::path open_root = project_open_root.value_or(get_projects_open_dir());
    // Build the whole new project first; the work on screen stays until it stands.
    project::StagedProject staged;
    // Stays true when the project wants no image list, so the warning further down appears only
    // after a rebuild that was tried and failed.
    bool list_rebuilt = true;
    try {
        const BusyCursorScope busy;
        project::ReadOptions options;
        options.pdf_page_folder = get_pdf_processor().page_folder();
        if (_project_work_dir) options.replaced_work_dir = std::filesystem::path(*_project_work_dir);
        staged = project::stage_opened_project(*result.payload, work, chosen, options);
        if (staged.wants_image_list()) list_rebuilt = project::rebuild_image_list_builder(staged.state, staged.helper);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در اعمال پروژه", e);
        // The new folder is of no use without its project. The current project and its own folder
        // have not been touched yet.
        shell::remove_project_work_dir(work, open_root);
        show_error(QStringLiteral("اعمال پروژه ناموفق بود:\n") + text_of_error(e), QStringLiteral("خطا"), root);
        return;
    }

    // Only now is the old work cleared (its work folder too) and the new put in place.
    _clear_project_state(false);
    app_context.project = std::move(staged.state);
    current_project_path = path;
    _project_work_dir = work.string();
    for (auto& stage : stages) {
        // Each stage is guarded by itself, so one that can't load its part doesn't keep the others
        // from loading theirs.
        try {
            stage->load_project_state();
        } catch (const std::exception& e) {
            app_logger().log_exception("خطا در بازیابی مرحله", e);
        }
    }
    // An opened project starts on the first step, whichever step was current when it was saved.
    _show_stage(0);

    std::vector<std::string> warnings = result.warnings;
    if (!list_rebuilt) warnings.push_back(project::IMAGE_LIST_NOT_REBUILT);
    // Counted in app_context, because staged.state was moved from above and must not be read any
    // more.
    const int missing = project::count_missing_images(*app_context.project.images);
    app_logger().info("پروژه باز شد: " + path + " → stage 0");
    show_info(qs(project::open_success_text(warnings, missing)), QStringLiteral("باز کردن پروژه"), root);
}

void WizardApp::reset_project() {
    _clear_project_state(true);
    app_logger().info("پروژه بازنشانی شد و به مرحله اول برگشتیم");
}

// The path is copied and the member emptied before the folder is removed, so nothing refers to a
// folder that is going and a failed removal is not tried again. The failure is at most logged, as
// it must not stop a reset or an open.
void WizardApp::_cleanup_project_work_dir() {
    if (!_project_work_dir) return;
    const std::string dir = *_project_work_dir;
    _project_work_dir.reset();
    try {
        if (!shell::remove_project_work_dir(dir, project_open_root.value_or(get_projects_open_dir())))
            app_logger().warning("پوشه کار پروژه حذف نشد: " + dir);
    } catch (...) {
    }
}

// Takes the project down in a fixed order: the visible step is hidden, the preview is reset, then
// the shared state, the file path and the work folder go, and last each stage's own state and
// widgets. Errors in the stages are caught one by one so that the rest is still cleared.
void WizardApp::_clear_project_state(bool show_first_stage) {
    const int n = static_cast<int>(stages.size());
    if (current_stage_index >= 0 && current_stage_index < n) {
        try {
            stages[current_stage_index]->hide();
        } catch (...) {
        }
    }
    // The preview's workers stop before the state they read goes.
    if (Stage4Preview* preview = stage4()) {
        try {
            preview->reset_project_state();
        } catch (...) {
        }
    }
    app_context.clear_project_state();
    current_project_path.reset();
    _cleanup_project_work_dir();
    for (auto& stage : stages) {
        try {
            stage->reset_project_state();
            // With the frame gone, the next visit builds the widgets anew, so no entry of the old
            // project stays on screen.
            stage->destroy_frame();
        } catch (const std::exception& e) {
            app_logger().log_exception("خطا در بازنشانی مرحله", e);
        }
    }
    // Resetting a project asks for this; opening one does not, as it shows the step itself after
    // loading.
    if (show_first_stage) _show_stage(0);
}

}  // namespace mirvalto
