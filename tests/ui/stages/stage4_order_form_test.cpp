// Step 4 and the order form: the block's display pages drawn through the
// order form's own drawing, and its settings window opened from the
// modules section.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QScreen>

#include "core/templates/template_record.h"
#include "support/sample_images.h"
#include "support/test_support.h"
#include "ui/shell/ui_test_util.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/preview/accordion_section.h"
#include "ui/stages/preview/preview_canvas.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage2_image_info.h"
#include "ui/stages/stage4_preview.h"
#include "ui/windows/order_form_settings_window.h"
#include "ui/stages/wizard_walk.h"

using namespace mirvalto;

// Goes through three states of one open step: an order form placed among the photos, a form with
// no products, and the settings window reached from the modules section.
TEST(Stage4OrderForm, TheBlocksPagesAreDrawnAtTheirPlaceAndTheModulesOpenTheSettings) {
    test::TempDir dir;
    QStringList paths;
    for (int i = 0; i < 23; ++i) {
        std::string name = "item_";
        name += std::to_string(i + 1);
        name += ".png";
        const auto p = dir / name;
        test::product_photo(90, 60).save(QString::fromStdString(p.string()));
        paths.push_back(QString::fromStdString(p.string()));
    }
    auto root = std::make_unique<QMainWindow>();
    root->resize(QGuiApplication::primaryScreen()->availableGeometry().size());
    auto* wizard = new WizardApp(root.get());
    root->show();
    test::walk_to_preview(*wizard, paths, QStringLiteral("بهار"));
    test::spin(20);
    ASSERT_EQ(wizard->current_stage_index, 3);
    Stage4Preview* s4 = wizard->stage4();
    // The settings are changed behind the open step, so the plan follows only after the refresh
    // below. 23 products at 10 a page need three form pages (10, 10 and 3). After page 2 they take
    // display indexes 2 to 4, and the total is 23 + 3 = 26.
    wizard->app_context.project.catalog_config->order_form_config =
        OrderFormConfig::from_value(Value{{"enabled", true}, {"position", "after"}, {"after_page", 2}, {"items_per_page", 10}});
    s4->_refresh_preview(false, false);
    const PagePlan& plan = s4->page_model().plan();
    ASSERT_EQ(plan.form_pages, 3);
    EXPECT_EQ(plan.form_start, 2);
    EXPECT_EQ(s4->_get_total_pages(), 26);

    PreviewCanvas* canvas = s4->screen().preview_canvas;
    ASSERT_TRUE(canvas);
    // These are exactly the three form pages. A page that could not be drawn leaves its reason in
    // the canvas status, which the failure message prints.
    for (int d = 2; d < 5; ++d) {
        SCOPED_TRACE(d);
        s4->_go_to_page(d);
        test::spin(5);
        ASSERT_TRUE(canvas->has_page()) << canvas->status().toStdString();
        EXPECT_EQ(canvas->page().width(), 595);  // the template's A4 page in whole pixels
    }
    // Pictures are written only when the variable is set and not empty; the checks do not depend
    // on them.
    if (const char* shots = std::getenv("MIRVALTO_SHOT_DIR"); shots && *shots) {
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const QString size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
        // Index 4 is the third form page, the one with the last 3 products, hence page3 in the
        // file name below.
        s4->_go_to_page(4);
        s4->accordion(PreviewSection::Modules)->set_expanded(true);
        // Gives the opened section time to settle before the window is grabbed.
        test::spin(300);
        root->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("stage4_order_form_") + size + ".png"));
        canvas->page().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("preview_order_form_page3.png")));
    }

    // Nothing selected: the block is gone from the pages.
    wizard->app_context.project.catalog_config->order_form_config = OrderFormConfig::from_value(
        Value{{"enabled", true}, {"products_type", "specific"}, {"specific_pages", {99}}});
    s4->_refresh_preview(false, false);
    // Page 99 does not exist among 23, so the form is enabled but has no product to list, and only
    // the photo pages remain.
    EXPECT_EQ(s4->_get_total_pages(), 23);
    EXPECT_EQ(s4->page_model().plan().form_pages, 0);

    // The modules section: its note and the button that opens the window.
    QWidget* modules = s4->section(PreviewSection::Modules);
    ASSERT_TRUE(modules);
    auto* open = modules->findChild<QPushButton*>(QStringLiteral("order_form_btn"));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text(), QStringLiteral("فرم سفارش محصول"));
    open->click();
    test::spin(20);
    OrderFormSettingsWindow* window = nullptr;
    // The button does not hand back the window it opens, so it is looked for among the
    // application's top-level windows. Hidden ones are passed over.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<OrderFormSettingsWindow*>(w); f && f->isVisible()) window = f;
    ASSERT_TRUE(window);
    // The template's fields in the menu (not its form fields).
    EXPECT_GT(window->screen().field_menu->count(), 0);
    // A count above 0 is not enough, as the menu could hold just this line saying there are no
    // fields.
    EXPECT_NE(window->screen().field_menu->itemText(0), QStringLiteral("(فیلدی موجود نیست)"));
    window->close();
    test::spin(10);
}
