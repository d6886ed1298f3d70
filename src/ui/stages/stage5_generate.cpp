/*
 * Turns the catalogue into a PDF on a worker and reports the outcome on the wizard's generation
 * screen. A click asks for an output path, copies the records and submits a task. That task
 * touches no widget: it sends progress items and one closing Done item through a shared,
 * mutex-guarded queue. A single-shot timer on the UI thread empties the queue, moves the bar and,
 * at the Done item, checks the written file and shows the success window or an error box. The run
 * handle, generator, queue and path are set at the start and cleared together at the end.
 */
#include "ui/shell/file_dialogs.h"
#include "ui/stages/stage5_generate.h"

#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QProcess>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "core/input/display_text.h"
#include "core/platform/system_errors.h"
#include "core/logging/logger.h"
#include "core/pdf/generation_rules.h"
#include "core/pdf/pdf_generator.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_helpers.h"
#include "core/input/display_text.h"
#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

// Picks one of the shared fonts through a pointer to member, so each caller names its role once.
// The size and weight count just when the context has no font set: &UiFonts::title with 24 and
// true then becomes get_font(24, Bold).
QFont context_font(const AppContext& ctx, QFont UiFonts::*which, int fallback_size, bool fallback_bold) {
    if (ctx.fonts) return (*ctx.fonts).*which;
    return get_font(fallback_size, fallback_bold ? FontWeight::Bold : FontWeight::Normal);
}

// Shown when a failed run brought no exception text; _finalize_pdf_generation adds a known reason
// below it after a blank line.
const QString DEFAULT_ERROR = QStringLiteral("خطا در ایجاد PDF. لطفاً دوباره تلاش کنید.");

// The system's own opener for a file, started with a fixed argument list.
bool open_with_desktop(const QString& path) {
#if defined(Q_OS_WIN)
    // fromLocalFile builds a proper file URL, so spaces or a # in the path are not read as URL
    // syntax.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#elif defined(Q_OS_MACOS)
    return QProcess::startDetached(QStringLiteral("open"), {path});
#else
    // No shell is involved, so a path with spaces or quotes arrives as a single argument. True
    // means that the opener process started, not that a viewer showed the file.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
#endif
}

}  // namespace

// ---------------------------------------------------------------------------

void GenerateQueue::put(GenerateQueueItem item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
}

// Hands over the waiting items in the order they were put and leaves the queue empty, all under
// one lock. The caller then works through its own vector without holding the mutex, so slow widget
// updates do not block the worker's next put.
std::vector<GenerateQueueItem> GenerateQueue::take_all() {
    std::lock_guard lock(mutex_);
    std::vector<GenerateQueueItem> out(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
    items_.clear();
    return out;
}

// The answer can be out of date as soon as the lock is released; it is final only once the worker
// can put nothing more.
bool GenerateQueue::empty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
}

// ---------------------------------------------------------------------------

Stage5Generate::Stage5Generate(QWidget* parent_frame, AppContext& ctx, WizardNavigator* navigator)
    : StageBase(parent_frame, ctx, navigator) {}

// The task ignores its CancelToken, so the generator itself has to be told to stop; cancelling
// through runs_ alone would not reach a create_pdf already under way. The request comes before the
// wait so that the wait can be short, and the wait keeps the stage alive until the worker is
// finished.
Stage5Generate::~Stage5Generate() {
    if (generator_) generator_->request_cancel();
    runs_.cancel_and_wait();
}

