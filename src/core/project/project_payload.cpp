/*
 * Converts the catalogue's records to the payload of a project package and back. On the way out
 * build_payload joins the image entries, the settings and an asset table of nulls. On the way back
 * read_opened_project looks for the logo, font and workbook among the extracted copies first and
 * falls back to stored paths filtered by outside_path, whereas an image keeps its stored path
 * while that is usable. The package has to be extracted before reading starts, since copies are
 * looked up on disk. Results go only into a local OpenedProject, so a refused relative path leaves
 * the caller with nothing half applied.
 */
#include "core/project/project_payload.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <system_error>

#include "core/catalog/catalog_category_index.h"
#include "core/config/config.h"
#include "core/logging/logger.h"
#include "core/project/project_format.h"
#include "core/project/payload_fields.h"
#include "core/project/project_paths.h"

namespace mirvalto::project {

namespace fs = std::filesystem;

namespace {

Value text_or_null(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }


// Copies whatever type the key holds, not only objects. A missing key and a stored null both give
// nullopt, so callers need a single test.
std::optional<Value> object_copy(const Value& map, const char* key) {
    if (!map.is_object()) return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return std::nullopt;
    return *it;
}

// Takes integers, finite floats and strings that are a whole decimal number, so 7, 7.9 and "7" all
// give 7. Other types and values outside the range give the fallback.
int int_or(const Value& map, const char* key, int fallback) {
    if (!map.is_object()) return fallback;
    const auto it = map.find(key);
    if (it == map.end()) return fallback;
    if (it->is_number_integer()) {
        const long long v = it->get<long long>();
        if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int>(v);
        return fallback;
    }
    // The bound of 2e9 lies below INT32_MAX (2147483647), so the cast cannot overflow; it drops
    // the fraction toward zero.
    if (it->is_number_float() && std::isfinite(it->get<double>()) && std::fabs(it->get<double>()) < 2e9)
        return static_cast<int>(it->get<double>());
    if (it->is_string()) {
        const std::string& t = it->get_ref<const std::string&>();
        char* end = nullptr;
        const long v = std::strtol(t.c_str(), &end, 10);
        // The number must start the text and reach its end, so "" and "12px" both go on to the
        // fallback.
        if (end != t.c_str() && *end == '\0' && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int>(v);
    }
    return fallback;
}

// A path the payload names outside the work folder: kept when it is a plain
// file or names nothing (yet), so the user can still relink it; dropped when
// it names a link, a FIFO, a device or a folder.
std::optional<std::string> outside_path(std::optional<std::string> path, const char* what) {
    if (!path) return path;
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0 || S_ISREG(st.st_mode)) return path;
    app_logger().warning(std::string("مسیر ") + what + " پروژه فایل عادی نیست و کنار گذاشته شد: " + *path);
    return std::nullopt;
}

// The extracted copy a payload's relative path names, when it is there.
std::optional<std::string> extracted_copy(const Value& asset, const fs::path& work_dir) {
    const auto rel = text_of(asset, "relpath");
    if (!rel) return std::nullopt;
    const std::string cleaned = safe_relpath(*rel);
    if (cleaned.empty()) return std::nullopt;
    const fs::path copy = contained_path(work_dir, cleaned);
    // A refused name has already thrown by now. An acceptable name with no plain file behind it
    // only gives none, which sends the caller on to its next source.
    if (!is_plain_file(copy)) return std::nullopt;
    return copy.string();
}

// Keys already in `into` win, so a page that was just remade keeps its own values and gains only
// what the saved metadata adds.
void add_missing_keys(Value& into, const Value& from) {
    for (const auto& [key, value] : from.items())
        if (!into.contains(key)) into[key] = value;
}

}  // namespace

// Unset texts are written as null instead of being left out, so the object has the same keys
// whatever is set. Empty sort and mapping modes are stored as their defaults.
Value ProjectSettings::to_value() const {
    Value v = Value::object();
    v["bulk_mode"] = bulk_mode;
    v["bulk_folder"] = text_or_null(bulk_folder);
    v["sort_mode"] = sort_mode.empty() ? std::string("folder") : sort_mode;
    v["mapping_source"] = mapping_source.empty() ? std::string("file") : mapping_source;
    v["multi_product_mode"] = text_or_null(multi_product_mode);
    v["excel_sheet"] = text_or_null(excel_sheet);
    v["excel_file_column"] = text_or_null(excel_file_column);
    v["excel_source_path"] = text_or_null(excel_source_path);
    // Null, {} and [] count as an empty configuration; a value of another type is stored as it is.
    const bool list_empty = !image_list_config || image_list_config->is_null() ||
                            ((image_list_config->is_object() || image_list_config->is_array()) &&
                             image_list_config->empty());
    v["image_list_config"] = list_empty ? Value(nullptr) : *image_list_config;
    v["image_list_font_path"] = text_or_null(image_list_font_path);
    v["category_index_state"] = category_index_state ? *category_index_state : Value(nullptr);
    v["category_toc_text"] = text_or_null(category_toc_text);
    return v;
}

Value file_fingerprint(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !fs::exists(fs::path(path), ec)) return nullptr;
    struct stat st {};
    // stat follows links, so size and time are those of the target.
    if (::stat(path.c_str(), &st) != 0) return Value::object();
    const double mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    Value fp = Value::object();
    fp["size"] = static_cast<std::int64_t>(st.st_size);
    // Rounds to milliseconds: 12.34567 seconds is stored as 12.346.
    fp["mtime"] = std::round(mtime * 1000.0) / 1000.0;
    return fp;
}

