#pragma once
// What the main window shares with the stages and the engines: the state of
// the open project and the shared UI fonts. It belongs to the UI thread:
// workers get snapshots, never this object. Stages reach the main window
// through a navigator of the ui layer, not through this context.
#include <optional>

#include <QFont>

#include "core/project/project_state.h"
#include "core/records/catalog_config.h"
#include "core/records/image_model.h"
#include "core/records/value.h"

namespace mirvalto {

// The shared UI fonts: title (22, bold), section (18, bold), body (14), small (12).
struct UiFonts {
    QFont title, section, body, small;
};

struct AppContext {
    ProjectState project;
    std::optional<UiFonts> fonts;

    // A new project: every project key goes, the fonts stay.
    void clear_project_state() { project.clear(); }
};

// What a stage hands over on Next and Previous.
struct StageData {
    std::optional<ImageList> images;           // records that share their metadata with the stage's own
    bool has_template_id = false;              // the key is present (its value may be none)
    std::optional<std::string> template_id;
    std::optional<Value> catalog_config;       // field name -> value, set on the shared record
    Value extra = Value::object();             // keys the merge ignores (e.g. preview_settings)
};

// Merges a stage's data into the project: images become a new list of
// records sharing their metadata; template_id and catalog_config fields are
// set on the shared CatalogConfig, which is never replaced.
void merge_stage_data(AppContext& ctx, const StageData& data);

}  // namespace mirvalto
