#include <gtest/gtest.h>

#include "core/text/text_utils.h"

using namespace mirvalto;

namespace {

std::u32string shaped(const std::string& logical) { return utf8_to_u32(shape_text_for_pdf(logical)); }

}  // namespace

TEST(ShapeTextForPdf, PresentationFormsInVisualOrder) {
    struct Case {
        const char* what;
        std::string logical;
        std::u32string visual;
    };
    const std::vector<Case> cases = {
        // qaf yeh meem teh, Persian digits 120, teh vav meem alef noon
        {"Persian words around Persian digits", "قیمت ۱۲۰ تومان",
         U"\uFEE5\uFE8E\uFEE3\uFEEE\uFE97 \u06F1\u06F2\u06F0 \uFE96\uFEE4\uFBFF\uFED7"},
        // seen, lam-alef (final, its filler dropped), meem; the Latin run keeps its own order
        {"Latin and Latin digits inside Persian", "سلام Hello 123", U"Hello 123 \uFEE1\uFEFC\uFEB3"},
        {"lam-alef alone", "لا", U"\uFEFB"},
        // meem yeh | ZWNJ | khah vav alef heh meem: the joiner breaks the joining and stays
        {"zero-width non-joiner", "می\u200cخواهم", U"\uFEE2\uFEEB\uFE8D\uFEEE\uFEA7\u200C\uFBFD\uFEE3"},
        {"beh ZWNJ beh stay apart", "ب\u200cب", U"\uFE8F\u200C\uFE8F"},
        {"Latin only is left to right", "Size 42", U"Size 42"},
        {"each line on its own", "سلام\nok", U"\uFEE1\uFEFC\uFEB3\nok"},
    };
    for (const auto& c : cases) EXPECT_EQ(shaped(c.logical), c.visual) << c.what;
    EXPECT_EQ(shape_text_for_pdf(std::nullopt), "");
    EXPECT_EQ(shape_text_for_pdf(std::string()), "");
}

TEST(ShapeText, WidgetAndCanvasRoutes) {
    EXPECT_EQ(shape_text(std::nullopt), "");
    EXPECT_EQ(shape_text("سلام دنیا"), "سلام دنیا");
    EXPECT_EQ(shape_text_for_canvas("Item 12 - blue"), "Item 12 - blue");
    EXPECT_EQ(shape_text_for_canvas("سلام"), shape_text_for_pdf("سلام"));
    EXPECT_EQ(shape_text_for_canvas(std::nullopt), "");

    struct Case { std::u32string text; bool arabic; };
    const std::vector<Case> cases = {
        {U"abc 123", false},   {U"\u06F3", true},    {U"\uFEFF", true},    {U"\u200C\u200E\u200F", false},
        {U"\u0750", true},     {U"\u08A0", true},    {U"\uFB50", true},    {U"\uFDFF", true},
        {U"\u077F", true},     {U"\u0780", false},   {U"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contains_arabic_script(u32_to_utf8(c.text)), c.arabic) << u32_to_utf8(c.text);
}

TEST(DigitModes, PersianAndLatinDigits) {
    struct Case { std::optional<std::string> text, mode; std::string out; };
    const std::vector<Case> cases = {
        {"Tel 021", "FA", "Tel ۰۲۱"},
        {"Tel 021", "fa", "Tel ۰۲۱"},
        {"کد ۱۲۳ و 45", "en", "کد 123 و 45"},
        {"\u0663 \u06F3", "EN", "\u0663 3"},  // Arabic-Indic three stays, Persian three becomes 3
        {"۱۲ and 12", "auto", "۱۲ and 12"},
        {"۱۲ and 12", std::nullopt, "۱۲ and 12"},
        {"۱۲ and 12", "", "۱۲ and 12"},
        {"۱۲ and 12", "arabic", "۱۲ and 12"},
        {std::nullopt, "fa", ""},
        {"", "fa", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(apply_digit_mode(c.text, c.mode), c.out) << c.text.value_or("<none>") << " / " << c.mode.value_or("<none>");
    EXPECT_EQ(to_persian_digits("0123456789"), PERSIAN_DIGITS);
    EXPECT_EQ(to_latin_digits(PERSIAN_DIGITS), LATIN_DIGITS);
}

TEST(TextConversion, Utf8RoundTripAndBadBytes) {
    const std::string mixed = "a\u00E9\u06CC\U0001F600";
    EXPECT_EQ(utf8_to_u32(mixed), U"a\u00E9\u06CC\U0001F600");
    EXPECT_EQ(u32_to_utf8(utf8_to_u32(mixed)), mixed);
    EXPECT_EQ(utf8_to_u32(std::string("a\xFF" "b\xC3", 4)), U"a\uFFFDb\uFFFD");
}

TEST(TextConversion, OnlyWellFormedUtf8Decodes) {
    // Each ill-formed piece becomes one U+FFFD; the bytes after it are read again.
    const std::vector<std::pair<std::string, std::u32string>> cases = {
        {"\xC0\xAF", U"\uFFFD\uFFFD"},                  // overlong "/"
        {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},        // overlong, three bytes
        {"\xF0\x80\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // overlong, four bytes
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},        // an encoded surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82", U"\uFFFD"},                        // cut short at the end
        {"\xE2\x82x", U"\uFFFDx"},                      // cut short before a letter
        {"\x80\xBF", U"\uFFFD\uFFFD"},                  // lone continuation bytes
        {"\xEF\xBF\xBD", U"\uFFFD"},                    // U+FFFD itself
        {"\xED\x9F\xBF\xEE\x80\x80", U"\uD7FF\uE000"},  // the code points beside the surrogates
        {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(utf8_to_u32(bytes), expected) << bytes.size();
    // Surrogates and values out of range are never encoded either.
    EXPECT_EQ(u32_to_utf8(std::u32string{char32_t(0xD800), U'a', char32_t(0x110000)}), "\xEF\xBF\xBD" "a" "\xEF\xBF\xBD");
}