Value serialize_image(const ImageModel& image, int index) {
    // An image without metadata, or with metadata that is not an object, gets an empty object, so
    // the lookups below and the stored entry can rely on one.
    const Value meta = image.metadata && image.meta().is_object() ? image.meta() : Value::object();
    std::string link_type = "file";
    // The structural test comes first and wins over the page marks. After it, either is_pdf_page
    // or temp_file is enough for "pdf_page".
    if (is_structural_image(image)) link_type = "structural";
    else if ((meta.contains("is_pdf_page") && value_is_true(meta["is_pdf_page"])) ||
             (meta.contains("temp_file") && value_is_true(meta["temp_file"])))
        link_type = "pdf_page";

    Value media = Value::object();
    media["link_type"] = link_type;
    media["absolute_path"] = link_type == "structural" ? Value(nullptr) : Value(image.path);
    media["cache_relpath"] = nullptr;
    media["fingerprint"] = link_type != "structural" && !image.path.empty() ? file_fingerprint(image.path) : Value();
    media["original_pdf"] = meta.contains("original_pdf") ? meta["original_pdf"] : Value(nullptr);
    media["page_number"] = meta.contains("page_number") ? meta["page_number"] : Value(nullptr);

    Value entry = Value::object();
    entry["index"] = index;
    entry["path"] = image.path;
    entry["display_name"] = image.display_name;
    entry["order"] = image.order;
    entry["metadata"] = meta;
    entry["media"] = std::move(media);
    return entry;
}

std::string local_timestamp_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, so concurrent calls do not share a static buffer.
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}

Value build_payload(const CatalogConfig& catalog_config, const ImageList& images, const ProjectSettings& settings,
                    int stage_index, const std::string& saved_at) {
    Value p = Value::object();
    p["format"] = PROJECT_MAGIC;
    p["format_version"] = PROJECT_FORMAT_VERSION;
    const std::string version = config::APP_VERSION;
    p["app_version"] = version.empty() ? std::string("unknown") : version;
    p["saved_at"] = saved_at;
    p["stage_index"] = stage_index;
    p["catalog_config"] = catalog_config.to_dict();
    Value list = Value::array();
    // The index stored is the position in the list. It is the number that read_opened_project
    // later looks up in media_overrides.
    for (std::size_t i = 0; i < images.size(); ++i) list.push_back(serialize_image(images[i], static_cast<int>(i)));
    p["images"] = std::move(list);
    p["settings"] = settings.to_value();
    p["assets"] = Value{{"excel", nullptr}, {"logo", nullptr}, {"font", nullptr}, {"media_cache", Value::object()}};
    return p;
}

