#pragma once
// Wizard step 5: the catalogue summary and one PDF generation at a time. The
// run works on a worker thread over copies of the images and settings; its
// progress and its end come back through a queue that the UI thread reads
// every 80 ms.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "core/records/catalog_config.h"
#include "core/records/image_model.h"
#include "ui/shell/stage_base.h"
#include "core/wizard/theme_tables.h"

namespace mirvalto {

class PDFGenerator;

// One item from the worker to the UI thread.
struct GenerateQueueItem {
    enum class Kind { Progress, Done };
    Kind kind = Kind::Progress;
    int current = 0;
    int total = 0;
    bool success = false;
    std::optional<std::string> error_text;  // an error that escaped the writer
    std::string reason;                     // why the writer gave up, when it did
    int previous_quality = 0;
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

// The worker of one run: its thread, its writer and what it reports.
struct GenerateRun {
    ~GenerateRun();
    std::shared_ptr<PDFGenerator> generator;
    std::shared_ptr<GenerateQueue> queue;
    std::shared_ptr<CatalogConfig> config;  // the live record whose quality the run changed
    std::thread thread;
    std::atomic<bool> finished{false};
    bool alive() const { return thread.joinable() && !finished.load(); }
};

class Stage5Generate : public StageBase {
    Q_OBJECT
public:
    Stage5Generate(QWidget* parent_frame, AppContext& app_context);
    // A run still going is asked to stop and joined; its target stays as it was.
    ~Stage5Generate() override;

    void create_ui() override;
    // Needs images in the context.
    bool validate() override;
    // Nothing to hand over.
    StageData get_data() override;
    // The summary shows the settings as they are now.
    void show() override;

    void _generate_catalog();
    void _on_generate_click();
    void _start_pdf_generation(const std::shared_ptr<ImageList>& images, const std::shared_ptr<CatalogConfig>& config,
                               const QString& output_path);
    void _process_generate_queue();
    void _finalize_pdf_generation(bool success, const std::optional<std::string>& error_text,
                                  const std::string& reason = {});
    bool _is_worker_busy() const;
    void _show_success_modal(const QString& pdf_path, int page_count, double size_mb);
    void _close_success_modal();
    void _open_generated_pdf(const QString& pdf_path);
    static std::string _safe_filename(const std::string& name);
    void _update_summary();
    void _start_generate_btn_pulses(int count = 3);
    void _go_prev_stage();
    // Asks for confirmation, then starts a new project.
    void _reset_project();
    void _save_project();

    QPointer<QPlainTextEdit> summary_text;
    QPointer<QPushButton> generate_btn;
    QPointer<QPushButton> save_project_btn;
    QPointer<QTimer> _pulse_after_id;
    QPointer<QProgressBar> progress_bar;  // 0..PROGRESS_STEPS
    QPointer<QLabel> status_label;
    std::unique_ptr<GenerateRun> generate_worker;
    std::shared_ptr<GenerateQueue> generate_queue;
    std::optional<QString> generate_output_path;
    QPointer<QDialog> success_modal;

    static constexpr int PROGRESS_STEPS = 1000;
    static constexpr int QUEUE_POLL_MS = 80;

    // Seams, replaced by tests. The save dialog: the chosen path, or none when cancelled.
    std::function<std::optional<QString>(const QString& initial_file_name)> choose_output_path;
    // Hands a file to the system's opener; false when that could not be started.
    std::function<bool(const QString& path)> open_with_system;
    // Given: the toolkit's message boxes go here instead of on screen.
    std::function<void(QMessageBox::Icon icon, const QString& title, const QString& text)> message_box_hook;

private:
    void show_message_box(QMessageBox::Icon icon, const QString& title, const QString& text);
    void set_progress(double fraction);
    void set_status(const QString& text);
    void set_generate_look(bool pulse);
    void schedule_pump();
    void pulse_once();

    shell::WidgetStyle generate_btn_style_;
    QString pulse_color_, normal_fill_, normal_border_;
    int pulses_left_ = 0;
};

}  // namespace mirvalto
