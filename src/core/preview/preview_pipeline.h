#pragma once
// The step-4 page pipeline: renders image pages on the shared task runner
// and hands the results to the UI thread, which takes them with poll() (the
// stage polls every 50 ms while a run is busy; tests call poll themselves).
//
// A run is a full generation (every image page, the cache emptied first) or
// a prefetch (the pages around the current one that are not cached). Each
// run has a generation number; starting a run or stopping raises it, and
// poll() drops every item of an older generation, so a superseded run never
// changes the cache or the screen. A stopped run's pages that already
// started finish on their threads and their results are dropped.
//
// Workers never see the shared records: each job carries deep copies of
// its page's entries, made on the UI thread, and a run context (template
// record and catalogue settings) copied once per run. The renderer is
// injected: the stage passes the compositor, tests a fake one.
//
// The pipeline owns its jobs: stop() cancels them, and the destructor waits
// for those still running. At most `max_in_flight` pages are queued on the
// runner at a time, so other users of the pool are not starved.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>

#include "core/preview/page_cache.h"
#include "core/preview/page_model.h"
#include "core/records/catalog_config.h"
#include "core/records/image_model.h"
#include "core/records/value.h"
#include "core/tasks/task_runner.h"

namespace mirvalto {

class TemplateManager;

// What every page of a run reads, copied on the UI thread when it starts.
struct PreviewRunContext {
    Value template_record;
    CatalogConfig catalog_config;
    // Resolves the template's picture paths; read-only on the workers.
    std::shared_ptr<const TemplateManager> templates;
};

struct PageJob {
    PageKey key;
    int display_index = -1;
    int image_page = -1;
    int first_record = 0;      // the first entry's index in the catalogue's list
    ImageList records;         // deep copies of the page's entries, first first
    PageKeyOwners owners;      // the originals' metadata maps the key names
    std::shared_ptr<const PreviewRunContext> context;
};

// Renders one page; throws on failure. Runs on pool threads, several at once.
using PageRenderer = std::function<QImage(const PageJob&, const CancelToken&)>;

// A job for display page `display_index` of `model`: deep copies of its
// entries; an empty key (not an image page) gives a job with an empty key.
PageJob make_page_job(const PreviewPageModel& model, const ImageList& images, int display_index,
                      std::shared_ptr<const PreviewRunContext> context);

enum class PreviewRunKind { None, Full, Prefetch };

class PreviewPipeline {
public:
    struct Events {
        // A page of the current run went into the cache.
        std::function<void(const PageKey&)> page_ready;
        // Full generation: pages finished / pages of the run.
        std::function<void(double)> progress;
        std::function<void(const PageKey&, const std::string&)> error;
        // The current run has delivered its last page (or was cancelled).
        std::function<void()> done;
    };

    PreviewPipeline(PageRenderer renderer, TaskRunner& runner, double cache_cap_mb = 200.0);
    ~PreviewPipeline();
    PreviewPipeline(const PreviewPipeline&) = delete;
    PreviewPipeline& operator=(const PreviewPipeline&) = delete;

    void set_events(Events events) { events_ = std::move(events); }
    void set_max_in_flight(int n) { max_in_flight_ = n < 1 ? 1 : n; }

    PageCache& cache() { return cache_; }
    const PageCache& cache() const { return cache_; }

    // Starts a full generation: the cache is emptied and every job rendered.
    std::uint64_t start_full(std::vector<PageJob> jobs);
    // Starts a prefetch of the jobs whose key is not cached; none left: no
    // run starts (the current one is superseded all the same) and false.
    bool start_prefetch(std::vector<PageJob> jobs);
    // Supersedes the current run: nothing of it reaches the cache any more.
    void stop();

    // Takes every waiting item (UI thread). Returns the items of the
    // current run it handled.
    int poll();

    // The current run has not delivered its `done` yet.
    bool busy() const { return busy_; }
    PreviewRunKind run_kind() const { return kind_; }
    std::uint64_t generation() const { return generation_; }
    int run_total() const { return run_total_; }
    int run_finished() const { return run_finished_; }

private:
    struct Item {
        enum Kind { Page, Error, Done } kind = Page;
        std::uint64_t generation = 0;
        PageKey key;
        QImage page;
        std::string error;
        PageKeyOwners owners;
    };
    struct Inbox {
        std::mutex mutex;
        std::deque<Item> items;
    };
    struct Run;

    std::uint64_t begin_run(PreviewRunKind kind, std::vector<PageJob> jobs);
    static void pump(const std::shared_ptr<Run>& run);

    std::shared_ptr<PageRenderer> renderer_;
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    std::shared_ptr<Run> run_;
    TaskGroup group_;
    PageCache cache_;
    Events events_;
    int max_in_flight_ = 8;
    std::uint64_t generation_ = 0;
    PreviewRunKind kind_ = PreviewRunKind::None;
    bool busy_ = false;
    int run_total_ = 0;
    int run_finished_ = 0;
};

}  // namespace mirvalto