// Builds the screen from top to bottom. Each widget is stored in screen_ before the helper that
// uses it is called: _update_summary and _start_generate_btn_pulses return at once when their
// widget is null, so calling them earlier would leave the summary blank and the button still.
void Stage5Generate::create_ui() {
    QFrame* frame = make_stage_frame();
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("مرحله 5: تولید کاتالوگ"), frame);
    title->setObjectName(QStringLiteral("stage5_title"));
    title->setFont(context_font(app_context, &UiFonts::title, 24, true));
    title->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                             .arg(ThemeManager::get_color("text_primary")));
    header->addWidget(title);
    header->addStretch(1);
    col->addLayout(header);
    col->addSpacing(20);

    auto* card = ThemeManager::create_frame_panel(frame);
    auto* card_col = new QVBoxLayout(card);
    card_col->setContentsMargins(20, 20, 20, 20);
    card_col->setSpacing(10);
    auto* heading = new QLabel(QStringLiteral("خلاصه کاتالوگ:"), card);
    heading->setFont(context_font(app_context, &UiFonts::section, 16, true));
    // AlignAbsolute keeps the text on the physical right; without it Qt mirrors AlignRight to the
    // left in a right-to-left layout.
    heading->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    heading->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                               .arg(ThemeManager::get_color("text_primary")));
    card_col->addWidget(heading);
    auto* summary = new QPlainTextEdit(card);
    summary->setObjectName(QStringLiteral("summary_text"));
    summary->setFixedHeight(150);
    summary->setReadOnly(true);
    summary->setFont(context_font(app_context, &UiFonts::body, 13, false));
    summary->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: %2; border: 1px solid %3; "
                                          "border-radius: 6px; }")
                               .arg(ThemeManager::get_color("text_primary"), ThemeManager::get_color("bg_tertiary"),
                                    ThemeManager::get_color("border_default")));
    screen_.summary_text = summary;
    card_col->addWidget(summary);
    col->addWidget(card);
    col->addSpacing(20);
    _update_summary();

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(20);
    buttons->addStretch(1);
    generate_btn_style_ = shell::WidgetStyle{.font_size = 18, .bold = true, .width = 300, .height = 54};
    // The merged style is kept as a member because set_generate_look lays its colours over it on
    // each change; the button's size and font would otherwise be lost at the first pulse.
    generate_btn_style_ = shell::WidgetStyle::merged(shell::button_primary_style(), generate_btn_style_);
    auto* gen = ThemeManager::create_button_primary(frame, QStringLiteral("🚀 تولید کاتالوگ PDF"), generate_btn_style_);
    gen->setObjectName(QStringLiteral("generate_btn"));
    connect(gen, &QPushButton::clicked, this, [this] { _on_generate_click(); });
    screen_.generate_btn = gen;
    auto* save = ThemeManager::create_button_secondary(
        frame, QStringLiteral("💾 ذخیره پروژه"), shell::WidgetStyle{.font_size = 16, .bold = true, .width = 200, .height = 54});
    save->setObjectName(QStringLiteral("save_project_btn"));
    connect(save, &QPushButton::clicked, this, [this] { _save_project(); });
    screen_.save_project_btn = save;
    buttons->addWidget(gen);
    buttons->addWidget(save);
    buttons->addStretch(1);
    col->addLayout(buttons);
    col->addSpacing(20);

    // A timer from an earlier build of the screen was a child of that build's button. Clearing the
    // pointer stops _start_generate_btn_pulses from trying to stop and delete it.
    pulse_timer_ = nullptr;
    _start_generate_btn_pulses(4);

    auto* bar = new QProgressBar(frame);
    bar->setObjectName(QStringLiteral("progress_bar"));
    // The bar counts in whole steps, while set_progress takes a fraction from 0 to 1 and scales it
    // to this range.
    bar->setRange(0, PROGRESS_STEPS);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedWidth(500);
    bar->setFixedHeight(14);
    screen_.progress_bar = bar;
    col->addWidget(bar, 0, Qt::AlignHCenter);
    col->addSpacing(8);

    auto* status = new QLabel(QStringLiteral("آماده برای تولید"), frame);
    status->setObjectName(QStringLiteral("status_label"));
    status->setFont(context_font(app_context, &UiFonts::body, 13, false));
    status->setAlignment(Qt::AlignCenter);
    status->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                              .arg(ThemeManager::get_color("text_secondary")));
    screen_.status_label = status;
    col->addWidget(status);
    col->addStretch(1);

    NavBarOptions nav;
    nav.on_prev = [this] { _go_prev_stage(); };
    nav.show_next = false;
    nav.on_reset = [this] { _reset_project(); };
    col->addSpacing(20);
    col->addWidget(_create_nav_bar(frame, nav));
}

void Stage5Generate::show() {
    // Read before the base class runs, since the frame may not exist until then. A screen built
    // just now was already filled by create_ui; an older one may show a summary from before the
    // user's last edits and is refreshed.
    const bool had_screen = stage_frame;
    StageBase::show();
    if (had_screen) _update_summary();
}