OpenedProject read_opened_project(const Value& payload, const fs::path& work_dir,
                                  const std::map<int, std::string>& media_overrides, const ReadOptions& options) {
    OpenedProject out;
    const Value& settings = object_or_empty(payload, "settings");
    const Value& assets = object_or_empty(payload, "assets");
    // A file in the work folder of the project being replaced still exists now but goes with that
    // folder, so it counts as absent.
    auto usable = [&](const std::string& p) {
        return is_plain_file(p) && !(options.replaced_work_dir && is_inside_folder(p, *options.replaced_work_dir));
    };
    const std::string placeholder =
        options.blank_placeholder ? *options.blank_placeholder : get_blank_placeholder_path();

    // Catalogue settings, with the logo from its extracted copy when there is one.
    Value catalog = object_or_empty(payload, "catalog_config");
    const Value& logo_asset = object_or_empty(assets, "logo");
    // The presence of a relpath decides the source. When its copy is missing, original_path
    // replaces the catalogue's own logo_path; without a relpath, logo_path itself is filtered and
    // kept.
    if (text_of(logo_asset, "relpath")) {
        if (auto copy = extracted_copy(logo_asset, work_dir)) catalog["logo_path"] = *copy;
        else catalog["logo_path"] = text_or_null(outside_path(text_of(logo_asset, "original_path"), "لوگو"));
    } else if (catalog.contains("logo_path")) {
        catalog["logo_path"] = text_or_null(outside_path(text_of(catalog, "logo_path"), "لوگو"));
    }
    // The logo is settled in the raw value before this conversion. The font is settled afterwards,
    // because its last fallback reads font_path from the finished record.
    out.catalog_config = CatalogConfig::from_dict(catalog);

    // One font for the field text and the image-list pages: the embedded one first.
    std::optional<std::string> font = extracted_copy(object_or_empty(assets, "font"), work_dir);
    // The first source that yields a path ends the search, and a path naming nothing yet counts as
    // a yield. The winner is written to both font fields.
    if (!font) font = outside_path(text_of(settings, "image_list_font_path"), "قلم");
    if (!font) font = outside_path(out.catalog_config.font_path, "قلم");
    if (font) {
        out.catalog_config.font_path = font;
        out.image_list_font_path = font;
    } else {
        out.catalog_config.font_path.reset();
    }

    static const Value no_images = Value::array();
    const Value& images = payload.is_object() && payload.contains("images") && payload["images"].is_array()
                              ? payload["images"]
                              : no_images;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Value& entry = images[i];
        // A skipped entry leaves no gap in the list but still counts for the fallback index: in
        // [5, {...}] the object gets index 1 yet becomes the first image.
        if (!entry.is_object()) continue;
        const Value& media = object_or_empty(entry, "media");
        const int index = int_or(entry, "index", static_cast<int>(i));
        const int order = int_or(entry, "order", 0);
        const auto display_name = text_of(entry, "display_name");
        // Each image owns a fresh copy, so erasing temp_file further down does not change the
        // payload.
        auto meta = std::make_shared<Value>(object_or_empty(entry, "metadata"));
        const std::string link_type = text_of(media, "link_type").value_or("file");

        if (link_type == "structural") {
            ImageModel page;
            // Padding is tested before separator, so an entry marked as both becomes padding. An
            // entry with neither mark becomes a plain page on the placeholder with the saved
            // metadata.
            if (meta->contains("is_page_padding") && value_is_true((*meta)["is_page_padding"])) {
                page = make_padding_image(order);
            } else if (meta->contains("is_category_separator") && value_is_true((*meta)["is_category_separator"])) {
                std::string start = text_of(*meta, "category_start_name").value_or(display_name.value_or("دسته"));
                page = make_separator_image(start, int_or(*meta, "category_index", 0), order);
            } else {
                page = ImageModel(placeholder, display_name, order, meta);
            }
            // When the page shares this very object there is nothing to merge.
            if (page.metadata != meta) add_missing_keys(page.meta(), *meta);
            page.path = placeholder;
            if (display_name) page.display_name = *display_name;
            out.images.push_back(std::move(page));
            continue;
        }

        const auto override_it = media_overrides.find(index);
        std::string path;
        // A file chosen by the user comes first, then the path in `media`, then the one on the
        // entry itself.
        if (override_it != media_overrides.end()) path = override_it->second;
        else if (auto p = text_of(media, "absolute_path")) path = *p;
        else if (auto p = text_of(entry, "path")) path = *p;
        // The cached name is checked before the stored path is judged, so a refused name ends the
        // whole read even when the image is still at its old place.
        if (auto rel = text_of(media, "cache_relpath"); rel && override_it == media_overrides.end()) {
            const std::string cleaned = safe_relpath(*rel);
            if (!cleaned.empty()) {
                const fs::path copy = contained_path(work_dir, cleaned);
                // With /old/p1.png gone and its copy extracted, the path becomes the copy. With
                // neither on disk the stored path stays, so the image can be relinked.
                if (is_plain_file(copy) && (path.empty() || !usable(path))) path = copy.string();
            }
        }
        // The path is final from here on, and the check on temp_file judges this final path: a
        // page taken from the extracted copies lies in the work folder and keeps its mark, while a
        // chosen file loses it wherever it lies.
        ImageModel image(path, display_name, order, meta);
        // Only the program's own page renders may be deleted with their entry.
        if (meta->contains("temp_file") &&
            (override_it != media_overrides.end() ||
             !is_trusted_temp_file(path, options.pdf_page_folder, work_dir)))
            meta->erase("temp_file");
        out.images.push_back(std::move(image));
    }

    ProjectHelper& h = out.helper;
    const Value& excel_asset = object_or_empty(assets, "excel");
    h.excel_path = extracted_copy(excel_asset, work_dir);
    if (!h.excel_path) h.excel_path = outside_path(text_of(settings, "excel_source_path"), "اکسل");
    h.excel_sheet = text_of(settings, "excel_sheet");
    // The settings win over the asset record, which fills in only what they lack.
    if (!h.excel_sheet) h.excel_sheet = text_of(excel_asset, "sheet");
    h.excel_file_column = text_of(settings, "excel_file_column");
    if (!h.excel_file_column) h.excel_file_column = text_of(excel_asset, "file_column");
    h.mapping_source = text_of(settings, "mapping_source").value_or("file");
    h.multi_product_mode = text_of(settings, "multi_product_mode");
    h.image_list_config = object_copy(settings, "image_list_config");
    h.category_index_state = object_copy(settings, "category_index_state");
    h.category_toc_text = text_of(settings, "category_toc_text");
    // Indexing a const value needs an existing key, so contains has to come first; a missing flag
    // reads as off.
    h.bulk_mode = settings.contains("bulk_mode") && value_is_true(settings["bulk_mode"]);
    h.bulk_folder = text_of(settings, "bulk_folder");
    h.sort_mode = text_of(settings, "sort_mode").value_or("folder");
    return out;
}

}  // namespace mirvalto::project
