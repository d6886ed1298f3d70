// The step-4 editing panels on a stand-in screen: field values, photo
// position and scale, and the page operations, each checked for what it
// stores and for exactly which pages it drops and draws again.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include "core/catalog/catalog_category_index.h"
#include "core/editing/field_values.h"
#include "core/pdf/generation_rules.h"
#include "core/pdf/pdf_generator.h"
#include "support/sample_images.h"
#include "support/test_support.h"
#include "ui/stages/preview_edit_harness.h"
#include "ui/stages/stage_test_util.h"

using namespace mirvalto;
namespace fs = std::filesystem;

namespace {

// Products named like the files users bring: "<name>_<price>.jpg".
void add_photos(test::EditHarness& h, const fs::path& dir, int n, int w = 900, int height = 700) {
    for (int i = 0; i < n; ++i) {
        // The third photo, i = 2, becomes item3_3000.jpg, so tests can tell from a price which
        // photo it came from.
        const std::string path = (dir / ("item" + std::to_string(i + 1) + "_" + std::to_string((i + 1) * 1000) + ".jpg")).string();
        ASSERT_TRUE(test::product_photo(w, height).save(QString::fromStdString(path), "JPEG", 85));
        ImageModel m(path);
        m.order = i;
        fill_missing_metadata(m, h.rules, false);
        h.images.push_back(m);
    }
}

// The entry of the editor on show (rebuilt editors leave the screen at once
// but are freed later).
QLineEdit* entry_of(test::EditHarness& h, const char* field_id) {
    // The object name carries the field id, as in "field_entry_price". Callers must check for
    // null, which means that no such field is on show.
    for (const auto& e : h.fields.widgets().field_entries)
        if (e && e->objectName() == QStringLiteral("field_entry_") + QLatin1String(field_id)) return e;
    return nullptr;
}

// setText does not emit editingFinished, so it is sent by hand, as Qt does on Enter or when the
// focus leaves. Queued work then runs before the caller checks the result.
void type_and_leave(QLineEdit* entry, const QString& text) {
    entry->setText(text);
    emit entry->editingFinished();
    QApplication::processEvents();
}

}  // namespace

TEST(PreviewEdit, FieldEditorStoresTrimmedValuesAndRedrawsOnlyItsPage) {
    test::TempDir dir;
    test::EditHarness h(dir / "templates");
    // The rules split the file names: item3_3000.jpg gets its price from part 1, which is the 3000
    // expected below.
    h.rules = {{"title", FieldMappingRule::auto_rule(0)}, {"price", FieldMappingRule::auto_rule(1)}};
    add_photos(h, dir.path(), 4);
    h.build_window(1200, 800);
    // build_window has already shown page 0, so setting the index is not enough: show_current
    // loads the editors of page 2.
    h.current = 2;
    h.show_current();
    QLineEdit* price = entry_of(h, "price");
    ASSERT_TRUE(price);
    EXPECT_EQ(price->text(), QStringLiteral("3000"));

    // Pages 0 and 2 were drawn on the way here; without clearing, the count below would include
    // page 0.
    h.renders.clear();
    // The spaces around the value go, while the Persian digits are stored as typed.
    type_and_leave(price, QStringLiteral("  ۱۲  "));
    EXPECT_EQ(h.images[2].meta()["price"], "۱۲");
    EXPECT_EQ(h.redrawn_pages, std::vector<int>{2});
    EXPECT_EQ(h.renders.size(), 1u);  // that page and no other
    // Leaving it again unchanged stores and draws nothing.
    h.redrawn_pages.clear();
    type_and_leave(price, QStringLiteral("۱۲"));
    EXPECT_TRUE(h.redrawn_pages.empty());

    // A commit that arrives after the page changed goes to its own entry and
    // redraws only that entry's page.
    QLineEdit* stale = entry_of(h, "price");
    // Only the index changes here, without show_current, so the editor still belongs to page 2. A
    // commit that went by the current index would land in image 0, whose price must stay 1000.
    h.current = 0;
    stale->setText(QStringLiteral("99"));
    h.renders.clear();
    emit stale->editingFinished();
    EXPECT_EQ(h.images[2].meta()["price"], "99");
    EXPECT_EQ(h.images[0].meta()["price"], "1000");
    EXPECT_EQ(h.redrawn_pages, (std::vector<int>{2}));
    // Page 2 is not on show now, yet it is drawn at once, because edit_redraw_image_page forces
    // the draw whatever page is current.
    EXPECT_EQ(h.renders.count(h.images[2].path), 1u);
}

