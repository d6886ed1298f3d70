// The order-form settings: what the window's save accepts and refuses, and
// how it opens over a stored record.
#include <climits>

#include <gtest/gtest.h>

#include "core/orderform/order_form_settings.h"
#include "core/plan/page_plan.h"

using namespace mirvalto;

namespace {

// Only the rows are set here, to a value inside the accepted 5 to 30; everything else keeps the
// struct's defaults. A case that then changes one entry can be refused for that entry alone.
OrderFormEntries entries(std::string rows = "10") {
    OrderFormEntries e;
    e.items_per_page = std::move(rows);
    return e;
}

}  // namespace

TEST(OrderFormSettings, WholeNumbersInEveryDigitSystem) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // Digit systems may even mix inside one number: "1۲" is 12. Space around the number is
    // dropped, the no-break space (C2 A0) included, but a sign must touch its digits, so "- 3" is
    // refused. A whole number too large for an int is still a number and clamps to INT_MAX or
    // INT_MIN. The "\xC2\xA0" literal is split from "9\t" because a hex escape would otherwise
    // swallow the 9.
    const Case cases[] = {
        {"12", 12},      {"  7 ", 7},   {"+8", 8},         {"-3", -3},     {"۱۲", 12},  {"١٥", 15},
        {"\xC2\xA0" "9\t", 9},           {"1۲", 12},        {"", std::nullopt}, {"  ", std::nullopt},
        {"7.5", std::nullopt},           {"1e3", std::nullopt}, {"- 3", std::nullopt}, {"+", std::nullopt},
        {"12a", std::nullopt},           {"۱,۲", std::nullopt}, {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both sides are optionals, so refused text has to give nullopt; a 0 would not pass for
        // it.
        EXPECT_EQ(parse_whole_number(c.text), c.value);
    }
}

TEST(OrderFormSettings, TheSaveStopsAtTheFirstBadEntryWithItsMessage) {
    struct Case {
        const char* name;
        OrderFormEntries e;
        const char* error;
    };
    // Starts from entries the save accepts, lets the lambda spoil them through the reference and
    // returns the result, so each case spells out just what differs.
    auto with = [](auto change) {
        OrderFormEntries e = entries();
        change(e);
        return e;
    };
    // 4 and ۳۱ sit one step outside the limits of 5 and 30. Text that is no number and a number
    // out of range have different messages, which shows that parsing comes before the range check.
    const std::vector<Case> cases = {
        {"rows not a number", entries("ده"), "لطفاً یک عدد معتبر برای تعداد محصول در هر صفحه وارد کنید."},
        {"rows empty", entries(""), "لطفاً یک عدد معتبر برای تعداد محصول در هر صفحه وارد کنید."},
        {"rows 4", entries("4"), "تعداد محصول در هر صفحه باید بین 5 تا 30 باشد."},
        {"rows 31 in Persian", entries("۳۱"), "تعداد محصول در هر صفحه باید بین 5 تا 30 باشد."},
        // The rows are checked first, whatever else is wrong.
        {"rows before the page", with([](OrderFormEntries& e) {
             e.items_per_page = "x";
             e.position = ORDER_FORM_POSITION_AFTER;
             e.after_page = "y";
         }),
         "لطفاً یک عدد معتبر برای تعداد محصول در هر صفحه وارد کنید."},
        {"page not a number", with([](OrderFormEntries& e) {
             e.position = ORDER_FORM_POSITION_AFTER;
             e.after_page = "2.5";
         }),
         "لطفاً یک عدد معتبر برای شماره صفحه وارد کنید."},
        {"page 0", with([](OrderFormEntries& e) {
             e.position = ORDER_FORM_POSITION_AFTER;
             // The Persian zero does parse, so it must reach the "at least 1" message and not the
             // one for an invalid number.
             e.after_page = "۰";
         }),
         "شماره صفحه باید حداقل 1 باشد."},
        {"numbers empty", with([](OrderFormEntries& e) {
             e.products = ORDER_FORM_PRODUCTS_SPECIFIC;
             e.specific_pages = "   ";
         }),
         "لطفاً صفحات مورد نظر را وارد کنید (مثال: 1,2,4,5)"},
        {"numbers bad", with([](OrderFormEntries& e) {
             e.products = ORDER_FORM_PRODUCTS_SPECIFIC;
             // Ranges are not understood: the part "2-4" makes the whole list invalid, although
             // the 1 before it is fine.
             e.specific_pages = "1, 2-4";
         }),
         "فرمت صفحات نامعتبر است. مثال صحیح: 1,2,4,5"},
        {"numbers only commas", with([](OrderFormEntries& e) {
             e.products = ORDER_FORM_PRODUCTS_SPECIFIC;
             // Not blank, so it gets past the empty check, and blank parts between commas are no
             // format error. No page is left at the end, which has a message of its own.
             e.specific_pages = " , ,";
         }),
         "لطفاً حداقل یک صفحه وارد کنید."},
        // A page entry left bad while another position is chosen is not read.
        {"hidden page entry ignored", with([](OrderFormEntries& e) { e.after_page = "abc"; }), nullptr},
        {"hidden numbers ignored", with([](OrderFormEntries& e) { e.specific_pages = "x"; }), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OrderFormValidation v = validateOrderForm(c.e);
        // A null error marks a case the save must accept.
        if (c.error) {
            EXPECT_FALSE(v.ok());
            EXPECT_EQ(v.error, c.error);
        } else {
            EXPECT_TRUE(v.ok()) << v.error;
        }
    }
}

TEST(OrderFormSettings, ASavedRecordCarriesTheEntries) {
    OrderFormEntries e;
    e.items_per_page = " ۱۲ ";
    e.position = ORDER_FORM_POSITION_AFTER;
    e.after_page = "٣";
    e.products = ORDER_FORM_PRODUCTS_SPECIFIC;
    // Read part by part: 3, 1, a blank that is skipped, ۳ as 3, then 99. The record keeps the
    // typed order and the repeated 3, and 99 is accepted because validation is given no page count
    // to compare with.
    e.specific_pages = " 3, 1,,۳ ,99 ";
    e.show_images = false;
    e.product_field = "code";
    // Headers are free text: an empty one stays empty instead of falling back to a default, and
    // the spaces around the second survive, unlike those around the numbers.
    e.col1_header = "";
    e.col2_header = " کالا ";
    e.col3_header = "Qty";
    const OrderFormValidation v = validateOrderForm(e);
    // An ASSERT, because the next step dereferences config, which holds a record only when the
    // entries were accepted.
    ASSERT_TRUE(v.ok()) << v.error;
    const Value stored = v.config->to_value();
    EXPECT_EQ(stored, (Value{{"enabled", true},          {"position", "after"},  {"after_page", 3},
                             {"products_type", "specific"}, {"specific_pages", {3, 1, 3, 99}},
                             {"show_images", false},     {"product_field", "code"}, {"items_per_page", 12},
                             {"col1_header", ""},        {"col2_header", " کالا "}, {"col3_header", "Qty"}}));
    // Offset 1 is right behind the opening brace, so this pins the first key only.
    EXPECT_EQ(stored.dump().find("\"enabled\""), 1u);  // keys in the window's order

    OrderFormEntries plain;
    const OrderFormValidation all = validateOrderForm(plain);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all.config->position, OrderFormPosition::End);
    // The page and the list have no value unless their option is chosen, even though the window's
    // page entry always has some text in it.
    EXPECT_FALSE(all.config->after_page);
    EXPECT_EQ(all.config->products_type, OrderFormProducts::All);
    EXPECT_FALSE(all.config->specific_pages);
}

