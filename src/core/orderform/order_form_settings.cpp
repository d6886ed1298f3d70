/*
 * Converts between a stored order-form record and the texts of its settings window.
 * order_form_entries fills the controls, and validateOrderForm reads them back into a record or an
 * error. order_form_template_field_ids collects the ids that order_form_field_menu turns into a
 * menu. Both directions compare or assign the same ORDER_FORM_ texts, so a menu entry must match
 * its constant exactly. Nothing is kept between calls.
 */
#include "core/orderform/order_form_settings.h"

#include <algorithm>
#include <climits>

#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

OrderFormValidation failure(const char* message) { return {std::nullopt, message}; }

}  // namespace

std::optional<int> parse_whole_number(std::string_view text) {
    const std::optional<long long> n = read_whole_number(text);
    if (!n) return std::nullopt;
    // Clamping comes before the narrowing: 4294967306 becomes the largest int and fails the rows
    // check, where a plain cast would wrap it to 10 and let it pass.
    return static_cast<int>(std::clamp<long long>(*n, INT_MIN, INT_MAX));
}

// The menu is never empty, which order_form_entries relies on when it takes front().
std::vector<std::string> order_form_field_menu(const std::vector<std::string>& template_field_ids) {
    if (template_field_ids.empty()) return {ORDER_FORM_NO_FIELD};
    return template_field_ids;
}

OrderFormEntries order_form_entries(const std::optional<OrderFormConfig>& stored,
                                    const std::vector<std::string>& field_ids) {
    OrderFormEntries e;
    // With nothing stored, the defaults of OrderFormConfig fill the controls.
    const OrderFormConfig c = stored.value_or(OrderFormConfig{});
    e.position = c.position == OrderFormPosition::Start   ? ORDER_FORM_POSITION_START
                 : c.position == OrderFormPosition::After ? ORDER_FORM_POSITION_AFTER
                                                          : ORDER_FORM_POSITION_END;
    e.after_page = c.after_page ? std::to_string(*c.after_page) : "1";
    e.products = c.products_type == OrderFormProducts::All ? ORDER_FORM_PRODUCTS_ALL : ORDER_FORM_PRODUCTS_SPECIFIC;
    e.specific_pages.clear();
    if (c.specific_pages)
        for (size_t i = 0; i < c.specific_pages->size(); ++i) {
            // The comma goes before each number except the first, so 1, 2 and 4 give "1,2,4", the
            // form validateOrderForm splits again.
            if (i) e.specific_pages += ",";
            e.specific_pages += std::to_string((*c.specific_pages)[i]);
        }
    e.show_images = c.show_images;
    const std::vector<std::string> menu = order_form_field_menu(field_ids);
    // A stored field the menu no longer offers (another template) gives way to the first entry.
    const bool offered = std::find(menu.begin(), menu.end(), c.product_field) != menu.end();
    // Without a stored record the first entry is chosen, even if the default field name happens to
    // be in the menu.
    e.product_field = stored && offered ? c.product_field : menu.front();
    e.items_per_page = std::to_string(c.items_per_page);
    e.col1_header = c.col1_header;
    e.col2_header = c.col2_header;
    e.col3_header = c.col3_header;
    return e;
}

OrderFormValidation validateOrderForm(const OrderFormEntries& entries) {
    OrderFormConfig c;
    c.enabled = true;

    const auto rows = parse_whole_number(entries.items_per_page);
    if (!rows) return failure("لطفاً یک عدد معتبر برای تعداد محصول در هر صفحه وارد کنید.");
    // Both limits are themselves accepted.
    if (*rows < OrderFormConfig::MIN_ROWS_PER_PAGE || *rows > OrderFormConfig::MAX_ROWS_PER_PAGE)
        return failure("تعداد محصول در هر صفحه باید بین 5 تا 30 باشد.");
    c.items_per_page = *rows;

    if (entries.position == ORDER_FORM_POSITION_START) {
        c.position = OrderFormPosition::Start;
    } else if (entries.position == ORDER_FORM_POSITION_AFTER) {
        const auto page = parse_whole_number(entries.after_page);
        if (!page) return failure("لطفاً یک عدد معتبر برای شماره صفحه وارد کنید.");
        // The page number has only a lower limit here, and it is read only for the "after"
        // position; text left in that control does not block the other positions.
        if (*page < 1) return failure("شماره صفحه باید حداقل 1 باشد.");
        c.position = OrderFormPosition::After;
        c.after_page = *page;
    } else {
        // A position text that matches neither of the other two entries also ends up here.
        c.position = OrderFormPosition::End;
    }

    if (entries.products == ORDER_FORM_PRODUCTS_ALL) {
        c.products_type = OrderFormProducts::All;
    } else {
        // Any text other than the "all products" entry is taken as specific and so requires a list
        // of numbers.
        c.products_type = OrderFormProducts::Specific;
        const std::string text = strip_blanks(entries.specific_pages);
        if (text.empty()) return failure("لطفاً صفحات مورد نظر را وارد کنید (مثال: 1,2,4,5)");
        std::vector<int> numbers;
        size_t start = 0;
        // The comparison is <= so that a text ending in a comma still yields its empty last part,
        // after which the missing comma ends the loop. "1, 2,,5" gives 1, 2 and 5: empty parts are
        // skipped, while typed order and repeats are kept.
        while (start <= text.size()) {
            const size_t comma = text.find(',', start);
            const std::string part = strip_blanks(text.substr(start, comma == std::string::npos ? std::string::npos
                                                                                            : comma - start));
            if (!part.empty()) {
                const auto n = parse_whole_number(part);
                if (!n) return failure("فرمت صفحات نامعتبر است. مثال صحیح: 1,2,4,5");
                numbers.push_back(*n);
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        // A text of commas alone passes the blank test above but yields no number.
        if (numbers.empty()) return failure("لطفاً حداقل یک صفحه وارد کنید.");
        c.specific_pages = std::move(numbers);
    }

    c.show_images = entries.show_images;
    c.product_field = entries.product_field;
    c.col1_header = entries.col1_header;
    c.col2_header = entries.col2_header;
    c.col3_header = entries.col3_header;
    return {c, {}};
}

}  // namespace mirvalto

namespace mirvalto {

// Each level is checked before it is entered, so a record without "config" or "fields", or with
// them in another shape, gives an empty list rather than an exception.
std::vector<std::string> order_form_template_field_ids(const Value* template_record) {
    std::vector<std::string> ids;
    if (!template_record || !template_record->is_object()) return ids;
    const auto config = template_record->find("config");
    if (config == template_record->end() || !config->is_object()) return ids;
    const auto fields = config->find("fields");
    if (fields == config->end() || !fields->is_array()) return ids;
    for (const Value& f : *fields) {
        if (!f.is_object()) continue;
        const auto type = f.find("type");
        // The string test must come before get_ref, which throws on another type. A field with no
        // "type", or one that is not text, is kept.
        if (type != f.end() && type->is_string() && type->get_ref<const std::string&>() == "form_field") continue;
        const auto id = f.find("id");
        // An id that is missing, empty or not text leaves the field out of the list.
        if (id != f.end() && id->is_string() && !id->get_ref<const std::string&>().empty())
            ids.push_back(id->get<std::string>());
    }
    return ids;
}

}  // namespace mirvalto