// Display page 0 is the form and the photos are on pages 1 and 2, so an editor that took the
// display index for an image index would write to images[0].
TEST(PreviewEdit, OrderFormPageEditorStoresNothingButApplyAllDoes) {
    test::TempDir dir;
    test::EditHarness h(dir / "templates");
    // No rules are set, so the photos start without a price and any price found later was written
    // by the editor.
    add_photos(h, dir.path(), 2);
    h.order_form = OrderFormConfig::from_value(Value::parse(R"({"enabled": true, "position": "start"})"));
    h.build_window(1200, 800);
    h.current = 0;  // the order form
    h.show_current();
    QLineEdit* price = entry_of(h, "price");
    ASSERT_TRUE(price);
    EXPECT_TRUE(price->text().isEmpty());
    EXPECT_FALSE(h.fields.widgets().scale_slider->isEnabled());
    type_and_leave(price, QStringLiteral("5"));
    EXPECT_FALSE(h.images[0].meta().contains("price"));

    test::MessageBoxRecorder boxes(true);
    // The entry is looked up again, because the editor may have been rebuilt since the last
    // commit.
    price = entry_of(h, "price");
    // No editingFinished is sent: the button has to read the text from the entry itself, and trim
    // it to "5".
    price->setText(QStringLiteral(" 5 "));
    h.fields.widgets().apply_all_buttons[1]->click();
    // First the question, then the result. The count in the result is 2, so the order form is not
    // counted as a page.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("تأیید اعمال به همه صفحات"));
    EXPECT_EQ(boxes.boxes[1].text, QStringLiteral("مقدار فیلد 'price' به '5' در 2 صفحه اعمال شد."));
    EXPECT_EQ(h.images[1].meta()["price"], "5");
    h.current = 1;
    h.show_current();
    EXPECT_TRUE(h.fields.widgets().scale_slider->isEnabled());  // an image page enables them again
}

// Moving a slider changes only its label; the metadata and the generation count move when an apply
// button is pressed.
TEST(PreviewEdit, SlidersStoreOnlyOnApply) {
    test::TempDir dir;
    test::EditHarness h(dir / "templates");
    add_photos(h, dir.path(), 3);
    h.build_window(1200, 800);
    h.current = 1;
    h.show_current();
    const auto& w = h.fields.widgets();
    EXPECT_FALSE(w.main_image_selector);  // one photo slot: no menu
    // The slider works in its own whole-number steps, so scales are converted with scale_to_slider
    // and checked the same way below.
    w.scale_slider->setValue(scale_to_slider(1.25));
    w.offset_x_slider->setValue(-35);
    EXPECT_EQ(w.scale_value_label->text(), QStringLiteral("125%"));
    EXPECT_EQ(w.offset_x_value->text(), QStringLiteral("-35 px"));
    EXPECT_FALSE(h.images[1].meta().contains("adjustments_main_image_1"));
    EXPECT_EQ(h.generations, 0);

    // The values go under "adjustments_" plus the id of the photo slot. Only this page's picture
    // is dropped, and the preview is refreshed once.
    w.apply_page_button->click();
    const Value& stored = h.images[1].meta()["adjustments_main_image_1"];
    EXPECT_EQ(stored["scale"], 1.25);
    EXPECT_EQ(stored["offset_x"], -35.0);
    EXPECT_EQ(h.invalidated, std::vector<std::string>{h.images[1].path});
    EXPECT_EQ(h.generations, 1);

    // Cleared so that the 3 below counts only the keys dropped by apply-all, one for each page.
    h.invalidated.clear();
    w.apply_all_pages_button->click();
    EXPECT_EQ(h.invalidated.size(), 3u);
    EXPECT_EQ(h.images[0].meta()["adjustments_main_image_1"]["scale"], 1.25);
    // Loading another page shows its stored values.
    h.images[2].meta()["adjustments_main_image_1"] = Value{{"offset_x", 10.0}, {"offset_y", 20.0}, {"scale", 0.75}};
    // The values were written straight to the record, so the sliders can get them only through the
    // reload in show_current.
    h.current = 2;
    h.show_current();
    EXPECT_EQ(w.offset_y_slider->value(), 20);
    EXPECT_EQ(w.scale_slider->value(), scale_to_slider(0.75));
    EXPECT_EQ(w.scale_value_label->text(), QStringLiteral("75%"));
}

