#pragma once
// Template packages: a ZIP archive (deflate) holding `template.json` at its
// root with the record's picture paths rewritten to `assets/<file>` and
// `previews/<file>`, the overlay and background pictures under `assets/` and
// the card picture under `previews/`. The designer's export writes them;
// `TemplateManager::import_template_zip` reads them.
#include <string>

#include "core/records/value.h"

namespace mirvalto {

class TemplateManager;

class ExportManager {
public:
    // Uses the store to resolve relative picture paths.
    explicit ExportManager(const TemplateManager& template_manager) : template_manager(template_manager) {}

    // Writes the package of the record to `output_path`, replacing a file
    // there only once the new archive is complete. The record is not changed.
    // Two different pictures that share a file name get distinct entries
    // ("<stem>_2<ext>", ...). Missing pictures keep their paths and are
    // logged. False on failure (logged).
    bool export_template_zip(const Value& template_data, const std::string& output_path) const;

    const TemplateManager& template_manager;
};

}  // namespace mirvalto
