/*
 * Checks how the in-memory project state is reset, switched and filled. The image list and the
 * catalog configuration sit behind shared pointers, so the tests look at object identity as well
 * as content: clearing must bring in new objects, while merging a step's data must update the
 * configuration record that others already hold. Image-list mode is worked out from other fields
 * and is not stored as a flag of its own.
 */
#include <gtest/gtest.h>

#include "core/records/app_context.h"

using namespace mirvalto;

TEST(ProjectState, ANewProjectClearsEveryStepButKeepsTheFonts) {
    AppContext ctx;
    ctx.fonts = UiFonts{};
    ProjectState& p = ctx.project;
    // Holding the old pointers keeps those objects alive, so a new object cannot land at the same
    // address and upset the comparisons below.
    const auto old_images = p.images;
    const auto old_config = p.catalog_config;
    p.images->emplace_back("/p/a.jpg");
    p.catalog_config->template_id = "rudod1";
    p.image_selection.images = p.images;
    p.image_selection.bulk_mode = true;
    p.image_selection.sort_mode = "name";
    p.template_choice.selected_template_id = "rudod1";
    p.field_source.mapping_source = "excel";
    p.field_source.excel_path = "/book.xlsx";
    p.field_source.multi_product_mode = "multi_product";
    // An empty object still counts as a set value, so the later check shows that clearing removes
    // the value itself.
    p.preview.category_index_state = Value::object();
    p.preserve_image_list_on_stage2_show = true;

    ctx.clear_project_state();
    // The list is replaced, not emptied, so a holder of the old pointer keeps the old project's
    // images.
    EXPECT_NE(p.images, old_images);
    EXPECT_NE(p.catalog_config, old_config);
    EXPECT_TRUE(p.images->empty());
    EXPECT_EQ(*p.catalog_config, CatalogConfig{});
    EXPECT_FALSE(p.image_selection.images);
    EXPECT_FALSE(p.image_selection.bulk_mode);
    EXPECT_EQ(p.image_selection.sort_mode, "folder");
    EXPECT_FALSE(p.template_choice.selected_template_id);
    EXPECT_EQ(p.field_source.mapping_source, "file");
    EXPECT_FALSE(p.field_source.excel_path);
    EXPECT_FALSE(p.preview.category_index_state);
    EXPECT_FALSE(p.preserve_image_list_on_stage2_show);
    EXPECT_TRUE(ctx.fonts);
}

TEST(ProjectState, ImageListModeAndForgettingTheImageList) {
    ProjectState p;
    EXPECT_FALSE(p.image_list_mode());
    p.field_source.multi_product_mode = "normal";
    EXPECT_FALSE(p.image_list_mode());
    p.field_source.multi_product_mode = "multi_product";
    EXPECT_TRUE(p.image_list_mode());
    // With the product mode unset, a kept builder is the one thing left that can turn the mode on.
    p.field_source.multi_product_mode.reset();

    // The builder's type is not needed to tell that one is kept: a stand-in
    // pointer that is never dereferenced.
    const auto holder = std::make_shared<int>(0);
    // The pointer shares ownership with the int holder, so releasing it frees the int and never
    // runs a builder's destructor.
    p.image_list_table_builder =
        std::shared_ptr<ImageListTableBuilder>(holder, reinterpret_cast<ImageListTableBuilder*>(holder.get()));
    EXPECT_TRUE(p.image_list_mode());
    p.field_source.image_list_config = Value{{"tables", Value::array()}};
    p.preview.image_list_font_path = "/f.ttf";
    p.field_source.excel_path = "/book.xlsx";
    p.image_selection.bulk_mode = true;
    // Forgetting the image list drops its builder, settings and font, which also ends the mode.
    // The workbook path and the bulk choice belong to other work and stay.
    p.clear_image_list();
    EXPECT_FALSE(p.image_list_table_builder);
    EXPECT_FALSE(p.field_source.image_list_config);
    EXPECT_FALSE(p.preview.image_list_font_path);
    EXPECT_FALSE(p.image_list_mode());
    EXPECT_EQ(p.field_source.excel_path, "/book.xlsx");
    EXPECT_TRUE(p.image_selection.bulk_mode);
}

TEST(ProjectState, MergingAStepsDataRebuildsTheListAndSetsTheSharedRecord) {
    AppContext ctx;
    // Kept to prove identity: other parts may hold this same pointer and must see the merged
    // values.
    const auto record = ctx.project.catalog_config;
    ImageList step1{ImageModel("/p/a.jpg"), ImageModel("/p/b.jpg")};
    StageData data;
    data.images = step1;
    data.has_template_id = true;
    data.template_id = "rudod1";
    // The template is absent from this value and comes through its own field, yet both must end up
    // in the one record. The text "print" becomes the enum value OutputQuality::Print.
    data.catalog_config = Value{{"catalog_name", "بهار"}, {"output_quality", "print"}};
    merge_stage_data(ctx, data);
    ASSERT_EQ(ctx.project.images->size(), 2u);
    (*ctx.project.images)[0].meta()["x"] = 1;  // new records, shared metadata
    // The write made through the project's list is visible in the step's own list, so editing
    // metadata on either side affects both.
    EXPECT_EQ(step1[0].meta()["x"], 1);
    EXPECT_EQ(ctx.project.catalog_config, record);  // never replaced
    EXPECT_EQ(record->template_id, "rudod1");
    EXPECT_EQ(record->catalog_name, "بهار");
    EXPECT_EQ(record->output_quality, OutputQuality::Print);
}