// Two photo slots put images 0 and 1 on the first page and leave image 2 alone on the second.
TEST(PreviewEdit, SlotMenuChoosesWhichPhotoTheSlidersPlace) {
    test::TempDir dir;
    Value config = Value::parse(R"({"page": {"size": "A4"}, "decorations": [
        {"type": "main_image", "id": "left", "position": {"x": 20, "y": 20}, "size": {"width": 250, "height": 250}},
        {"type": "main_image", "id": "right", "position": {"x": 300, "y": 20}, "size": {"width": 250, "height": 250}}],
        "fields": []})");
    test::EditHarness h(dir / "templates", config);
    add_photos(h, dir.path(), 3, 300, 200);
    h.build_window(1200, 800);
    const auto& w = h.fields.widgets();
    ASSERT_TRUE(w.main_image_selector);
    EXPECT_EQ(w.main_image_selector->count(), 2);
    // Index 1 is the slot "right", filled by the second photo of a page, so its values belong to
    // images[1].
    w.main_image_selector->setCurrentIndex(1);
    w.offset_y_slider->setValue(50);
    w.apply_all_pages_button->click();
    // Slot 2 of page 1 only: page 2 has no second photo.
    EXPECT_TRUE(h.images[1].meta().contains("adjustments_right"));
    EXPECT_FALSE(h.images[0].meta().contains("adjustments_right"));
    // Image 2 fills the slot "left" of its page; storing "right" there would give it values for a
    // slot it is not in.
    EXPECT_FALSE(h.images[2].meta().contains("adjustments_right"));
}

