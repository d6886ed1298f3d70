// Reading template packages into the store.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <zip.h>

#include "core/logging/logger.h"
#include "core/platform/system_errors.h"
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

class ZipReader {
public:
    explicit ZipReader(const std::string& path) {
        int err = 0;
        zip_ = zip_open(path.c_str(), ZIP_RDONLY, &err);
    }
    ~ZipReader() {
        if (zip_) zip_discard(zip_);
    }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    zip_t* get() const { return zip_; }

private:
    zip_t* zip_ = nullptr;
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

bool is_symlink_entry(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) < 0) return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

struct PackageError {
    std::string message;
};

// Extracts every entry into `folder`. A hostile or broken package throws
// PackageError before anything outside `folder` could be touched; failures of
// our own disk throw FileError.
void extract_package(zip_t* za, const fs::path& folder, const TemplatePackageLimits& limits) {
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count <= 0) throw PackageError{"فایل ZIP خالی است."};
    if (static_cast<zip_uint64_t>(count) > limits.max_entries) throw PackageError{kNotAZip};

    struct Planned {
        zip_uint64_t index;
        fs::path rel;
        bool is_dir;
    };
    std::vector<Planned> plan;
    // Every name is checked before anything is written, so that a layout no
    // folder can hold (a name that is a file and a folder at once, too deep,
    // too long) is the package's fault and not a failure of our disk.
    std::set<std::string> files, folders;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* raw = zip_get_name(za, i, ZIP_FL_ENC_GUESS);
        if (!raw) throw PackageError{kNotAZip};
        if (std::strlen(raw) > limits.max_path_bytes) throw PackageError{kNotAZip};
        bool is_dir = false;
        auto rel = safe_entry_path(raw, is_dir);
        if (!rel || is_symlink_entry(za, i)) throw PackageError{kNotAZip};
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
        plan.push_back({i, *rel, is_dir});
    }
    for (const auto& f : files)
        if (folders.count(f)) throw PackageError{kNotAZip};

    unsigned long long total = 0;
    std::vector<char> buffer(64 * 1024);
    for (const auto& entry : plan) {
        if (entry.rel.empty()) continue;
        const fs::path target = folder / entry.rel;
        std::error_code ec;
        fs::create_directories(entry.is_dir ? target : target.parent_path(), ec);
        if (ec) throw FileError(FileAction::CreateFolder, entry.is_dir ? target : target.parent_path(), ec.value());
        if (entry.is_dir) continue;
        zip_file_t* zf = zip_fopen_index(za, entry.index, 0);
        if (!zf) throw PackageError{kNotAZip};
        // Inside our fresh folder: never through a link, a later entry of
        // the same name replaces the earlier one.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int err = errno;
            zip_fclose(zf);
            throw FileError(FileAction::Create, target, err);
        }
        auto give_up = [&](auto&& error) {
            ::close(fd);
            zip_fclose(zf);
            throw error;
        };
        while (true) {
            const zip_int64_t n = zip_fread(zf, buffer.data(), buffer.size());
            if (n < 0) give_up(PackageError{kNotAZip});
            if (n == 0) break;
            // Counted as the data comes, whatever the headers claim.
            total += static_cast<unsigned long long>(n);
            if (total > limits.max_total_bytes) give_up(PackageError{kNotAZip});
            for (zip_int64_t done = 0; done < n;) {
                const ssize_t w = ::write(fd, buffer.data() + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) give_up(FileError(FileAction::Write, target, errno));
                done += w;
            }
        }
        zip_fclose(zf);
        if (::close(fd) != 0) throw FileError(FileAction::Write, target, errno);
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
    {
        ZipReader zip(zip_path);
        if (!zip.get()) return failure(kNotAZip);
        try {
            extract_package(zip.get(), work.path(), limits);
        } catch (const PackageError& e) {
            return failure(e.message);
        }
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
