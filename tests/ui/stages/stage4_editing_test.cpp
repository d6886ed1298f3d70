// Step 4's editing on the real screen: what a person does to fix a catalogue
// while looking at it, each edit checked on the page shown and in the cache,
// then the same pages printed. With MIRVALTO_SHOT_DIR set the screens (at
// 1920x1080 and 1366x768) and the PDF are written there.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QSlider>

#include "core/catalog/catalog_category_index.h"
#include "core/editing/field_values.h"
#include "core/pdf/generation_rules.h"
#include "core/pdf/pdf_generator.h"
#include "core/preview/page_render.h"
#include "core/templates/template_manager.h"
#include "support/sample_images.h"
#include "support/test_support.h"
#include "ui/shell/ui_test_util.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/preview/accordion_section.h"
#include "ui/stages/preview/preview_canvas.h"
#include "ui/stages/preview/stage4_edit_host.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage2_image_info.h"
#include "ui/stages/stage4_preview.h"
#include "ui/stages/stage_test_util.h"
#include "ui/stages/wizard_walk.h"

using namespace mirvalto;
namespace fs = std::filesystem;

namespace {

// One wizard window opened at step 4. root owns the window; the other three are plain pointers
// that open_step4 fills in, good only while root lives.
struct Step4 {
    std::unique_ptr<QMainWindow> root = std::make_unique<QMainWindow>();
    WizardApp* wizard = nullptr;
    Stage4Preview* s4 = nullptr;
    Stage4EditHost* host = nullptr;

    // Turns the event loop until the pipeline is idle, for at most 400 rounds. It reports nothing
    // when the rounds run out, so a run that is still busy shows up in the checks that follow. The
    // last spin handles events still queued once the pipeline is idle.
    void wait_for_pages() {
        for (int i = 0; i < 400 && s4->pipeline().busy(); ++i) test::spin(10);
        test::spin(5);
    }
    ImageList& images() { return *wizard->app_context.project.images; }
    const FieldValuesPanel::Widgets& fields() { return host->sections().fields->widgets(); }
    PageEditPanel& pages() { return *host->sections().pages; }
    // Finds an editor by its object name: "price" looks for "field_entry_price". Empty slots are
    // skipped, and an id without an editor gives null.
    QLineEdit* entry(const char* id) {
        for (const auto& e : fields().field_entries)
            if (e && e->objectName() == QStringLiteral("field_entry_") + QLatin1String(id)) return e;
        return nullptr;
    }
};

// Builds the photos, walks the wizard to step 4 and returns once the pages have had time to be
// drawn. Photo i is saved as item<i>.jpg, counted from 1, and the first test relies on that name
// for a title.
std::unique_ptr<Step4> open_step4(const fs::path& dir, int photos, QSize window) {
    auto s = std::make_unique<Step4>();
    s->wizard = new WizardApp(s->root.get());
    s->root->resize(window);
    s->root->show();
    QStringList paths;
    for (int i = 1; i <= photos; ++i) {
        const fs::path p = dir / ("item" + std::to_string(i) + ".jpg");
        test::product_photo(1200, 900).save(QString::fromStdString(p.string()), "JPEG", 85);
        paths << QString::fromStdString(p.string());
    }
    test::walk_to_preview(*s->wizard, paths, QStringLiteral("کاتالوگ بهار"));
    s->s4 = s->wizard->stage4();
    s->host = s->s4->findChild<Stage4EditHost*>();
    // The values go straight into the records, past the editors, and tell the pages apart: the
    // third record gets the price 3000 and the title number 3.
    int n = 1;
    for (ImageModel& m : s->images()) {
        m.meta()["title"] = "محصول " + std::to_string(n);
        m.meta()["price"] = std::to_string(n * 1000) + " تومان";
        ++n;
    }
    // Writing to the records does not redraw anything by itself, so pages drawn during the walk
    // would lack these titles and prices without this refresh.
    s->s4->_refresh_preview(true, true);
    s->wait_for_pages();
    return s;
}

// Photographs the screen with the sections of the edit open.
void shot(Step4& s, const fs::path& out, const std::string& name, std::initializer_list<PreviewSection> open) {
    // Sections not listed are closed, so a picture does not depend on what an earlier one left
    // open.
    for (int i = 0; i < PREVIEW_SECTION_COUNT; ++i) {
        const auto sec = static_cast<PreviewSection>(i);
        s.s4->accordion(sec)->set_expanded(std::find(open.begin(), open.end(), sec) != open.end());
    }
    QApplication::processEvents();
    s.root->grab().save(QString::fromStdString((out / (name + ".png")).string()));
}

fs::path shot_dir(const test::TempDir& dir) {
    const char* env = std::getenv("MIRVALTO_SHOT_DIR");
    // A variable that is set but empty counts as unset, and the pictures then go under the test's
    // temporary folder.
    const fs::path out = env && *env ? fs::path(env) : dir.path() / "shots";
    fs::create_directories(out);
    return out;
}

}  // namespace

