#pragma once
// How the designer ends its work on a template: the id rules, the checks of
// its three dialogs and of saving, copying the record's pictures into the
// store, and the save itself. Saving works on a copy of the record and hands
// the written copy back only on success, so a failed save leaves the
// designer's record, and the pictures it shows, as they were.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/records/value.h"
#include "core/templates/template_selection_rules.h"

namespace mirvalto {
class TemplateManager;
}

namespace mirvalto::designer {

using Message = template_selection::Message;
using MessageLevel = template_selection::MessageLevel;
// Whether the store already holds a record of that id.
using StoreHas = std::function<bool(const std::string&)>;

// The id the save and export dialogs and saving accept: only A-Z, a-z, 0-9,
// "-" and "_", with at least one letter or digit.
bool is_valid_save_id(std::string_view id);
// The id the id-and-name dialog accepts: one or more of those characters.
bool is_valid_rename_id(std::string_view id);

inline constexpr const char* ID_RULE_MESSAGE = "شناسه باید فقط شامل حروف انگلیسی، اعداد، خط تیره و زیرخط باشد.";
inline constexpr const char* RENAME_ID_RULE_MESSAGE = "شناسه باید فقط حروف/اعداد انگلیسی، خط تیره یا زیرخط باشد.";
inline constexpr const char* SAVE_FAILED_MESSAGE = "خطا در ذخیره قالب. لطفاً لاگ را بررسی کنید.";

// Field ids that more than one field of the list holds, in list order.
std::vector<std::string> duplicate_field_ids(const Value& fields);

// The check before saving; the first failure, or none. Two fields with one
// id are refused: they would be one PDF form field and are deleted together.
std::optional<Message> validate_for_save(const Value& record, bool is_edit_mode, const StoreHas& store_has);

// What a dialog hands back: trimmed values, or the problem to show (the
// dialog then stays open).
struct InfoForm {
    std::string id, name, description;
    std::string preview_color;  // normalised ("#FFFFFF" for a bad or empty entry)
    std::optional<Message> problem;
};
// The save dialog's button: both filled, the id rule, and for a new
// template an id the store does not hold yet.
InfoForm check_save_dialog(const std::string& id_text, const std::string& name_text, const std::string& description_text,
                           const std::string& color_text, bool is_new_template, const StoreHas& store_has);
// The export dialog's button: both filled and the id rule only.
InfoForm check_export_dialog(const std::string& id_text, const std::string& name_text,
                             const std::string& description_text, const std::string& color_text);
// The save and export dialogs' new preview: an image preview with a path
// keeps it (a card picture is never dropped by filling in a missing name),
// anything else becomes a colour preview of the entry's colour.
Value export_preview(const Value& current_preview, const std::string& normalised_color);

struct RenameForm {
    std::string id, name;
    std::optional<Message> problem;
};
// The id-and-name dialog (edit mode).
RenameForm check_id_name_dialog(const std::string& id_text, const std::string& name_text,
                                const std::string& opened_with_id, const StoreHas& store_has);

// Copying one picture into a store folder.
struct PictureCopyOptions {
    int attempts = 3;
    std::chrono::milliseconds wait{500};
    // Waits between attempts (the UI thread sleeps; tests count).
    std::function<void(std::chrono::milliseconds)> sleep;
    // Whether the source can be opened now; by default it is opened for
    // reading. A refusal (in use, no permission) is tried again.
    std::function<std::error_code(const std::filesystem::path&)> open_check;
};
// Copies `source` into `folder` under its own file name and gives the name
// used. An existing file there that is the same file or holds the same
// bytes is used as it is; one with other bytes (another template's picture)
// is never replaced: the copy goes under the first free "<stem>_<n><ext>".
// A refused copy (in use, no permission) is tried `attempts` times. None
// when the copy failed (logged).
std::optional<std::string> copy_picture_into(const std::filesystem::path& source, const std::filesystem::path& folder,
                                             const PictureCopyOptions& options = {});

// Copies the record's pictures given by absolute paths of existing files
// (overlay images, an image preview, the page background) into the store's
// folders and rewrites their paths to "assets/<name>" and "previews/<name>".
// A picture that fails to copy keeps its absolute path.
void process_template_images(Value& record, const TemplateManager& store, const PictureCopyOptions& options = {});

struct SaveOutcome {
    bool success = false;
    Message message;            // the box to show
    Value saved_record;         // the record as written (success only)
    std::filesystem::path file; // `<id>.json` (success only)
};
// Saves the collected record: checks it, copies its pictures and writes it
// (replacing `existing_id`'s file in edit mode, a new file otherwise). The
// given record is never changed.
SaveOutcome save_template(const Value& collected_record, const TemplateManager& store,
                          const std::optional<std::string>& existing_id, const PictureCopyOptions& options = {});

}  // namespace mirvalto::designer
