/*
 * Works out what the template selection window shows and says: card colours, names, field rows,
 * and the messages for duplicating, importing and deleting. Functions take a record or a result
 * and return plain values, falling back step by step when a text is missing or empty. Lookups in
 * the store come in as callbacks, which may be left empty. Only `remove_record_file` changes
 * anything on disk.
 */
#include "core/templates/template_selection_rules.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include <QColor>
#include <QString>

#include "core/imaging/image_processor.h"
#include "core/records/value_keys.h"
#include "core/templates/template_record.h"

namespace mirvalto::template_selection {

namespace {

// The common test behind the fallback chains below: a wrong type, a missing key and "" all give no
// value. A text of blanks does count as text.
std::optional<std::string> non_empty_text(const Value* v) {
    if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
    return v->get<std::string>();
}

// A colour the card can paint; a name the toolkit does not know counts as
// missing rather than painting black.
std::optional<std::string> usable_color(const Value* v) {
    auto text = non_empty_text(v);
    // `QColor` serves only as the test; the caller gets the text as it was stored.
    if (!text || !QColor(QString::fromStdString(*text)).isValid()) return std::nullopt;
    return text;
}

// A stored coordinate as it reads: whole numbers without a fraction,
// fractions as stored, 0 when missing.
std::string coordinate_text(const Value* v) {
    if (!v || v->is_null()) return "0";
    // Text is returned directly because `dump` would put JSON quotes around it.
    if (v->is_string()) return v->get<std::string>();
    return v->dump();
}

}  // namespace

GridCell card_grid_cell(std::size_t index) {
    // Fills row by row: with three columns, index 7 would land in row 2, column 1, both counted
    // from 0.
    return GridCell{static_cast<int>(index / GRID_COLUMNS), static_cast<int>(index % GRID_COLUMNS)};
}

std::string record_id(const Value& record) {
    const Value* id = value_at(record, "id");
    return id && id->is_string() ? id->get<std::string>() : std::string();
}

// Falls back from the name to the id, and to an empty text when the id is no string either.
std::string display_name(const Value& record) {
    return non_empty_text(value_at(record, "name")).value_or(record_id(record));
}

std::string record_description(const Value& record) {
    const Value* d = value_at(record, "description");
    return d && d->is_string() ? d->get<std::string>() : std::string();
}

std::string preview_base_color(const Value& record) {
    return usable_color(value_at(record, "preview_color")).value_or(DEFAULT_PREVIEW_COLOR);
}

// Tries `preview.value`, then `preview_color`, then the default. The preview's `type` is not
// consulted: a value that does not parse as a colour simply falls through to the next choice.
std::string preview_fallback_color(const Value& record) {
    const Value* preview = value_at(record, "preview");
    if (preview)
        if (auto value = usable_color(value_at(*preview, "value"))) return *value;
    return preview_base_color(record);
}

std::string readable_text_color(const std::string& fill) {
    const QColor c(QString::fromStdString(fill));
    if (!c.isValid()) return "#263238";
    // Relative luminance with the sRGB weights; 0.5 splits light from dark.
    const double y = (0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF());
    // The weights add up to 1, so y runs from 0 to 1. "#4CAF50" gives about 0.58 and takes the
    // dark text; "#1F6AA5" gives about 0.37 and takes white.
    return y > 0.5 ? "#263238" : "#FFFFFF";
}

PixelSize thumbnail_size(int width, int height, int max_width, int max_height) {
    // A picture without area gives an empty size here, so `fit_size` only ever receives positive
    // source sides.
    if (width <= 0 || height <= 0) return PixelSize{0, 0};
    const QSize fitted = ImageProcessor::fit_size(QSize(width, height), QSize(max_width, max_height));
    return PixelSize{fitted.width(), fitted.height()};
}

bool has_field_list(const Value& record) {
    const Value* config = value_at(record, "config");
    const Value* fields = config ? value_at(*config, "fields") : nullptr;
    return fields && fields->is_array() && !fields->empty();
}

CardLook card_look(bool selected, bool dark) {
    // The selected look ignores `dark`; only the unselected card differs between the two themes.
    if (selected)
        return CardLook{"#4CAF50", 4, "✓ انتخاب شده", "#4CAF50", "#45a049", false,
                        "این قالب در حال حاضر انتخاب شده است"};
    return CardLook{dark ? "#4D4D4D" : "#B3B3B3",  // gray30 / gray70
                    2,
                    "انتخاب این قالب",
                    dark ? "#1F6AA5" : "#3B8ED0",
                    dark ? "#144870" : "#357ABD",
                    true,
                    SELECT_TOOLTIP};
}

// The name comes from `given` when it has one, and `read_stored` is called only otherwise, which
// spares a lookup. If neither yields a name, the id itself is shown. An id without a card counts
// as no selection.
SelectionLine selection_line(const std::optional<std::string>& selected_id, bool has_card, const Value* given,
                             const std::function<std::optional<Value>(const std::string&)>& read_stored) {
    if (!selected_id || !has_card) return SelectionLine{"هیچ قالبی انتخاب نشده است", false};
    std::optional<std::string> name;
    if (given) name = non_empty_text(value_at(*given, "name"));
    if (!name && read_stored)
        if (auto stored = read_stored(*selected_id)) name = non_empty_text(value_at(*stored, "name"));
    return SelectionLine{"✓ قالب انتخاب شده: " + name.value_or(*selected_id), true};
}

std::string fields_window_title(const Value& record) { return "فیلدهای قالب " + display_name(record); }

std::vector<FieldRow> field_rows(const Value& record) {
    std::vector<FieldRow> rows;
    const Value* config = value_at(record, "config");
    const Value* fields = config ? value_at(*config, "fields") : nullptr;
    if (!fields || !fields->is_array()) return rows;
    std::size_t n = 0;
    for (const Value& field : *fields) {
        // Counts every entry, labelled or not, so numbers match list positions. A third field
        // labelled "Price" is titled "3. Price"; without a label it gets the generic word and 3.
        ++n;
        FieldRow row;
        const auto label = non_empty_text(value_at(field, "label"));
        row.title = label ? std::to_string(n) + ". " + *label : "فیلد " + std::to_string(n);
        row.description = non_empty_text(value_at(field, "description")).value_or("");
        const Value* position = value_at(field, "position");
        // A missing position leaves both pointers null, which `coordinate_text` shows as 0.
        const Value* x = position ? value_at(*position, "x") : nullptr;
        const Value* y = position ? value_at(*position, "y") : nullptr;
        row.position = "موقعیت: x=" + coordinate_text(x) + ", y=" + coordinate_text(y);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Only a proposal: "card" gives "card_copy", or "card_copy2" when the first is taken. The second
// is not looked up here; `check_duplicate_form` tests the id that is finally entered.
std::string proposed_duplicate_id(const std::string& id, const IdExists& exists) {
    const std::string first = id + "_copy";
    return exists && exists(first) ? id + "_copy2" : first;
}

std::string proposed_duplicate_name(const Value& record) { return display_name(record) + " - کپی"; }

// Reports the first problem found: empty texts, then the id's characters, then a clash. `exists`
// is therefore asked only about a well-formed id. An empty `problem` means the form may proceed,
// and callers should use the stripped id and name from the result: " card_2 " comes back as
// "card_2".
DuplicateForm check_duplicate_form(const std::string& id_text, const std::string& name_text,
                                   const IdExists& exists) {
    DuplicateForm form{strip_blanks(id_text), strip_blanks(name_text), std::nullopt};
    if (form.id.empty() || form.name.empty())
        form.problem = Message{MessageLevel::Warning, "هشدار", "شناسه و نام جدید را وارد کنید."};
    else if (!is_valid_template_id(form.id))
        form.problem = Message{MessageLevel::Critical, "خطا",
                               "شناسه باید فقط حروف/اعداد انگلیسی، خط تیره یا زیرخط باشد."};
    else if (exists && exists(form.id))
        form.problem = Message{MessageLevel::Critical, "خطا", "قالبی با شناسه " + form.id + " وجود دارد."};
    return form;
}

// The result's own error text is preferred; the general sentence appears only when that is missing
// or empty.
Message duplicate_failure(const Value& result) {
    return Message{MessageLevel::Critical, "خطا",
                   non_empty_text(value_at(result, "error")).value_or("تکثیر قالب ناموفق بود.")};
}

Message duplicate_success(const std::string& new_name) {
    return Message{MessageLevel::Information, "کپی قالب", "قالب «" + new_name + "» با موفقیت ایجاد شد."};
}

Message import_failure(const Value& result) {
    return Message{MessageLevel::Critical, "خطا در وارد کردن قالب",
                   non_empty_text(value_at(result, "error")).value_or("نامشخص")};
}

Message import_success(const Value& result) {
    auto name = non_empty_text(value_at(result, "name"));
    // An import without a name is announced by its `template_id`, and with empty quotes when both
    // are missing.
    if (!name) name = non_empty_text(value_at(result, "template_id"));
    return Message{MessageLevel::Information, "افزودن قالب",
                   "قالب «" + name.value_or("") + "» با موفقیت اضافه شد."};
}

std::string delete_question(const Value& record) {
    return "آیا از حذف قالب «" + display_name(record) + "» اطمینان دارید؟";
}

Message delete_success() { return Message{MessageLevel::Information, "موفقیت", "قالب با موفقیت حذف شد."}; }

Message delete_failure(const std::string& error) {
    return Message{MessageLevel::Critical, "خطا", "خطا در حذف قالب:\n" + error};
}

// Returns false when there is no such file and throws when the path is not a template record, so a
// caller can tell "already gone" from "refused".
bool remove_record_file(const std::filesystem::path& file, const std::filesystem::path& templates_dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(file, ec)) return false;
    // The file must be a regular ".json" file directly inside `templates_dir`; one in a subfolder
    // is refused. `equivalent` compares the folders themselves, not their spelling, so relative
    // and absolute paths both match. A failed check counts as no match.
    const bool record_file = file.extension() == ".json" && fs::is_regular_file(file, ec) &&
                             fs::equivalent(file.parent_path(), templates_dir, ec);
    if (!record_file) throw std::runtime_error("فایل قالب در پوشه قالبها نیست: " + file.string());
    // Called without an error code, so a failed deletion throws `filesystem_error` instead of
    // reaching the `true` below.
    fs::remove(file);
    return true;
}

}  // namespace mirvalto::template_selection