// A missing image list and an empty one are treated alike. _generate_catalog repeats the check for
// itself, so a click does not depend on this having been called.
bool Stage5Generate::validate() {
    if (!project().images || project().images->empty()) {
        show_warning(QStringLiteral("لطفاً حداقل یک عکس اضافه کنید"), QStringLiteral("توجه"), stage_frame);
        return false;
    }
    return true;
}

// This step has no settings of its own to hand on, so the data is empty.
StageData Stage5Generate::get_data() { return StageData{}; }

std::string Stage5Generate::_safe_filename(const std::string& name) { return generation::safe_filename(name); }

void Stage5Generate::_update_summary() {
    if (!screen_.summary_text) return;
    const std::string text =
        generation::summary_text(project().catalog_config.get(), project().images.get());
    // Sizes, names and Latin words keep their own order in the Persian lines.
    screen_.summary_text->setPlainText(qs(isolate_latin_runs(text)));
    // Alignment and direction are set as the document's default option, so they hold for every
    // paragraph of the summary and not just for the one at the cursor.
    QTextOption option = screen_.summary_text->document()->defaultTextOption();
    option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    option.setTextDirection(Qt::RightToLeft);
    screen_.summary_text->document()->setDefaultTextOption(option);
}

// ---------------------------------------------------------------------------
// The generate button's look

void Stage5Generate::set_generate_look(bool pulse) {
    // Changes just the fill, border colour and border width (2 while lit, 1 otherwise); the rest
    // comes from generate_btn_style_. The colours are those read by _start_generate_btn_pulses,
    // which therefore has to run first.
    if (!screen_.generate_btn) return;
    shell::WidgetStyle look;
    look.fg_color = (pulse ? pulse_color_ : normal_fill_).toStdString();
    look.border_color = (pulse ? pulse_color_ : normal_border_).toStdString();
    look.border_width = pulse ? 2 : 1;
    ThemeManager::style_button(screen_.generate_btn, shell::WidgetStyle::merged(generate_btn_style_, look));
}

// Draws the eye to the button with `count` short flashes, at least one even for zero or a negative
// count. The theme colours are read here, once per call, and nothing flashes if the pulse or fill
// colour is empty.
void Stage5Generate::_start_generate_btn_pulses(int count) {
    if (!screen_.generate_btn) return;
    pulse_color_ = ThemeManager::get_color("accent_secondary");
    normal_fill_ = ThemeManager::get_color("button_primary");
    normal_border_ = ThemeManager::get_color("border_focus");
    if (pulse_color_.isEmpty() || normal_fill_.isEmpty()) return;
    pulses_left_ = std::max(1, count);
    // The earlier timer is stopped before it is replaced, or two timers would flash the same
    // button and both count pulses_left_ down.
    if (pulse_timer_) {
        pulse_timer_->stop();
        pulse_timer_->deleteLater();
    }
    // As a child of the button, the timer is destroyed along with it.
    auto* timer = new QTimer(screen_.generate_btn);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] { pulse_once(); });
    pulse_timer_ = timer;
    timer->start(400);
}

// One flash: lit for 160 ms, then normal, then the timer is armed again for 280 ms if any flashes
// remain. With a count of 4 the flashes begin about 400, 840, 1280 and 1720 ms after the start;
// the fourth brings pulses_left_ to 0 and the timer is not restarted.
void Stage5Generate::pulse_once() {
    if (!screen_.generate_btn || !pulse_timer_) return;
    set_generate_look(true);
    QPointer<QPushButton> button = screen_.generate_btn;
    // The button is the context object, so Qt drops the callback if the button is destroyed during
    // the 160 ms.
    QTimer::singleShot(160, screen_.generate_btn, [this, button] {
        if (!button) return;
        set_generate_look(false);
        if (--pulses_left_ > 0 && pulse_timer_) pulse_timer_->start(280);
    });
}

void Stage5Generate::_on_generate_click() {
    if (screen_.generate_btn) {
        set_generate_look(true);
        QPointer<QPushButton> button = screen_.generate_btn;
        // Blinks twice on a click: lit at once, normal at 90 ms (k = 1), lit at 180 ms (k = 2) and
        // normal at 270 ms (k = 3). The last k has to be odd, or the button would stay lit.
        for (int k = 1; k <= 3; ++k)
            QTimer::singleShot(90 * k, screen_.generate_btn, [this, button, k] {
                if (button) set_generate_look(k % 2 == 0);
            });
    }
    _generate_catalog();
}