TEST(Stage4Editing, TheSectionsAreFilledAndFollowThePageOnShow) {
    test::TempDir dir;
    auto s = open_step4(dir.path(), 3, QSize(1728, 918));
    // Stage indexes start at 0, so 3 is step 4.
    ASSERT_EQ(s->wizard->current_stage_index, 3);
    ASSERT_TRUE(s->host);
    // A section's note hides once a panel is placed in it, so a hidden note shows that the editor
    // was added.
    for (PreviewSection sec : {PreviewSection::Fields, PreviewSection::Adjustments, PreviewSection::Reorder,
                               PreviewSection::Insert, PreviewSection::Replace})
        EXPECT_TRUE(s->s4->accordion(sec)->placeholder()->isHidden());
    ASSERT_TRUE(s->entry("price"));
    EXPECT_EQ(s->entry("price")->text(), QStringLiteral("1000 تومان"));
    // Only the page changes here; the panel must refill its entries itself, from record 1's 1000
    // to record 2's 2000.
    s->s4->_next_page();
    EXPECT_EQ(s->entry("price")->text(), QStringLiteral("2000 تومان"));
    EXPECT_TRUE(s->pages().widgets().move_up_btn->isEnabled());
    s->s4->_next_page();
    EXPECT_FALSE(s->pages().widgets().move_down_btn->isEnabled());

    // A value missing when the pages are refreshed comes from the file name,
    // on this thread, before any page goes to a worker; typed values stay.
    s->wizard->app_context.project.catalog_config->field_mappings =
        field_mappings_to_value({{"title", FieldMappingRule::auto_rule(0)}, {"price", FieldMappingRule::auto_rule(0)}});
    // Both fields have a rule, but only the title is missing. It is filled from item2.jpg without
    // the extension, while the price keeps its value.
    s->images()[1].meta().erase("title");
    // There is no wait before the checks, so they hold only if the refresh fills the value before
    // it returns.
    s->s4->_refresh_preview(false, true);
    EXPECT_EQ(s->images()[1].meta()["title"], "item2");
    EXPECT_EQ(s->images()[1].meta()["price"], "2000 تومان");
}

