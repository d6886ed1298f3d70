/*
 * Builds a ZIP package from a template record. The export edits a copy of the record: each picture
 * path is resolved, its file is handed to the archive writer, and the entry name returned replaces
 * the path. The rewritten record goes in last, and closing the archive writes the output. The
 * writer owns the libzip handle and the entry bytes, so an exception on the way discards the
 * archive, and the caller gets a logged false.
 */
#include "core/templates/export_manager.h"

#include <deque>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <zip.h>

#include "core/logging/logger.h"
#include "core/templates/template_files.h"
#include "core/templates/template_manager.h"

namespace mirvalto {

namespace fs = std::filesystem;

namespace {

struct WrittenEntry {
    std::string name;
    fs::path source;
    // Points into the writer's `buffers_`; a deque does not move its elements when more are added
    // at the back, so it stays valid as entries are added.
    const std::string* bytes;
};

// Collects the entries of one archive. libzip reads the buffers only when
// the archive is closed, so they are kept here until then.
class PackageWriter {
public:
    explicit PackageWriter(const std::string& output_path) {
        int err = 0;
        zip_ = zip_open(output_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!zip_) {
            zip_error_t ze;
            // A failed open leaves no archive to ask, only a code, so the message is built through
            // a temporary error object and copied before that object is finished.
            zip_error_init_with_code(&ze, err);
            const std::string text = zip_error_strerror(&ze);
            zip_error_fini(&ze);
            throw std::runtime_error("cannot create " + output_path + ": " + text);
        }
    }
    ~PackageWriter() {
        // Reached with a handle when `close` was not called or failed; discarding frees the
        // archive and drops its changes.
        if (zip_) zip_discard(zip_);
    }
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    void add(const std::string& name, std::string bytes) {
        buffers_.push_back(std::move(bytes));
        // The pointer given to libzip must come from the stored string, since `bytes` has been
        // moved from. The 0 below tells libzip not to free the memory.
        const std::string& b = buffers_.back();
        zip_source_t* src = zip_source_buffer(zip_, b.data(), b.size(), 0);
        if (!src) throw std::runtime_error(std::string("cannot add ") + name + ": " + zip_strerror(zip_));
        const zip_int64_t idx = zip_file_add(zip_, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            // The archive takes over the source only when the add succeeds, so after a failure it
            // must be freed here.
            zip_source_free(src);
            throw std::runtime_error(std::string("cannot add ") + name + ": " + zip_strerror(zip_));
        }
        if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 9) < 0)
            throw std::runtime_error(std::string("cannot compress ") + name + ": " + zip_strerror(zip_));
    }

    // Picks the entry for a picture file: the same file (or the same bytes)
    // already written under its name is shared; a different picture with the
    // same file name gets a numbered name.
    std::string add_picture(const std::string& folder, const fs::path& file, bool& written) {
        const fs::path name = file.filename();
        std::string bytes = read_file_bytes(file);
        std::string entry = folder + "/" + name.string();
        // With three different pictures named logo.png, the first becomes assets/logo.png, the
        // second assets/logo_2.png and the third assets/logo_3.png. Each try builds on the
        // original stem, so suffixes do not pile up.
        for (int k = 2;; ++k) {
            const WrittenEntry* same_name = nullptr;
            for (const auto& e : pictures_)
                if (e.name == entry) same_name = &e;
            if (!same_name) break;
            std::error_code ec;
            // If the paths cannot be compared, `equivalent` returns false through `ec` and the
            // byte comparison decides alone.
            if (fs::equivalent(same_name->source, file, ec) || *same_name->bytes == bytes) {
                written = false;
                return entry;
            }
            entry = folder + "/" + name.stem().string() + "_" + std::to_string(k) + name.extension().string();
        }
        add(entry, std::move(bytes));
        // `add` has just pushed this picture's bytes, so the last buffer is the one that belongs
        // to the entry.
        pictures_.push_back({entry, file, &buffers_.back()});
        written = true;
        return entry;
    }

    void close() {
        if (zip_close(zip_) < 0) throw std::runtime_error(std::string("cannot write the archive: ") + zip_strerror(zip_));
        // The handle is cleared only after a successful close, because a failed `zip_close` leaves
        // the archive open for the destructor to discard.
        zip_ = nullptr;
    }

private:
    zip_t* zip_ = nullptr;
    std::deque<std::string> buffers_;
    std::vector<WrittenEntry> pictures_;
};

}  // namespace