// ---------------------------------------------------------------------------
// A run

bool Stage5Generate::_is_worker_busy() const { return run_.valid() && !run_.done(); }

// Runs on the UI thread up to the submit. The catch covers failures in preparing a run, such as
// copying the records; an exception inside the run is caught by the task itself and arrives as a
// Done item.
void Stage5Generate::_generate_catalog() {
    try {
        if (_is_worker_busy()) {
            show_info(QStringLiteral("در حال تولید کاتالوگ هستیم، لطفاً صبر کنید."), QStringLiteral("اطلاع"),
                      stage_frame);
            return;
        }
        if (!project().images || project().images->empty()) {
            show_warning(QStringLiteral("لطفاً حداقل یک عکس اضافه کنید"), QStringLiteral("توجه"), stage_frame);
            return;
        }
        // The default settings are stored in the project rather than in a local, so the summary
        // and later runs see the same record.
        if (!project().catalog_config) project().catalog_config = std::make_shared<CatalogConfig>();
        const CatalogConfig& config = *project().catalog_config;
        const QString initial = qs(generation::default_output_file_name(config.catalog_name));
        std::optional<QString> path;
        // When set, choose_output_path_ stands in for the save dialog and gets the same suggested
        // name.
        if (choose_output_path_) {
            path = choose_output_path_(initial);
        } else {
            path = ask_save_file_name(stage_frame ? stage_frame->window() : nullptr, QStringLiteral("ذخیره PDF"), initial,
                                      QStringLiteral("pdf"),
                                      {QStringLiteral("فایل PDF (*.pdf)"), QStringLiteral("همه فایلها (*.*)")});
        }
        // No path and an empty path both count as a cancelled choice: the status says so and
        // nothing is submitted.
        if (!path || path->isEmpty()) {
            set_status(QStringLiteral("لغو شد"));
            return;
        }
        _start_pdf_generation(project().images, config, *path);
    } catch (const std::exception& e) {
        set_progress(0);
        set_status(QStringLiteral("خطا در تولید"));
        app_logger().log_exception("خطا در فرآیند تولید کاتالوگ", e);
        show_error(QStringLiteral("خطا در ایجاد PDF:\n") + qs(user_error_text(e)), QStringLiteral("خطا"), stage_frame);
    }
}

void Stage5Generate::_start_pdf_generation(const std::shared_ptr<ImageList>& images, const CatalogConfig& config,
                                           const QString& output_path) {
    // Shared by the task and the stage, so it lives until both have let go of it, whichever
    // finishes first.
    auto queue = std::make_shared<GenerateQueue>();
    set_progress(0);
    // Paints the emptied bar at once, because the copying below keeps this thread busy before the
    // event loop can do it.
    if (stage_frame) stage_frame->repaint();

    // The run works on copies: the catalogue as it is at this moment, with
    // the run's own JPEG quality. Back, start over or edits during the run
    // change only the UI's records, and the live settings never change.
    CatalogConfig run_config = config;
    run_config.image_quality = config.quality().run_jpeg_quality(config.image_quality);
    const ImageList snapshot = images ? deep_copy_images(*images) : ImageList{};
    auto generator = std::make_shared<PDFGenerator>(run_config, &app_context);
    generator_ = generator;

    const std::filesystem::path target = output_path.toStdString();
    // The lambda holds the generator, queue, records and path by value or shared pointer and does
    // not capture the stage. However the run ends, it puts exactly one Done item last, and the
    // polling relies on that to finish.
    run_ = runs_.submit([generator, queue, snapshot, target](const CancelToken&) {
        GenerateQueueItem done;
        done.kind = GenerateQueueItem::Kind::Done;
        try {
            // Capturing the queue by reference is enough here: the callback is used during
            // create_pdf, while the task's own copy of the pointer is alive.
            done.success = generator->create_pdf(snapshot, target, [&queue](int current, int total) {
                GenerateQueueItem item;
                item.current = current;
                item.total = total;
                queue->put(std::move(item));
            });
            done.result = generator->result();
        } catch (const std::exception& e) {
            app_logger().log_exception("خطا در تولید PDF", e);
            done.success = false;
            done.error_text = user_error_text(e);
        } catch (...) {
            app_logger().log_exception("خطا در تولید PDF", std::current_exception());
            done.success = false;
            // With nothing readable to report, the text stays empty, and _finalize_pdf_generation
            // then falls back to DEFAULT_ERROR.
            done.error_text = std::string();
        }
        queue->put(std::move(done));
    });
    _watch_generate_queue(std::move(queue), output_path);
}

