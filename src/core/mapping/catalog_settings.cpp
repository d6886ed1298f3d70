#include "mapping/catalog_settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "util/numbers.h"

namespace mirvalto {

namespace {

// White space as a user's typing can leave it at the ends of a name: ASCII
// controls and space, and the Unicode spaces (no-break and the wide ones).
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes one well-formed UTF-8 sequence at `pos`; its length in `len`, or 0
// when the bytes there are not one.
char32_t decode_at(const std::string& s, std::size_t pos, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    len = 0;
    if (b0 < 0x80) { len = 1; return b0; }
    std::size_t n = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) { n = 2; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { n = 3; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { n = 4; cp = b0 & 0x07; }
    else return 0;
    if (pos + n > s.size()) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    len = n;
    return cp;
}

std::string trim_unicode_space(const std::string& s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t len = 0;
        const char32_t c = decode_at(s, begin, len);
        if (len == 0 || !is_unicode_space(c)) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t lead = end - 1;
        while (lead > begin && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80 && end - lead < 4) --lead;
        std::size_t len = 0;
        const char32_t c = decode_at(s, lead, len);
        if (len == 0 || lead + len != end || !is_unicode_space(c)) break;
        end = lead;
    }
    return s.substr(begin, end - begin);
}

bool regular_file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(path), ec) && !ec;
}

}  // namespace

const std::array<QualityOption, 3>& quality_map() {
    static const std::array<QualityOption, 3> map = {{
        {"print", "کیفیت چاپ (حجم بیشتر)"},
        {"standard", "استاندارد"},
        {"compressed", "اشتراکگذاری (کیفیت خوب، حجم ~نصف استاندارد)"},
    }};
    return map;
}

std::string quality_description(const std::string& key) {
    for (const auto& q : quality_map())
        if (key == q.key) return q.description;
    return quality_map()[1].description;
}

std::string quality_selector_start(const std::string& output_quality) {
    for (const auto& q : quality_map())
        if (output_quality == q.key) return q.key;
    return "standard";
}

std::string catalog_name_from_entry(const std::string& entry_text) { return trim_unicode_space(entry_text); }

bool has_png_extension(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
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
    if (auto m = check_catalog_name(name_entry_text)) return m;
    return check_logo_path(logo_path);
}

std::optional<std::string> check_logo_choice(const std::string& path, const ImageFileCheck& verifies_as_image) {
    if (!has_png_extension(path)) return std::string(MSG_LOGO_CHOICE_NOT_PNG);
    if (!regular_file_exists(path)) return std::string(MSG_LOGO_CHOICE_MISSING);
    bool ok = false;
    try {
        ok = verifies_as_image && verifies_as_image(path);
    } catch (...) {
        ok = false;  // a check that fails counts as a file that does not verify
    }
    if (!ok) return std::string(MSG_LOGO_CHOICE_INVALID);
    return std::nullopt;
}

std::pair<int, int> logo_preview_size(int width, int height) {
    if (width <= 0 || height <= 0) return {width, height};
    if (width <= LOGO_PREVIEW_BOX && height <= LOGO_PREVIEW_BOX) return {width, height};
    if (width >= height) {
        const long long h = round_half_even(static_cast<double>(height) * LOGO_PREVIEW_BOX / width);
        return {LOGO_PREVIEW_BOX, static_cast<int>(std::max(1LL, h))};
    }
    const long long w = round_half_even(static_cast<double>(width) * LOGO_PREVIEW_BOX / height);
    return {static_cast<int>(std::max(1LL, w)), LOGO_PREVIEW_BOX};
}

void store_catalog_settings(CatalogConfig& config, const std::string& name_entry_text, const std::string& quality_key,
                            const FieldMappings& rules) {
    config.catalog_name = catalog_name_from_entry(name_entry_text);
    config.output_quality = quality_key;
    config.field_mappings = field_mappings_to_value(rules);
}

Value catalog_settings_data(const CatalogConfig& config) {
    Value d = Value::object();
    d["catalog_name"] = config.catalog_name;
    d["logo_path"] = config.logo_path ? Value(*config.logo_path) : Value(nullptr);
    d["output_quality"] = config.output_quality;
    d["field_mappings"] = config.field_mappings;
    return d;
}

StageData catalog_settings_stage_data(const CatalogConfig& config) {
    StageData data;
    data.catalog_config = catalog_settings_data(config);
    return data;
}

bool is_image_list_mode(const std::optional<std::string>& multi_product_mode, const AppContext& ctx) {
    return (multi_product_mode && *multi_product_mode == "multi_product") || ctx.image_list_table_builder != nullptr;
}

void clear_image_list_context(AppContext& ctx) {
    ctx.image_list_table_builder.reset();
    ctx.image_list_config.reset();
    ctx.image_list_font_path.reset();
}

}  // namespace mirvalto
