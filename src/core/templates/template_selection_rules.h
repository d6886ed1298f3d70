#pragma once
// The rules of the template-choosing step that need no window: where a card
// sits in the grid, how a card and the selection line read, what the
// duplicate form proposes and accepts, and the texts of the step's messages.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/records/value.h"

namespace mirvalto::template_selection {

inline constexpr int GRID_COLUMNS = 4;

struct GridCell {
    int row = 0;
    int column = 0;
    bool operator==(const GridCell&) const = default;
};
// The cell of the index-th card (from 0) in listing order.
GridCell card_grid_cell(std::size_t index);

// `id` when it is a text, else empty.
std::string record_id(const Value& record);
// `name` when it is a non-empty text, else the id.
std::string display_name(const Value& record);
// `description` when it is a text, else empty.
std::string record_description(const Value& record);

// ---------------------------------------------------------------------------
// Card look

inline constexpr const char* DEFAULT_PREVIEW_COLOR = "#E3F2FD";
// The preview area's first fill: `preview_color`, else the default.
std::string preview_base_color(const Value& record);
// The fill of a preview without picture: `preview.value`, else
// `preview_color`, else the default.
std::string preview_fallback_color(const Value& record);
// A text colour that reads on `fill` ("#RRGGBB"): dark on light fills,
// white on dark ones.
std::string readable_text_color(const std::string& fill);

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};
// The card picture's size: fits 240 x 140 keeping the aspect ratio, never
// enlarged, at least one pixel each way.
inline constexpr int THUMBNAIL_MAX_WIDTH = 240;
inline constexpr int THUMBNAIL_MAX_HEIGHT = 140;
PixelSize thumbnail_size(int width, int height, int max_width = THUMBNAIL_MAX_WIDTH,
                         int max_height = THUMBNAIL_MAX_HEIGHT);

// `config.fields` is a non-empty list (the card then has a fields button).
bool has_field_list(const Value& record);

struct CardLook {
    std::string border_color;
    int border_width = 2;
    std::string button_text;
    std::string button_fill;
    std::string button_hover;
    bool button_enabled = true;
    std::string tooltip;
};
// The card's look when selected or not, in the dark or the light appearance.
CardLook card_look(bool selected, bool dark_appearance = true);
inline constexpr const char* SELECT_BUTTON_TEXT = "انتخاب";
inline constexpr const char* SELECT_TOOLTIP = "انتخاب این قالب برای استفاده در کاتالوگ";

// ---------------------------------------------------------------------------
// Selection line

struct SelectionLine {
    std::string text;
    bool selected = false;  // green and bold when true, grey otherwise
    bool operator==(const SelectionLine&) const = default;
};
// What the line says: nothing chosen, or the chosen template's name taken
// from `given`, else from the stored record (read only when needed), else
// the id. `has_card` tells whether the chosen id is on screen.
SelectionLine selection_line(const std::optional<std::string>& selected_id, bool has_card, const Value* given,
                             const std::function<std::optional<Value>(const std::string&)>& read_stored);

// ---------------------------------------------------------------------------
// Fields window

std::string fields_window_title(const Value& record);
struct FieldRow {
    std::string title;        // "<n>. <label>" or "فیلد <n>"
    std::string description;  // empty: not shown
    std::string position;     // "موقعیت: x=<x>, y=<y>"
    bool operator==(const FieldRow&) const = default;
};
// One row per entry of `config.fields`, in list order.
std::vector<FieldRow> field_rows(const Value& record);

// ---------------------------------------------------------------------------
// Duplicate

using IdExists = std::function<bool(const std::string& id)>;
// "<id>_copy", or "<id>_copy2" when the first is taken (no further test).
std::string proposed_duplicate_id(const std::string& id, const IdExists& exists);
// "<name> - کپی" (the id when there is no name).
std::string proposed_duplicate_name(const Value& record);

enum class MessageLevel { Information, Warning, Critical };
struct Message {
    MessageLevel level = MessageLevel::Information;
    std::string title;
    std::string text;
    bool operator==(const Message&) const = default;
};

struct DuplicateForm {
    std::string id;    // trimmed
    std::string name;  // trimmed
    std::optional<Message> problem;  // none: the copy may be made
};
// Checks the two entries of the duplicate form in the order the user is told
// about them: both filled, the id usable as a file name, the id free.
DuplicateForm check_duplicate_form(const std::string& id_text, const std::string& name_text,
                                   const IdExists& exists);

// The store's answers turned into messages.
Message duplicate_failure(const Value& result);
Message duplicate_success(const std::string& new_name);
Message import_failure(const Value& result);
Message import_success(const Value& result);

// ---------------------------------------------------------------------------
// Delete and validation

inline constexpr const char* DELETE_TITLE = "تأیید حذف";
std::string delete_question(const Value& record);
Message delete_success();
Message delete_failure(const std::string& error);

inline constexpr const char* NO_SELECTION_WARNING = "لطفاً یک قالب انتخاب کنید";
// The chosen id names no stored record any more (deleted or renamed
// elsewhere): going on would leave the catalogue without its template.
inline constexpr const char* STALE_SELECTION_WARNING =
    "قالب انتخاب شده دیگر در فهرست قالبها وجود ندارد. لطفاً یک قالب دیگر انتخاب کنید";

// Deletes a listed record file: only a .json file directly in the store's
// folder is ever removed. False when it is gone already; throws when the file
// lies anywhere else.
bool remove_record_file(const std::filesystem::path& file, const std::filesystem::path& templates_dir);

}  // namespace mirvalto::template_selection
