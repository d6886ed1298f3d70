#pragma once
// One image page of the preview from the compositor, at 1 pixel per point:
// the same page the PDF writer composes at its render scale
// (core/compose/page_compositor.h, ComposeMode::Preview). Safe on several
// threads at once: it reads only the job's own copies.
#include <QImage>

#include "core/preview/preview_pipeline.h"

namespace mirvalto {

// Throws when the page cannot be composed.
QImage render_preview_page(const PageJob& job, const CancelToken& cancel = CancelToken());

// Writes the preview's adjustment defaults into the page's entries (UI
// thread, before the page's job is made).
void prepare_page_records(const Value& template_record, ImageList& images, const PlanPage& page);

}  // namespace mirvalto
