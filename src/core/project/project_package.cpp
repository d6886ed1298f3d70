/*
 * Writes a project payload and its asset files into one signed ZIP package, and opens such a
 * package into a fresh work folder. Saving plans the embeds, writes their entry names into a copy
 * of the payload, signs that copy, checks sizes, then builds the archive under a temporary path
 * and renames it into place. Loading verifies names, declared sizes, signature, format and version
 * before it creates the folder, then extracts and works out where each image now lives. Failures
 * while saving are thrown; load turns most of its own into an error text in the result.
 */
#include "core/project/project_package.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <system_error>

#include <zip.h>

#include "core/catalog/catalog_category_index.h"
#include "core/logging/logger.h"
#include "core/platform/app_paths.h"
#include "core/platform/file_io.h"
#include "core/platform/zip_archive.h"
#include "core/project/canonical_json.h"
#include "core/project/payload_fields.h"
#include "core/project/project_paths.h"
#include "core/project/project_signature.h"
#include "core/records/image_model.h"

namespace mirvalto::project {

namespace fs = std::filesystem;

std::string messages::newer_format_warning(long long version) {
    return "این پروژه با نسخهٔ جدیدتر فرمت (" + std::to_string(version) +
           ") ذخیره شده؛ ممکن است بعضی بخشها کامل نباشند.";
}

namespace {

// Works byte by byte, so in the default C locale the bytes of a Persian name pass through
// unchanged and only A to Z are lowered.
std::string lower_ascii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The dot is part of the result: "photo.JPG" gives ".jpg", while a path without an extension gives
// the fallback, which must therefore carry its own dot.
std::string extension_or(const std::string& path, const char* fallback) {
    const std::string ext = lower_ascii(fs::path(path).extension().string());
    return ext.empty() ? fallback : ext;
}


// A source a save may read: a regular file now (a link to one counts, the
// copy in the package is a plain file).
bool embeddable_file(const std::string& path) {
    // The error code form turns an unreadable or vanished path into a plain false, so planning
    // skips that file instead of failing the save.
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(fs::path(path), ec);
}

// Whole components, letter case ignored, links left as they are.
bool lies_in_folder_text(const fs::path& path, const fs::path& folder) {
    // Normalising first resolves "." and ".." by text alone, so "/Fonts/../x.ttf" is not taken for
    // a file below "/Fonts". Nothing on disk is consulted.
    const fs::path p = path.lexically_normal(), f = folder.lexically_normal();
    auto a = p.begin();
    for (auto b = f.begin(); b != f.end(); ++b, ++a) {
        if (b->empty()) continue;  // a trailing separator
        // Comparing component by component keeps "/Fonts2/a.ttf" out of "/Fonts", which a plain
        // prefix test would let in.
        if (a == p.end() || lower_ascii(a->string()) != lower_ascii(b->string())) return false;
    }
    return true;
}

// An integer "index" field wins; a missing one or one of another kind falls back to the position
// the caller passes.
long long entry_index(const Value& entry, long long position) {
    const auto it = entry.find("index");
    if (it != entry.end() && it->is_number_integer()) return it->get<long long>();
    return position;
}

// The media record's absolute_path goes before the entry's own path; an empty string means that
// neither holds usable text. Planning and link resolution both read the path here, so they agree
// on which file an image means.
std::string media_path_of(const Value& entry) {
    const Value& media = object_or_empty(entry, "media");
    if (auto p = text_of(media, "absolute_path")) return *p;
    if (auto p = text_of(entry, "path")) return *p;
    return {};
}

// Returns a reference into the payload, or to a static empty array when there is no image list, so
// callers can loop without a test but must keep the payload alive.
const Value& images_of(const Value& payload) {
    static const Value empty = Value::array();
    if (!payload.is_object()) return empty;
    const auto it = payload.find("images");
    return it != payload.end() && it->is_array() ? *it : empty;
}

// Owns one libzip archive while it is being built. Adding an entry only registers its source: the
// data is read, compressed and written in close(), so buffers, source files and the progress
// function must all last until then.
class ZipWriter {
public:
    explicit ZipWriter(const fs::path& path) : path_(path) {
        int err = 0;
        // ZIP_EXCL makes creation fail when the path already exists, so an existing file is never
        // opened and added to.
        za_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
        if (!za_) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, err);
            const std::string text = zip_error_strerror(&ze);
            zip_error_fini(&ze);
            throw std::runtime_error("cannot create " + path.string() + ": " + text);
        }
    }
    ~ZipWriter() {
        // Reached with an open handle only when close() was not called or failed; discarding drops
        // the pending entries without writing them.
        if (za_) zip_discard(za_);
    }
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // `bytes` must stay alive until close().
    void add_bytes(const std::string& name, const std::string& bytes, int level) {
        // The final 0 tells libzip not to free the buffer, which still belongs to the caller's
        // string.
        add(name, zip_source_buffer(za_, bytes.data(), bytes.size(), 0), level);
    }
    void add_file(const std::string& name, const fs::path& file, std::uint64_t size, int level) {
        // Passes the size that save measured and counted, so bytes appended to a non-empty file
        // after the check stay out of the package.
        add(name, zip_source_file(za_, file.c_str(), 0, static_cast<zip_int64_t>(size)), level);
    }
    void on_progress(const std::function<void(double)>* progress) {
        // Accepts both a null pointer and an empty std::function as "no progress wanted".
        if (!progress || !*progress) return;
        zip_register_progress_callback_with_state(
            za_, 0.01,
            [](zip_t*, double share, void* ud) {
                // The callback is called from C code in libzip, which an exception must not unwind
                // through, so a throwing progress function is ignored and the save goes on.
                try {
                    (*static_cast<const std::function<void(double)>*>(ud))(share);
                } catch (...) {
                }
            },
            nullptr, const_cast<std::function<void(double)>*>(progress));
    }
    void close() {
        // On failure the handle stays set, since libzip keeps the archive open then; the
        // destructor discards it. On success it is already freed and must be cleared, or the
        // destructor would free it a second time.
        if (zip_close(za_) < 0) {
            const std::string text = zip_strerror(za_);
            throw std::runtime_error("cannot write " + path_.string() + ": " + text);
        }
        za_ = nullptr;
    }

private:
    void add(const std::string& name, zip_source_t* src, int level) {
        if (!src) throw std::runtime_error("cannot add " + name + ": " + zip_strerror(za_));
        // On success the archive takes over the source. On failure it still belongs to this
        // method, hence the explicit free below.
        const zip_int64_t idx = zip_file_add(za_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            zip_source_free(src);
            throw std::runtime_error("cannot add " + name + ": " + zip_strerror(za_));
        }
        // Level 0 does not mean "stored" here: the method remains deflate and libzip picks its
        // default level.
        if (zip_set_file_compression(za_, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(level)) < 0)
            throw std::runtime_error("cannot compress " + name + ": " + zip_strerror(za_));
    }

