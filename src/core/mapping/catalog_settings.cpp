/*
 * Checks the catalogue name and logo, then moves the accepted settings into the shared
 * CatalogConfig and out again as stage data. The checks return a message for the first problem, or
 * nothing when the input passes, and change no state. store_catalog_settings does no checking, so
 * validation belongs before it; catalog_settings_data reads only the config, so storing must come
 * before that.
 */
#include "core/mapping/catalog_settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/imaging/image_processor.h"
#include "core/text/text_utils.h"
#include "core/util/numbers.h"

namespace mirvalto {

namespace {

bool regular_file_exists(const std::string& path) {
    std::error_code ec;
    // The error_code overload does not throw on a file system error; such a path simply counts as
    // no file. A link is followed to its target.
    return std::filesystem::is_regular_file(std::filesystem::path(path), ec) && !ec;
}

}  // namespace

std::string catalog_name_from_entry(const std::string& entry_text) { return strip_blanks(entry_text); }

bool has_png_extension(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of UTF-8 text can be where char is signed. "Logo.PNG" gives the tail ".png".
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".png";
}

std::optional<StepMessage> check_catalog_name(const std::string& name_entry_text) {
    if (catalog_name_from_entry(name_entry_text).empty()) return StepMessage{StepMessageKind::Warning, MSG_NAME_EMPTY};
    return std::nullopt;
}

std::optional<StepMessage> check_logo_path(const std::optional<std::string>& logo_path) {
    if (!logo_path || logo_path->empty()) return std::nullopt;
    if (!regular_file_exists(*logo_path)) return StepMessage{StepMessageKind::Error, MSG_LOGO_NOT_FOUND};
    if (!has_png_extension(*logo_path)) return StepMessage{StepMessageKind::Error, MSG_LOGO_NOT_PNG};
    return std::nullopt;
}

std::optional<StepMessage> validate_catalog_settings(const std::string& name_entry_text,
                                                     const std::optional<std::string>& logo_path) {
    // An empty name hides a logo problem until the name is filled in, since one message is
    // returned at a time.
    if (auto m = check_catalog_name(name_entry_text)) return m;
    return check_logo_path(logo_path);
}

std::optional<std::string> check_logo_choice(const std::string& path, const ImageFileCheck& verifies_as_image) {
    if (!has_png_extension(path)) return std::string(MSG_LOGO_CHOICE_NOT_PNG);
    if (!regular_file_exists(path)) return std::string(MSG_LOGO_CHOICE_MISSING);
    bool ok = false;
    try {
        // An empty function is tested first, so a missing check refuses the file instead of
        // throwing.
        ok = verifies_as_image && verifies_as_image(path);
    } catch (...) {
        ok = false;  // a check that fails counts as a file that does not verify
    }
    if (!ok) return std::string(MSG_LOGO_CHOICE_INVALID);
    return std::nullopt;
}

std::pair<int, int> logo_preview_size(int width, int height) {
    // Sizes without an area are returned before any fitting.
    if (width <= 0 || height <= 0) return {width, height};
    const QSize fitted = ImageProcessor::fit_size(QSize(width, height), QSize(LOGO_PREVIEW_BOX, LOGO_PREVIEW_BOX));
    return {fitted.width(), fitted.height()};
}

void store_catalog_settings(CatalogConfig& config, const std::string& name_entry_text, OutputQuality quality,
                            const FieldMappings& rules) {
    config.catalog_name = catalog_name_from_entry(name_entry_text);
    config.output_quality = quality;
    // The whole stored value is replaced, so rules absent from the argument disappear.
    config.field_mappings = field_mappings_to_value(rules);
}

Value catalog_settings_data(const CatalogConfig& config) {
    Value d = Value::object();
    d["catalog_name"] = config.catalog_name;
    // Only an unset path becomes null; a path set to an empty string is passed on as an empty
    // string.
    d["logo_path"] = config.logo_path ? Value(*config.logo_path) : Value(nullptr);
    d["output_quality"] = output_quality_key(config.output_quality);
    d["field_mappings"] = config.field_mappings;
    return d;
}

StageData catalog_settings_stage_data(const CatalogConfig& config) {
    StageData data;
    data.catalog_config = catalog_settings_data(config);
    return data;
}

}  // namespace mirvalto
