#pragma once
// Bringing product photos into the step-1 image list: image files, the image
// and PDF files of a folder, and the pages of PDF files.
//
// The normal import runs as one job on the shared task pool, owned by this
// module: it checks every file in parallel, renders PDFs page by page, and
// posts its items to a queue
// that the UI thread drains (`ImageIntake::take_items`). The UI thread feeds
// the items into an `ImportSession`, which adds entries to the list in the
// order of the file list and collects failures, and ends with
// `finalize_import`, which says what to show. The bulk import opens nothing
// and runs on the UI thread (`bulk_import`).
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <QImage>

#include "core/performance/performance_manager.h"
#include "core/records/image_model.h"
#include "core/tasks/task_runner.h"

namespace mirvalto {

class PDFProcessor;

inline constexpr int LARGE_DATASET_COUNT_THRESHOLD = BULK_COUNT_THRESHOLD;
inline constexpr double LARGE_DATASET_TOTAL_MB_THRESHOLD = 1000.0;
inline constexpr double LARGE_FILE_WARNING_MB = 500.0;
inline constexpr int IMPORT_FIRST_POLL_MS = 50;
inline constexpr int IMPORT_POLL_MS = 60;

// Texts the step shows or logs around an import.
namespace intake_text {
inline constexpr const char* FILE_DIALOG_TITLE = "انتخاب عکسها و فایلهای PDF";
inline constexpr const char* FOLDER_DIALOG_TITLE = "انتخاب پوشه عکسها";
inline constexpr const char* BUSY = "در حال پردازش عکسهای قبلی هستیم. لطفاً صبر کنید.";
inline constexpr const char* EMPTY_FOLDER = "در این پوشه فایل تصویری یا PDF یافت نشد.";
inline constexpr const char* EMPTY_LIST = "لطفاً حداقل یک عکس اضافه کنید";
inline constexpr const char* ADD_IMAGES_FAILED = "خطا در اضافه کردن عکسها:\n";  // + error text
inline constexpr const char* ADD_FOLDER_FAILED = "خطا در import پوشه:\n";       // + error text
inline constexpr const char* BULK_QUESTION_TITLE = "کاتالوگ حجیم";
inline constexpr const char* BULK_PDF_ONLY =
    "در حالت کاتالوگ حجیم فعلاً فقط فایلهای تصویری پشتیبانی میشوند (PDF را جداگانه با تعداد کمتر اضافه کنید).";
inline constexpr const char* INVALID_FILE = "فایل معتبر نیست";
inline constexpr const char* OUT_OF_MEMORY = "خطای حافظه - فایل خیلی بزرگ است";
inline constexpr const char* NO_PAGES = "هیچ صفحهای استخراج نشد";
inline constexpr const char* PDF_FAILED = "خطا در پردازش PDF: ";  // + error text
inline constexpr const char* FILE_NOT_FOUND = "فایل یافت نشد";
inline constexpr const char* PROGRESS_TITLE = "در حال پردازش عکسها";
inline constexpr const char* PROGRESS_TEXT = "در حال اضافه کردن عکسها...";
inline constexpr const char* THUMBNAILS_TITLE = "در حال ساخت پیشنمایشها";
inline constexpr const char* THUMBNAILS_TEXT = "در حال ساخت پیشنمایش عکسها...";
inline constexpr const char* BULK_CARD_TITLE = "حالت کاتالوگ حجیم فعال است";
inline constexpr const char* PAGE_WORD = "صفحه";
}  // namespace intake_text

// The filters of the multiple-file dialog, in order, as "label (patterns)".
// Every format the intake accepts is in the first two.
std::vector<std::string> image_file_dialog_filters();

// The list would reach bulk size: current entries plus those being added.
bool reaches_bulk_threshold(std::size_t current, std::size_t adding);
// The question asked before a large dialog import.
std::string bulk_question_text(std::size_t total);

// The display name of an entry made from a PDF page: "<stem> - صفحه <n>".
std::string pdf_page_display_name(const std::string& pdf_path, int page_number);

// ---- the check of one file

enum class FileCheckKind { Pdf, File, Error };

struct FileCheck {
    FileCheckKind kind = FileCheckKind::Error;
    std::string path;
    std::optional<std::string> warning;  // large-file warning (Pdf, File)
    std::string error;                   // the error text (Error)
    QImage thumbnail;                    // the grid's thumbnail, when asked for (File)
};

// Size, large-file warning, PDF test, image check. Never throws.
FileCheck check_intake_file(const std::string& path, std::size_t index, std::size_t total,
                            bool make_thumbnail = false);

// ---- items from the worker to the UI thread

// Notice: something the user must be told that is no failure (pages of a PDF
// drawn at a lower resolution to stay within the photo size limit).
enum class IntakeItemKind { Progress, PdfProgress, File, Warning, Notice, Error, FailedSummary, Done };

struct IntakeFailure {
    std::string path;
    std::string text;
    bool operator==(const IntakeFailure&) const = default;
};

struct IntakeItem {
    IntakeItemKind kind = IntakeItemKind::Done;
    std::string path;
    std::string text;                    // Warning, Notice, Error
    int current = 0;                     // Progress: checks done; PdfProgress: page number
    int total = 0;                       // Progress: files; PdfProgress: page count
    std::optional<Value> metadata;       // File made from a PDF page
    QImage thumbnail;                    // File, when thumbnails were asked for
    std::vector<IntakeFailure> failures;  // FailedSummary
};

// A thread-safe FIFO without bound: one producer, one consumer.
class IntakeQueue {
public:
    void push(IntakeItem item);
    std::vector<IntakeItem> take_all();
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::deque<IntakeItem> items_;
};

struct IntakeRequest {
    std::vector<std::string> files;          // in the order they were chosen or listed
    std::vector<std::string> present_paths;  // paths already in the list: not checked again
    int max_workers = 0;                     // threads checking files at once; 0: the whole pool
    bool make_thumbnails = true;             // hand each new entry's grid thumbnail along
    PDFProcessor* pdf_processor = nullptr;   // the process's one when none is given
    long long max_page_pixels = 0;           // most pixels of a PDF page image; 0: the photo limit
};

// The normal import's worker. Starts at once as a job on the shared pool;
// destroying it cancels what is left and waits for the job to end.
class ImageIntake {
public:
    // `on_items` is called on the worker thread after items were queued; it
    // must only post a wake-up to the UI thread. Polling needs none.
    explicit ImageIntake(IntakeRequest request, std::function<void()> on_items = {});
    ~ImageIntake();
    ImageIntake(const ImageIntake&) = delete;
    ImageIntake& operator=(const ImageIntake&) = delete;

