/*
 * Turns a template record and stored rules into the starting state of the three tabs, and turns
 * the tabs' controls back into one rule per field. build_mapping_section picks the fields that get
 * rows, field_row_start and column_chooser_state give those rows their first values, and
 * collect_field_mappings reads the controls under the open source. Segments are shown counted from
 * 1 but stored from 0, so segment_option_label, field_row_start and segment_index_from_choice must
 * agree on that shift. Nothing is kept between calls except the constant tab table.
 */
#include "core/mapping/mapping_step.h"

#include <algorithm>
#include <climits>
#include <set>

#include "core/logging/logger.h"
#include "core/mapping/catalog_settings.h"
#include "core/catalog/catalog_category_index.h"
#include "core/text/text_utils.h"

namespace mirvalto {

namespace {



// A scalar of a template record as display text: texts as they are, numbers
// in their stored form, anything else empty.
std::string record_text(const Value& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number() || it->is_boolean()) return it->dump();
    return {};
}


}  // namespace

std::string mapping_source_key(MappingSource source) {
    switch (source) {
        case MappingSource::File: return "file";
        case MappingSource::Manual: return "manual";
        case MappingSource::Excel: return "excel";
    }
    return "file";
}

std::optional<MappingSource> mapping_source_from_key(const std::string& key) {
    if (key == "file") return MappingSource::File;
    if (key == "manual") return MappingSource::Manual;
    if (key == "excel") return MappingSource::Excel;
    return std::nullopt;
}

std::string mapping_mode_for_source(MappingSource source) {
    switch (source) {
        case MappingSource::File: return MAPPING_MODE_AUTO;
        case MappingSource::Manual: return MAPPING_MODE_MANUAL;
        case MappingSource::Excel: return MAPPING_MODE_EXCEL;
    }
    return MAPPING_MODE_AUTO;
}

const std::vector<MappingTab>& mapping_tabs() {
    // Built once, on first use. Tabs are found by their label, so no two labels may be equal, and
    // the list may not be empty because mapping_tab_label falls back to its first entry.
    static const std::vector<MappingTab> tabs = {
        {MappingSource::File, "خواندن از اسم فایل"},
        {MappingSource::Manual, "اطلاعات دستی و ثابت"},
        {MappingSource::Excel, "خواندن از طریق اکسل"},
    };
    return tabs;
}

std::string mapping_tab_label(MappingSource source) {
    for (const auto& tab : mapping_tabs())
        if (tab.source == source) return tab.label;
    return mapping_tabs().front().label;
}

std::optional<MappingSource> mapping_source_for_tab_label(const std::string& label) {
    for (const auto& tab : mapping_tabs())
        if (label == tab.label) return tab.source;
    return std::nullopt;
}

MappingSource mapping_source_after_tab_change(MappingSource current, const std::string& label) {
    return mapping_source_for_tab_label(label).value_or(current);
}

MappingSource mapping_source_to_open(const std::optional<std::string>& stored_key) {
    if (!stored_key) return MappingSource::File;
    return mapping_source_from_key(*stored_key).value_or(MappingSource::File);
}

