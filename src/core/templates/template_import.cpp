// Reading template packages into the store.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/logging/logger.h"
#include "core/platform/system_errors.h"
#include "core/platform/zip_archive.h"
#include "core/templates/template_files.h"
#include "core/templates/template_manager.h"

namespace mirvalto {

namespace {

constexpr const char* kNotAZip = "فایل ZIP معتبر نیست.";

// A fresh folder of ours under the system temporary folder, removed with
// everything in it when the import ends, whatever happened.
class ImportFolder {
public:
    ImportFolder() {
        std::string pattern = (fs::temp_directory_path() / "mirvalto_template_XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data()))
            throw FileError(FileAction::CreateFolder, fs::temp_directory_path(), errno);
        path_ = buf.data();
    }
    ~ImportFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ImportFolder(const ImportFolder&) = delete;
    ImportFolder& operator=(const ImportFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The entry's name as a safe relative path: "\" read as "/", "." steps and
// empty steps dropped. None for absolute names, drive letters and ".." steps.
// `is_dir` tells whether the name ends with a separator.
std::optional<fs::path> safe_entry_path(std::string name, bool& is_dir) {
    for (char& c : name)
        if (c == '\\') c = '/';
    is_dir = !name.empty() && name.back() == '/';
    if (name.empty() || name.front() == '/') return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return std::nullopt;
    fs::path out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") out /= part;
        start = end + 1;
    }
    return out;
}

struct PackageError {
    std::string message;
};

// Extracts every entry into `folder`. A hostile or broken package throws
// PackageError before anything outside `folder` could be touched; failures of
// our own disk throw FileError.
void extract_package(const ZipArchive& zip, const fs::path& folder, const TemplatePackageLimits& limits) {
    const std::uint64_t count = zip.entry_count();
    if (count == 0) throw PackageError{"فایل ZIP خالی است."};
    if (count > limits.max_entries) throw PackageError{kNotAZip};

    struct Planned {
        ZipEntryInfo info;
        fs::path rel;
        bool is_dir;
    };
    std::vector<Planned> plan;
    // Every name is checked before anything is written, so that a layout no
    // folder can hold (a name that is a file and a folder at once, too deep,
    // too long) is the package's fault and not a failure of our disk.
    std::set<std::string> files, folders;
    for (auto& info : zip.entries()) {
        if (info.name.size() > limits.max_path_bytes) throw PackageError{kNotAZip};
        bool is_dir = false;
        auto rel = safe_entry_path(info.name, is_dir);
        if (!rel || !info.is_regular) throw PackageError{kNotAZip};
        size_t steps = 0;
        fs::path prefix;
        for (const auto& part : *rel) {
            if (part.native().size() > limits.max_name_bytes) throw PackageError{kNotAZip};
            prefix /= part;
            ++steps;
            if (steps > limits.max_depth + 1) throw PackageError{kNotAZip};
            const bool last = prefix == *rel;
            if (!last || is_dir) folders.insert(prefix.generic_string());
        }
        if (!is_dir && !rel->empty()) files.insert(rel->generic_string());
        plan.push_back({std::move(info), *rel, is_dir});
    }
    for (const auto& f : files)
        if (folders.count(f)) throw PackageError{kNotAZip};

    unsigned long long total = 0;
    for (const auto& entry : plan) {
        if (entry.rel.empty()) continue;
        const fs::path target = folder / entry.rel;
        std::error_code ec;
        fs::create_directories(entry.is_dir ? target : target.parent_path(), ec);
        if (ec) throw FileError(FileAction::CreateFolder, entry.is_dir ? target : target.parent_path(), ec.value());
        if (entry.is_dir) continue;
        fs::remove(target, ec);  // a later entry of the same name replaces the earlier one
        zip.extract(entry.info, target, [&](std::uint64_t n) {
            // Counted as the data comes, whatever the headers claim.
            total += n;
            if (total > limits.max_total_bytes) throw PackageError{kNotAZip};
        }, 64 * 1024);
    }
}

Value failure(const std::string& error) { return Value{{"success", false}, {"error", error}}; }

}  // namespace

Value TemplateManager::import_template_zip(const std::string& zip_path) const {
    return import_template_zip(zip_path, TemplatePackageLimits{});
}

Value TemplateManager::import_template_zip(const std::string& zip_path, const TemplatePackageLimits& limits) const {
    std::error_code ec;
    if (zip_path.empty() || !fs::is_regular_file(zip_path, ec)) return failure("فایل انتخابشده یافت نشد.");

    ImportFolder work;
    std::optional<ZipArchive> zip;
    try {
        zip.emplace(zip_path);
    } catch (const std::exception&) {
        return failure(kNotAZip);
    }
    try {
        extract_package(*zip, work.path(), limits);
    } catch (const PackageError& e) {
        return failure(e.message);
    } catch (const ZipDamagedError&) {
        return failure(kNotAZip);
    }

    const auto record_file = _find_template_json(work.path());
    if (!record_file) return failure("هیچ فایل JSON برای قالب پیدا نشد.");

    Value record;
    try {
        record = parse_outside_json(read_file_bytes(*record_file));
    } catch (const std::exception& e) {
        app_logger().log_exception("خواندن فایل قالب واردشده با خطا مواجه شد", e);
        return failure("خواندن فایل قالب ممکن نشد.");
    }

    if (!record.is_object() || !record.contains("id") || !record["id"].is_string())
        return failure("فایل قالب شناسه (id) ندارد.");
    const std::string id = strip_blanks(record["id"].get<std::string>());
    if (!is_valid_template_id(id)) return failure("فایل قالب شناسه (id) ندارد.");
    // The file name and the record agree on the id.
    record["id"] = id;

    if (fs::exists(templates_dir / (id + ".json"), ec)) return failure("قالبی با شناسه " + id + " وجود دارد.");

    // Picture paths that could reach outside the store are dropped: the
    // element then draws as if its file were missing.
    auto drop_outside = [&](Value& holder, const char* key) {
        if (!holder.is_object() || !holder.contains(key) || !holder[key].is_string()) return;
        const std::string p = holder[key].get<std::string>();
        if (p.empty()) return;
        if (fs::path(p).is_absolute() || resolve_asset_path(p).empty()) holder.erase(key);
    };
    if (record.contains("preview")) drop_outside(record["preview"], "path");
    if (record.contains("config") && record["config"].is_object()) {
        Value& config = record["config"];
        if (config.contains("page")) drop_outside(config["page"], "background_image");
        if (config.contains("logo")) drop_outside(config["logo"], "path");
        if (config.contains("decorations") && config["decorations"].is_array())
            for (auto& d : config["decorations"]) drop_outside(d, "path");
    }

    try {
        write_record(id, record);
    } catch (const std::exception& e) {
        app_logger().log_exception("ذخیره فایل قالب واردشده با خطا مواجه شد", e);
        return failure("ذخیره فایل قالب جدید ممکن نشد.");
    }

    const fs::path beside = record_file->parent_path();
    _copy_tree(beside / "assets", assets_dir, true);
    _copy_tree(beside / "previews", previews_dir, true);

    app_logger().info("قالب وارد شد: " + id + " از " + fs::path(zip_path).filename().string());
    std::string name = id;
    if (record.contains("name") && record["name"].is_string() && !record["name"].get_ref<const std::string&>().empty())
        name = record["name"].get<std::string>();
    return Value{{"success", true}, {"template_id", id}, {"name", name}};
}

}  // namespace mirvalto
