#pragma once
// What the field-mapping screen of step 3 decides from its state and its
// controls: which source tab is open, which template fields get rows and how
// they start, and the rules read back from the controls. The screen owns the
// widgets and calls these; none of them touches a widget.
#include <optional>
#include <string>
#include <vector>

#include "core/mapping/field_mapping.h"
#include "core/records/image_model.h"
#include "core/records/value.h"

namespace mirvalto {

// The source tab; its choice gives the mode of every rule made.
enum class MappingSource { File, Manual, Excel };

// "file", "manual", "excel" (the stored form of the step's current source).
std::string mapping_source_key(MappingSource source);
std::optional<MappingSource> mapping_source_from_key(const std::string& key);
// "auto", "manual", "excel".
std::string mapping_mode_for_source(MappingSource source);

struct MappingTab {
    MappingSource source;
    const char* label;
};
// The three tabs in selector order with their labels.
const std::vector<MappingTab>& mapping_tabs();
std::string mapping_tab_label(MappingSource source);
std::optional<MappingSource> mapping_source_for_tab_label(const std::string& label);
// The source after the selector reports `label`: that tab's source, or the
// current one for a label that names no tab. The screen shows the frame and
// the selector label of the result, so the visible tab always agrees with the
// mode the rules will be collected in.
MappingSource mapping_source_after_tab_change(MappingSource current, const std::string& label);
// The tab to open for a stored source key: its own, the file tab for an
// unknown or missing key.
MappingSource mapping_source_to_open(const std::optional<std::string>& stored_key);

// One template field that gets rows on the three tabs.
struct MappingField {
    std::string id;
    std::string label;        // the field's label, or "فیلد {p}" without one
    std::string description;  // empty when the field has none
    std::string type;         // "text" when the record has none
    int position = 0;         // 1-based over the template's whole field list
    Value definition;         // the template field record as stored
};

enum class MappingSectionState {
    NoTemplate,        // no template chosen
    TemplateNotFound,  // the chosen template cannot be read
    NoFields,          // the template has no fields at all
    Rows,              // fields listed (possibly none, when all are form fields)
};

struct MappingSection {
    MappingSectionState state = MappingSectionState::NoTemplate;
    std::string note;           // for the three note states: shown in the file tab
    bool note_is_error = false; // red instead of grey
    std::vector<MappingField> fields;

    // A note state opens the file tab and has no apply button.
    bool has_rows_area() const { return state == MappingSectionState::Rows; }
};

inline constexpr const char* MAPPING_HEADING = "متغیرهای قالب و نحوه پر شدن";
inline constexpr const char* NOTE_NO_TEMPLATE = "ابتدا در مرحله 2 یک قالب انتخاب کنید.";
inline constexpr const char* NOTE_TEMPLATE_NOT_FOUND = "قالب انتخاب شده یافت نشد.";
inline constexpr const char* NOTE_NO_FIELDS = "این قالب متغیری برای پر کردن ندارد.";

// The rows section for the chosen template id and the record the template
// store gave for it (none when it had none). Fields of kind "form_field" get
// no rows but still count in the positions. Entries that are not maps or have
// no id cannot hold a value and get no rows; a repeated id gets rows once
// (its first field), since both rows would write the same value.
MappingSection build_mapping_section(const std::optional<std::string>& template_id,
                                     const std::optional<Value>& template_record);

// "قسمت {k}" for a 1-based k.
std::string segment_option_label(int k);
// "قسمت 1" .. "قسمت N", N the largest number of name segments of any product
// of the list (structural pages do not count); empty when N is 0.
std::vector<std::string> segment_options(const ImageList& images);
// What the segment choosers list: the options, or the single "قسمت 1".
std::vector<std::string> segment_chooser_entries(const std::vector<std::string>& options);
// The rule's segment index for a chooser text: the first number in it minus
// 1, at least 0; 0 when it holds no number. Persian and Arabic-Indic digits count.
int segment_index_from_choice(const std::string& choice_text);

// How a field's rows start from its stored rule (nullptr: none, which counts
// as auto with segment 0).
struct FieldRowStart {
    std::string segment_choice;  // the text the segment chooser shows
    std::string manual_text;     // the text put into the manual entry
};
// auto: "قسمت {segment_index + 1}", also beyond the options, or "قسمت 1"
// without options; manual entry empty. Any other mode: the chooser's first
// entry and the rule's default_value (empty when absent).
FieldRowStart field_row_start(const FieldMappingRule* rule, const std::vector<std::string>& options);

// What a field's file and manual tabs last showed while the step's data
// lives. A rule keeps one mode, so without these the tabs that were not open
// when the user left would start over (and the file tab put segment 1 into
// every field).
struct TabChoices {
    std::optional<std::string> segment_choice;
    std::optional<std::string> manual_text;
};
// The start from the rule, with each tab other than the rule's own taking
// what it last showed.
FieldRowStart field_row_start(const FieldMappingRule* rule, const std::vector<std::string>& options,
                              const TabChoices& remembered);

// What the screen reads back from one field's controls.
struct FieldRowControls {
    std::string field_id;
    std::string segment_choice;                 // the segment chooser's text
    std::string manual_text;                    // the manual entry's text, as typed
    std::optional<std::string> excel_selected;  // the column chosen on the sheet tab
    std::string excel_choice;                   // the column chooser's current text
};

// The step's sheet state at the moment the rules are made.
struct ExcelSourceState {
    std::optional<std::string> excel_path;
    std::optional<std::string> excel_sheet;
    std::optional<std::string> excel_file_column;
};

// The sheet tab's choosers. Without a loaded sheet they show a placeholder
// and choose nothing, so a placeholder never becomes a column name.
inline constexpr const char* EXCEL_NO_COLUMNS_FOUND = "ستونی یافت نشد";
inline constexpr const char* EXCEL_ROW_CHOOSE_COLUMN = "(ستون انتخاب کنید)";
inline constexpr const char* EXCEL_NO_SHEET_CHOSEN = "شیتی انتخاب نشده";
inline constexpr const char* EXCEL_NO_MATCH_COLUMN = "ستون انتخاب نشده";

struct ColumnChooserState {
    std::vector<std::string> entries;   // what the chooser lists
    std::string shown;                  // what it shows
    std::optional<std::string> chosen;  // the column chosen; none without columns
};
// With columns: they are the entries, and the wanted column is chosen when it
// is one of them, else the first. Without: the single placeholder, nothing
// chosen (the caller keeps what it had, so a restored choice survives a
// sheet that cannot be read yet).
ColumnChooserState column_chooser_state(const std::vector<std::string>& headers,
                                        const std::optional<std::string>& wanted, const std::string& placeholder);
// The column a field's chooser aims at when the columns change: the one the
// user chose on the tab, else the column of the field's rule when that rule
// reads the sheet.
std::optional<std::string> wanted_field_column(const std::optional<std::string>& excel_selected,
                                               const FieldMappingRule* rule);
// A pick in a column chooser: the text trimmed; none for an empty text, one
// beginning with "(" or one of the placeholders above.
std::optional<std::string> column_from_user_choice(const std::string& text);
// A chooser's shown text read for a rule: the text when it is one of the
// columns, else empty text.
std::string column_from_chooser_text(const std::string& text, const std::vector<std::string>& headers);

// One rule per row, in row order, all in the mode of the open source.
FieldMappings collect_field_mappings(MappingSource source, const std::vector<FieldRowControls>& rows,
                                     const ExcelSourceState& excel);

}  // namespace mirvalto
