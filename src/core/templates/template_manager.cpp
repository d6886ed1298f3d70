/*
 * Stores each template as a JSON file named after its id, and lists, looks up, writes, renames,
 * duplicates and seeds those files. Records read for listing or lookup pass through
 * read_record_file, which normalises them, and saved records go out through write_record, which
 * expects an id already checked. Picture paths inside records are turned into files by
 * resolve_asset_path, whose answers sit in a memo shared by the whole process. That memo and the
 * seeding lock are the only state the stores have in common besides the disk.
 */
#include "core/templates/template_manager.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "core/logging/logger.h"
#include "core/platform/app_paths.h"
#include "core/templates/template_files.h"

namespace mirvalto {

namespace {

// Seeding runs at every construction, on any thread (the PDF writer makes its
// store on its worker): one seeding at a time in the process.
std::mutex& seeding_mutex() {
    // A function-local static is built on first use, and the language makes that first use safe
    // from several threads at once.
    static std::mutex m;
    return m;
}

// The asset-path memo: least recently used entries go first. Keyed by the
// store's folder rather than the instance's address, which a later store
// with another folder could reuse.
class AssetPathMemo {
public:
    static constexpr size_t capacity = 256;

    // Returns a copy made under the lock, so the caller's path stays good even if the entry is
    // evicted right afterwards. A hit also counts as a use and moves the entry to the front.
    std::optional<fs::path> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        // splice relinks the node without copying it, so the iterator held in the index stays
        // valid.
        order_.splice(order_.begin(), order_, it->second);
        ++hits_;
        return it->second->second;
    }

