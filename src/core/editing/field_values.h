#pragma once
// Step 4's corrections of what a page shows: the field values of an entry,
// the filling of missing values from the file name, and the place and size of
// a photo in its slot (`adjustments`, `adjustments_<slot id>`). Every write
// happens on the UI thread, which owns the records; each function says which
// cached page images it leaves stale, so the preview draws exactly those
// pages again.
#include <optional>
#include <string>
#include <vector>

#include "core/compose/page_compositor.h"
#include "core/editing/page_edits.h"
#include "core/mapping/field_mapping.h"
#include "core/records/image_model.h"
#include "core/records/value.h"

namespace mirvalto {

// ---------------------------------------------------------------------------
// Filling missing values

// The values that filling would add to a record: for each rule, in order,
// the field's text (auto: that segment of the stem of the file *path*, not
// of the display name; every other mode, `excel` included, its fixed text or
// the empty text), skipping fields the record already has unless `force`;
// and default `adjustments` when the record has none. Reads `metadata` only.
Value metadata_fill(const std::string& path, const Value& metadata, const FieldMappings& rules, bool force);

// Writes a fill into the live map key by key. Without `force` a key already
// present is never touched: a fill worked out from an older copy of the map
// (on a worker, or before the user typed) cannot undo what was stored since.
// With `force` the mapped fields are replaced; `adjustments` never is.
void apply_metadata_fill(Value& metadata, const Value& fill, bool force);

// Both steps on a record of the UI thread. Returns whether anything changed.
bool fill_missing_metadata(ImageModel& record, const FieldMappings& rules, bool force = false);

// ---------------------------------------------------------------------------
// Field values

// A typed value as it is stored: white space at both ends removed (Unicode
// spaces included); digits, Persian, Arabic-Indic or Latin, stay as typed,
// since the field's digit mode decides how they are drawn.
std::string stored_field_text(const std::string& typed);

struct FieldEditResult {
    bool changed = false;
    int count = 0;                          // entries whose value changed
    std::vector<std::string> stale_keys;    // cached page images to drop, by first-entry path
    std::vector<int> image_pages;           // the same pages as image pages, ascending
    int redraw_image_page = -1;             // commit: the image page to draw again at once
    bool operator==(const FieldEditResult&) const = default;
};

// Stores one typed value in the entry `record` names, wherever that entry now
// stands. Nothing without an entry, without a field id, or when the trimmed
// value equals the stored one (missing counts as empty). The page to redraw
// is the page holding the entry now, not the page on show: a commit that
// arrives after the user moved on redraws only its own page. An entry deleted
// meanwhile gets nothing.
FieldEditResult commit_field_value(ImageList& images, int images_per_page, const RecordRef& record,
                                   const std::string& field_id, const std::string& typed);

// Stores the trimmed value in every entry (structural ones included) whose
// value differs; `count` = entries changed.
FieldEditResult apply_field_to_all(ImageList& images, int images_per_page, const std::string& field_id,
                                   const std::string& typed);

inline constexpr const char* MSG_APPLY_ALL_EMPTY = "هیچ تصویری برای اعمال تغییرات وجود ندارد.";
std::string apply_all_question(const std::string& field_id, const std::string& typed, int entries);
std::string apply_all_done(const std::string& field_id, const std::string& stored, int count);

// ---------------------------------------------------------------------------
// Photo place and size

// The slider ranges: offsets in page points, scale a factor in 40 steps.
inline constexpr double OFFSET_SLIDER_MIN = -400.0;
inline constexpr double OFFSET_SLIDER_MAX = 400.0;
inline constexpr double SCALE_SLIDER_MIN = 0.5;
inline constexpr double SCALE_SLIDER_MAX = 1.5;
inline constexpr int SCALE_SLIDER_STEPS = 40;
inline constexpr double MIN_STORED_SCALE = 0.1;

// `adjustments` of a record, stored first as 0, 0, 1 when missing or empty
// (the map callers may change in place). Without a record: the defaults.
Adjustments record_adjustments(ImageModel* record);
// What photo slot `slot_id` of a record is placed by: `adjustments_<slot id>`
// when the record has it, else `adjustments` (stored first when missing);
// missing numbers take their defaults and the scale is at least 0.1.
Adjustments adjustments_for_slot(ImageModel* record, const std::string& slot_id);

// Values from the sliders as they may be stored: a number that is no finite
// number takes its default, offsets stay within the sliders' range and the
// scale within its range, never below 0.1. Only such values reach a record.
Adjustments sanitize_slider_values(double offset_x, double offset_y, double scale);

// Value labels of the sliders: "{n} px" and "{n}%", truncated.
std::string offset_label(double value);
std::string scale_label(double value);

// One record an apply writes, and the key it writes.
struct AdjustmentTarget {
    int record = -1;
    std::string key;  // "adjustments" or "adjustments_<slot id>"
    bool operator==(const AdjustmentTarget&) const = default;
};

// Where the sliders' values go, for the image page `image_page` on show:
// - its first entry is a full page: that entry (all: every entry), key `adjustments`;
// - a template of n > 1 slots with slot k < n chosen: the page's entry in slot
//   k, else its first entry (all: slot k's entry of every page that has one),
//   key `adjustments_<slot k>`;
// - a template of one slot: the page's entry (all: every entry), that slot's key;
// - no slot, or a slot beyond the template's: the first entry (all: every
//   entry), key `adjustments`;
// - no template (`has_template` false): nothing.
std::vector<AdjustmentTarget> adjustment_targets(const ImageList& images, bool has_template,
                                                 const std::vector<std::string>& slot_ids, int chosen_slot,
                                                 int image_page, bool apply_all);

// The entry and slot whose values the sliders show for image page
// `image_page`: its full-page first entry's `adjustments`, else the chosen
// slot's entry (the first entry when the page has none there) through
// adjustments_for_slot, else the first entry's `adjustments`.
Adjustments slider_values_for_page(ImageList& images, bool has_template, const std::vector<std::string>& slot_ids,
                                   int chosen_slot, int image_page);

// Writes the values into every target (filling its missing metadata first)
// and says which cached pages now show old places.
FieldEditResult apply_adjustments(ImageList& images, int images_per_page, const std::vector<AdjustmentTarget>& targets,
                                  const Adjustments& values, const FieldMappings& rules);

}  // namespace mirvalto
