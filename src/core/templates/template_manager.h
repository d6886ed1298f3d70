#pragma once
// The template store: one `<id>.json` per record in the per-user templates
// folder, pictures in its `assets` and `previews` folders. It keeps no record
// in memory: every read goes to the disk and returns a new, independent
// record. Each user of templates constructs its own instance (on any thread);
// every construction seeds the store from the built-in resources without
// replacing files.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/records/value.h"
#include "core/templates/template_record.h"

namespace mirvalto {

namespace fs = std::filesystem;

// Limits on what an imported template package may hold. Sizes are counted
// while the entries are read, not taken from the archive's own headers.
struct TemplatePackageLimits {
    size_t max_entries = 4096;
    unsigned long long max_total_bytes = 1ull << 30;  // 1 GiB uncompressed
    size_t max_depth = 32;                             // folders above an entry
    size_t max_name_bytes = 255;                       // one step of an entry's name
    size_t max_path_bytes = 1024;                      // a whole entry name
};

// A record looked up by id, or why there is none (a Persian sentence).
struct TemplateLookup {
    std::optional<Value> record;
    std::string error;
};

// A listed record and the file it was read from.
struct ListedTemplate {
    Value record;
    fs::path source_path;
};

class TemplateManager {
public:
    // The per-user store (`get_templates_dir()`), seeded from
    // `get_resource_root()/templates`.
    TemplateManager();
    // A store in `templates_dir`, seeded from `resource_templates_dir` (none:
    // no seeding). For tests and tools.
    explicit TemplateManager(const fs::path& templates_dir,
                             std::optional<fs::path> resource_templates_dir = std::nullopt);

    fs::path templates_dir;
    fs::path assets_dir;
    fs::path previews_dir;

    // When the store lists no template (the last one was deleted), seeds the
    // built-in one again at once, as construction does. True when it seeded.
    bool seed_if_empty() const;

    // Normalised records of all readable `*.json` files directly in the
    // templates folder, in the order the file system lists them. Unreadable
    // files are logged and left out.
    std::vector<Value> get_all_templates() const;
    // The same listing with the file each record came from: a file's name
    // need not match the id it holds, so whoever acts on one listed record
    // (deleting it) needs its file, not `<id>.json`.
    std::vector<ListedTemplate> list_templates() const;
    // The normalised record of `<template_id>.json`, read afresh; none for an
    // id that breaks the id rule (the disk is not touched), a missing file, or
    // a file that cannot be read (logged).
    std::optional<Value> get_template(const std::string& template_id) const;
    // The same read, saying why it found no record: a bad id, no file, or a
    // file that cannot be read (the file's own error goes to the log).
    TemplateLookup find_template(const std::string& template_id) const;
    // Writes the record unchanged to `<id>.json`, replacing a file of that
    // name. False for a bad id or a failed write (logged).
    bool add_template(const Value& template_data) const;
    // {success true, template_id} or {success false, error}.
    Value replace_template(const std::string& old_id, const Value& template_data) const;
    // {success true, template_id, name} or {success false, error}.
    Value duplicate_template(const std::string& source_id, const std::string& new_id,
                             const std::string& new_name) const;
    // Adds the template of a package to the store: {success true,
    // template_id, name} or {success false, error}. A package that no folder
    // can hold (hostile names, a name that is a file and a folder at once,
    // too deep or too long, a record nested too deep) is refused with the
    // package's own Persian texts. Failures of our own disk (no temporary
    // folder, a full disk while extracting) throw FileError.
    Value import_template_zip(const std::string& zip_path) const;
    Value import_template_zip(const std::string& zip_path, const TemplatePackageLimits& limits) const;

    // The file of an asset path: empty for an empty text, an absolute path
    // unchanged, a relative one below the templates folder, and empty for a
    // relative one that leads out of it. Results are remembered in a memo of
    // 256 entries shared by all stores of the process.
    fs::path resolve_asset_path(const std::string& relative_path) const;
    // The card picture of a record with an image preview whose file exists.
    std::optional<fs::path> get_preview_image_path(const Value& template_record) const;

    static PageSize get_page_size_from_template(const Value& template_record) {
        return mirvalto::get_page_size_from_template(template_record);
    }

    // Folder copy: every file below `source` to the same place below
    // `destination` (keeping file times); with `overwrite` off existing
    // targets are kept. A file that fails is logged and the walk goes on.
    static void _copy_tree(const fs::path& source, const fs::path& destination, bool overwrite);
    // The store's normaliser (in place).
    static void _normalize_template(Value& record) { normalize_template_record(record); }
    // The record file of an extracted package: the first "template.json" in
    // any letter case of a recursive walk, else the first "*.json"; none.
    static std::optional<fs::path> _find_template_json(const fs::path& folder);

    // For tests: how many asset paths the shared memo holds and how often it
    // answered from memory.
    static size_t asset_memo_size();
    static unsigned long long asset_memo_hits();

private:
    void _sync_bundled_templates(const fs::path& resource_templates_dir) const;
    std::optional<fs::path> resource_templates_dir_;
    // Copies a picture of a record being duplicated into `<kind>/<new_id>/`.
    std::string copy_asset_for_duplicate(const std::string& path, bool is_preview, const std::string& new_id,
                                         std::vector<std::pair<fs::path, std::string>>& copied) const;
    void write_record(const std::string& id, const Value& record) const;
};

}  // namespace mirvalto
