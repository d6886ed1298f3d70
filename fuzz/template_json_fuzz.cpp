// A template record as the store reads it, then every reader of it: the
// normalisers, the page size, the guides, and a whole page drawn from it.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/compose/page_compositor.h"
#include "core/records/catalog_config.h"
#include "core/records/image_model.h"
#include "core/templates/template_manager.h"
#include "core/templates/template_record.h"
#include "fuzz_support.h"

using namespace mirvalto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensure_application();
    static TemplateManager store(fuzz::scratch() / "templates");
    Value record;
    try {
        record = parse_outside_json(std::string_view(reinterpret_cast<const char*>(data), size));
        normalize_template_record(record);
    } catch (const std::exception&) {
        return 0;  // refused, as the store refuses it
    }
    const PageSize page = get_page_size_from_template(record);
    (void)images_per_page(record["config"]);
    (void)read_editor_guides(record["config"]);
    Value fields = record["config"].value("fields", Value::array());
    normalize_fields(fields, 0);

    // Drawn small, so one run stays quick: the numbers, not the pixels, are tried.
    const double longest = std::max({page.first, page.second, 1.0});
    ComposeRequest r;
    r.mode = ComposeMode::Preview;
    r.scale = std::min(0.25, 160.0 / longest);
    r.template_record = &record;
    ImageModel first(std::string(fuzz::scratch() / "missing.png"));
    first.meta() = record["config"].value("fuzz_metadata", Value::object());
    r.first_record = &first;
    CatalogConfig config;
    r.catalog_config = &config;
    r.templates = &store;
    r.max_threads = 1;
    try {
        (void)compose_page(r);
    } catch (const std::exception&) {
        // A page that cannot be drawn is the caller's to report.
    }
    return 0;
}