// Keeps what the polling needs until the run ends. The path is stored because the Done item does
// not carry it.
void Stage5Generate::_watch_generate_queue(std::shared_ptr<GenerateQueue> queue, const QString& output_path) {
    generate_queue_ = std::move(queue);
    generate_output_path_ = output_path;
    schedule_pump();
}

// Single-shot on purpose: the next poll is set after the current one has been handled, so polls do
// not pile up, and none follows once the run is finalized. With the stage as context, a pending
// poll is dropped when the stage is destroyed.
void Stage5Generate::schedule_pump() { QTimer::singleShot(QUEUE_POLL_MS, this, [this] { _process_generate_queue(); }); }

// Handles what has arrived since the last poll, on the UI thread. Progress items update the bar
// and status; the Done item ends the polling by returning before schedule_pump.
void Stage5Generate::_process_generate_queue() {
    if (!generate_queue_) return;
    // A local reference is held because _finalize_pdf_generation resets the member while this
    // function is still running.
    const std::shared_ptr<GenerateQueue> queue = generate_queue_;
    for (auto& item : queue->take_all()) {
        if (item.kind == GenerateQueueItem::Kind::Progress) {
            const auto view = generation::progress_view(item.current, item.total);
            set_progress(view.fraction);
            set_status(qs(view.status));
            continue;
        }
        _finalize_pdf_generation(item.success, item.error_text, item.result);
        return;
    }
    // A run that ended without its last item (dropped before it started)
    // still ends here.
    if (!_is_worker_busy() && queue->empty() && run_.valid()) {
        PdfRunResult dropped;
        dropped.error = "تولید PDF متوقف شد";
        _finalize_pdf_generation(false, std::nullopt, dropped);
        return;
    }
    schedule_pump();
}

// Ends a run on the UI thread. A reported success is checked against the file on disk, then the
// run's state is cleared, and the result is shown last, so no window opens while the stage still
// holds the old run.
void Stage5Generate::_finalize_pdf_generation(bool success, const std::optional<std::string>& error_text,
                                              const PdfRunResult& result) {
    // Copied first, as the member is reset below and the path is still needed for the log and the
    // success window.
    const QString path = generate_output_path_.value_or(QString());
    std::string failure_reason = result.error;
    int pages = -1;
    std::uintmax_t size = 0;
    if (success) {
        const generation::WrittenPdf written = generation::inspect_written_pdf(path.toStdString());
        pages = written.pages;
        size = written.size;
        // A run that reported success but left an unusable file becomes a failure here. It has no
        // exception text, so the user sees DEFAULT_ERROR, a blank line and this reason.
        if (!written.ok) {
            success = false;
            failure_reason = "فایل PDF نوشته نشد یا خالی است";
            app_logger().error("فایل خروجی خالی یا ناخوانا است: " + path.toStdString());
        }
    }
    run_ = TaskHandle();
    generator_.reset();
    generate_queue_.reset();
    generate_output_path_.reset();

    if (success) {
        set_progress(1);
        // Skipped or left-out pages do not fail the run: the file is kept and the bar goes to
        // full, but the status says that not every page was made.
        const bool complete = result.skipped.empty() && result.left_out.empty();
        set_status(complete ? QStringLiteral("کاتالوگ با موفقیت تولید شد!")
                            : QStringLiteral("کاتالوگ تولید شد، اما همه صفحات آن ساخته نشد."));
        app_logger().info("کاتالوگ تولید شد: " + path.toStdString() + " (" + std::to_string(result.pages_written) +
                          " از " + std::to_string(result.pages_planned) + " صفحه)");
        // Bytes to MB at 1024 x 1024 each: 5242880 bytes gives 5.0.
        _show_success_modal(path, result, pages, static_cast<double>(size) / 1048576.0);
        return;
    }
    set_progress(0);
    set_status(QStringLiteral("خطا در تولید کاتالوگ"));
    QString message;
    // An exception's text is shown by itself; otherwise the general message comes first, followed
    // by the reason from the result if there is one.
    if (error_text && !error_text->empty()) {
        message = qs(*error_text);
    } else {
        message = DEFAULT_ERROR;
        if (!failure_reason.empty()) message += QStringLiteral("\n\n") + qs(isolate_latin_runs(failure_reason));
    }
    show_message_box(QMessageBox::Critical, QStringLiteral("خطا"), message);
}

