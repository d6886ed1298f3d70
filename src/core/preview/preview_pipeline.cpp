/*
 * Moves page renders from the UI thread to pool threads and brings the results back through one
 * locked inbox. begin_run packs the jobs into a shared Run, pump submits a limited number of them,
 * and each finishing task delivers its item and pumps again. poll then applies the items to the
 * cache, the counters and the events. Tasks touch only the Run and the inbox, so the pipeline's
 * own members need no lock as long as the public methods stay on one thread.
 */
#include "core/preview/preview_pipeline.h"

#include <algorithm>
#include <exception>

#include "core/logging/logger.h"

namespace mirvalto {

PageJob make_page_job(const PreviewPageModel& model, const ImageList& images, int display_index,
                      std::shared_ptr<const PreviewRunContext> context) {
    PageJob job;
    job.display_index = display_index;
    job.context = std::move(context);
    const PlanPage* page = model.page(display_index);
    // The job returned here has an empty key, which begin_run and start_prefetch both filter out.
    if (!page || !page->is_image_page()) return job;
    job.key = model.key(display_index);
    job.image_page = page->image_page;
    job.first_record = page->first_record;
    const int n = static_cast<int>(images.size());
    // Both ends are clamped, so a plan that reaches past the list gives a shorter or empty copy
    // instead of an invalid range.
    const int from = std::clamp(page->first_record, 0, n);
    const int to = std::clamp(page->first_record + page->record_count, from, n);
    job.records = deep_copy_images(ImageList(images.begin() + from, images.begin() + to));
    // Taken from the original entries, because the key holds the addresses of their maps and not
    // those of the deep copies.
    job.owners = page_key_owners(model.plan(), images, display_index);
    return job;
}

// What one run shares with its tasks. Each task holds a shared_ptr to it, so it outlives run_
// being reset. The group is a plain pointer and stays valid because the destructor drains the
// group before the members go.
struct PreviewPipeline::Run {
    std::uint64_t generation = 0;
    CancelToken token;
    std::mutex mutex;
    std::deque<PageJob> pending;
    int in_flight = 0;
    int remaining = 0;  // jobs not yet delivered
    int max_in_flight = 1;
    bool stopped = false;
    std::shared_ptr<PageRenderer> renderer;
    std::shared_ptr<Inbox> inbox;
    TaskGroup* group = nullptr;