// The steps build on each other: each one starts from the list and current page that the step
// before left, so their order matters.
TEST(PreviewEdit, PageOperationsThroughTheirDialogs) {
    test::TempDir dir;
    test::EditHarness h(dir / "templates");
    h.rules = {{"title", FieldMappingRule::auto_rule(0)}, {"price", FieldMappingRule::auto_rule(1)}};
    add_photos(h, dir.path(), 5);
    h.build_window(1200, 800);
    test::MessageBoxRecorder boxes(true);
    // Takes the digit after "item", so item5_5000 gives "5". One digit is enough for five photos.
    auto names = [&] {
        std::string s;
        for (const auto& m : h.images) s += path_stem(m.path).substr(4, 1);
        return s;
    };

    // Move page 5 up three times: it stands before page 2 and stays on show.
    h.current = 4;
    h.show_current();
    // The list goes 12345, 12354, 12534, 15234, while the current index follows the moved page
    // from 4 to 3, 2 and 1.
    for (int i = 0; i < 3; ++i) h.pages.widgets().move_up_btn->click();
    EXPECT_EQ(names(), "15234");
    EXPECT_EQ(h.current, 1);
    EXPECT_EQ(h.generations, 0);       // a move draws only the page on show
    EXPECT_TRUE(h.invalidated.empty());  // and keeps every cached picture

    // Insert a full page after the current one.
    const std::string extra = (dir / "poster_0.jpg").string();
    ASSERT_TRUE(test::product_photo(600, 900).save(QString::fromStdString(extra), "JPEG", 85));
    // These two hooks stand in for the file dialog and the type window, which would otherwise wait
    // for a person. For the type, true means a full page and an empty optional means cancelled.
    h.pages.choose_file = [&](const QString&) { return QString::fromStdString(extra); };
    h.pages.choose_insert_type = [] { return std::optional<bool>(true); };
    // The current page is 1, so the new record lands at index 2 and becomes the page on show.
    h.pages.widgets().insert_after->click();
    ASSERT_EQ(h.images.size(), 6u);
    EXPECT_EQ(h.images[2].path, extra);
    EXPECT_EQ(h.images[2].meta()[META_FULL_PAGE], true);
    EXPECT_EQ(h.current, 2);
    EXPECT_EQ(boxes.last().text, QStringLiteral("تصویر جدید به کاتالوگ اضافه شد."));

    // Cancelling the type window inserts nothing.
    h.pages.choose_insert_type = [] { return std::optional<bool>(); };
    h.pages.widgets().insert_first->click();
    EXPECT_EQ(h.images.size(), 6u);

    // Delete the page on show after the question.
    h.pages.delete_current_page();
    EXPECT_EQ(boxes.boxes[boxes.boxes.size() - 1].title, QStringLiteral("تأیید حذف صفحه"));
    // The question counts pages from 1, so index 2 reads as page 3. With pages left no closing
    // message follows, which is why the question is still the last box.
    EXPECT_NE(boxes.last().text.indexOf(QStringLiteral("صفحه 3 (عکس: poster_0.jpg)")), -1);
    EXPECT_EQ(h.images.size(), 5u);
    // The index stays at 2 and now means the photo that followed the deleted one.
    EXPECT_EQ(h.current, 2);
    // The order values must run from 0 without a gap after the insert and the delete.
    for (std::size_t i = 0; i < h.images.size(); ++i) EXPECT_EQ(h.images[i].order, static_cast<int>(i));

    // Replacing with a file that is no image says so and changes nothing.
    const std::string broken = (dir / "broken.jpg").string();
    // The name ends in .jpg but the content is text, so a check of the extension alone would let
    // it through.
    test::write_file(broken, "not a picture");
    // A typed price shows whether a replace keeps the metadata: a price read anew from the file
    // name would differ.
    h.images[2].meta()["price"] = "typed";
    const Value before = h.images[2].meta();
    const std::string before_path = h.images[2].path;
    h.pages.choose_file = [&](const QString&) { return QString::fromStdString(broken); };
    h.pages.widgets().replace_btn->click();
    EXPECT_EQ(boxes.last().kind, MessageBoxKind::Critical);
    EXPECT_EQ(boxes.last().text, QStringLiteral("فایل انتخاب شده معتبر نیست"));
    EXPECT_EQ(h.images[2].path, before_path);
    EXPECT_EQ(h.images[2].meta(), before);

    // A readable one changes only the photo.
    h.pages.choose_file = [&](const QString&) { return QString::fromStdString(extra); };
    // The poster's page was deleted above, but its file is still on disk and can be chosen again.
    h.pages.widgets().replace_btn->click();
    EXPECT_EQ(h.images[2].path, extra);
    EXPECT_EQ(h.images[2].meta(), before);
}

// Three photos on two slots leave the second page with one photo. Moving it up is refused with a
// single message, and the page on show stays the same.
TEST(PreviewEdit, ShortLastGroupIsNotMovedAndSaysWhy) {
    test::TempDir dir;
    Value config = Value::parse(R"({"page": {"size": "A4"}, "decorations": [
        {"type": "main_image", "id": "a", "position": {"x": 20, "y": 20}, "size": {"width": 250, "height": 250}},
        {"type": "main_image", "id": "b", "position": {"x": 300, "y": 20}, "size": {"width": 250, "height": 250}}]})");
    test::EditHarness h(dir / "templates", config);
    add_photos(h, dir.path(), 3, 200, 150);
    h.build_window(1200, 800);
    test::MessageBoxRecorder boxes(true);
    h.current = 1;
    h.show_current();
    h.pages.widgets().move_up_btn->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.last().text.toStdString(), MSG_MOVE_SHORT_PAGE);
    EXPECT_EQ(h.current, 1);
}

