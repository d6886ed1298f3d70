#include "ui/shell/wizard_app.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "core/platform/system_errors.h"
#include "core/config/config.h"
#include "core/logging/logger.h"
#include "core/platform/app_paths.h"
#include "ui/shell/dialogs.h"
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

WizardApp::WizardApp(QMainWindow* r, ProgressCallback progress_callback)
    : QObject(r), root(r), _startup_progress_cb(std::move(progress_callback)) {
    const auto& steps = shell::startup_progress_steps();
    root->setWindowTitle(QStringLiteral("Mirvalto - Mirvalto"));
    _report_startup_progress(steps[0].fraction, qs(steps[0].message));
    app_logger().info("پیکربندی اولیه پنجره اصلی آغاز شد");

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
    try {
        _create_stages();
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در ایجاد مراحل", e);
        throw;
    }
    app_logger().info("تمام مراحل ایجاد شد");

    _report_startup_progress(steps[4].fraction, qs(steps[4].message));
    _show_stage(0);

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

Stage1ImageSelection* WizardApp::stage1() const {
    return stages.size() > 0 ? dynamic_cast<Stage1ImageSelection*>(stages[0].get()) : nullptr;
}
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

QTimer* WizardApp::schedule(int delay_ms, std::function<void()> callback) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [timer, cb = std::move(callback)] {
        cb();
        timer->deleteLater();
    });
    timer->start(delay_ms);
    _after_callbacks.emplace_back(timer);
    return timer;
}

void WizardApp::_fit_to_screen(bool place) {
    if (!root) return;
    const QScreen* screen = root->screen() ? root->screen() : QGuiApplication::primaryScreen();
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
        try {
            _fit_to_screen(false);
        } catch (...) {
        }
    }
    return QObject::eventFilter(watched, event);
}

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
    main_frame->setLayoutDirection(Qt::LeftToRight);
    auto* col = new QVBoxLayout(main_frame);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(10);

    header = new WizardHeader(main_frame);
    col->addWidget(header);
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
    content_scroll->setWidgetResizable(true);
    content_scroll->setFrameShape(QFrame::NoFrame);
    content_scroll->setStyleSheet(QStringLiteral("QScrollArea#content_scroll { background: transparent; }"));
    content_scroll->viewport()->setAutoFillBackground(false);
    content_frame = new QFrame();
    content_frame->setObjectName(QStringLiteral("content_frame"));
    content_frame->setStyleSheet(QStringLiteral("QFrame#content_frame { background: transparent; }"));
    auto* content_layout = new QVBoxLayout(content_frame);
    content_layout->setContentsMargins(20, 20, 20, 20);
    content_scroll->setWidget(content_frame);
    box_layout->addWidget(content_scroll);
    col->addWidget(content_box, 1);

    root->setCentralWidget(main_frame);
    _fit_to_screen(false);
}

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
    if (index < 0 || index >= static_cast<int>(stages.size())) return;
    _reveal_stage_ui(index);
}

void WizardApp::_reveal_stage_ui(int index) {
    const int previous = current_stage_index;
    if (previous >= 0 && previous < static_cast<int>(stages.size()) && previous != index) {
        StageBase* leaving = stages[previous].get();
        if (leaving->frame()) GraphicsConfig::smooth_fade_out(leaving->frame(), 150, 15, [leaving] { leaving->hide(); });
        else leaving->hide();
    }
    current_stage_index = index;
    StageBase* stage = stages[index].get();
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
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } catch (const std::exception& e) {
        app_logger().error(std::string("خطا در نمایش استیج با fade: ") + e.what());
        _show_stage_fallback(index);
    }
}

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
    const QString text = QStringLiteral("نسخه فعلی: Mirvalto %1\n\nبرای دریافت آخرین نسخه به سایت مراجعه کنید:\n%2")
                             .arg(QString::fromUtf8(config::APP_VERSION), qs(update_url));
    show_message_box(MessageBoxKind::Information, QStringLiteral("اطلاعات نسخه"), shaped(text), root);
}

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

namespace {
const char* PACKAGES_UNAVAILABLE = "ذخیره و باز کردن بسته پروژه هنوز در این نسخه فراهم نیست.";
}

void WizardApp::open_project_modal(bool show_save) {
    if (_project_modal_open) return;
    try {
        app_logger().info(std::string("پنجره پروژه درخواست شد (ذخیره: ") + (show_save ? "بله" : "خیر") +
                          ")؛ بسته های پروژه هنوز فراهم نیستند");
        _project_modal_open = true;
        show_info(QString::fromUtf8(PACKAGES_UNAVAILABLE), QStringLiteral("پروژه"), root);
        _project_modal_open = false;
    } catch (const std::exception& e) {
        _project_modal_open = false;
        app_logger().log_exception("خطا در باز کردن مودال پروژه", e);
        show_error(QStringLiteral("خطا در باز کردن مودال پروژه"), QStringLiteral("خطا"), root);
    }
}

void WizardApp::save_project(const std::optional<std::string>&) {
    try {
        if (current_stage_index >= 0 && current_stage_index < static_cast<int>(stages.size()))
            _merge_stage_data(stages[current_stage_index]->get_data());
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در جمع آوری داده مرحله فعلی", e);
    }
    app_logger().info("ذخیره پروژه درخواست شد؛ بسته های پروژه هنوز فراهم نیستند");
    show_info(QString::fromUtf8(PACKAGES_UNAVAILABLE), QStringLiteral("ذخیره پروژه"), root);
}

void WizardApp::reset_project() {
    _clear_project_state(true);
    app_logger().info("پروژه بازنشانی شد و به مرحله اول برگشتیم");
}

void WizardApp::_clear_project_state(bool show_first_stage) {
    const int n = static_cast<int>(stages.size());
    if (current_stage_index >= 0 && current_stage_index < n) {
        try {
            stages[current_stage_index]->hide();
        } catch (...) {
        }
    }
    app_context.clear_project_state();
    current_project_path.reset();
    if (_project_work_dir) {
        const std::string dir = *_project_work_dir;
        _project_work_dir.reset();
        try {
            if (!shell::remove_project_work_dir(dir, get_projects_open_dir()))
                app_logger().warning("پوشه کار پروژه حذف نشد: " + dir);
        } catch (...) {
        }
    }
    for (auto& stage : stages) {
        try {
            stage->reset_project_state();
            stage->destroy_frame();
        } catch (const std::exception& e) {
            app_logger().log_exception("خطا در بازنشانی مرحله", e);
        }
    }
    if (show_first_stage) _show_stage(0);
}

}  // namespace mirvalto