TEST(Stage4Editing, APriceEditRedrawsItsPageOnlyAndAMoveKeepsThePageOnShow) {
    test::TempDir dir;
    auto s = open_step4(dir.path(), 5, QSize(1728, 918));
    Stage4Preview* s4 = s->s4;
    // All five pages must be cached here, since page 1's picture is read below as the one that
    // must not change.
    ASSERT_EQ(s4->pipeline().cache().size(), 5u);
    s4->_go_to_page(2);
    const QImage before = s4->screen().preview_canvas->page();
    const PageKey other = s4->page_model().key(0);
    const std::optional<QImage> other_before = s4->pipeline().cache().peek(other);

    QLineEdit* price = s->entry("price");
    // setText does not emit editingFinished, so the test emits it. The blanks around the value are
    // trimmed and the Persian digits are stored as typed.
    price->setText(QStringLiteral("  ۱۲  "));
    emit price->editingFinished();
    EXPECT_EQ(s->images()[2].meta()["price"], "۱۲");
    // Read without waiting: the edited page has to be redrawn before the signal returns.
    const QImage after = s4->screen().preview_canvas->page();
    EXPECT_NE(after, before);  // the page on show was drawn again with the new price
    ASSERT_TRUE(s4->pipeline().cache().peek(other));
    // cacheKey tells one image's data from another's, so even a redraw with identical pixels would
    // fail here.
    EXPECT_EQ(s4->pipeline().cache().peek(other)->cacheKey(), other_before->cacheKey());  // no other page drawn

    // Page 5 before page 2: three moves up, the page stays on show.
    s4->_go_to_page(4);
    // The path identifies the photo, as its index changes with each move: 4, 3, 2, then 1.
    const std::string moved = s->images()[4].path;
    for (int i = 0; i < 3; ++i) s->pages().widgets().move_up_btn->click();
    EXPECT_EQ(s->images()[1].path, moved);
    EXPECT_EQ(s4->current_index(), 1);
    EXPECT_EQ(s4->screen().page_indicator->text(), QStringLiteral("2 / 5"));
    // Each record also stores its own position, which must match its place in the list after the
    // moves.
    for (std::size_t i = 0; i < s->images().size(); ++i) EXPECT_EQ(s->images()[i].order, static_cast<int>(i));

    // The pages panel's row arrows move their own row.
    emit s4->reorder_requested(3, +1);
    // Row 3 swaps with row 4, both below the page on show, so index 1 and its photo stay put.
    EXPECT_EQ(s4->current_index(), 1);
    EXPECT_EQ(s->images()[1].path, moved);
}

TEST(Stage4Editing, AValueStoredWhileBackgroundPagesDrawLeavesNoOldPicture) {
    test::TempDir dir;
    auto s = open_step4(dir.path(), 9, QSize(1728, 918));
    Stage4Preview* s4 = s->s4;
    s->wizard->app_context.project.image_selection.bulk_mode = true;  // prefetch, no processing window
    s4->_go_to_page(4);
    s->wait_for_pages();
    // A prefetch keeps pages that are already cached, so the cache is emptied first to give it
    // something to draw.
    s4->invalidate_all_pages();
    s4->_start_lazy_prefetch();  // pages around page 5 are drawing from copies of the records
    // No events run between the start and this check. If nothing were drawing, the late commit
    // below would have nothing to race with.
    ASSERT_TRUE(s4->pipeline().busy());
    const auto generation = s4->pipeline().generation();
    // A late commit for page 6, which is among them.
    s->host->sections().fields->commit_field_value(RecordRef(s->images()[5]), "price", QStringLiteral("۷۷ تومان"));
    // The commit has to raise the generation, which sets pictures started before it apart from
    // those drawn with the new price.
    EXPECT_GT(s4->pipeline().generation(), generation);
    s->wait_for_pages();
    // Every picture in the cache shows its page as the records now are.
    auto context = std::make_shared<PreviewRunContext>();
    auto templates = std::make_shared<TemplateManager>();
    context->template_record = templates->get_template("rudod1").value();
    context->catalog_config = *s->wizard->app_context.project.catalog_config;
    context->templates = templates;
    int checked = 0;
    for (int d = 0; d < s4->_get_total_pages(); ++d) {
        const auto cached = s4->pipeline().cache().peek(s4->page_model().key(d));
        // The prefetch covers only pages near the current one, so pages outside it have nothing to
        // compare.
        if (!cached) continue;
        const QImage now = render_preview_page(make_page_job(s4->page_model(), s->images(), d, context));
        // QImage's comparison also looks at the format, so both sides are brought to RGB32 and
        // only the picture counts.
        EXPECT_TRUE(cached->convertToFormat(QImage::Format_RGB32) == now.convertToFormat(QImage::Format_RGB32))
            << "page " << d + 1;
        ++checked;
    }
    // Without a minimum, an empty cache would skip every page and the test would pass having
    // compared nothing.
    EXPECT_GE(checked, 3);
}

