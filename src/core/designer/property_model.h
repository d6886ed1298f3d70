#pragma once
// The properties panel's model: for the selected element, the rows the panel
// shows (caption, the key each edits and in which map, the rule that reads
// it, what confirms it, the undo step it makes, whether the panel is built
// again after it) with the values they show; and one entry point that
// applies a row's edit to the document. The panel only lays these rows out.
//
// Every confirmed change is one undo step (the actions name the edit:
// "modify_position", "aspect_ratio", ...); a confirmation that changes
// nothing adds no step. Text that no rule can read changes nothing.
#include <string>
#include <vector>

#include "core/designer/editor_model.h"
#include "core/records/value.h"

namespace mirvalto::designer {

// Which map a row writes.
enum class PropertyTarget {
    Element,  // the selected decoration or field itself
    Logo,     // the record's `config.logo`
    Image,    // the record's `config.image`
};

enum class PropertyWidget {
    Entry,          // one-line entry
    ColorEntry,     // entry with the colour button "🎨" on its right
    Menu,           // option menu of `choices`
    Check,          // check box labelled `check_text`; shows "1" or "0"
    Slider,         // `slider_min`..`slider_max` in `slider_steps`, with `value_label` on its right
    PathLabel,      // grey label wrapped at 200 px (the picture's path)
    Hint,           // grey hint, size 9, wrapped at 220 px
    TextBox,        // multi-line text box, 90 px high
    Button,         // one button across the width
    Buttons,        // a grid of buttons, each applying its `value`
    RotationEntry,  // entry, "اعمال", and `buttons` that put their value into the entry
    RatioEntry,     // "first" ":" "second" and "اعمال"; the value is "first:second"
};

enum class PropertyRule {
    None,
    Position,    // position_rule
    Size,        // size_rule
    Whole,       // whole_rule
    Rotation,    // rotation_rule
    FontSize,    // font_size_rule
    Box,         // box_rule (paragraph box)
    LineHeight,  // default_rule with 1.35
    Padding,     // default_rule with 6
    Colour,      // colour_rule
    Text,        // the text as it stands
    Word,        // one of the row's choices or button values
    Flag,        // "1"/"true" or "0"/"false"
    Opacity,     // 0..1
    Tolerance,   // 0..80
    ImageSlot,   // "" (automatic) or a slot number from 0
    Action,      // a button that runs the row's action
};

enum class ApplyOn { None, Enter, EnterOrLeave, Leave, Choice, Click, Slide };

struct PropertyChoice {
    std::string word;   // what is written
    std::string label;  // what the menu shows
    bool operator==(const PropertyChoice&) const = default;
};

struct PropertyButton {
    std::string text;
    std::string value;
    int row = 0, column = 0;
    int width = 0, height = 0, font_size = 0;
    std::string fill, hover;  // empty: the theme's button colour
    bool operator==(const PropertyButton&) const = default;
};

struct PropertyRow {
    std::string caption;  // empty: no caption
    std::string key;      // "position.x", "fill", "config.logo" keys as "position", actions ("quick_place")
    PropertyTarget target = PropertyTarget::Element;
    PropertyWidget widget = PropertyWidget::Entry;
    PropertyRule rule = PropertyRule::None;
    ApplyOn apply_on = ApplyOn::None;
    std::string action;     // the undo step's name
    bool rebuilds = false;  // the panel is built again after the edit
    int gap = 0;            // space above the caption, px
    int font_size = 0;      // caption and widget; 0: the default widget font
    std::string shown;      // the entry's text, the menu's word, "1"/"0", the slider's value
    std::string value_label;  // the slider's label ("100%")
    std::string check_text;
    std::vector<PropertyChoice> choices;
    std::vector<PropertyButton> buttons;
    bool enabled = true;
    double slider_min = 0, slider_max = 0;
    int slider_steps = 0;
};

// Which editors a selection gets.
enum class PropertyKind { Nothing, Field, Logo, MainImage, Shape, Line, OverlayImage, Other };

struct PropertyModel {
    PropertyKind kind = PropertyKind::Nothing;
    std::vector<PropertyRow> rows;
};

// The panel's title and the text shown without a selection.
inline constexpr const char* PROPERTIES_TITLE = "تنظیمات";
inline constexpr const char* NOTHING_SELECTED_TEXT = "آیتمی انتخاب نشده است";

// The rows for an element (none selected: no rows).
PropertyModel property_model(const DesignerDocument& document, ElementId selected);
// The row of a key, or null.
const PropertyRow* find_row(const PropertyModel& model, const std::string& key);

enum class EditMode {
    Step,  // a confirmed edit: one undo step when it changed something
    Live,  // a slider being dragged: written and redrawn, the step follows on release
};

// Applies `value` to the row `key` of the element's editors: for entries the
// typed text, for menus the word, for checks "1"/"0", for sliders the
// number, for buttons the button's value. What to redraw; nothing when the
// text was refused, the key is not one of the element's rows, or nothing
// changed.
Redraw edit_property(DesignerEditor& editor, ElementId element, const std::string& key, const std::string& value,
                     EditMode mode = EditMode::Step);
// Ends a slider drag: the undo step of what the drag wrote.
Redraw finish_live_edit(DesignerEditor& editor, ElementId element, const std::string& key);

// "تغییر تصویر" of an overlay image: the picture at `path` is opened (a
// picture with transparency kept as RGBA); the box takes its pixel size in
// points and the path becomes the file's full path, as one undo step, so
// undo brings the old picture and size back. A file that does not open
// leaves the element unchanged and gives a Persian sentence naming the file
// in `error` (the reason goes to the log).
struct PictureChange {
    Redraw redraw;
    std::string error;  // empty on success
};
PictureChange change_overlay_picture(DesignerEditor& editor, ElementId element, const std::string& path);

}  // namespace mirvalto::designer
