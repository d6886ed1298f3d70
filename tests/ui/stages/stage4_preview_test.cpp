// Step 4 counts the catalogue's pages with the same plan the PDF is written
// from, and says what this version cannot make or left out.
#include <memory>

#include <gtest/gtest.h>
#include <QMainWindow>

#include "core/imagelist/image_list_table_builder.h"
#include "ui/shell/ui_test_util.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage2_image_info.h"
#include "ui/stages/stage4_preview.h"

using namespace mirvalto;

TEST(Stage4Preview, CountsThePlansPagesAndSaysWhatIsNotMadeYet) {
    auto root = std::make_unique<QMainWindow>();
    auto* wizard = new WizardApp(root.get());
    root->show();
    wizard->stage1()->add_image_paths({"/photos/a.jpg", "/photos/b.jpg", "/photos/c.jpg"});
    wizard->_next_stage();
    wizard->app_context.project.template_choice.selected_template_id = "rudod1";
    wizard->_next_stage();
    wizard->stage3()->screen().catalog_name_entry->setText("بهار");
    // 3 products at 10 rows a page: one order-form page after image page 1.
    wizard->app_context.project.catalog_config->order_form_config =
        OrderFormConfig::from_value(Value{{"enabled", true}, {"position", "after"}, {"after_page", 1}});
    wizard->_next_stage();
    test::spin(5);
    ASSERT_EQ(wizard->current_stage_index, 3);
    Stage4Preview* s4 = wizard->stage4();
    const PagePlan plan = s4->_build_page_plan();
    ASSERT_EQ(plan.size(), 4);
    EXPECT_EQ(plan.at(1).kind, PlanPageKind::OrderForm);
    const QString text = s4->screen().notice_label->text();
    EXPECT_EQ(s4->screen().page_indicator->text(), QStringLiteral("1 / 4"));
    EXPECT_FALSE(text.contains(QStringLiteral("فرم سفارش"))) << text.toStdString();  // it is made now
    EXPECT_EQ(s4->current_index(), 0);
}

TEST(Stage4Preview, BuiltImageListTablesAreThePagesAndAnEmptyListIsSaid) {
    auto root = std::make_unique<QMainWindow>();
    auto* wizard = new WizardApp(root.get());
    root->show();
    wizard->stage1()->add_image_paths({"/photos/a.jpg", "/photos/b.jpg", "/photos/c.jpg"});
    wizard->_next_stage();
    wizard->app_context.project.template_choice.selected_template_id = "rudod1";
    wizard->_next_stage();
    wizard->stage3()->screen().catalog_name_entry->setText("بهار");
    wizard->_next_stage();
    test::spin(5);
    ASSERT_EQ(wizard->current_stage_index, 3);
    Stage4Preview* s4 = wizard->stage4();
    auto builder = std::make_shared<ImageListTableBuilder>(nullptr, "file", ImageList{}, Value::object());
    wizard->app_context.project.image_list_table_builder = builder;

    // No page came out of the build: the photo pages stand, and the summary says why.
    s4->show();
    EXPECT_EQ(s4->_build_page_plan().size(), 3);
    EXPECT_TRUE(s4->screen().notice_label->text().contains(QStringLiteral("هیچ صفحهای ندارند")));

    QImage table(80, 110, QImage::Format_RGB32);
    table.fill(Qt::white);
    builder->tables.append(table);
    builder->tables.append(table);
    s4->show();
    const PagePlan plan = s4->_build_page_plan();
    ASSERT_EQ(plan.size(), 2);
    EXPECT_TRUE(plan.image_list_mode);
    EXPECT_EQ(plan.at(1).kind, PlanPageKind::ImageListTable);
    EXPECT_EQ(plan.at(1).table, 1);
    const QString text = s4->screen().notice_label->text();
    EXPECT_EQ(s4->screen().page_indicator->text(), QStringLiteral("1 / 2"));
    EXPECT_FALSE(text.contains(QStringLiteral("هیچ صفحهای ندارند"))) << text.toStdString();
}