TEST(Stage4EditingShots, EditThenPrint) {
    test::TempDir dir;
    const fs::path out = shot_dir(dir);
    test::MessageBoxRecorder boxes(true);
    // The whole sequence runs afresh for each size, and the width in the file names keeps the two
    // sets of output apart.
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        auto s = open_step4(dir.path(), 6, size);
        Stage4Preview* s4 = s->s4;
        const std::string tag = "_" + std::to_string(size.width());

        // Page 3: the price.
        s4->_go_to_page(2);
        QLineEdit* price = s->entry("price");
        price->setText(QStringLiteral("  ۱۲۵٬۰۰۰ تومان  "));
        emit price->editingFinished();
        shot(*s, out, "s4_price_page3" + tag, {PreviewSection::Fields});

        // The scale slider, on this page, then on all.
        s->fields().scale_slider->setValue(scale_to_slider(0.6));
        s->fields().offset_x_slider->setValue(90);
        s->fields().apply_page_button->click();
        s->wait_for_pages();
        shot(*s, out, "s4_scaled" + tag, {PreviewSection::Adjustments});
        s->fields().apply_all_pages_button->click();
        s->wait_for_pages();
        // Page 6 was not on show, so its value can only come from applying to all. The comparison
        // is exact: 0.6 must survive the trip through the slider's whole numbers.
        EXPECT_EQ(s->images()[5].meta()["adjustments_main_image_1"]["scale"], 0.6);

        // Page 5 before page 2.
        s4->_go_to_page(4);
        for (int i = 0; i < 3; ++i) s->pages().widgets().move_up_btn->click();
        shot(*s, out, "s4_moved" + tag, {PreviewSection::Pages, PreviewSection::Reorder});

        // A full-page photo after it.
        const std::string poster = (dir / "poster.jpg").string();
        ASSERT_TRUE(test::quadrants(800, 1100).save(QString::fromStdString(poster), "JPEG", 90));
        // These two functions stand in for the file dialog and the question about the kind of
        // page; true picks the full-page photo.
        s->pages().choose_file = [&](const QString&) { return QString::fromStdString(poster); };
        s->pages().choose_insert_type = [] { return std::optional<bool>(true); };
        s->pages().widgets().insert_after->click();
        s->wait_for_pages();
        // The moved page is at index 1, so the photo lands at 2 and becomes the page on show.
        EXPECT_EQ(s4->current_index(), 2);
        shot(*s, out, "s4_full_page" + tag, {PreviewSection::Insert});

        // Delete the last page.
        s4->_go_to_page(s4->_get_total_pages() - 1);
        emit s4->delete_page_requested(s4->current_index());
        s->wait_for_pages();
        // Six products plus the full-page photo, less the deleted last page.
        ASSERT_EQ(s->images().size(), 6u);

        // Replace page 1's photo; an unreadable file first.
        s4->_go_to_page(0);
        // The name ends in .jpg, so only the contents can show that the file is not a picture.
        const std::string broken = (dir / "broken.jpg").string();
        test::write_file(broken, "not a picture");
        s->pages().choose_file = [&](const QString&) { return QString::fromStdString(broken); };
        s->pages().widgets().replace_btn->click();
        EXPECT_EQ(boxes.last().text, QStringLiteral("فایل انتخاب شده معتبر نیست"));
        const std::string other = (dir / "replacement.jpg").string();
        ASSERT_TRUE(test::quadrants(900, 700).save(QString::fromStdString(other), "JPEG", 90));
        s->pages().choose_file = [&](const QString&) { return QString::fromStdString(other); };
        s->pages().widgets().replace_btn->click();
        s->wait_for_pages();
        // Replacing changes the record's path but keeps its other data. Page 1 was not touched by
        // the moves, so it still has the first price.
        EXPECT_EQ(s->images()[0].path, other);
        EXPECT_EQ(s->images()[0].meta()["price"], "1000 تومان");  // the product's value stays
        shot(*s, out, "s4_replaced" + tag, {PreviewSection::Replace, PreviewSection::Fields});

        // The same pages printed.
        PDFGenerator generator(*s->wizard->app_context.project.catalog_config);
        const fs::path pdf = out / ("s4_edited" + tag + ".pdf");
        ASSERT_TRUE(generator.create_pdf(s->images(), pdf)) << generator.last_error();
        // The full-page photo takes one page like a product, so six records give six pages.
        EXPECT_EQ(generation::pdf_page_count(pdf), 6);
        s->root->hide();
        test::spin(5);
    }
}