// Both photos share one page, so a single delete empties the list. The question must name each
// file that goes with the page.
TEST(PreviewEdit, DeletingTheOnlyPageOfTwoPhotosAsksWithTheListAndSaysAllAreGone) {
    test::TempDir dir;
    Value config = Value::parse(R"({"page": {"size": "A4"}, "decorations": [
        {"type": "main_image", "id": "a", "position": {"x": 20, "y": 20}, "size": {"width": 250, "height": 250}},
        {"type": "main_image", "id": "b", "position": {"x": 300, "y": 20}, "size": {"width": 250, "height": 250}}]})");
    test::EditHarness h(dir / "templates", config);
    add_photos(h, dir.path(), 2, 200, 150);
    h.build_window(1200, 800);
    test::MessageBoxRecorder boxes(true);
    h.pages.delete_current_page();
    // The question and then the closing message, which appears here because no page is left.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("این صفحه شامل 2 عکس است:\n  - item1_1000.jpg\n  - item2_2000.jpg")))
        << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(boxes.boxes[1].text, QStringLiteral("همه صفحات حذف شدند. لطفاً عکسهای جدید اضافه کنید."));
    EXPECT_TRUE(h.images.empty());
    EXPECT_EQ(h.current, 0);
    // Nothing left: the next delete says so and changes nothing.
    h.pages.delete_current_page();
    EXPECT_EQ(boxes.last().text.toStdString(), MSG_DELETE_NOTHING);
}

