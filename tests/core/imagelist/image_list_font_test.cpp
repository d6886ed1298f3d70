// Changing the font of built image-list tables: a rebuild that works
// replaces the tables and the font; one that fails keeps both as they were.
#include <gtest/gtest.h>

#include "core/fonts/font_utils.h"
#include "core/imagelist/image_list_font.h"
#include "core/imagelist/image_list_table_builder.h"
#include "core/project/project_state.h"
#include "support/sample_images.h"
#include "support/test_support.h"
#include "support/xlsx_builder.h"

using namespace mirvalto;

TEST(ImageListFont, ARebuildReplacesTablesAndAFailedOneKeepsThePreviousFont) {
    test::TempDir dir;
    test::write_file(dir / "p1.jpg", test::jpeg_with_exif_orientation(test::product_photo(120, 80), 1));
    const auto df = std::make_shared<const SheetTable>(test::sheet_table({"code", "price"}, {{"p1", "10"}}));
    ImageList images = {ImageModel((dir / "p1.jpg").string(), std::nullopt, 0, std::make_shared<Value>(Value::object()))};

    ProjectState state;
    // The font is not stored either when there are no tables, so the path stays unset instead of
    // naming a font that nothing was built with.
    EXPECT_FALSE(change_image_list_font(state, std::string("/x.ttf")).rebuilt) << "no tables: nothing to rebuild";
    EXPECT_FALSE(state.preview.image_list_font_path);

    state.field_source.image_list_config = Value{{"column_order", {"image", "code", "price"}}};
    auto built = std::make_shared<ImageListTableBuilder>(df, "code", images, *state.field_source.image_list_config);
    ASSERT_TRUE(built->build());
    ASSERT_EQ(built->page_count(), 1);
    // The local pointer keeps the first builder alive after the state drops it, so the later
    // inequality compares two live objects and cannot be misled by a reused address.
    state.image_list_table_builder = built;
    // Differs from the path set below, so finding the new path afterwards proves that the rebuild
    // wrote it.
    state.preview.image_list_font_path = "/old/Previous.ttf";

    const auto dejavu = get_default_font_path();
    ASSERT_TRUE(dejavu);
    const ImageListFontChange ok = change_image_list_font(state, dejavu->string());
    EXPECT_TRUE(ok.rebuilt) << ok.error;
    EXPECT_EQ(ok.pages, 1);
    EXPECT_NE(state.image_list_table_builder, built);
    EXPECT_EQ(state.image_list_table_builder->font_path, dejavu->string());
    EXPECT_EQ(state.preview.image_list_font_path, dejavu->string());

    // A build that gives no page (the file column has gone) leaves the state alone.
    auto current = state.image_list_table_builder;
    // This pointer and the state share one builder, so the edit reaches the very tables that the
    // next font change starts from.
    current->excel_file_column = "no such column";
    const ImageListFontChange failed = change_image_list_font(state, std::nullopt);
    EXPECT_FALSE(failed.rebuilt);
    EXPECT_FALSE(failed.error.empty());
    // A failed change still reports a page count, here the 1 page of the tables that stay in
    // place.
    EXPECT_EQ(failed.pages, 1);
    EXPECT_EQ(state.image_list_table_builder, current);
    // Passing no font must not clear the path when the rebuild fails.
    EXPECT_EQ(state.preview.image_list_font_path, dejavu->string()) << "the previous font stays with its tables";
}
