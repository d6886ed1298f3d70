#pragma once
// The main-window controller: owns the run's AppContext, the header, the
// content area and the five stages, and moves the user between them. The
// stages reach it only as their WizardNavigator.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include "core/config/config.h"
#include "core/project/project_package.h"
#include "core/records/app_context.h"
#include "ui/shell/wizard_navigator.h"
#include "ui/windows/offline_media_modal.h"

namespace mirvalto {

class StageBase;
class Stage1ImageSelection;
class Stage3TemplateSelection;
class Stage2ImageInfo;
class Stage4Preview;
class Stage5Generate;
class WizardHeader;
class ProjectStartModal;
namespace announcement {
class AnnouncementCheck;
}

class WizardApp : public QObject, public WizardNavigator {
    Q_OBJECT
public:
    using ProgressCallback = std::function<void(double fraction, const QString& message)>;

    // Builds the window's content and shows step 1; `progress_callback`
    // receives the start-up progress (the splash's update_progress).
    explicit WizardApp(QMainWindow* root, ProgressCallback progress_callback = {});
    ~WizardApp() override;

    QPointer<QMainWindow> root;
    AppContext app_context;
    UiFonts fonts;
    // List index i is shown as step i + 1.
    std::vector<std::unique_ptr<StageBase>> stages;
    int current_stage_index = 0;
    // The frame every stage is built in. It scrolls when the window is
    // smaller than the stage on screen, so every control can be reached.
    QFrame* content_frame = nullptr;
    QScrollArea* content_scroll = nullptr;
    WizardHeader* header = nullptr;
    QFrame* progress_frame = nullptr;
    std::vector<QLabel*> stage_labels;
    QPushButton* version_button = nullptr;
    QPushButton* tutorial_button = nullptr;
    QPushButton* project_button = nullptr;
    std::string website_url;
    std::string update_url;
    // Where the start-up announcement is fetched from.
    std::string announcement_url = config::announcement_url();
    QPointer<announcement::AnnouncementCheck> _announcement_check;
    std::optional<std::string> current_project_path;
    std::optional<std::string> _project_work_dir;
    bool _project_modal_open = false;
    std::vector<QPointer<QTimer>> _after_callbacks;
    ProgressCallback _startup_progress_cb;

    // Typed access to the stages by shown step.
    Stage1ImageSelection* stage1() const;
    Stage3TemplateSelection* stage2() const;
    Stage2ImageInfo* stage3() const;
    Stage4Preview* stage4() const;
    Stage5Generate* stage5() const;

    void _report_startup_progress(double fraction, const QString& message);
    void _show_stage(int index);
    void _reveal_stage_ui(int index);
    void _show_stage_with_fade(int index);
    void _show_stage_fallback(int index);
    void _update_progress();

    // WizardNavigator
    void next_stage() override { _next_stage(); }
    void previous_stage() override { _previous_stage(); }
    void show_error_report() override { _show_error_report(); }
    QWidget* main_window() const override { return root; }

    // Validate, merge get_data, show the next stage. Never throws.
    void _next_stage();
    // Merge get_data without validating, show the previous stage. Never throws.
    void _previous_stage();
    void _merge_stage_data(const StageData& data);

    void _show_version_info();
    void _ensure_root_visible();
    // The main window's other windows (help, error report, announcement).
    void _open_help_support_modal();
    void _show_error_report();
    void _check_announcement_async();
    bool _is_announcement_seen(std::int64_t updated_unix) const;
    void _mark_announcement_seen(std::int64_t updated_unix) const;
    std::filesystem::path _announcement_state_path() const;
    void _show_announcement_modal(const QString& message_text, std::int64_t updated_unix);

    // Project commands. Opening is staged: the package is loaded, its images
    // relinked and the new project state built before anything of the work
    // on screen is cleared, so a package that fails leaves that work as it was.
    void open_project_modal(bool show_save = true) override;
    void save_project(const std::optional<std::string>& suggest_name = std::nullopt) override;
    void open_project();
    void reset_project() override;
    void _project_new_from_modal();
    void _project_open_from_modal() { open_project(); }
    bool _has_project_data() const;
    void _flush_current_stage_data();
    void _finish_open_project(const std::string& path, const project::ProjectLoadResult& result,
                              const std::map<int, std::string>& chosen);
    void _clear_project_state(bool show_first_stage = true);
    void _cleanup_project_work_dir();

    // The save and open dialogs of the project commands; tests put their own
    // answers here (an empty answer cancels).
    struct ProjectDialogs {
        std::function<std::optional<QString>(QWidget*, const QString& initial_name)> choose_save;
        std::function<QString(QWidget*)> choose_open;
    };
    ProjectDialogs project_dialogs = native_project_dialogs();
    static ProjectDialogs native_project_dialogs();
    OfflineMediaModal::Dialogs relink_dialogs = OfflineMediaModal::native_dialogs();
    // Where work folders of opened packages are made (tests: a folder of their own).
    std::optional<std::filesystem::path> project_open_root;
    QPointer<ProjectStartModal> project_modal;
    QPointer<OfflineMediaModal> relink_modal;

    // Schedules a one-shot callback and keeps its handle.
    QTimer* schedule(int delay_ms, std::function<void()> callback);

    // The minimum size from the screen the window is on (and its frame, once
    // known); with `place`, the size and place as at start-up, else only a
    // window larger than the screen is made smaller.
    void _fit_to_screen(bool place);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _create_ui();
    void _create_stages();
    void run_guarded(const char* log_message, const QString& user_message, const std::function<void()>& step);
};

}  // namespace mirvalto
