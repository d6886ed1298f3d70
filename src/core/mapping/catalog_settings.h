#pragma once
// The catalogue settings of step 3: name, output quality and logo, the checks
// made before the user may go on, and the settings handed to the main window.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/mapping/field_mapping.h"
#include "core/records/app_context.h"
#include "core/records/catalog_config.h"
#include "core/records/value.h"

namespace mirvalto {

// The entry's text trimmed of white space (Unicode spaces included) at both ends.
std::string catalog_name_from_entry(const std::string& entry_text);

enum class StepMessageKind { Warning, Error };
struct StepMessage {
    StepMessageKind kind = StepMessageKind::Error;
    std::string message;
    bool operator==(const StepMessage&) const = default;
};

inline constexpr const char* MSG_NAME_EMPTY = "لطفاً نام کاتالوگ را وارد کنید.";
inline constexpr const char* MSG_LOGO_NOT_FOUND = "فایل لوگو یافت نشد. لطفاً دوباره انتخاب کنید.";
inline constexpr const char* MSG_LOGO_NOT_PNG = "لوگو باید با فرمت PNG باشد.";
inline constexpr const char* MSG_LOGO_CHOICE_NOT_PNG = "لطفاً یک فایل PNG انتخاب کنید.";
inline constexpr const char* MSG_LOGO_CHOICE_MISSING = "فایل انتخاب شده وجود ندارد.";
inline constexpr const char* MSG_LOGO_CHOICE_INVALID = "فایل انتخاب شده معتبر نیست.";

// True when the path ends in ".png" in any letter case.
bool has_png_extension(const std::string& path);

// A warning when the trimmed name is empty.
std::optional<StepMessage> check_catalog_name(const std::string& name_entry_text);
// For a set logo (an empty path counts as none): an error when no file lies
// at the path (a folder is no logo), else an error when the path does not
// end in ".png". What the file holds was checked when it was chosen.
std::optional<StepMessage> check_logo_path(const std::optional<std::string>& logo_path);
// The checks of the settings in order; the first that fails, or none. The
// sheet checks of the Excel source come after these and are not made here.
std::optional<StepMessage> validate_catalog_settings(const std::string& name_entry_text,
                                                     const std::optional<std::string>& logo_path);

// Whether a chosen file opens and verifies as an image (the image
// processor's check; passed in so this stays free of image decoding).
using ImageFileCheck = std::function<bool(const std::string& path)>;
// The error text for a logo the user just chose, or none when it may be
// taken: the name must end in ".png", a file must lie there and it must
// verify as an image.
std::optional<std::string> check_logo_choice(const std::string& path, const ImageFileCheck& verifies_as_image);

inline constexpr int LOGO_PREVIEW_BOX = 140;
// The size the logo preview is shown at: fitted inside 140 x 140 with its
// proportions kept (the long side exactly 140, the other rounded, at least 1),
// never enlarged. A non-positive size gives itself back.
std::pair<int, int> logo_preview_size(int width, int height);

// Stores what the step decided into the shared record: the trimmed name, the
// selected quality and the rules, which replace every earlier rule. The logo
// path was stored when it was chosen or removed.
void store_catalog_settings(CatalogConfig& config, const std::string& name_entry_text, OutputQuality quality,
                            const FieldMappings& rules);
// The map handed over on leaving the step: catalog_name, logo_path (null
// without a logo), output_quality and field_mappings, in this order.
Value catalog_settings_data(const CatalogConfig& config);
// The stage data carrying that map under catalog_config.
StageData catalog_settings_stage_data(const CatalogConfig& config);

// In image-list mode (ProjectState::image_list_mode) the apply button is
// disabled and this note shown.
inline constexpr const char* IMAGE_LIST_APPLY_NOTE = "⚠️ در حالت لیست تصویری، لطفاً دکمه 'بعد' را بزنید";

}  // namespace mirvalto