    void store(const std::string& key, const fs::path& value) {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        // Two threads can miss the same key and both come here to store it. The second only
        // updates the value, which keeps one list node per key.
        if (it != index_.end()) {
            it->second->second = value;
            order_.splice(order_.begin(), order_, it->second);
            return;
        }
        order_.emplace_front(key, value);
        index_[key] = order_.begin();
        while (order_.size() > capacity) {
            // The index entry goes first because its key is read from the node that pop_back
            // destroys. Storing a 257th key drops the one unused for longest.
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

    size_t size() {
        std::lock_guard lock(mutex_);
        return order_.size();
    }
    unsigned long long hits() {
        std::lock_guard lock(mutex_);
        return hits_;
    }

private:
    std::mutex mutex_;
    // Most recently used first. Each node has exactly one entry in index_, and the two must change
    // together under mutex_.
    std::list<std::pair<std::string, fs::path>> order_;
    std::unordered_map<std::string, std::list<std::pair<std::string, fs::path>>::iterator> index_;
    unsigned long long hits_ = 0;
};

AssetPathMemo& asset_memo() {
    static AssetPathMemo memo;
    return memo;
}

Value failure(const std::string& error) { return Value{{"success", false}, {"error", error}}; }

// Lets exceptions from reading or parsing pass through; both callers catch them per file, so one
// broken record does not hide the others.
Value read_record_file(const fs::path& p) {
    Value record = parse_outside_json(read_file_bytes(p));
    normalize_template_record(record);
    return record;
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

TemplateManager::TemplateManager()
    : TemplateManager(get_templates_dir(), get_resource_root() / "templates") {}

// Creating the three folders uses the throwing overloads, so construction fails when one cannot be
// made. A file that fails to copy during seeding is only logged.
TemplateManager::TemplateManager(const fs::path& dir, std::optional<fs::path> resource_templates_dir)
    : templates_dir(dir), assets_dir(dir / "assets"), previews_dir(dir / "previews"),
      resource_templates_dir_(std::move(resource_templates_dir)) {
    fs::create_directories(templates_dir);
    fs::create_directories(assets_dir);
    fs::create_directories(previews_dir);
    if (resource_templates_dir_) _sync_bundled_templates(*resource_templates_dir_);
}

// Emptiness is judged by readable records, so a folder holding nothing but broken files counts as
// empty. The second listing makes the answer depend on a record really being there and not on the
// copy having been tried.
bool TemplateManager::seed_if_empty() const {
    if (!resource_templates_dir_ || !list_templates().empty()) return false;
    _sync_bundled_templates(*resource_templates_dir_);
    return !list_templates().empty();
}

void TemplateManager::_sync_bundled_templates(const fs::path& resource_dir) const {
    std::error_code ec;
    if (!fs::is_directory(resource_dir, ec)) return;
    // Held for the whole seeding, so that two stores built at once do not both find a file missing
    // and copy it twice.
    std::lock_guard lock(seeding_mutex());
    const fs::path bundled = resource_dir / "rudod1.json";
    const fs::path target = templates_dir / "rudod1.json";
    if (fs::is_regular_file(bundled, ec) && !fs::exists(target, ec)) {
        try {
            // False means the target turned up after the check above; it is then kept and nothing
            // is logged.
            if (template_files::copy_file_atomic(bundled, target, false)) app_logger().info("قالب rudod1 کپی شد");
        } catch (const std::exception& e) {
            app_logger().log_exception("خطا در کپی قالب rudod1", e);
        }
    }
    // Outside the record check: missing built-in pictures are restored even when the record itself
    // is already in the store.
    _copy_tree(resource_dir / "assets", assets_dir, false);
    _copy_tree(resource_dir / "previews", previews_dir, false);
}

// Mirrors the tree by taking each path relative to the source: with source "r/assets", the file
// "r/assets/x/y.png" lands in "x/y.png" below the destination. A source that is not a folder is
// quietly ignored, so callers need not check for optional folders first.
void TemplateManager::_copy_tree(const fs::path& source, const fs::path& destination, bool overwrite) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return;
    fs::create_directories(destination, ec);
    fs::recursive_directory_iterator it(source, ec), end;
    // An error while stepping through the tree ends the walk, whereas an error in copying one file
    // skips just that file.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path rel = it->path().lexically_relative(source);
        const fs::path target = destination / rel;
        std::error_code tec;
        if (it->is_directory(tec)) {
            // Folders are made as they are met, so empty ones are carried over too.
            fs::create_directories(target, tec);
            continue;
        }
        if (!it->is_regular_file(tec)) continue;
        try {
            template_files::copy_file_atomic(it->path(), target, overwrite);
        } catch (const std::exception& e) {
            app_logger().log_exception("خطا در کپی فایل " + it->path().string(), e);
        }
    }
}

std::vector<ListedTemplate> TemplateManager::list_templates() const {
    std::vector<ListedTemplate> out;
    std::error_code ec;
    fs::directory_iterator it(templates_dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        // The extension is compared with its case, so "a.JSON" is not listed, although
        // _find_template_json would accept such a name in a package.
        if (!it->is_regular_file(fec) || it->path().extension() != ".json") continue;
        try {
            out.push_back(ListedTemplate{read_record_file(it->path()), it->path()});
        } catch (const std::exception& e) {
            app_logger().log_exception("خطا در خواندن قالب " + it->path().string(), e);
        }
    }
    return out;
}

std::vector<Value> TemplateManager::get_all_templates() const {
    std::vector<Value> out;
    for (auto& listed : list_templates()) out.push_back(std::move(listed.record));
    return out;
}

std::optional<Value> TemplateManager::get_template(const std::string& template_id) const {
    return find_template(template_id).record;
}

TemplateLookup TemplateManager::find_template(const std::string& template_id) const {
    TemplateLookup found;
    if (!is_valid_template_id(template_id)) {
        found.error = "شناسه قالب «" + template_id + "» معتبر نیست.";
        return found;
    }
    const fs::path p = templates_dir / (template_id + ".json");
    std::error_code ec;
    // Asked separately from the read so that a missing file and a damaged one get different
    // messages.
    if (!fs::exists(p, ec)) {
        found.error = "قالب «" + template_id + "» در پوشه قالبها یافت نشد.";
        return found;
    }
    try {
        found.record = read_record_file(p);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در خواندن قالب " + template_id, e);
        found.error = "فایل قالب «" + template_id + "» خوانده نشد یا خراب است.";
    }
    return found;
}

// Does not check the id and replaces an existing file. Callers must have passed the id through
// is_valid_template_id, since it becomes part of the path, and must refuse a taken id themselves
// where that matters.
void TemplateManager::write_record(const std::string& id, const Value& record) const {
    write_bytes_atomically(templates_dir / (id + ".json"), template_files::dump_record(record));
}

bool TemplateManager::add_template(const Value& template_data) const {
    try {
        if (!template_data.is_object() || !template_data.contains("id") || !template_data["id"].is_string())
            return false;
        const std::string id = template_data["id"].get<std::string>();
        if (!is_valid_template_id(id)) return false;
        write_record(id, template_data);
        app_logger().info("قالب جدید اضافه شد: " + id);
        return true;
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در افزودن قالب", e);
        return false;
    }
}

// Saves a record whose id may have changed. Going from "a" to "b" writes b.json first and removes
// a.json afterwards, so a failed write leaves the old record in place. With equal ids the file is
// simply rewritten.
Value TemplateManager::replace_template(const std::string& old_id, const Value& template_data) const {
    try {
        std::string new_id;
        if (template_data.is_object() && template_data.contains("id") && template_data["id"].is_string())
            new_id = template_data["id"].get<std::string>();
        if (!is_valid_template_id(new_id)) return failure("شناسه جدید خالی است.");
        std::error_code ec;
        const fs::path new_file = templates_dir / (new_id + ".json");
        // Only a changed id can collide; an unchanged one is expected to find its own file.
        if (new_id != old_id && fs::exists(new_file, ec)) return failure("قالبی با شناسه " + new_id + " وجود دارد.");
        write_record(new_id, template_data);
        // The old id is checked as well, because it is about to name a file to delete.
        if (new_id != old_id && is_valid_template_id(old_id)) {
            const fs::path old_file = templates_dir / (old_id + ".json");
            if (fs::exists(old_file, ec)) {
                // Has its own handler because the new record is already saved: a failed removal is
                // logged, the old file stays, and the call still reports success.
                try {
                    fs::remove(old_file);
                    app_logger().info("فایل قالب قدیمی حذف شد: " + old_file.filename().string());
                } catch (const std::exception& e) {
                    app_logger().log_exception("خطا در حذف فایل قالب قدیمی پس از تغییر شناسه", e);
                }
            }
        }
        app_logger().info("قالب با شناسه جدید ذخیره شد: " + new_id);
        return Value{{"success", true}, {"template_id", new_id}};
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در replace_template", e);
        return failure("خطا در ذخیره قالب.");
    }
}

// Returns the path the duplicate's record should hold: the new copy's path, or the text unchanged
// when it does not start with "assets/" or "previews/", its file is missing, or the copy fails.
// The caller passes the same `copied` list for all pictures of one duplication, since both the
// reuse of copies and the choice of names depend on it.
std::string TemplateManager::copy_asset_for_duplicate(const std::string& p, bool is_preview, const std::string& new_id,
                                                      std::vector<std::pair<fs::path, std::string>>& copied) const {
    if (p.empty() || !(starts_with(p, "assets/") || starts_with(p, "previews/"))) return p;
    // A preview picture goes to "previews" even when it came from "assets"; with new id "b", the
    // logo "assets/a/logo.png" becomes "assets/b/logo.png".
    const std::string kind = (is_preview || starts_with(p, "previews/")) ? "previews" : "assets";
    const fs::path source = resolve_asset_path(p);
    std::error_code ec;
    if (source.empty() || !fs::is_regular_file(source, ec)) {
        app_logger().warning("مسیر دارایی یافت نشد و کپی نشد: " + p);
        return p;
    }
    // The same picture named twice is copied once; two different pictures
    // with one file name (from different subfolders) get distinct names.
    for (const auto& [src, rel] : copied)
        if (fs::equivalent(src, source, ec)) return rel;
    const fs::path name = fs::path(p).filename();
    std::string file_name = name.string();
    // Each try is built from the original stem, so three different pictures called logo.png become
    // logo.png, logo_2.png and logo_3.png, not logo_2_3.png.
    for (int k = 2;; ++k) {
        const std::string candidate = kind + "/" + new_id + "/" + file_name;
        const bool taken = std::any_of(copied.begin(), copied.end(),
                                       [&](const auto& entry) { return entry.second == candidate; });
        if (!taken) break;
        file_name = name.stem().string() + "_" + std::to_string(k) + name.extension().string();
    }
    const std::string rel = kind + "/" + new_id + "/" + file_name;
    try {
        template_files::copy_file_atomic(source, templates_dir / kind / new_id / file_name, true);
        app_logger().info("دارایی کپی شد: " + p + " -> " + rel);
        // Recorded only once the copy has succeeded, so a later use of the same picture is not
        // pointed at a file that was not written.
        copied.emplace_back(source, rel);
        return rel;
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در کپی دارایی " + p, e);
        return p;
    }
}

// Pictures named by the record are copied while their paths are rewritten, and the record is
// written after that, so it does not appear in the store before those copies were tried. The
// folder copies come last. An exception at any step is logged and returned as a failure, without
// removing what was already copied.
Value TemplateManager::duplicate_template(const std::string& source_id, const std::string& new_id_in,
                                          const std::string& new_name_in) const {
    try {
        std::optional<Value> source = get_template(source_id);
        if (!source) return failure("قالب مبدا یافت نشد.");
        const std::string new_id = strip_blanks(new_id_in);
        const std::string new_name = strip_blanks(new_name_in);
        if (new_id.empty() || new_name.empty() || !is_valid_template_id(new_id))
            return failure("شناسه یا نام جدید خالی است.");
        std::error_code ec;
        if (fs::exists(templates_dir / (new_id + ".json"), ec))
            return failure("قالبی با شناسه " + new_id + " از قبل وجود دارد.");

        Value copy = *source;
        copy["id"] = new_id;
        copy["name"] = new_name;
        std::vector<std::pair<fs::path, std::string>> copied;
        // All calls share `copied`, so a picture used as both background and logo is copied once
        // and both fields get the same path.
        auto rewrite = [&](Value& holder, const char* key, bool is_preview) {
            if (!holder.is_object() || !holder.contains(key) || !holder[key].is_string()) return;
            holder[key] = copy_asset_for_duplicate(holder[key].get<std::string>(), is_preview, new_id, copied);
        };
        if (copy.contains("preview") && copy["preview"].is_object() && copy["preview"].value("type", Value()) == "image")
            rewrite(copy["preview"], "path", true);
        Value& config = copy["config"];
        if (config.contains("page")) rewrite(config["page"], "background_image", false);
        if (config.contains("logo")) rewrite(config["logo"], "path", false);
        if (config.contains("decorations") && config["decorations"].is_array())
            for (auto& d : config["decorations"]) rewrite(d, "path", false);

        fs::create_directories(templates_dir);
        write_record(new_id, copy);

        // Brings along files in the source's own folder that the record does not name. source_id
        // is fit for a path here because get_template has already refused ids that break the rule.
        if (fs::is_directory(assets_dir / source_id, ec)) {
            _copy_tree(assets_dir / source_id, assets_dir / new_id, true);
            app_logger().info("داراییهای پوشهای قالب " + source_id + " به " + new_id + " کپی شد");
        }
        if (fs::is_directory(previews_dir / source_id, ec)) {
            _copy_tree(previews_dir / source_id, previews_dir / new_id, true);
            app_logger().info("پیشنمایشهای پوشهای قالب " + source_id + " به " + new_id + " کپی شد");
        }
        app_logger().info("قالب " + source_id + " با شناسه جدید " + new_id + " تکثیر شد");
        return Value{{"success", true}, {"template_id", new_id}, {"name", new_name}};
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در تکثیر قالب", e);
        return failure("تکثیر قالب با خطا مواجه شد.");
    }
}

// Works on the text of the path alone and does not ask whether the file exists; callers check
// that. This is also why remembered answers do not go stale when files come and go: the result
// depends on nothing but the two parts of the key.
fs::path TemplateManager::resolve_asset_path(const std::string& relative_path) const {
    if (relative_path.empty()) return {};
    const std::string key = templates_dir.string() + '\n' + relative_path;
    // A refused path is remembered as an empty path, which still counts as a hit; only nullopt
    // means the key is unknown.
    if (auto hit = asset_memo().find(key)) return *hit;
    fs::path result;
    const fs::path given(relative_path);
    if (given.is_absolute()) {
        result = given;
    } else {
        // Normalised first, so that "assets/../../x" is seen for what it is.
        const fs::path base = templates_dir.lexically_normal();
        const fs::path candidate = (templates_dir / given).lexically_normal();
        const fs::path rel = candidate.lexically_relative(base);
        // With the store in "/t", "assets/../../x" normalises to "/x", which is "../x" relative to
        // the base and so refused, while "assets/a/../b.png" stays inside as "assets/b.png". An
        // empty relative path means that no route from the base could be formed.
        const bool outside = rel.empty() || *rel.begin() == "..";
        if (!outside) result = candidate;
    }
    asset_memo().store(key, result);
    return result;
}

std::optional<fs::path> TemplateManager::get_preview_image_path(const Value& tpl) const {
    if (!tpl.is_object() || !tpl.contains("preview") || !tpl["preview"].is_object()) return std::nullopt;
    const Value& preview = tpl["preview"];
    if (preview.value("type", Value()) != "image") return std::nullopt;
    std::string path;
    if (preview.contains("path") && preview["path"].is_string()) path = preview["path"].get<std::string>();
    // A preview without a path passes empty text, which resolves to an empty path and ends as none
    // below.
    const fs::path p = resolve_asset_path(path);
    std::error_code ec;
    if (p.empty() || !fs::exists(p, ec)) return std::nullopt;
    return p;
}

std::optional<fs::path> TemplateManager::_find_template_json(const fs::path& folder) {
    // A walk in a fixed order: a folder's files (sorted) before its subfolders.
    std::optional<fs::path> first_json;
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path dir = pending.front();
        // `dir` is a copy, since erasing the front would leave a reference to it dangling.
        pending.erase(pending.begin());
        std::vector<fs::path> files, dirs;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fec;
            if (it->is_directory(fec)) dirs.push_back(it->path());
            else if (it->is_regular_file(fec)) files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        std::sort(dirs.begin(), dirs.end());
        for (const auto& f : files) {
            const std::string name = ascii_lower(f.filename().string());
            // The length test keeps the unsigned subtraction from wrapping on names shorter than
            // ".json".
            if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
            if (name == "template.json") return f;
            // Kept only as a fallback while the walk goes on: with a.json at the top and
            // sub/Template.json below it, the second is returned.
            if (!first_json) first_json = f;
        }
        // Inserting at the front finishes one subfolder with everything below it before its next
        // sibling; appending would turn this into a level-by-level walk and could change which
        // file is found first.
        pending.insert(pending.begin(), dirs.begin(), dirs.end());
    }
    return first_json;
}

size_t TemplateManager::asset_memo_size() { return asset_memo().size(); }
unsigned long long TemplateManager::asset_memo_hits() { return asset_memo().hits(); }

}  // namespace mirvalto