    std::vector<IntakeItem> take_items() { return queue_.take_all(); }
    // The worker has not ended yet.
    bool running() const { return !finished_.load(); }
    // No further file or page is started; the worker ends soon after (or
    // never starts, when it is still waiting for a pool thread).
    void cancel() {
        stop_.cancel();
        job_.cancel();
    }
    // Blocks until the worker has ended.
    void wait();
    std::size_t total() const { return request_.files.size(); }

private:
    void run();
    void post(IntakeItem item);

    IntakeRequest request_;
    std::function<void()> on_items_;
    IntakeQueue queue_;
    CancelToken stop_;
    std::atomic<bool> finished_{false};
    TaskHandle job_;
    TaskGroup jobs_;  // last: the job ends before the rest goes
};

// ---- the UI thread's side of one import

struct DatasetStats {
    std::size_t count = 0;
    double total_mb = 0;  // sum of the entries' file sizes; unreadable ones count 0
};
DatasetStats calculate_dataset_stats(const ImageList& images);

class ImportSession {
public:
    explicit ImportSession(std::size_t total_files = 0) : total_(total_files) {}

    struct Applied {
        std::optional<std::pair<int, int>> progress;  // the last (done, total) seen
        int added = 0;                                // entries added by these items
        bool done = false;                            // the last item arrived
    };
    // Takes the worker's items in order: new paths become entries at the end
    // of `images` (a path already in the list is skipped without a message),
    // failures and warnings are recorded once per file.
    Applied apply(const std::vector<IntakeItem>& items, ImageList& images);

