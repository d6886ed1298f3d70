// Pictures of step 4 for a person to look at: a 40-product catalogue on the
// built-in template, written only when MIRVALTO_SHOT_DIR names a folder (run
// under xvfb-run at 1920x1080 and at 1366x768). The test also walks every
// page and checks each one is drawn.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QScreen>

#include "support/test_support.h"
#include "ui/shell/ui_test_util.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/preview/accordion_section.h"
#include "ui/stages/preview/preview_canvas.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage1_test_util.h"
#include "ui/stages/stage2_image_info.h"
#include "ui/stages/stage4_preview.h"
#include "ui/stages/wizard_walk.h"

using namespace mirvalto;

// Every page is opened through the preview's own page call, and two pages are also saved as
// pictures. The skip comes before any photo is written or window built, so an ordinary run without
// the variable costs nothing.
TEST(Stage4Screenshots, FortyProductCatalogueOnTheBuiltInTemplate) {
    const char* dir = std::getenv("MIRVALTO_SHOT_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";
    const QDir out(QString::fromLocal8Bit(dir));
    ASSERT_TRUE(out.exists());

    // Two photo shapes pass through the same template: i % 3 == 1 gives 600x900, the rest 800x560.
    // Over 0..39 that makes 13 tall photos (1, 4, ... 37) and 27 wide ones.
    test::TempDir photos;
    QStringList paths;
    for (int i = 0; i < 40; ++i) {
        const bool tall = i % 3 == 1;
        // Adding 100 keeps every number at three digits, kafsh-100 to kafsh-139, so sorting by
        // name and by number gives the same order.
        const auto p = photos / ("kafsh-" + std::to_string(100 + i) + "-model.jpg");
        ASSERT_FALSE(test::write_photo(p, tall ? 600 : 800, tall ? 900 : 560, i, "jpg").empty());
        paths << QString::fromStdString(p.string());
    }

    auto root = std::make_unique<QMainWindow>();
    auto* wizard = new WizardApp(root.get());
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Whole-number arithmetic, multiplied before dividing: an available area of 1920x1080 gives
    // 1728x918.
    root->resize(screen.width() * 9 / 10, screen.height() * 85 / 100);
    root->show();
    test::spin(100);
    test::walk_to_preview(*wizard, paths, QStringLiteral("کاتالوگ بهار"));
    ASSERT_EQ(wizard->current_stage_index, 3);
    Stage4Preview* s4 = wizard->stage4();
    // The first picture must wait for the pipeline, or it could catch a page that is still being
    // drawn.
    ASSERT_TRUE(test::wait_until([&] { return !s4->pipeline().busy(); }, 120000));
    test::spin(100);
    const QString tag = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height() + 0);
    root->grab().save(out.filePath(QStringLiteral("step4_%1_page1.png").arg(tag)));

    ASSERT_EQ(s4->_get_total_pages(), 40);
    // Page numbers here count from 0, so 0..39 covers all 40 pages, and the failing index is
    // printed.
    for (int d = 0; d < 40; ++d) {
        s4->_go_to_page(d);
        ASSERT_TRUE(s4->screen().preview_canvas->has_page()) << d;
    }
    // Index 19 is the twentieth page: the row is called page_row_19 while the picture's name says
    // page20.
    s4->_go_to_page(19);
    s4->accordion(PreviewSection::Pages)->set_expanded(true);
    s4->accordion(PreviewSection::Fields)->set_expanded(true);
    s4->screen().preview_canvas->set_zoom(1.8);
    s4->screen().preview_canvas->set_pan({120, -200});
    test::spin(100);
    auto* row = s4->section(PreviewSection::Pages)->findChild<QPushButton*>(QStringLiteral("page_row_19"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->styleSheet().contains(QStringLiteral("solid"))) << "the row of the page on show is marked";
    root->grab().save(out.filePath(QStringLiteral("step4_%1_page20_zoom.png").arg(tag)));
    // Close-ups of the texts that mix Persian, numbers and Latin names.
    row->parentWidget()->grab().scaled(row->parentWidget()->size() * 3).save(
        out.filePath(QStringLiteral("step4_%1_row_closeup.png").arg(tag)));
    // The label is grabbed first and enlarged afterwards, so the close-up shows the same pixels
    // twice as large, not a sharper drawing.
    s4->screen().page_title_label->grab().scaled(s4->screen().page_title_label->size() * 2).save(
        out.filePath(QStringLiteral("step4_%1_title_closeup.png").arg(tag)));
}
