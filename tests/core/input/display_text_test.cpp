/*
 * Runs Persian and mixed strings through isolate_latin_runs and compares the result with the
 * isolates drawn as brackets. Latin runs must be wrapped, units and paths included, while bare
 * numbers such as 12 or 90° stay as they are. strip_bidi_isolates must then give back the exact
 * input.
 */
#include "core/input/display_text.h"

#include <gtest/gtest.h>

namespace mirvalto {
namespace {

// "[" and "]" stand for the isolates in the expectations.
std::string marked(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        // Each isolate is three bytes in UTF-8, so a match moves the index by 3 and anything else
        // is copied bytewise.
        if (s.compare(i, 3, "\u2066") == 0) out += "[", i += 3;
        else if (s.compare(i, 3, "\u2069") == 0) out += "]", i += 3;
        else out += s[i++];
    }
    return out;
}

TEST(DisplayText, LatinRunsAreIsolatedAndPlainNumbersAreNot) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"مثال: 1204-RED-XL یا 1204_RED_XL", "مثال: [1204-RED-XL] یا [1204_RED_XL]"},
        {"تعداد عکسها: 12 | حجم کل: 0.30 MB", "تعداد عکسها: 12 | حجم کل: [0.30 MB]"},
        {"منبع: /tmp/photos/spring 2024\n\nThumbnailها", "منبع: [/tmp/photos/spring 2024]\n\n[Thumbnail]ها"},
        {"RAM (~22.9GB آزاد).", "[RAM] ([~22.9GB] آزاد)."},
        {"از CPU (15 هسته) و RAM (~22.8GB آزاد) بارگذاری", "از [CPU] (15 هسته) و [RAM] ([~22.8GB] آزاد) بارگذاری"},
        {"فرمت: JPEG | حجم: 0.02 MB | چرخش: 90°", "فرمت: [JPEG] | حجم: [0.02 MB] | چرخش: 90°"},
        {"نام فایل.", "نام فایل."},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string shown = isolate_latin_runs(c.in);
        EXPECT_EQ(marked(shown), c.out) << c.in;
        EXPECT_EQ(strip_bidi_isolates(shown), c.in);
    }
}

}  // namespace
}  // namespace mirvalto
