/*
 * Turns one page job into a compositor request and, separately, writes adjustment defaults into
 * the list entries that such a job copies. prepare_page_records changes the caller's list, so its
 * effect reaches a render only if it runs before the deep copies are made. render_preview_page
 * then reads just the job and its run context.
 */
#include "core/preview/page_render.h"

#include <algorithm>
#include <span>
#include <stdexcept>

#include "core/compose/page_compositor.h"

namespace mirvalto {

namespace {
// Hands out a reference, so the fallback for a record without a config object is a static that
// outlives the call.
const Value& config_of(const Value& template_record) {
    static const Value empty = Value::object();
    return template_record.is_object() && template_record.contains("config") && template_record["config"].is_object()
               ? template_record["config"]
               : empty;
}
}  // namespace

QImage render_preview_page(const PageJob& job, const CancelToken& cancel) {
    if (job.records.empty() || !job.context) throw std::runtime_error("the page has no image");
    if (cancel.cancelled()) return {};
    const PreviewRunContext& ctx = *job.context;
    ComposeRequest req;
    req.mode = ComposeMode::Preview;
    req.scale = 1.0;
    req.template_record = &ctx.template_record;
    req.first_record = &job.records.front();
    // The index in the catalogue's list, not in job.records, where the same entry is at 0.
    req.image_index = job.first_record;
    if (plan_images_per_page(&config_of(ctx.template_record)) > 1) req.page_images = job.records;
    req.catalog_config = &ctx.catalog_config;
    req.templates = ctx.templates.get();
    // Pages are drawn in parallel: one thread per resize.
    req.max_threads = 1;
    return compose_page(req);
}

void prepare_page_records(const Value& template_record, ImageList& images, const PlanPage& page) {
    if (!page.is_image_page() || page.first_record < 0) return;
    const int n = static_cast<int>(images.size());
    if (page.first_record >= n) return;
    // With first_record 8, record_count 4 and 10 entries, only 2 are touched.
    const int count = std::min(page.record_count, n - page.first_record);
    const Value& config = config_of(template_record);
    std::span<ImageModel> page_images(images.data() + page.first_record, static_cast<std::size_t>(count));
    fill_preview_adjustment_defaults(config, images[static_cast<std::size_t>(page.first_record)],
                                     plan_images_per_page(&config) > 1 ? page_images : std::span<ImageModel>{});
}

}  // namespace mirvalto
