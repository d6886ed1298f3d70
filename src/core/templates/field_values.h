#pragma once
// The values of one page's fields: which image of a page supplies each
// field's value when a page holds several product images.
#include <optional>
#include <span>

#include "core/records/image_model.h"
#include "core/records/value.h"

namespace mirvalto {

// The values of one page, field id -> stored value. `template_config` is the
// record's `config`; `base_metadata` a map or null; `image_model` the page's
// record or nullptr; `image_index` the list position of the page's first
// image (a number, or anything else for "unknown"); `all_images` the images
// of the page (empty for none).
Value build_fields_metadata_for_page(const Value& template_config, const Value& base_metadata = Value(),
                                     const ImageModel* image_model = nullptr, const Value& image_index = Value(0),
                                     std::span<const ImageModel> all_images = {});

namespace field_text_detail {
// A whole number of 0 or more, or none (truth values, negatives, unreadable texts).
std::optional<int> normalize_image_slot(const Value& slot);
}  // namespace field_text_detail

}  // namespace mirvalto