TEST(OrderFormSettings, TheWindowReopensOverWhatWasSaved) {
    // Nothing stored: the defaults, the first field of the menu.
    OrderFormEntries defaults;
    // The defaults alone name no field of this menu; opening the window picks its first one, and
    // the whole struct is compared so nothing else may differ.
    defaults.product_field = "code";
    EXPECT_EQ(order_form_entries(std::nullopt, {"code", "name"}), defaults);
    EXPECT_EQ(order_form_entries(std::nullopt, {}).product_field, ORDER_FORM_NO_FIELD);

    OrderFormEntries typed;
    typed.products = ORDER_FORM_PRODUCTS_SPECIFIC;
    // The spacing is uneven on purpose: the record holds numbers, so the text is rebuilt as
    // "1,2,4" on reopening.
    typed.specific_pages = "1, 2 ,4";
    typed.product_field = "name";
    const OrderFormConfig saved = *validateOrderForm(typed).config;
    const OrderFormEntries reopened = order_form_entries(saved, {"code", "name"});
    EXPECT_EQ(reopened.specific_pages, "1,2,4");
    EXPECT_EQ(reopened.position, ORDER_FORM_POSITION_END);
    EXPECT_EQ(reopened.after_page, "1");  // the hidden page entry
    // The stored field wins over "code", the first of the menu, as long as the menu still offers
    // it.
    EXPECT_EQ(reopened.product_field, "name");
    // Saving again without a change gives the same record.
    const OrderFormValidation again = validateOrderForm(reopened);
    ASSERT_TRUE(again.ok());
    // Compares records and not entries, since the text of the page list was rewritten on the way.
    EXPECT_EQ(*again.config, saved);

    // No template: the only entry is stored, names no field, and gives way
    // to a real field once the template offers one.
    OrderFormEntries none;
    // front() needs a menu that is not empty: without any template fields it still has to hold one
    // entry, the placeholder.
    none.product_field = order_form_field_menu({}).front();
    const OrderFormConfig without = *validateOrderForm(none).config;
    EXPECT_EQ(without.product_field, ORDER_FORM_NO_FIELD);
    EXPECT_EQ(order_form_entries(without, {"sku"}).product_field, "sku");

    // A stored record outside the window's limits opens as it is stored.
    OrderFormConfig odd;
    // Filled in by hand because validateOrderForm would refuse 40 rows and never hand out such a
    // record.
    odd.enabled = true;
    odd.items_per_page = 40;
    odd.position = OrderFormPosition::After;
    odd.after_page = 7;
    const OrderFormEntries shown = order_form_entries(odd, {});
    EXPECT_EQ(shown.items_per_page, "40");
    EXPECT_EQ(shown.position, ORDER_FORM_POSITION_AFTER);
    EXPECT_EQ(shown.after_page, "7");
    // Opening neither clamps nor rejects the 40; the limit applies again at the next save.
    EXPECT_EQ(validateOrderForm(shown).error, "تعداد محصول در هر صفحه باید بین 5 تا 30 باشد.");
}