bool ExportManager::export_template_zip(const Value& template_data, const std::string& output_path) const {
    auto& log = app_logger();
    try {
        std::string id;
        if (template_data.is_object() && template_data.contains("id") && template_data["id"].is_string())
            id = template_data["id"].get<std::string>();
        // Checked before the writer exists, so a record without a text id leaves the output path
        // untouched.
        if (id.empty()) {
            log.error("❌ شناسه قالب برای export وجود ندارد");
            return false;
        }
        log.info("📦 شروع خروجی ZIP قالب: " + id);
        log.debug("   مسیر خروجی: " + output_path);

        // Going through text gives an independent copy, so the path changes below do not reach the
        // caller's record.
        Value record = Value::parse(template_data.dump());
        PackageWriter writer(output_path);
        int asset_entries = 0;

        auto locate = [&](const std::string& path) -> fs::path {
            const fs::path p(path);
            return p.is_absolute() ? p : template_manager.resolve_asset_path(path);
        };
        auto exists = [](const fs::path& p) {
            // The error-code form makes a path that cannot be examined count as not found instead
            // of ending the export with an exception.
            std::error_code ec;
            return !p.empty() && fs::is_regular_file(p, ec);
        };

        Value& config = record["config"];
        if (config.is_object() && config.contains("decorations") && config["decorations"].is_array()) {
            for (auto& d : config["decorations"]) {
                if (!d.is_object() || d.value("type", Value()) != "image") continue;
                if (!d.contains("path") || !d["path"].is_string() || d["path"].get_ref<const std::string&>().empty())
                    continue;
                const std::string path = d["path"].get<std::string>();
                const fs::path file = locate(path);
                if (!exists(file)) {
                    log.warning("   ⚠️ تصویر decoration یافت نشد: " + path);
                    continue;
                }
                bool written = false;
                const std::string entry = writer.add_picture("assets", file, written);
                // Two overlays using one picture count as one asset, yet both get the entry name
                // below.
                if (written) {
                    ++asset_entries;
                    log.debug("   ✅ تصویر decoration اضافه شد: " + entry);
                }
                d["path"] = entry;
            }
        }

        if (record.contains("preview") && record["preview"].is_object()) {
            Value& preview = record["preview"];
            if (preview.value("type", Value()) == "image" && preview.contains("path") && preview["path"].is_string() &&
                !preview["path"].get_ref<const std::string&>().empty()) {
                const std::string path = preview["path"].get<std::string>();
                const fs::path file = locate(path);
                if (exists(file)) {
                    bool written = false;
                    // Entry names include the folder, so a picture that serves as both overlay and
                    // preview is stored once under each. Previews are left out of the asset count.
                    const std::string entry = writer.add_picture("previews", file, written);
                    preview["path"] = entry;
                    log.debug("   ✅ تصویر preview اضافه شد: " + entry);
                } else {
                    log.warning("   ⚠️ تصویر preview یافت نشد: " + path);
                }
            }
        }

        if (config.is_object() && config.contains("page") && config["page"].is_object()) {
            Value& page = config["page"];
            if (page.contains("background_image") && page["background_image"].is_string() &&
                !page["background_image"].get_ref<const std::string&>().empty()) {
                const std::string path = page["background_image"].get<std::string>();
                const fs::path file = locate(path);
                if (exists(file)) {
                    bool written = false;
                    // Shares the folder with the overlays, so a background that is also an overlay
                    // reuses that entry.
                    const std::string entry = writer.add_picture("assets", file, written);
                    if (written) {
                        ++asset_entries;
                        log.debug("   ✅ عکس پسزمینه اضافه شد: " + entry);
                    }
                    page["background_image"] = entry;
                } else {
                    log.warning("   ⚠️ عکس پسزمینه یافت نشد: " + path);
                }
            }
        }

        // Has to follow all the path rewrites, since the record is turned into text here.
        writer.add("template.json", template_files::dump_record(record));
        log.debug("   ✅ template.json اضافه شد (با مسیرهای بهروز شده)");
        // The entries are read and compressed during this call, so disk errors and unreadable
        // buffers show up here, before success is logged.
        writer.close();

        const auto count = [&](const char* key) -> size_t {
            return config.is_object() && config.contains(key) && config[key].is_array() ? config[key].size() : 0;
        };
        log.info("✅ قالب با موفقیت به ZIP تبدیل شد: " + output_path);
        log.info("   تعداد تصاویر: " + std::to_string(asset_entries));
        log.info("   تعداد decorations: " + std::to_string(count("decorations")));
        log.info("   تعداد fields: " + std::to_string(count("fields")));
        return true;
    } catch (const std::exception& e) {
        log.log_exception("❌ خطا در خروجی ZIP قالب", e);
        return false;
    }
}

}  // namespace mirvalto