    bool done() const { return done_; }
    int added() const { return added_; }
    std::size_t total() const { return total_; }
    const std::vector<IntakeFailure>& errors() const { return errors_; }
    const std::vector<IntakeFailure>& warnings() const { return warnings_; }
    const std::vector<IntakeFailure>& notices() const { return notices_; }

private:
    void record_error(const std::string& path, const std::string& text);

    std::size_t total_;
    int added_ = 0;
    bool done_ = false;
    std::vector<IntakeFailure> errors_;
    std::vector<IntakeFailure> warnings_;
    std::vector<IntakeFailure> notices_;
    std::unordered_set<std::string> error_paths_;
};

// What the end of an import asks of the step.
struct ImportOutcome {
    int added = 0;
    std::size_t error_count = 0;
    // The report for the themed warning, when any file failed (each once).
    std::optional<std::string> error_report;
    // Large files without errors: logged, not shown.
    std::optional<std::string> warning_log;
    // What the user is told besides failures (PDF pages drawn at a lower
    // resolution); shown after the error report, or alone.
    std::optional<std::string> notice_report;
    // Nothing was added: close the progress window.
    bool close_progress = false;
    DatasetStats stats;
    // New value of the large-list flag; unchanged when nothing was added.
    std::optional<bool> large_dataset_mode;
    // The list reached bulk size: close the progress window, enter bulk mode,
    // show the bulk card and `bulk_message`.
    bool enter_bulk = false;
    std::optional<std::string> bulk_message;
    // Otherwise, with something added: the progress window turns into the
    // thumbnails phase for `thumbnail_total` entries and the grid is rebuilt.
    bool thumbnails_phase = false;
    int thumbnail_total = 0;
};

// Renumbers `order` when entries were added, works out the figures and the
// texts, and writes the log lines of the end of an import.
ImportOutcome finalize_import(const ImportSession& session, ImageList& images);

// The report texts on their own: the first 5 errors, the first 3 warnings.
std::string format_error_report(const std::vector<IntakeFailure>& errors);
std::string format_warning_log(const std::vector<IntakeFailure>& warnings);
std::string format_notice_report(const std::vector<IntakeFailure>& notices);
// The text of the notice for a PDF some of whose pages were drawn below 300 DPI.
std::string reduced_pages_notice(int reduced_pages, int lowest_dpi);

// ---- bulk import (UI thread; nothing is opened or decoded)

struct BulkImportResult {
    bool started = false;     // bulk mode is to be entered (at least one non-PDF path)
    int added = 0;
    int pdf_dropped = 0;
    std::optional<std::string> warning;  // shown instead when only PDFs were given
    std::string message;                 // the info shown at the end
};

// Drops the PDFs, appends every remaining path that is an existing regular
// file as a new entry (duplicates included), and gives the texts. The caller
// enters bulk mode when `started`, before or after; the list is not touched
// otherwise.
BulkImportResult bulk_import(const std::vector<std::string>& files, ImageList& images,
                             const std::optional<std::string>& folder);

// ---- texts of the screen

// "<p>% (<current>/<total>)" and the bar's ratio 0..1.
struct ProgressDisplay {
    double ratio = 0;
    std::string text;
};
ProgressDisplay progress_display(int current, int total);

std::string info_line_text(bool bulk_mode, const DatasetStats& stats);

struct BulkCardTexts {
    std::string title;   // bold 18
    std::string count;   // bold 22, accent colour
    std::string detail;  // size 13, wrapped
};
BulkCardTexts bulk_card_texts(std::size_t count, const std::optional<std::string>& folder, int cpu_count,
                              double available_ram_gb, const std::optional<std::string>& dedicated_gpu_name);

std::string bulk_profile_log_line(bool bulk, int max_workers, double cache_max_size_mb, const std::string& gpu_name);

}  // namespace mirvalto
