#pragma once
// Category separators and page paddings are layout, not products: they get no
// field values and do not count for the segment choosers.
// TODO(lead): replace with the shared structural predicates once the
// catalogue records land in this tree.
#include "records/image_model.h"
#include "records/value.h"

namespace mirvalto::mapping_internal {

inline bool is_structural_entry(const ImageModel& image) {
    if (!image.metadata || !image.metadata->is_object()) return false;
    const Value& meta = *image.metadata;
    const auto truthy = [&meta](const char* key) {
        const auto it = meta.find(key);
        return it != meta.end() && value_is_true(*it);
    };
    return truthy("is_page_padding") || truthy("is_category_separator");
}

}  // namespace mirvalto::mapping_internal