// The whole road a person takes, photographed, then printed: with
// MIRVALTO_SHOT_DIR set the screens and the PDF go there.
TEST(PreviewEditShots, EditThenPrint) {
    test::TempDir dir;
    test::EditHarness h(dir / "templates");
    h.rules = {{"title", FieldMappingRule::auto_rule(0)}, {"price", FieldMappingRule::auto_rule(1)}};
    add_photos(h, dir.path(), 6, 1200, 900);
    const char* out_env = std::getenv("MIRVALTO_SHOT_DIR");
    // When the variable is unset or empty the test still runs in full and puts its files under the
    // temporary folder.
    const fs::path out = out_env && *out_env ? fs::path(out_env) : dir.path() / "shots";
    fs::create_directories(out);
    test::MessageBoxRecorder boxes(true);

    // The second pass replaces the window of the first, so all later pictures come from the
    // smaller one, 1229 by 652 after the whole-number division.
    for (const QSize size : {QSize(1920, 1080), QSize(1366, 768)}) {
        QWidget* win = h.build_window(size.width() * 9 / 10, size.height() * 85 / 100);
        win->show();
        QApplication::processEvents();
        // The page is fitted to the size of its label, which the layout settles only once the
        // window is shown, so it is loaded again before the picture is taken.
        h.show_current();
        win->grab().save(QString::fromStdString((out / ("edit_start_" + std::to_string(size.width()) + ".png")).string()));
    }

    // Price on page 3.
    h.current = 2;
    h.show_current();
    // Only the outer spaces are trimmed; the one between the number and the word stays.
    type_and_leave(entry_of(h, "price"), QStringLiteral("  ۱۲۵٬۰۰۰ تومان  "));
    h.window->grab().save(QString::fromStdString((out / "edit_price_page3.png").string()));
    EXPECT_EQ(h.images[2].meta()["price"], "۱۲۵٬۰۰۰ تومان");

    // Scale and move the photo, then apply to every page.
    h.fields.widgets().scale_slider->setValue(scale_to_slider(0.6));
    h.fields.widgets().offset_x_slider->setValue(80);
    h.fields.widgets().apply_page_button->click();
    h.window->grab().save(QString::fromStdString((out / "edit_scale.png").string()));
    const QImage scaled = h.shown;
    h.fields.widgets().apply_all_pages_button->click();
    EXPECT_EQ(h.images[0].meta()["adjustments_main_image_1"]["scale"], 0.6);

    // Page 5 before page 2.
    h.current = 4;
    h.show_current();
    for (int i = 0; i < 3; ++i) h.pages.widgets().move_up_btn->click();
    EXPECT_EQ(h.current, 1);
    h.window->grab().save(QString::fromStdString((out / "edit_moved.png").string()));

    // A full-page photo after it.
    const std::string poster = (dir / "poster_0.jpg").string();
    ASSERT_TRUE(test::quadrants(800, 1100).save(QString::fromStdString(poster), "JPEG", 90));
    h.pages.choose_file = [&](const QString&) { return QString::fromStdString(poster); };
    h.pages.choose_insert_type = [] { return std::optional<bool>(true); };
    h.pages.widgets().insert_after->click();
    h.window->grab().save(QString::fromStdString((out / "edit_full_page.png").string()));

    // Delete the last page, replace the first page's photo.
    h.current = static_cast<int>(h.images.size()) - 1;
    h.show_current();
    h.pages.delete_current_page();
    h.current = 0;
    h.show_current();
    const std::string other = (dir / "replacement_1.jpg").string();
    ASSERT_TRUE(test::quadrants(900, 700).save(QString::fromStdString(other), "JPEG", 90));
    h.pages.choose_file = [&](const QString&) { return QString::fromStdString(other); };
    h.pages.widgets().replace_btn->click();
    h.window->grab().save(QString::fromStdString((out / "edit_replaced.png").string()));
    // Six photos, plus the poster, minus the deleted page; the replacement keeps the count.
    ASSERT_EQ(h.images.size(), 6u);

    // The same pages printed.
    CatalogConfig config;
    config.template_id = "rudod1";
    config.catalog_name = "کاتالوگ ویرایش";
    PDFGenerator generator(config);
    // The generator reads the harness's own template folder, so the PDF uses the same template as
    // the pages on screen.
    generator.set_template_store(h.store.templates_dir);
    const fs::path pdf = out / "edited_catalogue.pdf";
    ASSERT_TRUE(generator.create_pdf(h.images, pdf)) << generator.last_error();
    // One page for each record, as no order form is set.
    EXPECT_EQ(generation::pdf_page_count(pdf), 6);
}

TEST(PreviewEdit, InsertTypeWindowAnswersAndCancels) {
    test::TempDir dir;
    test::EditHarness h(dir / "templates");
    add_photos(h, dir.path(), 1);
    h.build_window(1200, 800);
    h.window->show();
    const char* out_env = std::getenv("MIRVALTO_SHOT_DIR");
    // The window blocks until it is answered, so the click is put on a timer before it opens. The
    // text and picture name are captured by value for that later call.
    auto press = [&](const QString& starts_with, const char* shot) {
        QTimer::singleShot(100, [&, starts_with, shot] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_TRUE(modal);
            EXPECT_EQ(modal->windowTitle(), QStringLiteral("انتخاب نوع اضافه کردن تصویر"));
            EXPECT_EQ(modal->size(), QSize(450, 300));
            if (out_env && *out_env && shot) {
                fs::create_directories(out_env);
                modal->grab().save(QString::fromStdString((fs::path(out_env) / shot).string()));
            }
            // The start of the label, such as its icon, is enough to pick the button.
            for (QPushButton* b : modal->findChildren<QPushButton*>())
                if (b->text().startsWith(starts_with)) b->click();
        });
        return h.pages.show_insert_type_modal();
    };
    // The three answers stay distinct: true and false for the two kinds of picture, and an empty
    // optional for cancel, which must not be read as false.
    EXPECT_EQ(press(QStringLiteral("🖼️"), "insert_type_window.png"), std::optional<bool>(true));
    EXPECT_EQ(press(QStringLiteral("📄"), nullptr), std::optional<bool>(false));
    EXPECT_EQ(press(QStringLiteral("انصراف"), nullptr), std::nullopt);
}