MappingSection build_mapping_section(const std::optional<std::string>& template_id,
                                     const std::optional<Value>& template_record) {
    MappingSection section;
    if (!template_id || template_id->empty()) {
        section.state = MappingSectionState::NoTemplate;
        section.note = NOTE_NO_TEMPLATE;
        return section;
    }
    if (!template_record || !template_record->is_object()) {
        section.state = MappingSectionState::TemplateNotFound;
        section.note = NOTE_TEMPLATE_NOT_FOUND;
        section.note_is_error = true;
        return section;
    }
    // Points into template_record, which stays alive for the whole call. A config or fields entry
    // of the wrong type leaves it null and ends in the same note as an empty list.
    const Value* fields = nullptr;
    if (const auto config = template_record->find("config"); config != template_record->end() && config->is_object()) {
        if (const auto f = config->find("fields"); f != config->end() && f->is_array()) fields = &*f;
    }
    if (!fields || fields->empty()) {
        section.state = MappingSectionState::NoFields;
        section.note = NOTE_NO_FIELDS;
        return section;
    }
    // Set before the loop, so a template made up only of form fields still counts as having rows,
    // just with an empty list.
    section.state = MappingSectionState::Rows;
    std::set<std::string> seen;
    int position = 0;
    for (const Value& field : *fields) {
        // Counted before anything is skipped, so numbers match the template's own list: a form
        // field followed by a text field without a label gives that text field "فیلد 2".
        ++position;
        if (!field.is_object()) continue;
        std::string type = record_text(field, "type");
        if (type.empty()) type = "text";
        // Tested before the id, so a form field gives no warning for a missing id and does not
        // reserve its id in seen; a later text field with the same id still gets a row.
        if (type == "form_field") continue;
        const std::string id = record_text(field, "id");
        if (id.empty()) {
            app_logger().warning("فیلد شماره " + std::to_string(position) + " قالب شناسه ندارد و نادیده گرفته شد.");
            continue;
        }
        if (!seen.insert(id).second) {
            app_logger().warning("شناسه تکراری فیلد در قالب نادیده گرفته شد: " + id);
            continue;
        }
        MappingField mf;
        mf.id = id;
        mf.label = record_text(field, "label");
        if (mf.label.empty()) mf.label = "فیلد " + std::to_string(position);
        mf.description = record_text(field, "description");
        mf.type = type;
        mf.position = position;
        mf.definition = field;
        section.fields.push_back(std::move(mf));
    }
    return section;
}

std::string segment_option_label(int k) { return "قسمت " + std::to_string(k); }

std::vector<std::string> segment_options(const ImageList& images) {
    std::size_t most = 0;
    for (const auto& image : images) {
        if (is_structural_image(image)) continue;
        // The longest name sets the count: products with 2 and 4 segments give four options, and a
        // product with fewer segments gets empty text for the higher ones.
        most = std::max(most, image_name_segments(image).size());
    }
    std::vector<std::string> options;
    options.reserve(most);
    for (std::size_t k = 1; k <= most; ++k) options.push_back(segment_option_label(static_cast<int>(k)));
    return options;
}

std::vector<std::string> segment_chooser_entries(const std::vector<std::string>& options) {
    // Keeps the result non-empty, which field_row_start relies on when it calls front() on it.
    if (options.empty()) return {segment_option_label(1)};
    return options;
}

int segment_index_from_choice(const std::string& choice_text) {
    const std::u32string text = utf8_to_u32(choice_text);
    // -1 means no digit has been met yet, which lets leading text be skipped, while a digit run
    // already begun ends at the next non-digit. "قسمت 12 / 30" gives 12, hence index 11.
    long long number = -1;
    for (const char32_t c : text) {
        const int d = decimal_digit_value(c);
        if (d < 0) {
            if (number >= 0) break;
            continue;
        }
        if (number < 0) number = 0;
        // Tested before multiplying, so the largest value reached is 2147483647 * 10 + 9, which a
        // long long holds however many digits follow.
        if (number <= INT_MAX) number = number * 10 + d;  // saturates beyond any real option
    }
    // Takes in both a text without digits (-1) and a typed 0, neither of which names a segment
    // counted from 1.
    if (number <= 0) return 0;
    return number - 1 > INT_MAX ? INT_MAX : static_cast<int>(number - 1);
}

FieldRowStart field_row_start(const FieldMappingRule* rule, const std::vector<std::string>& options) {
    const FieldMappingRule fallback = default_field_rule();
    const FieldMappingRule& r = rule ? *rule : fallback;
    FieldRowStart start;
    // The index is widened before 1 is added, since a stored INT_MAX would overflow an int. Index
    // 4 with three options shows "قسمت 5", and segment_index_from_choice turns that back into 4.
    if (r.is_auto()) {
        // Shown as stored even beyond the options, so a rule made for longer
        // names is not silently moved to another segment.
        start.segment_choice = options.empty() ? segment_option_label(1)
                                               : "قسمت " + std::to_string(static_cast<long long>(r.segment_index) + 1);
    } else {
        start.segment_choice = segment_chooser_entries(options).front();
        start.manual_text = r.default_value.value_or("");
    }
    return start;
}

