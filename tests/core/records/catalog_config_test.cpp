/*
 * Checks how a catalog configuration moves between its struct and the stored Value map. from_dict
 * has to cope with missing, wrong-typed and unknown entries by keeping the field's default, and
 * to_dict has to write a fixed key order that reads back equal. Page size is the lossy field: it
 * is stored by name, so a near match returns as the exact named size. Warning checks read a logger
 * shared by the tests, so they compare counts taken before and after a call.
 */
#include <gtest/gtest.h>

#include "core/logging/logger.h"
#include "core/records/catalog_config.h"

using namespace mirvalto;

// A stored pair snaps to a name only when it is close: 612.3 x 791.6 becomes Letter, 600 x 800 is
// too far off and falls to A4. Names must match exactly, so "letter" in lower case also gives A4.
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
    // The expected keys are not alphabetical, so this passes only while Value iterates in the
    // order of insertion.
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"page_size", "image_margin", "image_quality", "fit_to_page",
                                              "maintain_aspect_ratio", "template_id", "catalog_name", "logo_path",
                                              "output_quality", "field_mappings", "font_path", "order_form_config"}));
}

TEST(CatalogConfigDict, RoundTripKeepsEveryField) {
    CatalogConfig c;
    // Off Legal by 0.2 in each direction, so the round trip has to show the snapping.
    c.page_size = {612.2, 1007.8};
    c.image_margin = 12;
    c.image_quality = 80;
    c.fit_to_page = false;
    c.maintain_aspect_ratio = false;
    c.template_id = "rudod1";
    c.catalog_name = "کاتالوگ بهار";
    c.logo_path = "/logos/a.png";
    c.output_quality = OutputQuality::Print;
    c.field_mappings = Value::parse(R"({"title": {"mode": "auto", "segment_index": 1, "future_key": 3}})");
    c.font_path = "/fonts/x.ttf";
    c.order_form_config = OrderFormConfig::from_value(Value::parse(R"({"enabled": true, "position": "after", "after_page": 2})"));

    const Value d = c.to_dict();
    EXPECT_EQ(d["page_size"], "Legal");
    EXPECT_EQ(d["template_id"], "rudod1");
    EXPECT_EQ(d["output_quality"], "print");
    EXPECT_EQ(d["order_form_config"]["position"], "after");
    const CatalogConfig back = CatalogConfig::from_dict(d);
    // Only the page size may differ after the trip; the comparison below covers the other fields
    // at once.
    CatalogConfig expected = c;
    expected.page_size = {612.0, 1008.0};  // snapped to the named size
    EXPECT_EQ(back, expected);
    EXPECT_EQ(back.field_mappings["title"]["future_key"], 3);  // unknown keys are kept

    // Unset optional fields are written as null, not left out, so the key set stays the same for
    // each record.
    const Value nulls = CatalogConfig{}.to_dict();
    for (const char* key : {"template_id", "logo_path", "font_path", "order_form_config"})
        EXPECT_TRUE(nulls[key].is_null()) << key;
    EXPECT_EQ(nulls["page_size"], "A4");
    EXPECT_EQ(nulls["output_quality"], "standard");
}

TEST(CatalogConfigDict, WrongTypesTakeTheDefaultWithAWarning) {
    struct Case { const char* json; int warnings; };
    // The numbers fail for different reasons: 80.5 is not whole, while 1e12 and 99999999999 do not
    // fit a 32-bit int. An unreadable page size or an unknown quality key falls back without a
    // warning.
    const std::vector<Case> cases = {
        {R"({"image_margin": "20"})", 1},
        {R"({"image_quality": 1e12})", 1},
        {R"({"image_quality": 99999999999})", 1},
        {R"({"image_quality": 80.5})", 1},
        {R"({"fit_to_page": 1})", 1},
        {R"({"template_id": 7})", 1},
        {R"({"catalog_name": null})", 1},
        {R"({"output_quality": ["print"]})", 1},
        {R"({"field_mappings": []})", 1},
        {R"({"order_form_config": "on"})", 1},
        {R"({"page_size": {"w": 1}, "unknown_key": 1})", 0},
        {R"({"output_quality": "ultra"})", 0},  // a key this version does not know reads as standard
        {R"({"template_id": null, "logo_path": null, "order_form_config": null})", 0},
    };
    for (const auto& c : cases) {
        const auto before = app_logger().get_stats().warnings;
        EXPECT_EQ(CatalogConfig::from_dict(Value::parse(c.json)), CatalogConfig{}) << c.json;
        EXPECT_EQ(app_logger().get_stats().warnings - before, c.warnings) << c.json;
    }
    // A float with a whole value is accepted, and a negative margin is kept as it is.
    const CatalogConfig whole = CatalogConfig::from_dict(Value::parse(R"({"image_quality": 90.0, "image_margin": -3})"));
    EXPECT_EQ(whole.image_quality, 90);
    EXPECT_EQ(whole.image_margin, -3);
    EXPECT_EQ(CatalogConfig::from_dict(Value::array({1, 2})), CatalogConfig{});
}
