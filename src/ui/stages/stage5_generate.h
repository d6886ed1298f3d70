#pragma once
// Wizard step 5, the last the user sees (list index 4): the catalogue
// summary and one PDF generation at a time. The run is a job on the shared
// task pool over copies of the images and settings, so the live records
// never change for it; its progress and its end come back through a queue
// that the UI thread reads every 80 ms. The end says how many of the
// planned pages were written, which were left out, and what this version
// could not make.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "core/pdf/pdf_generator.h"
#include "core/records/catalog_config.h"
#include "core/records/image_model.h"
#include "core/tasks/task_runner.h"
#include "core/wizard/theme_tables.h"
#include "ui/shell/stage_base.h"

namespace mirvalto {

// One item from the run to the UI thread.
struct GenerateQueueItem {
    enum class Kind { Progress, Done };
    Kind kind = Kind::Progress;
    int current = 0;
    int total = 0;
    bool success = false;
    std::optional<std::string> error_text;  // an error that escaped the writer
    PdfRunResult result;                    // what the writer did (Done)
};

class GenerateQueue {
public:
    void put(GenerateQueueItem item);
    std::vector<GenerateQueueItem> take_all();
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::deque<GenerateQueueItem> items_;
};

class Stage5Generate : public StageBase {
    Q_OBJECT
public:
    static constexpr int PROGRESS_STEPS = 1000;
    static constexpr int QUEUE_POLL_MS = 80;

    // The widgets of the screen, for the main window's tests and screenshots.
    struct Screen {
        QPointer<QPlainTextEdit> summary_text;
        QPointer<QPushButton> generate_btn;
        QPointer<QPushButton> save_project_btn;
        QPointer<QProgressBar> progress_bar;  // 0..PROGRESS_STEPS
        QPointer<QLabel> status_label;
        QPointer<QDialog> success_modal;
    };

    // The save dialog: the chosen path, or none when cancelled.
    using OutputPathChooser = std::function<std::optional<QString>(const QString& initial_file_name)>;
    // Hands a file to the system's opener; false when that could not be started.
    using SystemOpener = std::function<bool(const QString& path)>;
    // Given: the toolkit's message boxes go here instead of on screen.
    using MessageBoxHook = std::function<void(QMessageBox::Icon icon, const QString& title, const QString& text)>;

    Stage5Generate(QWidget* parent_frame, AppContext& app_context, WizardNavigator* navigator = nullptr);
    // A run still going is asked to stop and waited for; its target stays as it was.
    ~Stage5Generate() override;

    void create_ui() override;
    // Needs images in the context.
    bool validate() override;
    // Nothing to hand over.
    StageData get_data() override;
    // The summary shows the settings as they are now.
    void show() override;

    const Screen& screen() const { return screen_; }
    void set_output_path_chooser(OutputPathChooser chooser) { choose_output_path_ = std::move(chooser); }
    void set_system_opener(SystemOpener opener) { open_with_system_ = std::move(opener); }
    void set_message_box_hook(MessageBoxHook hook) { message_box_hook_ = std::move(hook); }

    void _generate_catalog();
    void _on_generate_click();
    void _start_pdf_generation(const std::shared_ptr<ImageList>& images, const CatalogConfig& config,
                               const QString& output_path);
    // Reads `queue` every 80 ms until its Done item, for the PDF at `output_path`.
    void _watch_generate_queue(std::shared_ptr<GenerateQueue> queue, const QString& output_path);
    // One reading of the queue: progress items, then the end.
    void _process_generate_queue();
    void _finalize_pdf_generation(bool success, const std::optional<std::string>& error_text,
                                  const PdfRunResult& result);
    bool _is_worker_busy() const;
    // A run's queue is being read.
    bool run_pending() const { return generate_queue_ != nullptr; }
    void _show_success_modal(const QString& pdf_path, const PdfRunResult& result, int page_count, double size_mb);
    void _close_success_modal();
    void _open_generated_pdf(const QString& pdf_path);
    static std::string _safe_filename(const std::string& name);
    void _update_summary();
    void _start_generate_btn_pulses(int count = 3);
    void _go_prev_stage();
    // Asks for confirmation, then starts a new project.
    void _reset_project();
    void _save_project();

private:
    void show_message_box(QMessageBox::Icon icon, const QString& title, const QString& text);
    void set_progress(double fraction);
    void set_status(const QString& text);
    void set_generate_look(bool pulse);
    void schedule_pump();
    void pulse_once();

    Screen screen_;
    QPointer<QTimer> pulse_timer_;
    shell::WidgetStyle generate_btn_style_;
    QString pulse_color_, normal_fill_, normal_border_;
    int pulses_left_ = 0;

    // The active run.
    std::shared_ptr<PDFGenerator> generator_;
    std::shared_ptr<GenerateQueue> generate_queue_;
    std::optional<QString> generate_output_path_;
    TaskHandle run_;

    OutputPathChooser choose_output_path_;
    SystemOpener open_with_system_;
    MessageBoxHook message_box_hook_;

    TaskGroup runs_;  // last: a run ends before the rest of the step goes
};

}  // namespace mirvalto
