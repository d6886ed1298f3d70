#pragma once
// The template record: one JSON object per page design. In memory it is a
// plain Value map (`TemplateRecord`), and so are its decorations and fields.
// Lengths are page points from the top-left corner, colours "#RRGGBB", angles
// clockwise degrees. Every writer keeps keys it does not know.
//
// No reader requires a complete record: each applies its own default to a
// missing key, and the readers do NOT agree on those defaults (a renderer
// draws a field without `align` right-aligned, the designer's normaliser
// stores "left"). Each reader's defaults live in its own namespace below so
// that a reader never borrows another's by accident.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/catalog_config.h"  // PageSize
#include "core/records/value.h"
#include "core/text/text_utils.h"
#include "core/util/numbers.h"

namespace mirvalto {

using TemplateRecord = Value;
using Decoration = Value;
using TemplateField = Value;

// ---------------------------------------------------------------------------
// Page presets

struct PagePreset {
    const char* name;
    PageSize size;  // portrait (width, height) in points
};

// The ten size names in the order the designer's size menu offers them.
const std::array<PagePreset, 10>& page_presets();
// The preset of that name; A4 for an unknown name (and for "Custom").
PageSize page_preset_size(std::string_view name);

// Page size of a record: `config.page.size` (A4 when missing or unknown),
// `custom_size` for "Custom" (595.27 x 841.89 for a missing side; A4 without
// `custom_size`), swapped for "landscape". Unrounded points.
PageSize get_page_size_from_template(const Value& template_record);

// Product images per page: the number of `main_image` decorations of the
// template's `config` when more than one, else 1.
int images_per_page(const Value& template_config);
// The id of a `main_image` slot; "main_image_0" when it has none.
std::string main_image_slot_id(const Value& decoration);
// The ids of the photo slots of a template's `config` (its `main_image`
// decorations, in order); empty without a template.
std::vector<std::string> main_image_slot_ids(const Value* template_config);

// Template ids name files and folders: a non-empty text of A-Z, a-z, 0-9, "-"
// and "_" only. Anything else is treated as an empty id.
bool is_valid_template_id(std::string_view id);

// ---------------------------------------------------------------------------
// Number reading shared by the readers. A number is a JSON number (not a
// truth value) or a text holding one (surrounding blanks ignored); with
// `comma_decimal` a "," counts as the decimal point. NaN, infinities and
// anything beyond +-TEMPLATE_NUMBER_LIMIT are not numbers, so the reader
// takes its default: no length, angle or factor of a real page comes near
// the limit, and every reader can scale and add such numbers in whole pixels
// without overflowing (core/util/numbers.h).
std::optional<double> read_number(const Value& v, bool comma_decimal = false);
// Lower-cased ASCII copy.
std::string ascii_lower(std::string_view s);

// ---------------------------------------------------------------------------
// Normalisers

// The store's normaliser, in place: a missing `preview` becomes a colour
// preview (`preview_color`, else the page colour, else "#E0E0E0"); `config`
// and `config.decorations` are created when missing. Throws
// std::invalid_argument when the record or its `config` is no object.
void normalize_template_record(Value& record);

// The designer's field normaliser, in place. `fields_before` is the number of
// fields the field list held before this pass (names a field without any id
// "field_<fields_before + 1>"). A field that is no object becomes one.
void normalize_field(Value& field, size_t fields_before);
// Every field of a list, in list order.
void normalize_fields(Value& fields, size_t fields_before);

// The designer's ruler guides of `config.editor.guides`, read leniently:
// `axis` is accepted for `orientation`, "horizontal"/"y" mean "h",
// "vertical"/"x" mean "v"; bad entries are dropped; bad ids get the next
// number after the largest seen so far. Each result is {id, orientation, position}.
Value read_editor_guides(const Value& template_config);

// The record a new template starts with in the designer.
Value blank_template_record();

// ---------------------------------------------------------------------------
// Reader defaults. One namespace per reader; values are what that reader
// uses for a missing key. Do not mix them.

// The field-text renderer (design canvas, preview and PDF draw fields with it).
namespace renderer_defaults {
inline constexpr double position_x = 40, position_y = 40;   // single-line and paragraph drawing
inline constexpr double bounds_position_x = 0, bounds_position_y = 0;  // designer bounds
inline constexpr double text_font_size = 24;       // single-line drawing, designer bitmap of a text field
inline constexpr double paragraph_font_size = 14;  // paragraph drawing
inline constexpr double bounds_font_size = 24;     // designer bounds of a text field (also for 0 and null)
inline constexpr const char* color = "#000000";    // also empty or null
inline constexpr const char* align = "right";      // also empty or null
inline constexpr bool bold = false;
inline constexpr const char* digit_mode = "auto";
inline constexpr double rotation = 0;              // also null
inline constexpr double paragraph_width = 200, paragraph_height = 100;
inline constexpr const char* vertical_align = "top";
inline constexpr double line_height = 1.35;        // also 0 and null
inline constexpr double padding = 4;               // when missing; null and 0 give 0
inline constexpr const char* overflow = "clip";
inline constexpr const char* justify_last = "auto";
inline constexpr const char* type = "text";
}  // namespace renderer_defaults

// The designer's field normaliser (what it writes into a field it loads).
namespace normaliser_defaults {
inline constexpr const char* type = "text";
inline constexpr int position_x = 0, position_y = 0;
inline constexpr int font_size = 24;  // also for 0
inline constexpr const char* color = "#000000";
inline constexpr const char* text_align = "left";
inline constexpr const char* paragraph_align = "right";
inline constexpr const char* digit_mode = "auto";
inline constexpr double paragraph_width = 320, paragraph_height = 140;
inline constexpr double paragraph_min_side = 20;
inline constexpr const char* vertical_align = "top";
inline constexpr double line_height = 1.35;
inline constexpr double padding = 6;
inline constexpr const char* overflow = "clip";
inline constexpr const char* justify_last = "auto";
}  // namespace normaliser_defaults

// The page compositor (preview and PDF pages): page, image and decorations.
namespace compositor_defaults {
inline constexpr const char* page_size = "A4";
inline constexpr const char* orientation = "portrait";
inline constexpr double custom_width = 595.27, custom_height = 841.89;
inline constexpr const char* background_color = "#FFFFFF";
inline constexpr const char* background_image_fit = "cover";
inline constexpr const char* background_image_position = "center";
inline constexpr double image_margin = 50;
inline constexpr double image_border_width = 0;
inline constexpr const char* image_border_color = "#000000";
inline constexpr double position_x = 0, position_y = 0;  // decorations
inline constexpr double opacity = 1.0;
inline constexpr double rect_width = 100, rect_height = 100;  // rect and ellipse
inline constexpr double radius = 0;
inline constexpr double outline_opacity = 1.0;
inline constexpr double stroke_width = 1;  // rect/ellipse outline and line width
inline constexpr const char* line_color = "#000000";
inline constexpr double image_rotation = 0;
inline constexpr const char* remove_bg = "none";
inline constexpr int remove_bg_tolerance = 28;
inline constexpr double logo_width = 180, logo_height = 120;
inline constexpr double slot_width = 400, slot_height = 500;  // main_image
inline constexpr bool slot_resize_image = true;
inline constexpr const char* slot_id = "main_image_0";
inline constexpr double min_placement_scale = 0.1;
}  // namespace compositor_defaults

// The PDF writer's interactive form fields.
namespace pdf_form_defaults {
inline constexpr double position_x = 0, position_y = 0;
inline constexpr double font_size = 12;
inline constexpr double width = 100, height = 20;
inline constexpr const char* field_type = "text";
inline constexpr const char* default_value = "";
inline constexpr bool border = true;
inline constexpr bool readonly = false;
inline constexpr bool required = false;
inline constexpr int decimal_places = 2;
inline constexpr bool checked = false;
inline constexpr const char* orientation = "vertical";
inline constexpr double spacing = 20;
inline constexpr const char* date_format = "YYYY-MM-DD";
inline constexpr double checkbox_side = 15;
inline constexpr double radio_button_size = 12;
}  // namespace pdf_form_defaults

// The preview's placeholder box for a form field.
namespace preview_form_box_defaults {
inline constexpr double position_x = 0, position_y = 0;
inline constexpr double font_size = 12;
inline constexpr double width = 200, height = 30;
}  // namespace preview_form_box_defaults

// The design canvas, its hit tests and the designer's panels.
namespace designer_defaults {
inline constexpr double position_x = 0, position_y = 0;  // bounds and hit tests
inline constexpr double rect_width = 0, rect_height = 0;  // canvas drawing of a sizeless rect
inline constexpr double slot_panel_width = 500, slot_panel_height = 600;  // properties panel of a sizeless slot
inline constexpr double form_width = 200, form_height = 30;  // canvas and field editor
inline constexpr const char* logo_position = "top_left";     // properties panel
inline constexpr double logo_offset_x = 40, logo_offset_y = 40;
inline constexpr double logo_max_width = 180, logo_max_height = 120;
inline constexpr const char* image_fit_mode = "contain";
inline constexpr const char* image_position = "center";
inline constexpr double image_margin = 50;
}  // namespace designer_defaults

// Step 3's variable list and step 2's field list.
namespace field_list_defaults {
// The label of a field without one, n its 1-based list position.
std::string label_for_position(size_t n);
}  // namespace field_list_defaults

// The store's record normaliser.
namespace store_defaults {
inline constexpr const char* preview_color = "#E0E0E0";
}  // namespace store_defaults

}  // namespace mirvalto
