/*
 * Writes field texts and photo placement into the metadata of image entries, and reports which
 * cached page images and page numbers each write affects. Filling has two steps: values are worked
 * out from the path and rules, then merged into the live map. Placement writes run both steps
 * before storing the slider numbers. For the sliders, adjustment_targets picks entries and keys,
 * apply_adjustments writes there, and slider_values_for_page reads back by the same choice of page
 * and slot.
 */
#include "core/editing/field_values.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/catalog/catalog_category_index.h"
#include "core/records/value_keys.h"
#include "core/text/text_utils.h"
#include "core/util/numbers.h"

namespace mirvalto {

namespace {

Value default_adjustments_map() { return Value{{"offset_x", 0.0}, {"offset_y", 0.0}, {"scale", 1.0}}; }

// Missing, not an object and empty all count as lacking, while a map with just one of the three
// numbers counts as present.
bool lacks_adjustments(const Value& meta) {
    const Value* a = value_at(meta, "adjustments");
    return !a || !a->is_object() || a->empty();
}

// A value that is not an object is replaced inside the existing shared Value. RecordRef compares
// that pointer, so swapping it would make references held elsewhere lose the entry.
void ensure_object(ImageModel& record) {
    if (!record.metadata) record.metadata = std::make_shared<Value>(Value::object());
    if (!record.metadata->is_object()) *record.metadata = Value::object();
}

// Gives stored values a text form to compare with typed input: missing and null become empty,
// other types their JSON text. A stored number 12 thus equals a typed "12" and stays a number.
std::string stored_text(const Value& meta, const std::string& key) {
    if (!meta.is_object()) return {};
    auto it = meta.find(key);
    if (it == meta.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

int page_of(int record, int images_per_page) { return record / std::max(1, images_per_page); }

// The key of the page that holds entry `record`: its page's first entry's path.
std::string key_of_page_holding(const ImageList& images, int images_per_page, int record) {
    const int per = std::max(1, images_per_page);
    // Dividing and multiplying back rounds down to the page's first entry: entry 7 with 3 per page
    // is on page 2, so the key is the path of entry 6.
    return page_cache_key(images, page_of(record, per) * per);
}

template <typename T>
void sort_unique(std::vector<T>& items) {
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

}  // namespace

// ---------------------------------------------------------------------------
// Filling

Value metadata_fill(const std::string& path, const Value& metadata, const FieldMappings& rules, bool force) {
    Value fill = Value::object();
    const std::vector<std::string> segments = split_filename(path_stem(path));
    for (const auto& [field_id, rule] : rules) {
        // A field present with null or empty text counts as set and is skipped, although
        // stored_text reads null as empty.
        if (!force && metadata.is_object() && metadata.contains(field_id)) continue;
        fill[field_id] = rule_value(rule, segments);
    }
    if (lacks_adjustments(metadata)) fill["adjustments"] = default_adjustments_map();
    return fill;
}

void apply_metadata_fill(Value& metadata, const Value& fill, bool force) {
    if (!metadata.is_object()) metadata = Value::object();
    if (!fill.is_object()) return;
    for (auto it = fill.begin(); it != fill.end(); ++it) {
        if (it.key() == "adjustments") {
            if (lacks_adjustments(metadata)) metadata["adjustments"] = it.value();
            continue;
        }
        if (!force && metadata.contains(it.key())) continue;
        metadata[it.key()] = it.value();
    }
}

bool fill_missing_metadata(ImageModel& record, const FieldMappings& rules, bool force) {
    ensure_object(record);
    // A full copy, because the fill writes into the same Value. A forced fill that writes equal
    // values again therefore reports no change.
    const Value before = *record.metadata;
    apply_metadata_fill(*record.metadata, metadata_fill(record.path, *record.metadata, rules, force), force);
    return before != *record.metadata;
}

// ---------------------------------------------------------------------------
// Field values

std::string stored_field_text(const std::string& typed) { return strip_blanks(typed); }

FieldEditResult commit_field_value(ImageList& images, int images_per_page, const RecordRef& record,
                                   const std::string& field_id, const std::string& typed) {
    FieldEditResult r;
    if (record.empty() || field_id.empty()) return r;
    const std::string value = stored_field_text(typed);
    const int at = record.find_in(images);
    if (at < 0) return r;  // the entry was deleted meanwhile
    ImageModel& entry = images[static_cast<std::size_t>(at)];
    ensure_object(entry);
    // Leaving here also avoids adding an empty key when nothing was stored and the typed text is
    // blank.
    if (stored_text(entry.meta(), field_id) == value) return r;
    entry.meta()[field_id] = value;
    r.changed = true;
    r.count = 1;
    r.stale_keys.push_back(key_of_page_holding(images, images_per_page, at));
    r.redraw_image_page = page_of(at, images_per_page);
    r.image_pages.push_back(r.redraw_image_page);
    return r;
}

FieldEditResult apply_field_to_all(ImageList& images, int images_per_page, const std::string& field_id,
                                   const std::string& typed) {
    FieldEditResult r;
    if (field_id.empty()) return r;
    const std::string value = stored_field_text(typed);
    for (std::size_t i = 0; i < images.size(); ++i) {
        ImageModel& entry = images[i];
        ensure_object(entry);
        if (stored_text(entry.meta(), field_id) == value) continue;
        entry.meta()[field_id] = value;
        ++r.count;
        // Pushed once per changed entry and made unique after the loop: three changed entries on
        // one page give count 3 but one key and one page number.
        r.stale_keys.push_back(key_of_page_holding(images, images_per_page, static_cast<int>(i)));
        r.image_pages.push_back(page_of(static_cast<int>(i), images_per_page));
    }
    r.changed = r.count > 0;
    sort_unique(r.stale_keys);
    sort_unique(r.image_pages);
    return r;
}

std::string apply_all_question(const std::string& field_id, const std::string& typed, int entries) {
    return "آیا مطمئن هستید که میخواهید مقدار فیلد '" + field_id + "' را به '" + typed +
           "' در همه صفحات تغییر دهید؟\n\nاین عمل بر روی " + std::to_string(entries) + " صفحه اعمال خواهد شد.";
}

std::string apply_all_done(const std::string& field_id, const std::string& stored, int count) {
    return "مقدار فیلد '" + field_id + "' به '" + stored + "' در " + std::to_string(count) + " صفحه اعمال شد.";
}

// ---------------------------------------------------------------------------
// Photo place and size

Adjustments record_adjustments(ImageModel* record) {
    if (!record) return {};
    ensure_object(*record);
    // Storing the default means that a call which looks like a read can change the record.
    if (lacks_adjustments(record->meta())) record->meta()["adjustments"] = default_adjustments_map();
    return read_adjustments(record->meta(), false);
}

Adjustments adjustments_for_slot(ImageModel* record, const std::string& slot_id) {
    if (!record) return {};
    ensure_object(*record);
    // Presence of the slot key alone decides, whatever its value. The shared map gets defaults
    // only when the slot has no key of its own.
    if (!record->meta().contains("adjustments_" + slot_id) && lacks_adjustments(record->meta()))
        record->meta()["adjustments"] = default_adjustments_map();
    return slot_adjustments(record->meta(), slot_id);
}

Adjustments sanitize_slider_values(double offset_x, double offset_y, double scale) {
    Adjustments a;
    // The finite test comes before the clamp because std::clamp lets NaN through: its comparisons
    // with NaN are false. An offset of 520 becomes 400.
    if (std::isfinite(offset_x)) a.offset_x = std::clamp(offset_x, OFFSET_SLIDER_MIN, OFFSET_SLIDER_MAX);
    if (std::isfinite(offset_y)) a.offset_y = std::clamp(offset_y, OFFSET_SLIDER_MIN, OFFSET_SLIDER_MAX);
    if (std::isfinite(scale)) a.scale = std::clamp(scale, SCALE_SLIDER_MIN, SCALE_SLIDER_MAX);
    // A clamped scale is already at least 0.5, so this floor can only act on the default left by a
    // non-finite input.
    a.scale = std::max(a.scale, MIN_STORED_SCALE);
    return a;
}

std::string offset_label(double value) {
    return std::to_string(std::isfinite(value) ? truncate_to_int(value) : 0) + " px";
}

std::string scale_label(double value) {
    // The tiny addition makes up for binary rounding before truncation: 1.15 * 100.0 comes out
    // just under 115 and would show as 114%.
    return std::to_string(std::isfinite(value) ? truncate_to_int(value * 100.0 + 1e-9) : 100) + "%";
}

namespace {

bool page_is_full(const ImageList& images, int first) {
    if (first < 0 || first >= static_cast<int>(images.size())) return false;
    const auto& meta = images[static_cast<std::size_t>(first)].metadata;
    const Value* flag = meta ? value_at(*meta, META_FULL_PAGE) : nullptr;
    return flag && value_is_true(*flag);
}

}  // namespace

std::vector<AdjustmentTarget> adjustment_targets(const ImageList& images, bool has_template,
                                                 const std::vector<std::string>& slot_ids, int chosen_slot,
                                                 int image_page, bool apply_all) {
    std::vector<AdjustmentTarget> targets;
    const int n = static_cast<int>(images.size());
    if (!has_template || n == 0 || image_page < 0) return targets;
    const int slot_count = static_cast<int>(slot_ids.size());
    const int per = std::max(1, slot_count);
    const int first = image_page * per;
    if (first >= n) return targets;
    auto every = [&](const std::string& key) {
        for (int i = 0; i < n; ++i) targets.push_back({i, key});
    };

    // Tested before the slots, so a full page uses the shared key even when a slot is chosen.
    if (page_is_full(images, first)) {
        if (apply_all) every("adjustments");
        else targets.push_back({first, "adjustments"});
    } else if (slot_count > 1 && chosen_slot >= 0 && chosen_slot < slot_count) {
        const std::string key = "adjustments_" + slot_ids[static_cast<std::size_t>(chosen_slot)];
        if (apply_all) {
            // With 3 slots, 8 entries and slot 2 chosen, this yields entries 2 and 5. Page 2 would
            // need entry 8, so it is skipped and not redirected to its first entry.
            for (int p = 0; p * slot_count < n; ++p)
                if (p * slot_count + chosen_slot < n) targets.push_back({p * slot_count + chosen_slot, key});
        } else {
            // A short last page may have no entry in the slot. With 3 slots and 7 entries, slot 2
            // of page 2 would be entry 8, so entry 6 is written under slot 2's key.
            const int at = first + chosen_slot;
            targets.push_back({at < n ? at : first, key});
        }
    } else if (slot_count == 1) {
        const std::string key = "adjustments_" + slot_ids.front();
        if (apply_all) every(key);
        else targets.push_back({first, key});
    } else {
        if (apply_all) every("adjustments");
        else targets.push_back({first, "adjustments"});
    }
    return targets;
}

// With a template, the branches follow the order in adjustment_targets, so the values shown belong
// to the entry that a single-page apply would write. The list is not const because reading may
// store default adjustments.
Adjustments slider_values_for_page(ImageList& images, bool has_template, const std::vector<std::string>& slot_ids,
                                   int chosen_slot, int image_page) {
    const int n = static_cast<int>(images.size());
    const int slot_count = static_cast<int>(slot_ids.size());
    const int per = std::max(1, slot_count);
    const int first = image_page * per;
    if (image_page < 0 || first >= n) return {};
    ImageModel* first_entry = &images[static_cast<std::size_t>(first)];
    if (page_is_full(images, first)) return record_adjustments(first_entry);
    if (has_template && slot_count > 1 && chosen_slot >= 0 && chosen_slot < slot_count) {
        const int at = first + chosen_slot;
        ImageModel* entry = at < n ? &images[static_cast<std::size_t>(at)] : first_entry;
        return adjustments_for_slot(entry, slot_ids[static_cast<std::size_t>(chosen_slot)]);
    }
    if (has_template && slot_count == 1) return adjustments_for_slot(first_entry, slot_ids.front());
    return record_adjustments(first_entry);
}

FieldEditResult apply_adjustments(ImageList& images, int images_per_page, const std::vector<AdjustmentTarget>& targets,
                                  const Adjustments& values, const FieldMappings& rules) {
    FieldEditResult r;
    const Adjustments safe = sanitize_slider_values(values.offset_x, values.offset_y, values.scale);
    const Value stored{{"offset_x", safe.offset_x}, {"offset_y", safe.offset_y}, {"scale", safe.scale}};
    // Several targets may name the same entry under different keys; each is written, but the entry
    // counts once.
    std::set<int> written;
    for (const auto& t : targets) {
        // The prefix test keeps a target from overwriting an ordinary field.
        if (t.record < 0 || t.record >= static_cast<int>(images.size()) || t.key.rfind("adjustments", 0) != 0) continue;
        ImageModel& entry = images[static_cast<std::size_t>(t.record)];
        fill_missing_metadata(entry, rules, false);
        // Taken after the fill, so nothing is inserted into the metadata while this reference is
        // in use. A missing key appears here as null and becomes an object next.
        Value& map = entry.meta()[t.key];
        if (!map.is_object()) map = Value::object();
        for (auto it = stored.begin(); it != stored.end(); ++it) map[it.key()] = it.value();
        if (written.insert(t.record).second) {
            ++r.count;
            r.stale_keys.push_back(key_of_page_holding(images, images_per_page, t.record));
            r.image_pages.push_back(page_of(t.record, images_per_page));
        }
    }
    r.changed = r.count > 0;
    sort_unique(r.stale_keys);
    sort_unique(r.image_pages);
    return r;
}

}  // namespace mirvalto
