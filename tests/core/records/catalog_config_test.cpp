#include <gtest/gtest.h>

#include "records/catalog_config.h"

using namespace mirvalto;

TEST(CatalogConfigPageSize, NamesAndSnapping) {
    struct Case { Value stored; std::string name; PageSize restored; };
    const std::vector<Case> cases = {
        {Value::array({841.89, 595.28}), "A4", a4_size()},   // landscape is not recognised
        {Value::array({612.3, 791.6}), "Letter", {612.0, 792.0}},
        {Value::array({600, 800}), "A4", a4_size()},
        {Value("letter"), "A4", a4_size()},
        {Value("Legal"), "Legal", {612.0, 1008.0}},
        {Value(42), "A4", a4_size()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page_size_to_name(c.stored), c.name) << c.stored.dump();
        EXPECT_EQ(page_size_from_value(c.stored), c.restored) << c.stored.dump();
    }
}

TEST(CatalogConfigDict, EmptyMapGivesDefaults) {
    EXPECT_EQ(CatalogConfig::from_dict(Value::object()), CatalogConfig{});
    const Value d = CatalogConfig{}.to_dict();
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"page_size", "image_margin", "image_quality", "fit_to_page",
                                              "maintain_aspect_ratio", "template_id", "catalog_name", "logo_path",
                                              "output_quality", "field_mappings", "font_path", "order_form_config"}));
}
