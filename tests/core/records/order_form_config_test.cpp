/*
 * Reads stored order form settings and checks both the raw fields and the values derived from
 * them. from_value keeps what was stored, while placement() and rows_per_page() turn it into
 * something usable, so an odd record can be written back without losing its original entries.
 * to_value then has to give the same map again, with a fixed key order and with keys the struct
 * has no field for.
 */
#include <gtest/gtest.h>

#include "core/records/order_form_config.h"

using namespace mirvalto;

TEST(OrderFormConfig, StoredRecordsReadWithTheReadersDefaults) {
    struct Case {
        const char* stored;
        bool enabled;
        OrderFormPosition placement;
        // The page as stored, even where placement ignores it: with "after" and page 0 the field
        // stays 0 while the form goes to the end.
        std::optional<int> after_page;
        OrderFormProducts products;
        std::optional<std::vector<int>> pages;
        // The bounded row count: a stored 3 is raised to 5, a stored 40 is lowered to 30, and a
        // missing value gives 10.
        int rows;
        bool show_images;
    };
    // Text is read as a number where it can be: " 7 " gives page 7, and the page list [3, 1, "3",
    // 99, "x"] becomes 3, 1, 3, 99. Order and duplicates stay, and only the unreadable "x" is
    // dropped. The flag is stricter, as "yes" does not enable the form. A products type of "some"
    // reads as Specific.
    const std::vector<Case> cases = {
        {"{}", false, OrderFormPosition::End, std::nullopt, OrderFormProducts::All, std::nullopt, 10, true},
        {R"({"enabled": true})", true, OrderFormPosition::End, std::nullopt, OrderFormProducts::All, std::nullopt, 10,
         true},
        {R"({"enabled": "yes", "position": "start"})", false, OrderFormPosition::Start, std::nullopt,
         OrderFormProducts::All, std::nullopt, 10, true},
        {R"({"enabled": true, "position": "after", "after_page": 3})", true, OrderFormPosition::After, 3,
         OrderFormProducts::All, std::nullopt, 10, true},
        // "after" without a page, and a position this version does not know, stand at the end.
        {R"({"enabled": true, "position": "after", "after_page": null})", true, OrderFormPosition::End, std::nullopt,
         OrderFormProducts::All, std::nullopt, 10, true},
        {R"({"enabled": true, "position": "after", "after_page": 0})", true, OrderFormPosition::End, 0,
         OrderFormProducts::All, std::nullopt, 10, true},
        {R"({"enabled": true, "position": "middle"})", true, OrderFormPosition::End, std::nullopt,
         OrderFormProducts::All, std::nullopt, 10, true},
        {R"({"position": "after", "after_page": " 7 "})", false, OrderFormPosition::After, 7, OrderFormProducts::All,
         std::nullopt, 10, true},
        {R"({"products_type": "some", "specific_pages": [3, 1, "3", 99, "x"]})", false, OrderFormPosition::End,
         std::nullopt, OrderFormProducts::Specific, std::vector<int>{3, 1, 3, 99}, 10, true},
        {R"({"items_per_page": 3, "show_images": false})", false, OrderFormPosition::End, std::nullopt,
         OrderFormProducts::All, std::nullopt, 5, false},
        {R"({"items_per_page": 40})", false, OrderFormPosition::End, std::nullopt, OrderFormProducts::All,
         std::nullopt, 30, true},
    };
    for (const auto& c : cases) {
        // Adds the stored text to each failure below, since the loop runs the same checks for all
        // the cases.
        SCOPED_TRACE(c.stored);
        const OrderFormConfig o = OrderFormConfig::from_value(Value::parse(c.stored));
        EXPECT_EQ(o.enabled, c.enabled);
        // Computed from position and after_page together; "after" holds only with a page of 1 or
        // more in these cases.
        EXPECT_EQ(o.placement(), c.placement);
        EXPECT_EQ(o.after_page, c.after_page);
        EXPECT_EQ(o.products_type, c.products);
        EXPECT_EQ(o.specific_pages, c.pages);
        EXPECT_EQ(o.rows_per_page(), c.rows);
        EXPECT_EQ(o.show_images, c.show_images);
    }
    // A value that is not a map gives a record equal to a default one.
    EXPECT_EQ(OrderFormConfig::from_value(Value("on")), OrderFormConfig{});
}

TEST(OrderFormConfig, WrittenInTheWindowsOrderWithUnknownKeysKept) {
    // "theme" stands for a key without a field of its own; it has to survive the read and come out
    // after the known keys.
    const Value stored = Value::parse(R"({"enabled": true, "position": "after", "after_page": 2,
        "products_type": "specific", "specific_pages": [1, 2, 4], "show_images": false, "product_field": "code",
        "items_per_page": 12, "col1_header": "", "col2_header": "کالا", "col3_header": "تعداد", "theme": "dark"})");
    const OrderFormConfig o = OrderFormConfig::from_value(stored);
    EXPECT_EQ(o.col1_header, "");  // typed empty stays empty
    EXPECT_EQ(o.product_field, "code");
    const Value back = o.to_value();
    EXPECT_EQ(back, stored);
    // The order is checked by walking the map, so a key that moves shows up here by name.
    std::vector<std::string> keys;
    for (auto it = back.begin(); it != back.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "position", "after_page", "products_type", "specific_pages",
                                              "show_images", "product_field", "items_per_page", "col1_header",
                                              "col2_header", "col3_header", "theme"}));
    // The defaults of a new record.
    const Value fresh = OrderFormConfig{}.to_value();
    EXPECT_EQ(fresh["col1_header"], "عکس");
    EXPECT_EQ(fresh["col2_header"], "نام محصول");
    // Unset optionals are written as null, so a new record still carries these keys.
    EXPECT_TRUE(fresh["after_page"].is_null());
    EXPECT_TRUE(fresh["specific_pages"].is_null());
    EXPECT_EQ(fresh["products_type"], "all");
}
