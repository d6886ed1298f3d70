/*
 * Checks the small rules around saving and opening: the file name suggested from a catalog name,
 * the count of missing images, and the messages shown afterwards. The missing count feeds the last
 * line of the open message.
 */
#include "core/project/project_rules.h"

#include <gtest/gtest.h>

#include "core/catalog/catalog_category_index.h"
#include "support/test_support.h"

namespace mirvalto::project {
namespace {

// Outer blanks are trimmed first, then each unsuitable character becomes one underscore: "
// Shop/2024: new?  " gives "Shop_2024_ new_", with the inner space kept. The emoji gives one
// underscore, not one per byte.
TEST(ProjectRules, SaveDialogBaseName) {
    const struct {
        const char* catalog_name;
        const char* base;
    } cases[] = {
        {"", "catalog-project"},
        {"   ", "catalog-project"},
        {"کاتالوگ بهار ۱۴۰۳", "کاتالوگ بهار ۱۴۰۳"},
        {"  Shop/2024: new?  ", "Shop_2024_ new_"},
        {"a\tb", "a_b"},
        {"می\u200cخواهم", "می_خواهم"},  // the zero-width non-joiner is no letter
        {"x-y_z", "x-y_z"},
        {"😀", "_"},
    };
    for (const auto& c : cases) EXPECT_EQ(project_file_base_name(c.catalog_name), c.base) << c.catalog_name;
}

TEST(ProjectRules, MessagesAfterSaveAndOpen) {
    test::TempDir dir;
    test::write_file(dir / "here.jpg", "x");
    ImageList images = {ImageModel((dir / "here.jpg").string()), ImageModel((dir / "gone.jpg").string()),
                        ImageModel(""), make_padding_image(), make_separator_image("a", 0)};
    images[3].path = (dir / "gone-too.png").string();  // a structural page never counts
    // Only gone.jpg counts: here.jpg exists, the third image has no path, and the last two are
    // structural.
    EXPECT_EQ(count_missing_images(images), 1);
    EXPECT_EQ(save_success_text("/a/b/shop.mirvalto"), "پروژه با موفقیت ذخیره شد.\nshop.mirvalto");
    EXPECT_EQ(open_success_text({}, 0), "پروژه باز شد. از مرحله ۱ ادامه دهید.");
    // Warnings come one per line before the count, which is left out when it is zero.
    EXPECT_EQ(open_success_text({"w1", "w2"}, 3),
              "پروژه باز شد. از مرحله ۱ ادامه دهید.\nw1\nw2\n3 فایل تصویری پیدا نشد؛ از منوی پروژه لینک کنید.");
}

}  // namespace
}  // namespace mirvalto::project
