// Pictures and PDFs of a 30-product catalogue in three categories, for a
// person to look at: the category and font sections, the category wizard,
// the table-of-contents window, preview pages and the catalogue PDF in two
// field fonts. Written only when MIRVALTO_SHOT_DIR names a folder (run under
// xvfb-run at each screen size to look at).
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QScreen>
#include <QClipboard>
#include <QFile>
#include <iostream>

#include "core/compose/page_compositor.h"
#include "core/fonts/font_utils.h"
#include "core/imaging/image_processor.h"
#include "core/pdf/pdf_generator.h"
#include "core/templates/template_manager.h"
#include "ui/shell/ui_test_util.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/preview/category_panel.h"
#include "ui/stages/preview/font_panel.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage2_image_info.h"
#include "ui/stages/preview/accordion_section.h"
#include "ui/stages/stage4_preview.h"
#include "stage_test_util.h"
#include "support/sample_images.h"
#include "support/test_support.h"
#include "ui/stages/wizard_walk.h"

using namespace mirvalto;

TEST(PreviewPanelsScreenshots, ThirtyProductsInThreeCategories) {
    const char* dir = std::getenv("MIRVALTO_SHOT_DIR");
    // An empty value counts as unset. The folder has to exist already; it is not created here.
    if (!dir || !*dir) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";
    const QDir out(QString::fromLocal8Bit(dir));
    ASSERT_TRUE(out.exists());
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // The screen size goes in front of each file name, as in 1920x1080_, so runs at several sizes
    // can share one folder.
    const QString tag = QStringLiteral("%1x%2_").arg(screen.width()).arg(screen.height());
    // The wait lets pending layout and painting finish before the widget is grabbed.
    auto shoot = [&](QWidget* w, const QString& name) {
        test::spin(200);
        w->grab().save(out.filePath(tag + name + ".png"));
    };

    test::TempDir photos;
    QStringList paths;
    for (int i = 1; i <= 30; ++i) {
        // Ten of each kind: shoe-01 to shoe-10, bag-11 to bag-20, belt-21 to belt-30. The wizard
        // below starts its categories at the first name of each.
        const char* kind = i <= 10 ? "shoe" : i <= 20 ? "bag" : "belt";
        const std::string name = std::string(kind) + "-" + (i < 10 ? "0" : "") + std::to_string(i) + ".jpg";
        // Orientation 1 is the upright one in EXIF, so the photo needs no turning.
        test::write_file(photos / name, test::jpeg_with_exif_orientation(test::product_photo(400, 300), 1));
        paths << QString::fromStdString((photos / name).string());
    }

    auto root = std::make_unique<QMainWindow>();
    root->resize(screen);
    auto* wizard = new WizardApp(root.get());
    root->show();
    test::walk_to_preview(*wizard, paths, QStringLiteral("کیف و کفش بهار"));
    test::spin(100);
    // Stages count from 0, so 3 is the fourth step.
    ASSERT_EQ(wizard->current_stage_index, 3);
    ProjectState& p = wizard->app_context.project;
    // One order-form page before the products shifts every page number.
    p.catalog_config->order_form_config =
        OrderFormConfig::from_value(Value{{"enabled", true}, {"position", "start"}, {"items_per_page", 30}});
    Stage4Preview* s4 = wizard->stage4();
    // The order form was set behind the stage's back, so the preview has to be refreshed before
    // anything counts pages.
    s4->_refresh_preview(true, true);
    TemplateManager templates;
    const auto record = templates.get_template("rudod1");
    ASSERT_TRUE(record);
    auto* categories = s4->section(PreviewSection::CategoryIndex)->findChild<CategoryIndexPanel*>();
    auto* fonts = s4->section(PreviewSection::Font)->findChild<FieldFontPanel*>();
    ASSERT_NE(categories, nullptr);
    ASSERT_NE(fonts, nullptr);
    s4->accordion(PreviewSection::CategoryIndex)->set_expanded(true);
    // Waits for drawing in the background, at most 100 rounds of 50 ms or about five seconds, then
    // handles the queued results so they reach the screen. It goes on after that time even if the
    // pipeline is still busy.
    auto settle = [&] {
        for (int k = 0; k < 100 && s4->pipeline().busy(); ++k) test::spin(50);
        s4->_process_preview_queue();
        test::spin(100);
    };
    settle();
    shoot(root.get(), QStringLiteral("step4_before"));

    test::MessageBoxRecorder boxes;
    int box_no = 0;
    // Each message box is pictured as it appears and numbered in order, box_1, box_2 and so on.
    boxes.on_shown = [&](const ShownMessageBox& b) {
        b.box->grab().save(out.filePath(tag + QStringLiteral("box_%1.png").arg(++box_no)));
    };
    auto* w = categories->open_category_index_wizard();
    ASSERT_NE(w, nullptr);
    for (const char* name : {"shoe-01", "bag-11"}) {
        w->name_entry->setText(QString::fromUtf8(name));
        w->add_button->click();
    }
    // The third name is typed but not yet added when the picture is taken, so it shows the entry
    // in use beside the two categories already added.
    w->name_entry->setText(QStringLiteral("belt-21"));
    shoot(w, QStringLiteral("category_wizard"));
    w->add_button->click();
    // The first separator gets a photo of its own; the others stay blank.
    int asked = 0;
    const QString cover = paths[0];
    // Set before finishing, because the separator photo window opens after that. The first call
    // returns the cover and later calls an empty path, which means no photo.
    categories->photo_chooser = [&asked, cover](QWidget*) { return ++asked == 1 ? cover : QString(); };
    w->finish_button->click();
    test::spin(50);
    // The finish button returns no pointer to the window it opens, so that window is looked for
    // among the visible top-level ones.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* sw = qobject_cast<SeparatorPhotoWizard*>(top); sw && sw->isVisible()) {
            shoot(sw, QStringLiteral("separator_wizard"));
            sw->choose_button->click();
            shoot(sw, QStringLiteral("separator_wizard_2"));
            sw->close_button->click();
        }
    settle();
    s4->_go_to_page(1);  // the first separator, after the order-form page
    settle();
    shoot(root.get(), QStringLiteral("step4_separator"));
    auto* toc = categories->open_toc_window();
    ASSERT_NE(toc, nullptr);
    shoot(toc, QStringLiteral("toc_window"));
    toc->copy_all_button->click();
    // Written from the clipboard rather than from the panel, so the file holds what a person would
    // paste.
    QFile tocfile(out.filePath(tag + "toc.txt"));
    ASSERT_TRUE(tocfile.open(QIODevice::WriteOnly));
    tocfile.write(QGuiApplication::clipboard()->text().toUtf8());
    tocfile.close();
    toc->close();

    // The field font: DejaVu Sans Mono, an installed font unlike Vazir.
    s4->accordion(PreviewSection::CategoryIndex)->set_expanded(false);
    s4->accordion(PreviewSection::Font)->set_expanded(true);
    // Page 0 is the order form and page 1 the separator, so page 2 is the first product, where the
    // field font can be seen.
    s4->_go_to_page(2);
    settle();
    shoot(root.get(), QStringLiteral("step4_font_before"));
    fonts->font_search_entry->setText(QStringLiteral("dejavusansmono"));
    test::spin(50);
    // On a machine without this font there is no button; the click is left out and the pictures
    // are still taken.
    if (QPushButton* b = fonts->font_button("DejaVuSansMono")) b->click();
    settle();
    shoot(root.get(), QStringLiteral("step4_font_mono"));

    // The PDF in both fonts; the order-form block is left out by this
    // version's writer, so the page numbers are checked without it too.
    for (const bool with_form : {true, false}) {
        // The reset cannot be undone in the loop, so the pass with the order form has to come
        // first.
        if (!with_form) p.catalog_config->order_form_config.reset();
        for (const char* which : {"vazir", "mono"}) {
            // A fresh copy for each PDF: clearing the font path for the first one leaves the
            // project's chosen font in place for the second.
            CatalogConfig config = *p.catalog_config;
            if (std::string(which) == "vazir") config.font_path.reset();
            PDFGenerator gen(config, &wizard->app_context);
            const auto pdf = std::filesystem::path(
                out.filePath(tag + "catalog_" + (with_form ? "form_" : "noform_") + which + ".pdf").toStdString());
            // The generator gets its own copy of the records, so printing four times cannot change
            // the project's list.
            EXPECT_TRUE(gen.create_pdf(deep_copy_images(*p.images), pdf)) << gen.last_error();
            for (const auto& l : gen.result().left_out) std::cerr << "left out: " << l << "\n";
        }
        // Asked for inside the loop, so the page numbers follow the order form: with it, each
        // entry is shifted by that page.
        const CategoryToc t = categories->toc();
        QFile f(out.filePath(tag + (with_form ? "toc_form.txt" : "toc_noform.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(t.text));
    }
}
