// An order-form record as a project package stores it, and the settings
// window's entries: the record read with the readers' rules, the block
// planned over a small catalogue and its first page drawn for the preview;
// the bytes' lines taken as the window's entries and checked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/orderform/order_form_preview.h"
#include "core/orderform/order_form_settings.h"
#include "core/plan/page_plan.h"
#include "core/records/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mirvalto;
    if (size > 1 << 16) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= bytes.size() && lines.size() < 10) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    lines.resize(10);
    OrderFormEntries e;
    e.position = lines[0];
    e.after_page = lines[1];
    e.products = lines[2];
    e.specific_pages = lines[3];
    e.product_field = lines[4];
    e.items_per_page = lines[5];
    e.col1_header = lines[6];
    e.col2_header = lines[7];
    e.col3_header = lines[8];
    (void)validateOrderForm(e);

    if (!json_depth_within(bytes)) return 0;
    const Value stored = Value::parse(bytes, nullptr, false);
    if (stored.is_discarded() || !stored.is_object()) return 0;
    OrderFormConfig form = OrderFormConfig::from_value(stored);
    form.enabled = true;
    ImageList images;
    for (int i = 0; i < 7; ++i) images.emplace_back("/nonexistent/p" + std::to_string(i) + ".png");
    (void)build_page_plan(images, nullptr, form);
    const Value tmpl = Value{{"config", {{"page", {{"size", "A6"}, {"orientation", "portrait"}}}}}};
    (void)render_order_form_page_preview(form, images, tmpl, 0);
    return 0;
}
