#pragma once
// Interactive form fields of catalogue pages: the template's form fields on
// every image page and the quantity boxes of the order form. A manager works
// on the current page of one PdfWriter; the writer draws every widget's
// appearance itself, since viewers cannot set Persian text on their own.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/records/value.h"

namespace mirvalto {

class PdfWriter;

// The name under which the program's Persian font goes into every PDF with fields.
inline constexpr const char* PERSIAN_FORM_FONT_NAME = "VazirPersian";

class PDFFormFieldManager {
public:
    using FontLocator = std::function<std::optional<std::filesystem::path>()>;

    // Registers the Persian font (the regular Vazir file) in the writer when
    // it has not been registered there yet.
    explicit PDFFormFieldManager(PdfWriter& canvas);
    // The same with another way to find the Persian font file (none: no Persian font).
    PDFFormFieldManager(PdfWriter& canvas, FontLocator persian_font);

    // Forms switched on and the writer open for fields.
    bool is_available() const;
    bool persian_font_registered() const { return persian_font_registered_; }

    // (x, y) is the lower-left corner of the field box in PDF points (origin at
    // the page's bottom-left). Every add_ returns false, without raising, when
    // the manager is not available or the writer refuses the field.
    bool add_text_field(const std::string& field_id, double x, double y, double width, double height,
                        const std::string& default_value = "", int font_size = 12,
                        const std::string& font_name = "Helvetica", const std::string& text_color = "#000000",
                        bool border = true, bool readonly = false, bool required = false,
                        std::optional<int> max_length = std::nullopt);
    bool add_textarea(const std::string& field_id, double x, double y, double width, double height,
                      const std::string& default_value = "", int font_size = 12,
                      const std::string& font_name = "Helvetica", const std::string& text_color = "#000000",
                      bool border = true, bool readonly = false, bool required = false,
                      std::optional<int> max_length = std::nullopt);
    // min_value, max_value and decimal_places are accepted for the template's sake; they change nothing.
    bool add_number_field(const std::string& field_id, double x, double y, double width, double height,
                          double default_value = 0.0, int font_size = 12, const std::string& font_name = "Helvetica",
                          const std::string& text_color = "#000000", bool border = true, bool readonly = false,
                          bool required = false, std::optional<double> min_value = std::nullopt,
                          std::optional<double> max_value = std::nullopt, int decimal_places = 2);
    // date_format is accepted for the template's sake; the value is written as given.
    bool add_date_field(const std::string& field_id, double x, double y, double width, double height,
                        const std::string& default_value = "", int font_size = 12,
                        const std::string& font_name = "Helvetica", const std::string& text_color = "#000000",
                        bool border = true, bool readonly = false, bool required = false,
                        const std::string& date_format = "YYYY-MM-DD");
    bool add_checkbox(const std::string& field_id, double x, double y, double size = 15.0, bool checked = false,
                      bool border = true, bool readonly = false, bool required = false,
                      const std::string& check_color = "#000000");
    // options: (export value, label) pairs; the first button's lower-left
    // corner is (x, y), the next ones follow to the right or downwards.
    bool add_radio_group(const std::string& group_name, const std::vector<std::pair<std::string, std::string>>& options,
                         double x, double y, double button_size = 12.0, const std::string& orientation = "vertical",
                         double spacing = 20.0, const std::optional<std::string>& default_value = std::nullopt,
                         bool border = true, bool readonly = false, bool required = false,
                         const std::string& button_color = "#000000");
    bool add_dropdown(const std::string& field_id, double x, double y, double width, double height,
                      const std::vector<std::string>& options,
                      const std::optional<std::string>& default_value = std::nullopt, int font_size = 12,
                      const std::string& font_name = "Helvetica", const std::string& text_color = "#000000",
                      bool border = true, bool readonly = false, bool required = false);

    // Adds every field of kind "form_field" of a template's config block to the
    // current page, with the page's values from `metadata`; page_width and
    // page_height in points. Returns the number of fields added.
    int render_form_fields_from_template(const Value& template_config, const Value& metadata, double page_width,
                                         double page_height);

    // How values, options and labels are prepared: ASCII unchanged; other
    // text kept when the Persian font is there, else each non-ASCII
    // character becomes "?".
    std::string safe_encode_text(const std::string& text);

private:
    bool add_text_like(const char* error_label, const std::string& field_id, double x, double y, double width,
                       double height, const std::string& value, int font_size, const std::string& font_name,
                       const std::string& text_color, bool border, bool readonly, bool required,
                       std::optional<int> max_length, bool multiline);
    std::string font_for(const std::string& requested, const std::string& text) const;

    PdfWriter& canvas_;
    bool persian_font_registered_ = false;
    bool warned_unicode_ = false;
};

// The same class under the name the order-form and generator code use.
using FormFieldManager = PDFFormFieldManager;

namespace pdf_forms_detail {
// A number as the form writes it: the shortest text that reads back as the
// same double, "5.0" for whole numbers, exponent form from 1e16 and below 1e-4.
std::string format_number(double v);
// The text of a page value: strings as they are, numbers and flags as text.
std::string value_text(const Value& v);
// True for the values that count as given: not empty, zero, false or none.
bool value_present(const Value& v);
// A number read from a value; Persian and Arabic-Indic digits count. None when it is not one.
std::optional<double> read_number(const Value& v);
}  // namespace pdf_forms_detail

}  // namespace mirvalto