    fs::path path_;
    zip_t* za_ = nullptr;
};

// Used while another error is being handled, so a file system error from the removal is dropped
// rather than hiding the first one.
void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

void remove_tree_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

}  // namespace

fs::path project_destination(const fs::path& destination) {
    // The comparison ignores case: "shop.MIRVALTO" is kept as typed, whereas "shop.zip" and "shop"
    // both become "shop.mirvalto".
    if (lower_ascii(destination.extension().string()) == PROJECT_EXTENSION) return destination;
    fs::path out = destination;
    out.replace_extension(PROJECT_EXTENSION);
    return out;
}

std::string excel_entry_name(const std::string& source_path) {
    return "assets/excel/source" + extension_or(source_path, ".xlsx");
}

std::string logo_entry_name(const std::string& source_path) {
    return "assets/logo/logo" + extension_or(source_path, ".png");
}

std::string font_entry_name(const std::string& source_path) {
    // Unlike the Excel and logo entries, a font keeps its own file name, with its letter case.
    return "assets/font/" + fs::path(source_path).filename().string();
}

// The number is padded to at least four digits: index 7 with "Scan.PNG" gives
// "assets/media_cache/pdf_page_0007.png", and index 12345 is written in full.
std::string media_cache_entry_name(long long index, const std::string& image_path) {
    char number[32];
    std::snprintf(number, sizeof number, "%04lld", index);
    return std::string("assets/media_cache/pdf_page_") + number + extension_or(image_path, ".png");
}

