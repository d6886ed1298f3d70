#pragma once
// The project state and project packages meeting: the payload of the work
// in hand, and an opened package turned into a whole new project state that
// the main window puts in place only once it is complete. Nothing here
// touches the state of the running program; the main window swaps it.
#include <filesystem>
#include <map>
#include <string>

#include "core/project/project_package.h"
#include "core/project/project_payload.h"
#include "core/project/project_state.h"
#include "core/records/value.h"

namespace mirvalto::project {

// True when the project holds anything a user would lose or want to save:
// images, a catalogue name, template, logo or field rules, image-list
// settings or a category index.
bool has_project_data(const ProjectState& state);

// The payload of the work in `state` (steps 1 to 3 and the preview's
// settings), `stage_index` being the step on screen; `assets` left empty.
Value collect_snapshot(const ProjectState& state, int stage_index);

// The options of a save of `state`: the paths an opened package named
// outside itself are not embedded (see ProjectState::foreign_paths).
SaveOptions save_options_for(const ProjectState& state);

// An opened package, ready to replace the project.
struct StagedProject {
    ProjectState state;
    ProjectHelper helper;
    // The package has image-list settings to rebuild the tables from.
    bool wants_image_list() const;
};

// Builds the new state from a loaded package. `chosen` maps an image index
// to the file the user pointed to in the relink dialog (those images lose
// their `temp_file` mark). Throws (ProjectFileError for a refused path of
// the payload); the caller's state is untouched either way.
StagedProject stage_opened_project(const Value& payload, const std::filesystem::path& work_dir,
                                   const std::map<int, std::string>& chosen, const ReadOptions& options);

// Rebuilds the image-list tables of an opened project from its workbook:
// on success the builder and its settings are set on `state`. False (logged)
// without settings, workbook or match column, for an unreadable workbook or a
// missing sheet, and for a failed build. Never throws.
bool rebuild_image_list_builder(ProjectState& state, const ProjectHelper& helper);

// The line added to the open's report when the tables could not be rebuilt.
inline constexpr const char* IMAGE_LIST_NOT_REBUILT =
    "لیست تصویری پروژه بازسازی نشد؛ در مرحله ۳ آن را دوباره بسازید.";

}  // namespace mirvalto::project