    void deliver(Item item) {
        std::lock_guard lock(inbox->mutex);
        inbox->items.push_back(std::move(item));
    }
};

PreviewPipeline::PreviewPipeline(PageRenderer renderer, TaskRunner& runner, double cache_cap_mb)
    : renderer_(std::make_shared<PageRenderer>(std::move(renderer))), group_(runner), cache_(cache_cap_mb) {
    // Two tasks per worker keep a page waiting when one finishes: 3 workers give 6, and 0 workers
    // still give 2.
    max_in_flight_ = std::max(2, runner.worker_count() * 2);
}

PreviewPipeline::~PreviewPipeline() {
    stop();
    // A job that was running when the run stopped may have queued its
    // successor just before; wait until none is left.
    while (!group_.idle()) group_.cancel_and_wait();
}

std::uint64_t PreviewPipeline::begin_run(PreviewRunKind kind, std::vector<PageJob> jobs) {
    // Must come before the Run is filled: it raises generation_, and the new run records the
    // raised number.
    stop();
    auto run = std::make_shared<Run>();
    run->generation = generation_;
    run->renderer = renderer_;
    run->inbox = inbox_;
    run->group = &group_;
    run->max_in_flight = max_in_flight_;
    for (PageJob& job : jobs)
        if (!job.key.empty()) run->pending.push_back(std::move(job));
    // Set before pump, because tasks on other threads start counting it down as soon as they are
    // submitted.
    run->remaining = static_cast<int>(run->pending.size());
    run_ = run;
    kind_ = kind;
    busy_ = true;
    run_total_ = run->remaining;
    run_finished_ = 0;
    if (run->remaining == 0) {
        // Even an empty run ends through the inbox, so the done event fires from a later poll and
        // not inside this call.
        run->deliver(Item{Item::Done, run->generation, {}, {}, {}, {}});
        return generation_;
    }
    pump(run);
    return generation_;
}

// Runs on the UI thread for the first batch and on pool threads afterwards. The mutex is held
// across submit, so the runner must not execute the task inline: the task locks the same
// non-recursive mutex.
void PreviewPipeline::pump(const std::shared_ptr<Run>& run) {
    std::lock_guard lock(run->mutex);
    while (!run->stopped && run->in_flight < run->max_in_flight && !run->pending.empty()) {
        auto job = std::make_shared<PageJob>(std::move(run->pending.front()));
        run->pending.pop_front();
        ++run->in_flight;
        run->group->submit([run, job](const CancelToken& own) {
            Item item;
            item.generation = run->generation;
            item.key = job->key;
            // Cancellation skips the render and its item, but the counters below still move.
            if (!run->token.cancelled() && !own.cancelled()) {
                try {
                    item.page = (*run->renderer)(*job, run->token);
                    // A renderer that returns a null image on cancellation also lands here; its
                    // error item carries an older generation, so poll drops it.
                    if (item.page.isNull()) throw std::runtime_error("the page came out empty");
                    item.owners = std::move(job->owners);
                } catch (const std::exception& e) {
                    item.kind = Item::Error;
                    item.error = e.what();
                    item.page = QImage();
                } catch (...) {
                    item.kind = Item::Error;
                    item.error = "unknown error";
                    item.page = QImage();
                }
                run->deliver(std::move(item));
            }
            // Counted only after the page's item is in the inbox, so Done is queued behind all the
            // pages of the run.
            bool last = false;
            {
                std::lock_guard lock(run->mutex);
                --run->in_flight;
                last = --run->remaining == 0;
            }
            if (last) run->deliver(Item{Item::Done, run->generation, {}, {}, {}, {}});
            pump(run);
        });
    }
}

std::uint64_t PreviewPipeline::start_full(std::vector<PageJob> jobs) {
    cache_.clear();
    return begin_run(PreviewRunKind::Full, std::move(jobs));
}

bool PreviewPipeline::start_prefetch(std::vector<PageJob> jobs) {
    std::vector<PageJob> missing;
    for (PageJob& job : jobs)
        if (!job.key.empty() && !cache_.contains(job.key)) missing.push_back(std::move(job));
    if (missing.empty()) {
        stop();
        return false;
    }
    begin_run(PreviewRunKind::Prefetch, std::move(missing));
    return true;
}

void PreviewPipeline::stop() {
    // Raised before anything else: a task still running may deliver after the inbox is cleared
    // below, and only the old number marks that item as stale.
    ++generation_;
    if (run_) {
        run_->token.cancel();
        std::lock_guard lock(run_->mutex);
        run_->stopped = true;
        run_->pending.clear();
    }
    run_.reset();
    busy_ = false;
    kind_ = PreviewRunKind::None;
    std::lock_guard lock(inbox_->mutex);
    inbox_->items.clear();
}

int PreviewPipeline::poll() {
    std::deque<Item> items;
    {
        std::lock_guard lock(inbox_->mutex);
        // Swapping the queue out frees the lock before any event runs; a handler may start or stop
        // a run, which locks the inbox again.
        items.swap(inbox_->items);
    }
    int handled = 0;
    for (Item& item : items) {
        if (item.generation != generation_ || !busy_) continue;
        // Done counts too, so 2 pages and their Done taken in one call return 3 when no handler
        // supersedes the run.
        ++handled;
        switch (item.kind) {
            case Item::Page:
                ++run_finished_;
                cache_.insert(item.key, item.page, std::move(item.owners));
                if (events_.page_ready) events_.page_ready(item.key);
                if (kind_ == PreviewRunKind::Full && events_.progress)
                    events_.progress(run_total_ > 0 ? static_cast<double>(run_finished_) / run_total_ : 1.0);
                break;
            case Item::Error:
                // A failed page counts as finished, so progress still reaches 1.0: with 4 pages,
                // the third result gives 0.75 whether it rendered or not.
                ++run_finished_;
                app_logger().error("خطا در تولید پیشنمایش " + item.key + ": " + item.error);
                if (events_.error) events_.error(item.key, item.error);
                if (kind_ == PreviewRunKind::Full && events_.progress)
                    events_.progress(run_total_ > 0 ? static_cast<double>(run_finished_) / run_total_ : 1.0);
                break;
            case Item::Done:
                // Cleared before the event, so a handler that starts a new run does not have its
                // busy state overwritten afterwards.
                busy_ = false;
                run_.reset();
                if (events_.done) events_.done();
                break;
        }
        // An event may have started or stopped a run: the rest is stale.
        if (item.generation != generation_) break;
    }
    return handled;
}

}  // namespace mirvalto
