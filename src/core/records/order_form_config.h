#pragma once
// The order-form settings of a catalogue: whether a block of order-form
// pages is added, where it stands among the image pages, which products it
// lists and how its table looks. The settings window writes the record
// whole; a stored record is read with the readers' defaults below, and keys
// this version does not know are kept and written back.
#include <optional>
#include <string>
#include <vector>

#include "core/records/value.h"

namespace mirvalto {

enum class OrderFormPosition {
    Start,  // before the first image page
    After,  // after image page `after_page` (the last one when that is past the end)
    End,    // after the last image page
};

enum class OrderFormProducts {
    All,       // every product of the catalogue
    Specific,  // the products at the 1-based positions of `specific_pages`
};

struct OrderFormConfig {
    static constexpr int MIN_ROWS_PER_PAGE = 5;
    static constexpr int MAX_ROWS_PER_PAGE = 30;

    bool enabled = false;
    OrderFormPosition position = OrderFormPosition::End;
    std::optional<int> after_page;
    OrderFormProducts products_type = OrderFormProducts::All;
    // Positions among the products only (structural pages do not count), in
    // the order typed, duplicates allowed; none for "all".
    std::optional<std::vector<int>> specific_pages;
    bool show_images = true;
    std::string product_field;
    int items_per_page = 10;  // as stored; readers use rows_per_page()
    std::string col1_header = "عکس";
    std::string col2_header = "نام محصول";
    std::string col3_header = "تعداد";
    Value extra = Value::object();  // keys of a stored record this version does not read

    // `items_per_page` limited to 5..30.
    int rows_per_page() const;
    // Where the block stands, as a place among the image pages: "after" with
    // a page number of 1 or more, or else the end (a position this version
    // does not know, and "after" without a page, count as the end).
    OrderFormPosition placement() const;

    // The stored form, keys in the order the settings window writes them.
    Value to_value() const;
    // A stored record read with the readers' rules: `enabled` only when it is
    // true; a missing `position` or one this version does not know is the
    // end; `products_type` other than "all" is specific; numbers may be
    // stored as texts; `show_images` true and the column titles their
    // defaults when missing. A value that is no map gives the defaults.
    static OrderFormConfig from_value(const Value& stored);

    bool operator==(const OrderFormConfig&) const = default;
};

const char* order_form_position_key(OrderFormPosition position);

}  // namespace mirvalto
