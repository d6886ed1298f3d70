/*
 * Pins the rules around a PDF run: the file name made from a catalogue name, the summary, the
 * progress text, the page count and the closing success lines. Most inputs are literals; a
 * temporary folder supplies files where sizes or a real PDF matter. The Persian texts are compared
 * literally, so a change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include "core/pdf/generation_rules.h"
#include "core/pdf/pdf_generator.h"
#include "core/pdf/pdf_writer.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::generation;
using namespace mirvalto::test;

TEST(GenerationRules, SafeFileNames) {
    // Outer whitespace is trimmed first, and a name with nothing left becomes "catalog". After
    // that each run of unacceptable characters turns into a single underscore, so "x!!!y" gives
    // "x_y" and the leading "../../" shrinks to one "_". An underscore made from a trailing
    // character stays, as in "Spring_Sale_2024_".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Spring Sale 2024!", "Spring_Sale_2024_"},
        {"", "catalog"},
        {"   ", "catalog"},
        {"\u00a0\t", "catalog"},
        // Letters and digits of every script stay; what no file system takes goes.
        {"کاتالوگ بهار ۱۴۰۴", "کاتالوگ_بهار_۱۴۰۴"},
        {"کاتالوگ زمستان 1404", "کاتالوگ_زمستان_1404"},
        {"کفش‌های قرمز", "کفش‌های_قرمز"},  // the zero-width non-joiner of the word stays
        {"قیمت:۲۰٪/ویژه?", "قیمت_۲۰_ویژه_"},
        {"a<b>c|d\"e*f", "a_b_c_d_e_f"},
        {"  a-b_c  ", "a-b_c"},
        {"x!!!y", "x_y"},
        {"a\tb", "a_b"},
        {"../../etc/passwd", "_etc_passwd"},
        {"C:\\Users\\x", "C_Users_x"},
        {"Ümlaut", "Ümlaut"},
        {"dir\x01name", "dir_name"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(safe_filename(in), out) << in;
    EXPECT_EQ(default_output_file_name(""), "catalog.pdf");
    EXPECT_EQ(default_output_file_name("Spring Sale 2024!"), "Spring_Sale_2024_.pdf");
    EXPECT_EQ(default_output_file_name("کاتالوگ بهار"), "کاتالوگ_بهار.pdf");
}

TEST(GenerationRules, SummaryLines) {
    TempDir dir;
    // 1048576 + 524288 = 1572864 bytes, which is 1.50 MB at 1048576 bytes each. The missing file
    // and the empty path add no size but still count among the four images.
    write_file(dir / "a.jpg", std::string(1048576, 'x'));
    write_file(dir / "b.jpg", std::string(524288, 'y'));
    ImageList images{ImageModel((dir / "a.jpg").string()), ImageModel((dir / "b.jpg").string()),
                     ImageModel((dir / "missing.jpg").string()), ImageModel("")};
    CatalogConfig cfg;
    cfg.catalog_name = "بهار";
    cfg.template_id = "modern";
    cfg.output_quality = OutputQuality::Compressed;
    cfg.logo_path = "/logo.png";
    EXPECT_EQ(summary_lines(&cfg, &images),
              (std::vector<std::string>{"نام کاتالوگ: بهار", "تعداد عکسها: 4", "حجم کل عکسها: 1.50 MB",
                                        "لوگو: انتخاب شده", "کیفیت خروجی: نسخه کمحجم (اشتراکگذاری)",
                                        "قالب: مدرن"}));

    CatalogConfig plain;
    plain.output_quality = OutputQuality::Print;
    plain.template_id = "my_own";
    ImageList none;
    // Without a name and without images, the name and size lines are left out altogether, while
    // the count and logo lines stay. A template id with no display name is shown as it is.
    EXPECT_EQ(summary_text(&plain, &none),
              "تعداد عکسها: 0\nلوگو: بدون لوگو\nکیفیت خروجی: کیفیت چاپ (حجم بیشتر)\nقالب: my_own");
    const CatalogConfig odd = CatalogConfig::from_dict(Value{{"output_quality", "weird"}});
    // An unknown quality key reads as standard. With no image list and no name only the logo line
    // comes before it, hence index 1.
    EXPECT_EQ(summary_lines(&odd, nullptr)[1], "کیفیت خروجی: استاندارد");
    EXPECT_EQ(summary_text(nullptr, nullptr), "اطلاعاتی موجود نیست");
    for (auto [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"simple", "ساده"}, {"elegant", "زیبا"}, {"minimal", "مینیمال"}})
        EXPECT_EQ(template_display_name(id), name);
}

TEST(GenerationRules, ProgressViewAndPageCount) {
    // A total of 0 is shown as 1 and gives fraction 0 instead of a division by zero. Counting past
    // the total caps the fraction at 1.0, but the text keeps the real 7 of 5.
    const std::vector<std::tuple<long long, long long, double, std::string>> cases = {
        {0, 0, 0.0, "در حال پردازش صفحه 0 از 1"},
        {3, 4, 0.75, "در حال پردازش صفحه 3 از 4"},
        {7, 5, 1.0, "در حال پردازش صفحه 7 از 5"},
    };
    for (const auto& [c, t, f, text] : cases) {
        const auto v = progress_view(c, t);
        EXPECT_DOUBLE_EQ(v.fraction, f);
        EXPECT_EQ(v.status, text);
    }
    TempDir dir;
    {
        PdfWriter w(dir / "three.pdf");
        for (int i = 0; i < 3; ++i) {
            w.begin_page(100, 100);
            w.end_page();
        }
        // The file must be finished before pdf_page_count reads it.
        w.close();
    }
    EXPECT_EQ(pdf_page_count(dir / "three.pdf"), 3);
    write_file(dir / "junk.pdf", "junk");
    // -1 stands for both an unreadable and a missing file, so neither can be taken for a PDF of 0
    // pages.
    EXPECT_EQ(pdf_page_count(dir / "junk.pdf"), -1);
    EXPECT_EQ(pdf_page_count(dir / "missing.pdf"), -1);
    EXPECT_EQ(format_megabytes(std::uintmax_t{0}), "0.00");
}

TEST(GenerationRules, SuccessLinesKeepPathsAndSizesInTheirOwnOrder) {
    // U+2066 and U+2069 open and close a left-to-right isolate; without them the path and the "MB"
    // could be reordered inside the right-to-left line. The size is cut to two decimals.
    const auto lines = success_lines("/home/user/کاتالوگ بهار.pdf", 12, 94.031);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "مسیر فایل: \u2066/home/user/کاتالوگ بهار.pdf\u2069");
    EXPECT_EQ(lines[1], "تعداد صفحات: 12");
    EXPECT_EQ(lines[2], "حجم فایل: \u206694.03 MB\u2069");
}

TEST(GenerationRules, SuccessLinesOfARunThatLeftSomethingOut) {
    PdfRunResult complete;
    complete.written = true;
    complete.pages_planned = complete.pages_written = 12;
    // A complete run must add nothing to the lines of the call without a result.
    EXPECT_EQ(success_lines("/a.pdf", 12, 1.0, complete), success_lines("/a.pdf", 12, 1.0));
    EXPECT_TRUE(run_is_complete(complete));

    PdfRunResult partial = complete;
    partial.pages_written = 2;
    // Two more than the limit, so the closing line has to count exactly 2 others. Page numbers
    // start at 3, following the two pages that were written.
    for (int k = 1; k <= SKIPPED_NAMES_SHOWN + 2; ++k)
        partial.skipped.push_back({k + 2, "IMG_" + std::to_string(k) + ".jpg", "عکس این صفحه خوانده نشد"});
    partial.left_out.push_back("فرم سفارش (1 صفحه) در PDF نیست.");
    EXPECT_FALSE(run_is_complete(partial));
    const auto lines = success_lines("/a.pdf", 2, 1.0, partial);
    // The three usual lines, then all skipped pages in one multi-line entry, then one entry for
    // the left-out part.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "تعداد صفحات: 2 از 12");
    // Every name is one left-to-right run; past the first few the rest are counted.
    EXPECT_EQ(lines[3].rfind("صفحات ساخته نشده:\nصفحه 3 - \u2066IMG_1.jpg\u2069: عکس این صفحه خوانده نشد\n", 0), 0u)
        << lines[3];
    EXPECT_NE(lines[3].find("\nو 2 صفحه دیگر"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[3].find("IMG_9.jpg"), std::string::npos);
    // The notice went in with a bare "PDF"; the isolate marks around the Latin word and the
    // warning sign are added by success_lines.
    EXPECT_EQ(lines[4], "⚠️ فرم سفارش (1 صفحه) در \u2066PDF\u2069 نیست.");
}
