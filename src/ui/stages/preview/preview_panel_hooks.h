#pragma once
// What the side-panel sections of wizard step 4 need of the preview screen.
// The screen fills these in when it builds its sections; a section on its
// own (in a test) may leave any of them empty, which then does nothing.
#include <functional>
#include <optional>

#include "core/plan/page_plan.h"
#include "core/records/value.h"

namespace mirvalto {

struct PreviewPanelHooks {
    // The catalogue's pages as the preview counts them (the page plan).
    std::function<PagePlan()> build_plan;
    // The chosen template's `config` map, none without a template.
    std::function<std::optional<Value>()> template_config;
    // Rebuilds the pages panel and shows the current page; with
    // `trigger_generation` also draws the pages in the background; with
    // `allow_blocking` the current page is drawn at once on this thread.
    std::function<void(bool trigger_generation, bool allow_blocking)> refresh_preview;
    std::function<int()> current_index;          // the display page shown, 0-based
    std::function<void(int)> set_current_index;  // before a refresh
    // Forgets every cached page image (their entries or their font changed).
    std::function<void()> clear_page_cache;
    // Loads the current page again, drawing it now (image-list tables).
    std::function<void()> reload_current_page;
    // The widget the section's windows are centred over (step 4's frame).
    std::function<QWidget*()> stage_widget;
};

}  // namespace mirvalto
