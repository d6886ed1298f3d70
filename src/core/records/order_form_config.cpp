/*
 * Turns the order-form settings into a stored map and back, and limits them for the readers.
 * from_value starts from the struct's defaults and replaces a field only where the stored value
 * can be used, so an odd value costs one field and not the record. Keys it does not know go into
 * extra, and to_value writes them after the known ones, which lets them survive a read and a
 * write. A new setting has to be added to both directions and to KNOWN_KEYS.
 */
#include "core/records/order_form_config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace mirvalto {

namespace {

// A whole number from a stored number or a text of ASCII digits (with an
// optional sign and blanks around it); fractions are truncated.
std::optional<int> stored_int(const Value& v) {
    double d = 0;
    if (v.is_number_integer() || v.is_number_float()) {
        d = v.get<double>();
    } else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        const auto first = s.find_first_not_of(" \t");
        if (first == std::string::npos) return std::nullopt;
        const auto last = s.find_last_not_of(" \t");
        const char* b = s.data() + first;
        const char* e = s.data() + last + 1;
        // from_chars accepts a leading minus but no plus, so the plus is skipped here.
        if (*b == '+') ++b;
        const auto [ptr, ec] = std::from_chars(b, e, d);
        // The number must reach the last non-blank character: "7.9" goes on to be cut to 7, while
        // "12 pages" gives none.
        if (ec != std::errc() || ptr != e) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // from_chars also reads "inf" and "nan", and a nan would pass the range test below, as both of
    // its comparisons are false for it.
    if (!std::isfinite(d)) return std::nullopt;
    d = std::trunc(d);
    // Tested as a double because casting a value outside int is undefined: 2147483647.9 was cut to
    // 2147483647 and passes, 2147483648 gives none.
    if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(d);
}

std::string stored_text(const Value& map, const char* key, const char* fallback) {
    const auto it = map.find(key);
    if (it == map.end()) return fallback;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_null()) return fallback;
    // Any other kind becomes its JSON text, so a stored 12 reads as "12".
    return it->dump();
}

// The keys from_value reads into fields. One left out here would also land in extra and make
// otherwise equal records compare unequal.
constexpr const char* KNOWN_KEYS[] = {"enabled",      "position",      "after_page",     "products_type",
                                      "specific_pages", "show_images", "product_field",  "items_per_page",
                                      "col1_header",  "col2_header",   "col3_header"};

bool is_known_key(const std::string& key) {
    return std::any_of(std::begin(KNOWN_KEYS), std::end(KNOWN_KEYS), [&](const char* k) { return key == k; });
}

}  // namespace

const char* order_form_position_key(OrderFormPosition position) {
    switch (position) {
        case OrderFormPosition::Start: return "start";
        case OrderFormPosition::After: return "after";
        case OrderFormPosition::End: break;
    }
    return "end";
}

int OrderFormConfig::rows_per_page() const { return std::clamp(items_per_page, MIN_ROWS_PER_PAGE, MAX_ROWS_PER_PAGE); }

OrderFormPosition OrderFormConfig::placement() const {
    // A page of 0, a negative one or none falls back to the end. The upper end is not checked,
    // since the number of image pages is not known here.
    if (position == OrderFormPosition::After && !(after_page && *after_page >= 1)) return OrderFormPosition::End;
    return position;
}

Value OrderFormConfig::to_value() const {
    Value v = Value::object();
    v["enabled"] = enabled;
    v["position"] = order_form_position_key(position);
    v["after_page"] = after_page ? Value(*after_page) : Value(nullptr);
    v["products_type"] = products_type == OrderFormProducts::All ? "all" : "specific";
    // None and an empty list stay apart: none is written as null, which from_value skips as no
    // array, while [] comes back as an empty list.
    if (specific_pages) {
        Value list = Value::array();
        for (int k : *specific_pages) list.push_back(k);
        v["specific_pages"] = std::move(list);
    } else {
        v["specific_pages"] = nullptr;
    }
    v["show_images"] = show_images;
    v["product_field"] = product_field;
    v["items_per_page"] = items_per_page;
    v["col1_header"] = col1_header;
    v["col2_header"] = col2_header;
    v["col3_header"] = col3_header;
    // A field wins over an entry of the same name in extra.
    if (extra.is_object())
        for (auto it = extra.begin(); it != extra.end(); ++it)
            if (!v.contains(it.key())) v[it.key()] = it.value();
    return v;
}

OrderFormConfig OrderFormConfig::from_value(const Value& stored) {
    OrderFormConfig c;
    if (!stored.is_object()) return c;
    // A key that is present but not the boolean true switches the form off, the text "true" and
    // the number 1 included.
    if (auto it = stored.find("enabled"); it != stored.end()) c.enabled = it->is_boolean() && it->get<bool>();
    if (auto it = stored.find("position"); it != stored.end() && it->is_string()) {
        const std::string& p = it->get_ref<const std::string&>();
        c.position = p == "start" ? OrderFormPosition::Start : p == "after" ? OrderFormPosition::After
                                                                            : OrderFormPosition::End;
    }
    if (auto it = stored.find("after_page"); it != stored.end()) c.after_page = stored_int(*it);
    // Missing and null keep "all"; a number or an unknown text counts as specific.
    if (auto it = stored.find("products_type"); it != stored.end() && !it->is_null())
        c.products_type = it->is_string() && it->get_ref<const std::string&>() == "all" ? OrderFormProducts::All
                                                                                        : OrderFormProducts::Specific;
    if (auto it = stored.find("specific_pages"); it != stored.end() && it->is_array()) {
        std::vector<int> pages;
        // Entries that give no number are dropped and the rest keep their order: ["3", null, 3]
        // gives 3, 3.
        for (const auto& k : *it)
            if (auto n = stored_int(k)) pages.push_back(*n);
        c.specific_pages = std::move(pages);
    }
    if (auto it = stored.find("show_images"); it != stored.end() && it->is_boolean()) c.show_images = it->get<bool>();
    c.product_field = stored_text(stored, "product_field", "");
    // An unreadable value leaves the default 10. A stored 50 is kept as 50, so it is written back
    // unchanged while rows_per_page gives 30.
    if (auto it = stored.find("items_per_page"); it != stored.end())
        if (auto n = stored_int(*it)) c.items_per_page = *n;
    c.col1_header = stored_text(stored, "col1_header", "عکس");
    c.col2_header = stored_text(stored, "col2_header", "نام محصول");
    c.col3_header = stored_text(stored, "col3_header", "تعداد");
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (!is_known_key(it.key())) c.extra[it.key()] = it.value();
    return c;
}

}  // namespace mirvalto