// ---------------------------------------------------------------------------
// The success window

void Stage5Generate::_show_success_modal(const QString& pdf_path, const PdfRunResult& result, int page_count,
                                         double size_mb) {
    // A window left from an earlier run is closed first, so its open button cannot be mistaken for
    // this run's file.
    _close_success_modal();
    QWidget* owner = stage_frame ? stage_frame->window() : nullptr;
    auto* dlg = new QDialog(owner);
    dlg->setObjectName(QStringLiteral("success_modal"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    const bool complete = generation::run_is_complete(result);
    dlg->setWindowTitle(QStringLiteral("کاتالوگ آماده است"));
    dlg->setMinimumWidth(460);
    // A complete run gets a fixed 460 x 320 window. An incomplete one keeps just the minimum
    // width, leaving the height free to grow with the extra wrapped lines.
    if (complete) dlg->setFixedSize(460, 320);
    dlg->setWindowModality(Qt::ApplicationModal);
    dlg->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(ThemeManager::get_color("bg_secondary")));
    auto* col = new QVBoxLayout(dlg);
    col->setContentsMargins(0, 0, 0, 16);
    col->setSpacing(12);

    auto* band = new QLabel(complete ? QStringLiteral("🎉 کاتالوگ با موفقیت ساخته شد")
                                     : QStringLiteral("⚠️ کاتالوگ ساخته شد، اما کامل نیست"),
                            dlg);
    band->setObjectName(QStringLiteral("success_header"));
    band->setFont(context_font(app_context, &UiFonts::section, 18, true));
    band->setAlignment(Qt::AlignCenter);
    band->setStyleSheet(complete ? QStringLiteral("QLabel { background: #1F6AA5; color: white; padding: 16px; }")
                                 : QStringLiteral("QLabel { background: #B26A00; color: white; padding: 16px; }"));
    col->addWidget(band);

    auto* card = new QFrame(dlg);
    card->setObjectName(QStringLiteral("success_card"));
    card->setStyleSheet(QStringLiteral("QFrame#success_card { background: %1; border-radius: 12px; }")
                            .arg(ThemeManager::get_color("bg_card")));
    auto* card_col = new QVBoxLayout(card);
    card_col->setContentsMargins(16, 14, 16, 14);
    card_col->setSpacing(6);
    int k = 0;
    for (const std::string& line : generation::success_lines(pdf_path.toStdString(), page_count, size_mb, result)) {
        auto* l = new QLabel(qs(line), card);
        l->setObjectName(QStringLiteral("success_line_%1").arg(k++));
        l->setWordWrap(true);
        l->setFont(context_font(app_context, &UiFonts::body, 13, false));
        l->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        // k was already raised when the line was named, so it is the line's 1-based number here:
        // success_line_0 to success_line_2 see k = 1 to 3 and use the normal colour, and from
        // success_line_3 (k = 4) on the lines use the warning colour.
        l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                             .arg(ThemeManager::get_color(k > 3 ? "accent_warning" : "text_primary")));
        card_col->addWidget(l);
    }
    card_col->addStretch(1);
    auto* open = ThemeManager::create_button_primary(card, QStringLiteral("📂 باز کردن PDF"),
                                                     shell::WidgetStyle{.font_size = 14, .bold = true, .height = 44});
    open->setObjectName(QStringLiteral("open_pdf_btn"));
    // The path is captured by value because show() does not block: the caller's string is gone by
    // the time the button is clicked.
    connect(open, &QPushButton::clicked, this, [this, pdf_path] { _open_generated_pdf(pdf_path); });
    card_col->addWidget(open);
    auto* close = ThemeManager::create_button_secondary(
        card, QStringLiteral("بستن"),
        shell::WidgetStyle{.fg_color = "#455A64", .hover_color = "#37474F", .font_size = 14, .height = 38});
    close->setObjectName(QStringLiteral("close_success_btn"));
    connect(close, &QPushButton::clicked, this, [this] { _close_success_modal(); });
    card_col->addWidget(close);
    auto* card_row = new QHBoxLayout();
    card_row->setContentsMargins(16, 0, 16, 0);
    card_row->addWidget(card);
    col->addLayout(card_row, 1);

    screen_.success_modal = dlg;
    center_modal(dlg, owner);
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    open->setFocus();
}

