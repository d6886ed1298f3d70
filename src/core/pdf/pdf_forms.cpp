/*
 * Puts a template's interactive form fields on the current page of a PdfWriter.
 * render_form_fields_from_template takes each field's value from the page's metadata or the
 * field's default, turns its top-based position into PDF's bottom-based one and calls the add_
 * method for its kind; the text, number and date kinds all end in add_text_like. The constructor
 * settles whether the Persian font can be used, and that flag then decides how text is encoded and
 * which font a field gets. An add_ method logs a writer's exception and returns false, so one
 * refused field does not stop the others.
 */
#include "core/pdf/pdf_forms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/config/config.h"
#include "core/fonts/font_utils.h"
#include "core/logging/logger.h"
#include "core/pdf/pdf_syntax.h"
#include "core/pdf/pdf_writer.h"
#include "core/records/value_keys.h"
#include "core/text/text_utils.h"
#include "core/util/numbers.h"

namespace mirvalto {

namespace pdf_forms_detail {

// Takes the shortest scientific form from to_chars apart into sign, digits and exponent, then sets
// the decimal point again by hand. 1234.5 arrives as "1.2345e+03", so the digits are "12345", the
// exponent is 3 and the result is "1234.5".
std::string format_number(double v) {
    // NaN and infinity have no exponent to split on, so they are answered before any digits are
    // taken apart.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string sign;
    // The sign is set aside so that the digit positions below count from the first digit; it is
    // put back on both return paths.
    if (!sci.empty() && sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const size_t e = sci.find('e');
    std::string digits = sci.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    // atoi accepts the leading "+" or "-" of the exponent, so "+03" gives 3 and "-04" gives -4.
    const int exp = std::atoi(sci.c_str() + e + 1);
    if (exp >= -4 && exp < 16) {
        std::string out;
        if (exp >= 0) {
            // The integer part needs exp + 1 digits, and the shortest form may hold fewer. 1200
            // comes as "1.2e+03": the digits "12" are padded to "1200".
            std::string int_part = digits.substr(0, std::min<size_t>(digits.size(), static_cast<size_t>(exp) + 1));
            while (int_part.size() < static_cast<size_t>(exp) + 1) int_part.push_back('0');
            // With no digits left over the fraction is "0", so a whole number still shows a
            // decimal point: 5 becomes "5.0".
            std::string frac = digits.size() > static_cast<size_t>(exp) + 1 ? digits.substr(static_cast<size_t>(exp) + 1) : "0";
            out = int_part + "." + frac;
        } else {
            // exp is -1 to -4 here, and -exp - 1 zeros go before the digits. 0.00012 is "1.2e-04",
            // which gives three zeros and then "12".
            out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
        }
        return sign + out;
    }
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1) mantissa += "." + digits.substr(1);
    char ebuf[16];
    // At least two exponent digits are written, three where needed: 1.5e-7 gives "1.5e-07" and
    // 1e100 gives "1e+100".
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    return sign + mantissa + ebuf;
}

// Flags become "True" and "False" with a capital, and a null becomes "None"; the checkbox test in
// render_form_fields_from_template relies on that spelling. Lists and objects come out as their
// JSON text.
std::string value_text(const Value& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    // Unsigned numbers are taken first and read as unsigned, so one above the signed 64-bit range
    // keeps its digits.
    if (v.is_number_unsigned()) return std::to_string(v.get<unsigned long long>());
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number_float()) return format_number(v.get<double>());
    if (v.is_null()) return "None";
    return v.dump();
}

// A string counts by its length alone, so "0" and "false" are present although the number 0 and
// the flag false are not.
bool value_present(const Value& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get<std::string>().empty();
    return !v.empty();
}

// Strings are brought to plain ASCII, trimmed and then parsed whole: " ۱۲ " gives 12, while "12
// pt" gives nothing. Flags read as 1 and 0.
std::optional<double> read_number(const Value& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (!v.is_string()) return std::nullopt;
    std::u32string s = utf8_to_u32(v.get<std::string>());
    std::string ascii;
    for (char32_t c : s) {
        // Both digit blocks run from 0 to 9 in order, so the distance from the block's first
        // character is the digit's value: U+06F5 minus U+06F0 is 5.
        if (c >= 0x06F0 && c <= 0x06F9) c = U'0' + (c - 0x06F0);
        else if (c >= 0x0660 && c <= 0x0669) c = U'0' + (c - 0x0660);
        // Tested after the digits are mapped, so it stops only on other non-ASCII characters. The
        // Arabic decimal separator U+066B is one of them, so a number written with it is not read.
        if (c >= 0x80) return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    const size_t b = ascii.find_first_not_of(" \t\r\n");
    // A blank string is no number. This return also keeps the substr below from starting at npos.
    if (b == std::string::npos) return std::nullopt;
    ascii = ascii.substr(b, ascii.find_last_not_of(" \t\r\n") - b + 1);
    // strtod would read "0x10" as 16, so a text with an x in it is turned down first.
    if (ascii.find_first_of("xX") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(ascii.c_str(), &end);
    // The first test catches a text with no number at its start, the second one with something
    // after the number.
    if (end == ascii.c_str() || *end != '\0') return std::nullopt;
    return d;
}

}  // namespace pdf_forms_detail

using namespace pdf_forms_detail;

namespace {

// A text that from_hex cannot read gives the default PdfColor, so a bad colour in a template does
// not cost the page its field.
PdfColor colour_or_black(const std::string& text) { return PdfColor::from_hex(text).value_or(PdfColor{}); }

// The border takes the colour of the field's text or mark. Without a border the width is 0 and the
// border colour stays unset.
PdfWidgetStyle widget_style(const PdfColor& colour, bool border) {
    PdfWidgetStyle s;
    if (border) s.border_color = colour;
    s.border_width = border ? 1 : 0;
    s.border_style = PdfBorderStyle::Inset;
    return s;
}

// Readers of template keys, lenient as the stored records are.
double number_or(const Value& map, const char* key, double fallback) {
    const Value* v = value_at(map, key);
    const auto n = v ? read_number(*v) : std::nullopt;
    // A number outside the template range counts as missing and is replaced by the fallback, not
    // clamped to the nearest limit.
    return n && within_template_range(*n) ? *n : fallback;
}

// Null counts as missing, but an empty string is kept as given. Numbers are accepted too, so an id
// of 7 becomes "7".
std::string text_or(const Value& map, const char* key, const std::string& fallback) {
    const Value* v = value_at(map, key);
    return v && !v->is_null() ? value_text(*v) : fallback;
}

// Unlike in text_or, a null found under the key means false and not the fallback: "border": null
// turns the border off although its default is true.
bool flag_or(const Value& map, const char* key, bool fallback) {
    const Value* v = value_at(map, key);
    return v ? value_present(*v) : fallback;
}

}  // namespace

PDFFormFieldManager::PDFFormFieldManager(PdfWriter& canvas)
    : PDFFormFieldManager(canvas, [] { return get_vazir_font_path(false); }) {}

// Does not let a failed search or registration out as a std::exception: the flag stays false and
// the manager still works, with non-ASCII text degraded. The generator builds one manager per
// page, so the has_font test is what keeps the font from being located and registered again for
// each page.
PDFFormFieldManager::PDFFormFieldManager(PdfWriter& canvas, FontLocator persian_font) : canvas_(canvas) {
    if (canvas_.has_font(PERSIAN_FORM_FONT_NAME)) {
        persian_font_registered_ = true;
        return;
    }
    std::optional<std::filesystem::path> file;
    try {
        // An empty locator is skipped, since calling an empty std::function throws; the result is
        // then the same as for a font that was not found.
        if (persian_font) file = persian_font();
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در یافتن فونت فارسی برای فیلدهای فرم", e);
    }
    if (!file) {
        app_logger().debug("فونت وزیر برای فیلدهای فرم PDF یافت نشد");
        return;
    }
    try {
        canvas_.register_truetype_font(PERSIAN_FORM_FONT_NAME, *file);
        // Set only after the registration has returned, so a true flag means the writer holds the
        // font under this name.
        persian_font_registered_ = true;
        app_logger().info(std::string("فونت فارسی فیلدهای فرم ثبت شد: ") + PERSIAN_FORM_FONT_NAME);
    } catch (const std::exception& e) {
        app_logger().warning(std::string("ثبت فونت فارسی فیلدهای فرم ناموفق بود: ") + e.what());
    }
}

bool PDFFormFieldManager::is_available() const { return config::ENABLE_PDF_FORMS && canvas_.is_open(); }

// Callers that compare two texts must pass both through here, because the result depends on the
// font flag.
std::string PDFFormFieldManager::safe_encode_text(const std::string& text) {
    if (text.empty() || pdf::is_ascii(text)) return text;
    // The value stays logical text: the writer shapes it for the field's
    // appearance, and viewers that edit the field get it in reading order.
    if (persian_font_registered_) return text;
    // The warnings appear once per manager, while the replacement below is done on each call.
    if (!warned_unicode_) {
        warned_unicode_ = true;
        app_logger().warning("کاراکترهای فارسی و یونیکد در فیلدهای فرم PDF پشتیبانی نمیشوند (فونت فارسی در دسترس نیست)");
        app_logger().warning("این کاراکترها در فیلدهای فرم با ? جایگزین میشوند");
        app_logger().warning("برای متن فارسی از فیلدهای متنی ثابت قالب استفاده کنید");
    }
    std::string out;
    // Works on code points, not bytes: a four-letter Persian word of eight UTF-8 bytes becomes
    // four question marks.
    for (char32_t c : utf8_to_u32(text)) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// Picks one font for the whole field. It expects text that has been through safe_encode_text:
// without the Persian font that text is ASCII, and the requested font or Helvetica is kept.
std::string PDFFormFieldManager::font_for(const std::string& requested, const std::string& text) const {
    std::string font = canvas_.has_font(requested) ? requested : std::string(PdfWriter::HELVETICA);
    if (!pdf::is_ascii(text) && persian_font_registered_) {
        // Latin letters beyond ASCII that the Persian font lacks stay in the standard font.
        if (canvas_.font_covers(PERSIAN_FORM_FONT_NAME, text) || !canvas_.font_covers(font, text))
            font = PERSIAN_FORM_FONT_NAME;
    }
    return font;
}

// Common path of the single-line, multi-line, number and date fields, which differ only in the log
// label, the value's text, the length limit and the multiline flag. The field id serves as both
// name and tooltip.
bool PDFFormFieldManager::add_text_like(const char* error_label, const std::string& field_id, double x, double y,
                                        double width, double height, const std::string& value, int font_size,
                                        const std::string& font_name, const std::string& text_color, bool border,
                                        bool readonly, bool required, std::optional<int> max_length, bool multiline) {
    if (!is_available()) return false;
    try {
        PdfTextFieldOptions s;
        s.name = field_id;
        s.tooltip = field_id;
        s.rect = {x, y, width, height};
        s.value = safe_encode_text(value);
        // Has to follow the encoding above, as the font is chosen for the text that is really
        // written.
        s.font = font_for(font_name, s.value);
        s.font_size = font_size;
        s.text_color = colour_or_black(text_color);
        s.style = widget_style(s.text_color, border);
        s.flags = {readonly, required};
        s.multiline = multiline;
        // A limit of 0 is treated as no limit and is not passed on to the writer.
        if (max_length && *max_length != 0) s.max_length = max_length;
        canvas_.add_text_field(s);
        // Depends on the font being registered, not on this field using it, so it also runs for a
        // field set in Helvetica. It is reached only if the writer accepted the field.
        if (persian_font_registered_) canvas_.add_form_font(PERSIAN_FORM_FONT_NAME);
        return true;
    } catch (const std::exception& e) {
        app_logger().log_exception(std::string(error_label) + " " + field_id, e);
        return false;
    }
}

bool PDFFormFieldManager::add_text_field(const std::string& field_id, double x, double y, double width, double height,
                                         const std::string& default_value, int font_size,
                                         const std::string& font_name, const std::string& text_color, bool border,
                                         bool readonly, bool required, std::optional<int> max_length) {
    return add_text_like("خطا در افزودن فیلد متنی", field_id, x, y, width, height, default_value, font_size,
                         font_name, text_color, border, readonly, required, max_length, false);
}

bool PDFFormFieldManager::add_textarea(const std::string& field_id, double x, double y, double width, double height,
                                       const std::string& default_value, int font_size, const std::string& font_name,
                                       const std::string& text_color, bool border, bool readonly, bool required,
                                       std::optional<int> max_length) {
    return add_text_like("خطا در افزودن TextArea", field_id, x, y, width, height, default_value, font_size,
                         font_name, text_color, border, readonly, required, max_length, true);
}

bool PDFFormFieldManager::add_number_field(const std::string& field_id, double x, double y, double width,
                                           double height, double default_value, int font_size,
                                           const std::string& font_name, const std::string& text_color, bool border,
                                           bool readonly, bool required, std::optional<double>, std::optional<double>,
                                           int) {
    // The value goes through format_number, so a default of 3 shows as "3.0" and 12.50 as "12.5".
    // No length limit is set.
    return add_text_like("خطا در افزودن فیلد متنی", field_id, x, y, width, height, format_number(default_value),
                         font_size, font_name, text_color, border, readonly, required, std::nullopt, false);
}

bool PDFFormFieldManager::add_date_field(const std::string& field_id, double x, double y, double width, double height,
                                         const std::string& default_value, int font_size,
                                         const std::string& font_name, const std::string& text_color, bool border,
                                         bool readonly, bool required, const std::string&) {
    return add_text_like("خطا در افزودن فیلد متنی", field_id, x, y, width, height, default_value, font_size,
                         font_name, text_color, border, readonly, required, std::nullopt, false);
}

// The box is a square of `size`, and check_color colours the border as well as the mark. It holds
// no text, so no encoding or font choice is involved.
bool PDFFormFieldManager::add_checkbox(const std::string& field_id, double x, double y, double size, bool checked,
                                       bool border, bool readonly, bool required, const std::string& check_color) {
    if (!is_available()) return false;
    try {
        PdfCheckBoxOptions s;
        s.name = field_id;
        s.tooltip = field_id;
        s.rect = {x, y, size, size};
        s.checked = checked;
        s.check_color = colour_or_black(check_color);
        s.style = widget_style(s.check_color, border);
        s.flags = {readonly, required};
        canvas_.add_check_box(s);
        return true;
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در افزودن Checkbox " + field_id, e);
        return false;
    }
}

bool PDFFormFieldManager::add_radio_group(const std::string& group_name,
                                          const std::vector<std::pair<std::string, std::string>>& options, double x,
                                          double y, double button_size, const std::string& orientation,
                                          double spacing, const std::optional<std::string>& default_value,
                                          bool border, bool readonly, bool required,
                                          const std::string& button_color) {
    if (!is_available()) return false;
    try {
        PdfRadioGroupOptions s;
        s.name = group_name;
        s.button_color = colour_or_black(button_color);
        s.style = widget_style(s.button_color, border);
        s.flags = {readonly, required};
        // The default is encoded like the export values, otherwise a non-ASCII default could not
        // match once the options hold "?". An empty default leaves the group with nothing
        // selected.
        const std::optional<std::string> wanted =
            default_value && !default_value->empty() ? std::optional(safe_encode_text(*default_value)) : std::nullopt;
        // Only the exact word "horizontal" gives a row; any other text gives a column.
        const bool horizontal = orientation == "horizontal";
        double bx = x, by = y;
        for (const auto& [value, label] : options) {
            PdfRadioButton b;
            b.export_value = safe_encode_text(value);
            (void)safe_encode_text(label);  // labels are not shown on the page
            b.rect = {bx, by, button_size, button_size};
            b.tooltip = group_name + "_" + value;
            // Testing s.selected first means the first matching option is taken when several
            // export values are equal.
            if (wanted && !s.selected && *wanted == b.export_value) s.selected = b.export_value;
            s.buttons.push_back(b);
            // The step is the button plus the gap. With size 12 and spacing 20, a row from x = 100
            // continues at 132 and 164, and a column from y = 700 goes down to 668 and 636.
            if (horizontal) bx += button_size + spacing;
            else by -= button_size + spacing;
        }
        canvas_.add_radio_group(s);
        return true;
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در افزودن Radio Group " + group_name, e);
        return false;
    }
}

bool PDFFormFieldManager::add_dropdown(const std::string& field_id, double x, double y, double width, double height,
                                       const std::vector<std::string>& options,
                                       const std::optional<std::string>& default_value, int font_size,
                                       const std::string& font_name, const std::string& text_color, bool border,
                                       bool readonly, bool required) {
    if (!is_available()) return false;
    try {
        PdfChoiceFieldOptions s;
        s.name = field_id;
        s.tooltip = field_id;
        s.rect = {x, y, width, height};
        for (const auto& o : options) s.options.push_back(safe_encode_text(o));
        // Keeps front() below valid for a caller that passes no options; the field then offers one
        // empty entry.
        if (s.options.empty()) s.options.push_back("");
        // The first option is the value unless the default matches one, so a default that is not
        // in the list is dropped. An empty default picks an empty option if there is one.
        s.value = s.options.front();
        if (default_value) {
            const std::string wanted = safe_encode_text(*default_value);
            for (const auto& o : s.options)
                if (o == wanted) s.value = o;
        }
        // A field has one font for all its options, so they are judged together: a single
        // non-ASCII option moves the whole list to the Persian font.
        std::string all;
        for (const auto& o : s.options) all += o;
        s.font = canvas_.has_font(font_name) ? font_name : std::string(PdfWriter::HELVETICA);
        if (persian_font_registered_ && !pdf::is_ascii(all)) s.font = PERSIAN_FORM_FONT_NAME;
        s.font_size = font_size;
        s.text_color = colour_or_black(text_color);
        s.style = widget_style(s.text_color, border);
        s.flags = {readonly, required};
        canvas_.add_choice_field(s);
        if (persian_font_registered_) canvas_.add_form_font(PERSIAN_FORM_FONT_NAME);
        return true;
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در افزودن Dropdown " + field_id, e);
        return false;
    }
}

// Must run while the target page is the writer's current one. Entries of another type or without
// an id are passed over silently; a form field that could not be added is logged and not counted.
int PDFFormFieldManager::render_form_fields_from_template(const Value& template_config, const Value& metadata,
                                                          double page_width, double page_height) {
    (void)page_width;
    if (!is_available()) return 0;
    // Each test guards the next one: the key is looked up only on an object, and its value is read
    // only once the key is known to be there.
    if (!template_config.is_object() || !template_config.contains("fields") || !template_config["fields"].is_array())
        return 0;
    int added = 0;
    // Every page's copy of a field is its own field under the field id
    // ("f_text.3" on page 3): one full name on every page would make them one
    // field with one value to any viewer that follows the standard.
    const std::string page_part = "." + std::to_string(canvas_.page_count());
    for (const Value& field : template_config["fields"]) {
        if (!field.is_object()) continue;
        // An entry without a type counts as "text", which is not a form field, so it is skipped.
        if (text_or(field, "type", "text") != "form_field") continue;
        const std::string field_id = text_or(field, "id", "");
        if (field_id.empty()) continue;
        // The page suffix belongs to the PDF name only. The metadata lookup below uses the bare
        // field_id, so the same key works on each page.
        const std::string id = field_id + page_part;
        const std::string kind = text_or(field, "field_type", "text");
        const Value position = field.contains("position") ? field["position"] : Value::object();
        const Value size = field.contains("size") ? field["size"] : Value::object();
        const double x = number_or(position, "x", 0);
        const double top = number_or(position, "y", 0);
        const double width = number_or(size, "width", 100);
        const double height = number_or(size, "height", 20);
        // Templates measure from the page's top to the box's top, PDF from the bottom to the box's
        // bottom. On a page 842 points high, top 100 and height 20 give y = 722.
        const double y = page_height - top - height;

        // A null default is the same as none and gives an empty text.
        Value value = field.contains("default_value") && !field["default_value"].is_null() ? field["default_value"]
                                                                                          : Value("");
        // Metadata replaces the default only when it counts as present, so an empty string, 0 or
        // false there leaves the default standing. The replacement is stored as text.
        if (metadata.is_object() && metadata.contains(field_id) && value_present(metadata[field_id]))
            value = Value(value_text(metadata[field_id]));
        const std::string value_str = value_text(value);

        // Fractions are cut off, not rounded: 12.9 becomes 12. number_or has already applied the
        // range test when the cast to int happens.
        const int font_size = static_cast<int>(std::trunc(number_or(field, "font_size", 12)));
        const std::string colour = text_or(field, "color", "#000000");
        const bool border = flag_or(field, "border", true);
        const bool readonly = flag_or(field, "readonly", false);
        const bool required = flag_or(field, "required", false);
        std::optional<int> max_length;
        // Null, unreadable, out-of-range and below-1 limits all leave the field unlimited; 20.7
        // becomes 20.
        if (field.contains("max_length") && !field["max_length"].is_null())
            if (auto n = read_number(field["max_length"]); n && within_template_range(*n) && *n >= 1)
                max_length = static_cast<int>(std::trunc(*n));

        bool ok = false;
        if (kind == "text") {
            ok = add_text_field(id, x, y, width, height, value_str, font_size, "Helvetica", colour, border, readonly,
                                required, max_length);
        } else if (kind == "textarea") {
            ok = add_textarea(id, x, y, width, height, value_str, font_size, "Helvetica", colour, border, readonly,
                              required, max_length);
        } else if (kind == "number") {
            // An empty or unreadable value leaves 0, which the field shows as "0.0". Persian
            // digits are read, so "۱۲" is written as "12.0".
            double n = 0.0;
            if (!value_str.empty())
                if (auto r = read_number(value)) n = *r;
            std::optional<double> lo, hi;
            if (field.contains("min_value")) lo = read_number(field["min_value"]);
            if (field.contains("max_value")) hi = read_number(field["max_value"]);
            ok = add_number_field(id, x, y, width, height, n, font_size, "Helvetica", colour, border, readonly,
                                  required, lo, hi, static_cast<int>(number_or(field, "decimal_places", 2)));
        } else if (kind == "checkbox") {
            double side = 15;
            // The side comes from "size", then from "height", then is 15. If "size" is there but
            // cannot be read, the result is 15 and "height" is not consulted.
            if (size.is_object() && size.contains("size")) side = number_or(size, "size", 15);
            else if (size.is_object() && size.contains("height")) side = number_or(size, "height", 15);
            // y above was worked out with a height that defaults to 20, so the square needs its
            // own bottom edge. With page height 842, top 100 and the default side, cy is 727 while
            // y is 722.
            const double cy = page_height - top - side;
            // Either the flag or the value can tick the box. A metadata flag of true arrives as
            // "True" and the integer 1 as "1"; the match is exact, so "YES" or 1.0, written "1.0",
            // does not count as a value.
            const bool checked = flag_or(field, "checked", false) || value_str == "true" || value_str == "True" ||
                                 value_str == "1" || value_str == "yes";
            ok = add_checkbox(id, x, cy, side, checked, border, readonly, required, colour);
        } else if (kind == "radio") {
            std::vector<std::pair<std::string, std::string>> pairs;
            if (field.contains("options") && field["options"].is_array()) {
                for (const Value& o : field["options"]) {
                    if (o.is_object()) {
                        const std::string v = text_or(o, "value", "");
                        // A missing label falls back to the value, while a missing value gives an
                        // empty export value.
                        pairs.emplace_back(v, text_or(o, "label", v));
                    } else if (o.is_string()) {
                        // A plain string is both export value and label. Entries that are neither
                        // objects nor strings are left out, unlike in a dropdown.
                        pairs.emplace_back(o.get<std::string>(), o.get<std::string>());
                    }
                }
            }
            // Without usable options ok stays false and the warning below reports the field. The
            // first button stands on the lower edge of the template box, and a column continues
            // downwards from there, by 32 points a step with the default size and spacing.
            if (!pairs.empty())
                ok = add_radio_group(id, pairs, x, y, number_or(size, "button_size", 12),
                                     text_or(field, "orientation", "vertical"), number_or(field, "spacing", 20),
                                     value_str, border, readonly, required, colour);
        } else if (kind == "dropdown") {
            std::vector<std::string> texts;
            if (field.contains("options") && field["options"].is_array()) {
                for (const Value& o : field["options"]) {
                    if (o.is_object()) {
                        if (o.contains("label") && !o["label"].is_null()) texts.push_back(value_text(o["label"]));
                        else if (o.contains("value") && !o["value"].is_null()) texts.push_back(value_text(o["value"]));
                        else texts.emplace_back();
                    } else {
                        // Numbers and flags are allowed as options and appear as their text: 5 as
                        // "5", true as "True".
                        texts.push_back(value_text(o));
                    }
                }
            }
            if (!texts.empty())
                ok = add_dropdown(id, x, y, width, height, texts, value_str, font_size, "Helvetica", colour, border,
                                  readonly, required);
        } else if (kind == "date") {
            ok = add_date_field(id, x, y, width, height, value_str, font_size, "Helvetica", colour, border, readonly,
                                required, text_or(field, "date_format", "YYYY-MM-DD"));
        }
        // A field_type that no branch knows also ends here with ok still false, so it is logged
        // like a field the writer refused.
        if (ok) ++added;
        else app_logger().warning("فیلد فرم اضافه نشد: " + id + " (" + kind + ")");
    }
    app_logger().info("تعداد فیلدهای فرم افزوده شده: " + std::to_string(added));
    return added;
}

}  // namespace mirvalto