FieldRowStart field_row_start(const FieldMappingRule* rule, const std::vector<std::string>& options,
                              const TabChoices& remembered) {
    FieldRowStart start = field_row_start(rule, options);
    const bool auto_rule = !rule || rule->is_auto();
    if (!auto_rule && remembered.segment_choice) start.segment_choice = *remembered.segment_choice;
    if (auto_rule && remembered.manual_text) start.manual_text = *remembered.manual_text;
    return start;
}

ColumnChooserState column_chooser_state(const std::vector<std::string>& headers,
                                        const std::optional<std::string>& wanted, const std::string& placeholder) {
    ColumnChooserState state;
    if (headers.empty()) {
        state.entries = {placeholder};
        state.shown = placeholder;
        return state;
    }
    state.entries = headers;
    // wanted is tested before it is read. Headers A and B with C wanted choose A, so a loaded
    // sheet never leaves the chooser without a column.
    const bool known = wanted && std::find(headers.begin(), headers.end(), *wanted) != headers.end();
    state.chosen = known ? *wanted : headers.front();
    state.shown = *state.chosen;
    return state;
}

std::optional<std::string> wanted_field_column(const std::optional<std::string>& excel_selected,
                                               const FieldMappingRule* rule) {
    // The user's pick goes first, so a column changed on the tab is not pulled back to the stored
    // rule's. Rules of other modes are passed over, whatever excel_column they carry.
    if (excel_selected) return excel_selected;
    if (rule && rule->is_excel()) return rule->excel_column;
    return std::nullopt;
}

std::optional<std::string> column_from_user_choice(const std::string& text) {
    // Trimmed as a typed name is, Unicode spaces included.
    const std::string t = catalog_name_from_entry(text);
    // The empty test must come first, as front() needs a character. The bracket test also catches
    // EXCEL_ROW_CHOOSE_COLUMN, so the list below does not need it.
    if (t.empty() || t.front() == '(') return std::nullopt;
    for (const char* placeholder : {EXCEL_NO_COLUMNS_FOUND, EXCEL_NO_MATCH_COLUMN, EXCEL_NO_SHEET_CHOSEN})
        if (t == placeholder) return std::nullopt;
    return t;
}

std::string column_from_chooser_text(const std::string& text, const std::vector<std::string>& headers) {
    return std::find(headers.begin(), headers.end(), text) != headers.end() ? text : std::string();
}

FieldMappings collect_field_mappings(MappingSource source, const std::vector<FieldRowControls>& rows,
                                     const ExcelSourceState& excel) {
    FieldMappings rules;
    rules.reserve(rows.size());
    for (const auto& row : rows) {
        switch (source) {
            case MappingSource::File:
                rules.emplace_back(row.field_id, FieldMappingRule::auto_rule(segment_index_from_choice(row.segment_choice)));
                break;
            case MappingSource::Manual:
                rules.emplace_back(row.field_id, FieldMappingRule::manual_rule(row.manual_text));
                break;
            case MappingSource::Excel: {
                std::string column;
                if (row.excel_selected && !row.excel_selected->empty()) column = *row.excel_selected;
                else column = row.excel_choice;
                // Each rule gets its own copy of the sheet state, so it still tells where its
                // column came from after the step's state changes.
                rules.emplace_back(row.field_id, FieldMappingRule::excel_rule(column, excel.excel_file_column,
                                                                              excel.excel_sheet, excel.excel_path));
                break;
            }
        }
    }
    return rules;
}

}  // namespace mirvalto