// Closing also deletes the dialog, through WA_DeleteOnClose, so the pointer is cleared and a
// second call does nothing.
void Stage5Generate::_close_success_modal() {
    if (screen_.success_modal) screen_.success_modal->close();
    screen_.success_modal = nullptr;
}

void Stage5Generate::_open_generated_pdf(const QString& pdf_path) {
    std::error_code ec;
    // The error_code overload reports a missing or unreadable path as false instead of throwing. A
    // folder at that path is refused too.
    if (pdf_path.isEmpty() || !std::filesystem::is_regular_file(pdf_path.toStdString(), ec)) {
        show_message_box(QMessageBox::Warning, QStringLiteral("هشدار"), QStringLiteral("فایل خروجی یافت نشد"));
        return;
    }
    // An absolute path never reads as an option of the opener.
    const QString absolute = QFileInfo(pdf_path).absoluteFilePath();
    // When set, open_with_system_ takes the place of the desktop opener and receives the same
    // absolute path.
    const bool started = open_with_system_ ? open_with_system_(absolute) : open_with_desktop(absolute);
    if (!started) {
        app_logger().error("خطا در باز کردن PDF: " + pdf_path.toStdString());
        show_message_box(QMessageBox::Critical, QStringLiteral("خطا"),
                         QStringLiteral("امکان باز کردن فایل PDF وجود ندارد. لطفاً فایل را از مسیر خروجی به صورت "
                                        "دستی باز کنید."));
    }
}

// ---------------------------------------------------------------------------

void Stage5Generate::show_message_box(QMessageBox::Icon icon, const QString& title, const QString& text) {
    // When the hook is set it receives the message and no box is opened.
    if (message_box_hook_) {
        message_box_hook_(icon, title, text);
        return;
    }
    const MessageBoxKind kind = icon == QMessageBox::Critical  ? MessageBoxKind::Critical
                                : icon == QMessageBox::Warning ? MessageBoxKind::Warning
                                                               : MessageBoxKind::Information;
    // The namespace is spelled out because this member hides the free function of the same name;
    // without it the call would look up the member and not compile.
    mirvalto::show_message_box(kind, title, text, stage_frame ? stage_frame->window() : nullptr);
}

void Stage5Generate::set_progress(double fraction) {
    // Out-of-range fractions are clamped, so 1.2 fills the bar and no more. Rounding to the
    // nearest step avoids losing one to a product that falls just below a whole number.
    if (screen_.progress_bar) screen_.progress_bar->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * PROGRESS_STEPS)));
}

void Stage5Generate::set_status(const QString& text) {
    if (screen_.status_label) screen_.status_label->setText(text);
}

void Stage5Generate::_go_prev_stage() {
    if (WizardNavigator* w = navigator()) w->previous_stage();
}

// Clearing the project is left to the navigator and happens only after the user confirms; refusing
// changes nothing.
void Stage5Generate::_reset_project() {
    const QString question = QStringLiteral(
        "آیا مطمئن هستید که میخواهید پروژه فعلی را پاک کنید و از ابتدا شروع کنید؟\n\n"
        "تمام عکسها، تنظیمات و دادههای وارد شده پاک خواهند شد.");
    if (!ask_confirm(question, QStringLiteral("شروع از نو"), stage_frame)) return;
    if (WizardNavigator* w = navigator()) w->reset_project();
}

// Saving belongs to the navigator. Without one the user is told that saving is not possible,
// whereas going back or starting over then simply does nothing.
void Stage5Generate::_save_project() {
    if (WizardNavigator* w = navigator()) {
        w->save_project();
        return;
    }
    show_error(QStringLiteral("امکان ذخیره پروژه در حال حاضر وجود ندارد."), QStringLiteral("خطا"), stage_frame);
}

}  // namespace mirvalto
