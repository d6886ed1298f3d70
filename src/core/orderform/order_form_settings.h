#pragma once
// What the order-form settings window reads and writes: the texts of its
// controls, the record they give when saved, and the first failing entry's
// Persian message otherwise. Kept here, away from the widgets, so that the
// rules are one and can be checked without a screen.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/order_form_config.h"

namespace mirvalto {

// The menu entries of the window, in their order.
inline constexpr const char* ORDER_FORM_POSITION_START = "اول کاتالوگ";
inline constexpr const char* ORDER_FORM_POSITION_END = "آخر کاتالوگ";
inline constexpr const char* ORDER_FORM_POSITION_AFTER = "بعد از صفحه...";
inline constexpr const char* ORDER_FORM_PRODUCTS_ALL = "همه محصولات";
inline constexpr const char* ORDER_FORM_PRODUCTS_SPECIFIC = "صفحات خاص";
// The field menu's only entry when the template offers no field.
inline constexpr const char* ORDER_FORM_NO_FIELD = "(فیلدی موجود نیست)";

// The controls' texts as the user left them.
struct OrderFormEntries {
    std::string position = ORDER_FORM_POSITION_END;  // one of the position entries
    std::string after_page = "1";
    std::string products = ORDER_FORM_PRODUCTS_ALL;  // one of the products entries
    std::string specific_pages;                      // "1,2,4,5"
    bool show_images = true;
    std::string product_field;
    std::string items_per_page = "10";
    std::string col1_header = "عکس";
    std::string col2_header = "نام محصول";
    std::string col3_header = "تعداد";
    bool operator==(const OrderFormEntries&) const = default;
};

// The controls as the window opens them over a stored record (none: the
// defaults). `field_ids` are the template's field ids; the stored field is
// chosen when the menu offers it, else the menu's first entry.
OrderFormEntries order_form_entries(const std::optional<OrderFormConfig>& stored,
                                    const std::vector<std::string>& field_ids);

// The field menu: the template's field ids (fields not of kind
// "form_field"), in template order, or the single "no field" entry.
std::vector<std::string> order_form_field_menu(const std::vector<std::string>& template_field_ids);

struct OrderFormValidation {
    std::optional<OrderFormConfig> config;  // the record to store, on success
    std::string error;                      // the Persian message, on failure
    bool ok() const { return config.has_value(); }
};

// The save's checks in the window's order, stopping at the first failure:
// rows per page, the page number of "after", the product numbers. On success
// the record is enabled and carries the entries as typed (titles untrimmed).
OrderFormValidation validateOrderForm(const OrderFormEntries& entries);

// An optional sign and decimal digits (ASCII, Persian or Arabic-Indic) with
// optional blanks around them; values beyond the int range are held at its
// ends. None for anything else.
std::optional<int> parse_whole_number(std::string_view text);

}  // namespace mirvalto

namespace mirvalto {

// The ids of a template record's fields that are not of kind "form_field",
// in template order (null or no fields: none).
std::vector<std::string> order_form_template_field_ids(const Value* template_record);

}  // namespace mirvalto