std::optional<fs::path> system_fonts_dir_from_env() {
    for (const char* name : {"WINDIR", "SystemRoot"}) {
        const char* v = std::getenv(name);
        // The first variable that is set and not empty decides. If its Fonts folder does not exist
        // the answer is none, without trying the second name.
        if (v && *v) {
            const fs::path fonts = fs::path(v) / "Fonts";
            std::error_code ec;
            if (fs::is_directory(fonts, ec)) return fonts;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Decides which files go into the package and under which entry names, without reading their
// contents. Files that are missing or listed in never_embed are passed over silently, so the
// payload then keeps only their path.
EmbedPlan plan_embeds(const Value& payload, const std::optional<fs::path>& system_fonts_dir,
                      const std::set<std::string>& never_embed) {
    EmbedPlan plan;
    auto is_embeddable = [&](const std::string& path) { return !never_embed.count(path) && embeddable_file(path); };
    const Value& settings = object_or_empty(payload, "settings");
    const Value& catalog = object_or_empty(payload, "catalog_config");
    std::set<std::string> planned;
    auto plan_file = [&](const std::string& name, const std::string& source) {
        // Entry names must be unique, as the reader treats a repeated name as damage. The first
        // file to claim a name keeps it, and the false result stops the caller from recording an
        // asset that was not planned.
        if (!planned.insert(name).second) return false;
        plan.entries.emplace_back(name, fs::path(source));
        return true;
    };

    if (auto excel = text_of(settings, "excel_source_path"); excel && is_embeddable(*excel)) {
        const std::string name = excel_entry_name(*excel);
        if (plan_file(name, *excel)) plan.excel = EmbeddedAsset{name, *excel};
    }
    if (auto logo = text_of(catalog, "logo_path"); logo && is_embeddable(*logo)) {
        const std::string name = logo_entry_name(*logo);
        if (plan_file(name, *logo)) plan.logo = EmbeddedAsset{name, *logo};
    }
    // The image list font in the settings goes before the catalog's font, and at most one of them
    // is considered: if the first is set but cannot be embedded, the second is not tried.
    auto font = text_of(settings, "image_list_font_path");
    if (!font) font = text_of(catalog, "font_path");
    // Fonts below the system font folder are left out of the package; with no such folder known,
    // every existing font qualifies.
    if (font && is_embeddable(*font) && !(system_fonts_dir && lies_in_folder_text(*font, *system_fonts_dir))) {
        const std::string name = font_entry_name(*font);
        if (plan_file(name, *font)) plan.font = EmbeddedAsset{name, *font};
    }
    const Value& images = images_of(payload);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Value& entry = images[i];
        if (!entry.is_object()) continue;
        // Only images that come from a PDF page are copied in. Other images are stored by path
        // alone and may need relinking on another machine.
        if (text_of(object_or_empty(entry, "media"), "link_type").value_or("") != "pdf_page") continue;
        const std::string path = media_path_of(entry);
        if (!is_embeddable(path)) continue;
        const long long index = entry_index(entry, static_cast<long long>(i));
        const std::string name = media_cache_entry_name(index, path);
        if (plan_file(name, path)) plan.media_cache[index] = name;
    }
    return plan;
}

// Returns the path really written, which may differ from the one passed in because of the
// extension. An existing package there is replaced only by the final rename, so a failure before
// that leaves it as it was.
fs::path MirvaltoProject::save(const fs::path& destination, const Value& payload, const SaveOptions& options) {
    const fs::path dest = project_destination(destination);
    if (dest.has_parent_path()) fs::create_directories(dest.parent_path());

    const EmbedPlan plan =
        plan_embeds(payload, options.system_fonts_dir ? options.system_fonts_dir : system_fonts_dir_from_env(),
                    options.never_embed);

    // The payload as stored and signed: assets and copies named.
    Value done = payload;
    // Checked before the first keyed access below, which would throw a library error on an array
    // or a number instead of the message meant for the user.
    if (!done.is_object()) throw ProjectFileError(messages::NO_JSON_FORM);
    Value assets = Value::object();
    // The four keys are always present, so a null, or an empty object for media_cache, states that
    // nothing of that kind was embedded.
    assets["excel"] = nullptr;
    assets["logo"] = nullptr;
    assets["font"] = nullptr;
    assets["media_cache"] = Value::object();
    for (const auto& [index, name] : plan.media_cache) {
        assets["media_cache"][std::to_string(index)] = name;
        if (index >= 0 && done.contains("images") && done["images"].is_array() &&
            static_cast<std::size_t>(index) < done["images"].size()) {
            Value& entry = done["images"][static_cast<std::size_t>(index)];
            if (entry.is_object() && entry.contains("media") && entry["media"].is_object())
                entry["media"]["cache_relpath"] = name;
        }
    }
    // Once the logo is embedded its machine-specific path is cleared from the catalog and survives
    // only as original_path in the assets. This changes the copy; the caller's payload stays
    // untouched.
    if (plan.logo) {
        if (done.contains("catalog_config") && done["catalog_config"].is_object())
            done["catalog_config"]["logo_path"] = nullptr;
        assets["logo"] = Value{{"relpath", plan.logo->relpath}, {"original_path", plan.logo->original.string()}};
    }
    if (plan.excel) {
        const Value& settings = object_or_empty(done, "settings");
        Value excel{{"relpath", plan.excel->relpath}, {"original_path", plan.excel->original.string()}};
        // The contains test is required: [] on a const object does not insert a missing key and
        // has no defined result for one.
        excel["sheet"] = settings.contains("excel_sheet") ? settings["excel_sheet"] : Value(nullptr);
        excel["file_column"] = settings.contains("excel_file_column") ? settings["excel_file_column"] : Value(nullptr);
        assets["excel"] = std::move(excel);
    }
    if (plan.font)
        assets["font"] = Value{{"relpath", plan.font->relpath}, {"original_path", plan.font->original.string()}};
    // Ordered keys: the assets map takes its usual place after settings.
    done["assets"] = std::move(assets);

    // Declared outside the try block because the archive keeps pointers into these strings until
    // it is closed. The same holds for the marker text below.
    std::string json_text, signature;
    try {
        // Strict handling makes text that is not valid UTF-8 throw here, which ends as
        // NO_JSON_FORM, instead of being altered without notice.
        json_text = done.dump(2, ' ', false, Value::error_handler_t::strict);
        // The stored text must give back exactly the signed bytes, or the
        // package would never open again (NaN, for one, has no JSON form).
        if (canonical_json_bytes(Value::parse(json_text)) != canonical_json_bytes(done))
            throw std::invalid_argument("the payload does not survive a round trip through JSON");
        // Signs the finished copy, with assets and cache_relpath already filled in; changing it
        // after this point would make the stored signature wrong.
        signature = sign_payload(done, options.key);
    } catch (const ProjectFileError&) {
        throw;
    } catch (const std::exception& e) {
        app_logger().log_exception("داده پروژه قابل نوشتن نیست", e);
        throw ProjectFileError(messages::NO_JSON_FORM);
    }
    const std::string marker = std::string(PROJECT_MAGIC) + "\nversion=" + std::to_string(PROJECT_FORMAT_VERSION) + "\n";

    // Every file checked before anything is written; a package the reader
    // would refuse as too large is never written.
    std::vector<std::uint64_t> sizes;
    // The three text entries count too, since the reader adds up every file entry. The total can
    // fail where each file passes: four files of 110 MiB are each under the 120 MiB limit, but
    // their 440 MiB exceed 400 MiB.
    std::uint64_t total = marker.size() + json_text.size() + signature.size();
    for (const auto& [name, source] : plan.entries) {
        std::error_code ec;
        // Tested again although the plan accepted the file, since it may have disappeared in
        // between. At this stage that is an error and no longer a reason to skip it.
        if (!fs::is_regular_file(source, ec))
            throw ProjectFileError(std::string(messages::SAVE_SOURCE_MISSING) + source.string());
        const std::uint64_t size = fs::file_size(source, ec);
        if (ec) throw ProjectFileError(std::string(messages::SAVE_SOURCE_MISSING) + source.string());
        if (size > MAX_EMBED_FILE_BYTES)
            throw ProjectFileError(std::string(messages::EMBED_TOO_LARGE) + source.filename().string());
        // Filled in the order of plan.entries; the loop that adds the files pairs the two lists by
        // position.
        sizes.push_back(size);
        total += size;
    }
    if (total > MAX_TOTAL_UNCOMPRESSED) throw ProjectFileError(messages::TOO_LARGE);

    const fs::path temp = unique_temp_sibling(dest);
    try {
        // The writer lives inside the try block, so on an exception its destructor releases the
        // archive before the handler removes the temporary file.
        ZipWriter zip(temp);
        zip.add_bytes(PROJECT_MAGIC_NAME, marker, 0);
        zip.add_bytes(PROJECT_JSON_NAME, json_text, 0);
        zip.add_bytes(PROJECT_SIG_NAME, signature, 0);
        for (std::size_t i = 0; i < plan.entries.size(); ++i)
            zip.add_file(safe_relpath(plan.entries[i].first), plan.entries[i].second, sizes[i],
                         options.asset_compression_level);
        // Must be registered before close(), where all the compressing and writing happens.
        zip.on_progress(&options.progress);
        zip.close();
        // The contents are flushed before the rename, so that after a power cut the final name
        // does not stand for a file whose data never reached the disk.
        if (!sync_file_to_disk(temp)) throw std::runtime_error("cannot flush " + temp.string() + " to disk");
        fs::rename(temp, dest);
    } catch (...) {
        remove_quietly(temp);
        throw;
    }
    // The rename is a change to the folder, so the folder is flushed as well. The package is
    // already in place, and the outcome of this step does not affect the result.
    sync_parent_folder(dest);
    app_logger().info("پروژه ذخیره شد: " + dest.string());
    return dest;
}

fs::path make_work_dir(const fs::path& open_root) {
    fs::create_directories(open_root);
    // mkdtemp replaces the six X characters in place and creates the folder in the same step, so
    // two opens at once get different folders. It needs a writable, null-terminated buffer, hence
    // the copy into a vector.
    std::string pattern = (open_root / "proj_XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        throw std::runtime_error("cannot make a project work folder in " + open_root.string() + ": " +
                                 std::strerror(errno));
    return fs::path(buf.data());
}

// Gives each image object one status, in payload order. A missing file is not an error: the image
// is marked offline and can be relinked later.
std::vector<MediaLinkStatus> resolve_media_links(const Value& payload, const fs::path& work_dir,
                                                 const std::string& blank_placeholder,
                                                 const std::optional<fs::path>& replaced_work_dir) {
    std::vector<MediaLinkStatus> out;
    const Value& images = images_of(payload);
    // A path inside replaced_work_dir is refused even if the file is still there, so the image
    // falls back to the copy in the new work folder.
    auto usable = [&](const std::string& p) {
        return is_plain_file(p) && !(replaced_work_dir && is_inside_folder(p, *replaced_work_dir));
    };
    for (const Value& entry : images) {
        if (!entry.is_object()) continue;
        const Value& media = object_or_empty(entry, "media");
        MediaLinkStatus s;
        s.index = static_cast<int>(entry_index(entry, 0));
        s.link_type = text_of(media, "link_type").value_or("file");
        // Tries the display name, then the file name of the path, then a number counted from one:
        // index 4 shows as "#5". The index is widened before adding, so the largest int cannot
        // overflow.
        if (auto name = text_of(entry, "display_name")) s.display_name = *name;
        else if (auto path = text_of(entry, "path"); path && !path_file_name(*path).empty())
            s.display_name = path_file_name(*path);
        else s.display_name = "#" + std::to_string(static_cast<long long>(s.index) + 1);

        // Structural images have no file of their own: they get the placeholder, an empty expected
        // path, and are never reported offline.
        if (s.link_type == "structural") {
            s.resolved_path = blank_placeholder;
            out.push_back(std::move(s));
            continue;
        }
        s.expected_path = media_path_of(entry);
        std::optional<fs::path> copy;
        if (auto rel = text_of(media, "cache_relpath")) {
            // The stored path comes from the package, so it is cleaned and then tied to the work
            // folder before it is used. A path that cleans to nothing counts as no copy.
            const std::string cleaned = safe_relpath(*rel);
            if (!cleaned.empty()) copy = contained_path(work_dir, cleaned);
        }
        // The original file goes before the embedded copy, so the copy serves only where the saved
        // path is not usable.
        if (!s.expected_path.empty() && usable(s.expected_path)) s.resolved_path = s.expected_path;
        else if (copy && is_plain_file(*copy)) s.resolved_path = copy->string();
        else s.offline = true;
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

// Pairs the archive's own record, needed to read the data, with the cleaned relative path that
// every check and the extraction target use.
struct PlannedEntry {
    ZipEntryInfo info;
    std::string rel;
};

// What a successful check hands to load: the parsed payload, the files to extract, their declared
// size as the progress total, and the warnings to show.
struct VerifiedPackage {
    Value payload;
    std::vector<PlannedEntry> entries;
    std::uint64_t total = 0;
    std::vector<std::string> warnings;
};

[[noreturn]] void open_failed(const std::string& reason) {
    throw ProjectFileError(std::string(messages::OPEN_FAILED) + ": " + reason);
}

// Accepts several spellings of a version: 1, 1.0, true and "1 " all give 1. A missing or null
// field gives 0, which the caller refuses as too old; text such as "1x" is refused as a bad
// payload.
long long read_format_version(const Value& payload) {
    const auto it = payload.find("format_version");
    if (it == payload.end() || it->is_null()) return 0;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_unsigned()) return static_cast<long long>(std::min<std::uint64_t>(it->get<std::uint64_t>(), 1u << 30));
    // Converting a float outside the integer's range is undefined in C++, so the value is clamped
    // first; the fraction is then cut off, and 1.9 reads as 1.
    if (it->is_number_float() && std::isfinite(it->get<double>()))
        return static_cast<long long>(std::clamp(it->get<double>(), -1e9, 1e9));
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    if (it->is_string()) {
        const std::string& t = it->get_ref<const std::string&>();
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(t.c_str(), &end, 10);
        // An unmoved end pointer means no digits were found, and errno is set when the number does
        // not fit. Only white space may follow the digits.
        if (end != t.c_str() && errno == 0) {
            while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
            if (!*end) return v;
        }
    }
    open_failed(messages::BAD_PAYLOAD);
}

// Everything that can be known without extracting: the names, kinds and
// declared sizes from the central directory, then the payload and its
// signature, format and version. The checks and their messages come in the
// order a reader that extracts first would meet them.
VerifiedPackage verify_package(const ZipArchive& zip, const std::string& key) {
    if (zip.entry_count() > MAX_ENTRIES) throw ProjectFileError(messages::TOO_LARGE);
    VerifiedPackage out;
    std::set<std::string> files, folders;
    for (auto& info : zip.entries()) {
        std::string rel = safe_relpath(info.name);
        // Folder entries need no work, since extraction creates the parents of each file. They are
        // left out of the total as well.
        if (info.is_dir || rel.empty()) continue;
        out.total += info.size;
        if (out.total > MAX_TOTAL_UNCOMPRESSED) throw ProjectFileError(messages::TOO_LARGE);
        // A ":" in a segment (a drive letter, a stream name) leaves the
        // folder on some systems.
        if (rel.find(':') != std::string::npos) throw ProjectFileError(messages::UNSAFE_PATH);
        // Refuses entries such as symbolic links, which could redirect a later write to a place
        // outside the work folder.
        if (!info.is_regular) throw ProjectFileError(messages::UNSAFE_PATH);
        // Two entries for one file, or a file where another entry needs a
        // folder: the archive says two things at once.
        if (!files.insert(rel).second || folders.count(rel)) throw ZipDamagedError("duplicate entry " + rel);
        // Visits each parent in turn: "x/y/z.png" checks and records "x", then "x/y".
        for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
            const std::string folder = rel.substr(0, slash);
            if (files.count(folder)) throw ZipDamagedError("entry below a file: " + rel);
            folders.insert(folder);
        }
        out.entries.push_back({std::move(info), std::move(rel)});
    }
    // Returns a pointer into out.entries, valid because the list no longer grows. Names must match
    // exactly, including letter case.
    auto find = [&](const char* name) -> const PlannedEntry* {
        for (const auto& e : out.entries)
            if (e.rel == name) return &e;
        return nullptr;
    };
    // A missing marker means some other kind of ZIP, while a marker without payload or signature
    // means a broken project; the user gets a different message for each.
    if (!find(PROJECT_MAGIC_NAME)) throw ProjectFileError(messages::NOT_A_PROJECT);
    const PlannedEntry* json_entry = find(PROJECT_JSON_NAME);
    const PlannedEntry* sig_entry = find(PROJECT_SIG_NAME);
    if (!json_entry || !sig_entry) throw ProjectFileError(messages::INCOMPLETE);

    if (json_entry->info.size > MAX_PAYLOAD_BYTES) throw ProjectFileError(messages::TOO_LARGE);
    const std::string json_text = zip.read(json_entry->info, MAX_PAYLOAD_BYTES);
    // Measured on the raw text, so a payload nested too deeply is refused before a tree is built
    // from it.
    if (json_nesting_depth(json_text) > MAX_JSON_DEPTH) open_failed(messages::UNREADABLE_PAYLOAD);
    try {
        out.payload = Value::parse(json_text);
    } catch (const std::exception& e) {
        app_logger().log_exception(messages::OPEN_FAILED, e);
        open_failed(messages::UNREADABLE_PAYLOAD);
    }
    std::string signature;
    if (sig_entry->info.size <= MAX_SIGNATURE_BYTES) signature = zip.read(sig_entry->info, MAX_SIGNATURE_BYTES);
    // Checks the parsed value rather than the file's text, matching save, which signs the value
    // too. It comes before format and version are looked at, so those messages appear only for a
    // correctly signed payload.
    if (!verify_signature(out.payload, signature, key)) throw ProjectFileError(messages::BAD_SIGNATURE);

    const Value& p = out.payload;
    if (!p.is_object() || !p.contains("format") || !p["format"].is_string() ||
        p["format"].get_ref<const std::string&>() != PROJECT_MAGIC)
        throw ProjectFileError(messages::UNKNOWN_FORMAT);
    const long long version = read_format_version(p);
    // With the current version 1, a package of version 2 opens with a warning, while 0 or a
    // negative number is refused.
    if (version > PROJECT_FORMAT_VERSION) out.warnings.push_back(messages::newer_format_warning(version));
    else if (version < PROJECT_FORMAT_VERSION) throw ProjectFileError(messages::OLD_VERSION);

    // The records the program reads must have their kinds; anything else in
    // them is read leniently later.
    auto object_or_null = [&](const char* key) {
        // A missing or null record is accepted, which suits object_or_empty: it reads both as an
        // empty object.
        return !p.contains(key) || p[key].is_null() || p[key].is_object();
    };
    if (!object_or_null("catalog_config") || !object_or_null("settings") || !object_or_null("assets"))
        open_failed(messages::BAD_PAYLOAD);
    if (p.contains("images") && !p["images"].is_null()) {
        if (!p["images"].is_array()) open_failed(messages::BAD_PAYLOAD);
        for (const auto& entry : p["images"])
            if (!entry.is_object()) open_failed(messages::BAD_PAYLOAD);
    }
    return out;
}

}  // namespace

ProjectLoadResult MirvaltoProject::load(const fs::path& source, const LoadOptions& options) {
    ProjectLoadResult result;
    std::error_code ec;
    if (source.empty() || !fs::exists(source, ec)) {
        result.error = messages::SOURCE_MISSING;
        return result;
    }
    // Starts again from an empty result, so image statuses already filled in do not remain beside
    // an error.
    auto fail = [&](const std::string& error) {
        result = ProjectLoadResult{};
        result.error = error;
        return result;
    };

    // Held in an optional so that the archive can be opened inside the try block and still be
    // there for the extraction after it.
    std::optional<ZipArchive> zip;
    VerifiedPackage verified;
    try {
        zip.emplace(source);
        verified = verify_package(*zip, options.key);
    } catch (const ProjectFileError& e) {
        return fail(e.what());
    } catch (const ZipDamagedError& e) {
        app_logger().warning(std::string("بسته پروژه خراب است: ") + e.what());
        return fail(messages::DAMAGED_ZIP);
    } catch (const std::exception& e) {
        app_logger().log_exception(messages::OPEN_FAILED, e);
        return fail(std::string(messages::OPEN_FAILED) + ": " + "فایل پروژه خوانا نیست.");
    }

    // Only now, with the package checked, is anything written to disk. A
    // failure to make the folder goes to the caller.
    const fs::path work = make_work_dir(options.open_root ? *options.open_root : get_projects_open_dir());
    try {
        std::uint64_t done = 0;
        for (const auto& entry : verified.entries) {
            const fs::path target = contained_path(work, entry.rel);
            fs::create_directories(target.parent_path());
            try {
                // The counter runs across all entries, so progress is measured against the whole
                // package and does not restart with each file.
                zip->extract(entry.info, target, [&](std::uint64_t n) {
                    done += n;
                    if (options.progress) options.progress(done, verified.total);
                }, EXTRACT_CHUNK_BYTES);
            } catch (const ZipDamagedError&) {
                // Passed on unchanged, since the general handler after it would report a damaged
                // archive as a failure to write.
                throw;
            } catch (const std::exception& e) {
                app_logger().log_exception(messages::OPEN_FAILED, e);
                open_failed("نوشتن در پوشه کار پروژه ممکن نشد.");
            }
        }
        // Runs after the extraction because it looks for the embedded copies on disk. A refusal
        // here gets the general prefix and goes to the outer handler, which removes the folder.
        try {
            result.media_status = resolve_media_links(
                verified.payload, work,
                options.blank_placeholder ? *options.blank_placeholder : get_blank_placeholder_path(),
                options.replaced_work_dir);
        } catch (const ProjectFileError& e) {
            app_logger().error(std::string(messages::OPEN_FAILED) + ": " + e.what());
            open_failed(e.what());
        }
    } catch (const ProjectFileError& e) {
        // Every failure after the folder was made removes it with all that was extracted, so a
        // failed open leaves no work folder to the caller.
        remove_tree_quietly(work);
        return fail(e.what());
    } catch (const ZipDamagedError& e) {
        app_logger().warning(std::string("بسته پروژه خراب است: ") + e.what());
        remove_tree_quietly(work);
        return fail(messages::DAMAGED_ZIP);
    } catch (const std::exception& e) {
        app_logger().log_exception(messages::OPEN_FAILED, e);
        remove_tree_quietly(work);
        return fail(std::string(messages::OPEN_FAILED) + ": " + e.what());
    }
    result.ok = true;
    result.payload = std::move(verified.payload);
    // The folder is kept on success, as resolved paths may point into it; from here on the caller
    // has to look after it.
    result.work_dir = work;
    result.warnings = std::move(verified.warnings);
    return result;
}

}  // namespace mirvalto::project
