#pragma once
// The strings the text engine is checked with: harakat, tanwin and hamza
// above, the zero-width non-joiner, lam-alef, Latin and digits inside
// Persian, brackets, Persian and Arabic-Indic digits, the Arabic percent sign
// and emoji.
#include <string>
#include <vector>

namespace mirvalto::test {

inline const std::vector<std::string>& persian_text_samples() {
    static const std::vector<std::string> samples = {
        "مُحَمَّد",
        "لطفاً",
        "خانهٔ استفادهٔ",
        "می‌خواهم لاله بکارم",
        "گوشی Galaxy S24 Ultra با ۲۵۶ گیگ",
        "قیمت (ویژه) [۱۲۵۰۰] تومان",
        "تخفیف ۲۰٪ برای ٣٤ کالا",
        "سلام 😀 دنیا",
    };
    return samples;
}

}  // namespace mirvalto::test
