/*
 * Picks the value each configured field shows on one page. It first gathers the page's images from
 * the images-per-page count, then looks up each field's id in the metadata of one of them, chosen
 * by the field's slot. The result is a new map that leaves out fields with nothing to show, and
 * the image pointers used on the way refer to the caller's own objects.
 */
#include "core/templates/field_values.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/records/value_keys.h"
#include "core/templates/template_record.h"
#include "core/util/numbers.h"

namespace mirvalto {

namespace field_text_detail {

std::optional<int> normalize_image_slot(const Value& slot) {
    std::optional<double> n;
    if (slot.is_null() || slot.is_boolean()) return std::nullopt;
    if (slot.is_number()) n = slot.get<double>();
    else if (slot.is_string()) n = read_number(slot);
    // The range is tested before truncation, so -0.5 is refused instead of becoming 0, while 2.7
    // passes and becomes 2.
    if (!n || *n < 0 || *n > 1e9) return std::nullopt;
    return static_cast<int>(std::trunc(*n));
}

}  // namespace field_text_detail

using field_text_detail::normalize_image_slot;

Value build_fields_metadata_for_page(const Value& config, const Value& base_metadata, const ImageModel* image_model,
                                     const Value& image_index, std::span<const ImageModel> all_images) {
    auto fallback_copy = [&]() -> Value {
        if (base_metadata.is_object() && !base_metadata.empty()) return base_metadata;
        if (image_model && image_model->metadata && image_model->metadata->is_object()) return *image_model->metadata;
        return Value::object();
    };
    const Value* fields = value_at(config, "fields");
    if (!fields || !fields->is_array() || fields->empty()) return fallback_copy();

    const int ipp = images_per_page(config);
    std::vector<const ImageModel*> page;
    if (ipp > 1 && !all_images.empty()) {
        if (all_images.size() <= static_cast<size_t>(ipp)) {
            for (const auto& m : all_images) page.push_back(&m);
        } else {
            long long start = 0;
            // Rounds the index down to the start of its page: with 4 images per page, index 7
            // gives start 4 and images 4 to 7.
            if (auto n = read_number(image_index); n && !image_index.is_boolean())
                start = std::max(0LL, floor_div(static_cast<long long>(std::trunc(*n)), static_cast<long long>(ipp)) * ipp);
            for (long long i = start; i < start + ipp && i < static_cast<long long>(all_images.size()); ++i)
                page.push_back(&all_images[static_cast<size_t>(i)]);
        }
    } else if (!all_images.empty()) {
        page.push_back(&all_images.front());
    } else if (image_model) {
        page.push_back(image_model);
    }

    Value result = Value::object();
    for (const auto& field : *fields) {
        const std::string id = text_at(field, "id");
        if (id.empty()) continue;
        const ImageModel* source = nullptr;
        const Value* slot_value = value_at(field, "image_slot");
        const std::optional<int> slot = slot_value ? normalize_image_slot(*slot_value) : std::nullopt;
        if (ipp > 1 && slot) {
            // A slot past the page's last image drops the field, so a half-filled last page does
            // not repeat another image's value.
            if (*slot < ipp && static_cast<size_t>(*slot) < page.size()) source = page[static_cast<size_t>(*slot)];
            else continue;
        } else {
            source = page.empty() ? image_model : page.front();
        }
        if (!source || !source->metadata || !source->metadata->is_object()) continue;
        const Value& meta = *source->metadata;
        auto it = meta.find(id);
        // Only null and empty text count as missing; a stored 0 or false is kept.
        if (it == meta.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty())) continue;
        result[id] = *it;
    }
    if (!result.empty()) return result;
    // A page of several images stays empty here, since the fallback describes a single image.
    return ipp == 1 ? fallback_copy() : Value::object();
}

}  // namespace mirvalto
