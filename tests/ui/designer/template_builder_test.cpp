/*
 * Drives the template builder window from opening to saving, both from the wizard's template step
 * and on its own. Tests that go through the wizard call open_step() and register their dialog
 * actions with when_shown() before the click that opens the window, because that click returns
 * after the window has closed. The others create the window on the stack, show() it without a
 * modal loop and call its widgets directly. The fixture's temporary directory holds the store, so
 * results are checked in the record being edited and in what the store gives back.
 */
#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QImage>
#include <QPushButton>
#include <QScreen>

#include "core/designer/editor_model.h"
#include "core/templates/template_manager.h"
#include "ui/designer/color_picker_dialog.h"
#include "ui/designer/template_canvas.h"
#include "ui/designer/field_manager.h"
#include "ui/designer/page_settings_section.h"
#include "ui/designer/template_builder_modal.h"
#include "ui/designer/template_info_dialog.h"
#include "ui/shell/ui_test_util.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage3_template_selection.h"
#include "ui/stages/stage_test_util.h"
#include "ui/designer/designer_test_util.h"

using namespace mirvalto;
using designer::ElementId;
using designer::no_element;
namespace fs = std::filesystem;

namespace {

// Where the built-in templates are read from. Tests save into `dir`, so these source files stay as
// they are.
const fs::path kBundled = fs::path(MIRVALTO_TEST_SOURCE_DIR) / ".." / "resources" / "templates";

// Holds the temporary directory and, after open_step(), a wizard standing at its template step.
// Tests that need just the builder window leave the wizard out and make their own TemplateManager
// on `dir`.
class DesignerTest : public ::testing::Test {
protected:
    void SetUp() override { dir = tmp / "templates"; }
    // Takes the main window down while the fixture's directory still exists. `wizard` and `stage`
    // are plain pointers that this fixture does not delete, and they must not be used after this.
    void TearDown() override { root.reset(); }

    void open_step() {
        root = std::make_unique<QMainWindow>();
        wizard = new WizardApp(root.get());
        // Index 1 is the second step, which stage2() returns. It is replaced before the wizard
        // gets there, so the step works on the temporary store plus the built-in templates.
        wizard->stages[1] = std::make_unique<Stage3TemplateSelection>(wizard->content_frame, wizard->app_context,
                                                                       TemplateManager(dir, kBundled), wizard);
        root->show();
        wizard->stage1()->add_image_paths({"/photos/a.jpg"});
        wizard->_next_stage();
        test::spin(10);
        // ASSERT_EQ leaves just this helper. If the wizard did not move on, `stage` stays null and
        // the test carries on with a recorded failure.
        ASSERT_EQ(wizard->current_stage_index, 1);
        stage = wizard->stage2();
    }

    test::TempDir tmp;
    fs::path dir;
    std::unique_ptr<QMainWindow> root;
    WizardApp* wizard = nullptr;
    Stage3TemplateSelection* stage = nullptr;
};

}  // namespace

// The whole road: the built-in template opened from its card, its page and a
// field changed, an undo and a redo, saved under a new id, listed by step 2,
// exported, and the package imported again.
TEST_F(DesignerTest, EditTheBuiltInTemplateSaveUnderANewIdExportAndImportAgain) {
    open_step();
    ASSERT_TRUE(stage->screen().template_cards.count("rudod1"));
    test::MessageBoxRecorder boxes(true);
    // Copied before any edit, to compare field counts and key order with the saved template later.
    const Value original = *stage->templates().get_template("rudod1");
    const fs::path zip = tmp / "rudod_a5.zip";
    // Shows that the action really ran. If the window did not open, none of the checks inside
    // would run and the test could pass without them.
    bool ran = false;

    test::when_shown<TemplateBuilderModal>([&](TemplateBuilderModal* m) {
        ran = true;
        EXPECT_EQ(m->windowTitle(), "قالبساز حرفهای");
        EXPECT_TRUE(m->is_edit_mode);
        ASSERT_TRUE(m->id_name_btn);
        test::spin(150);  // the first undo snapshot
        auto& editor = m->editor();
        // One snapshot is the floor: undo cannot go below this state, which the second Control+Z
        // further down relies on.
        ASSERT_EQ(editor.history().size(), 1u);

        // Page size and colour.
        m->page_settings->size_menu->setCurrentText("A5");
        test::spin(5);
        EXPECT_EQ(editor.document().record()["config"]["page"]["size"], "A5");
        m->page_settings->color_entry->setText("123abc");
        m->page_settings->confirm_color();
        // The missing "#" is added, and the letters keep the case they were typed in.
        EXPECT_EQ(editor.document().record()["config"]["page"]["background_color"], "#123abc");

        // A new field through the list and its editor.
        const std::size_t fields_before = editor.document().fields().size();
        // A second action inside the first: the field editor becomes the active modal window on
        // top of the builder, and its own timer finds it there.
        test::when_shown<FieldEditorDialog>([&](FieldEditorDialog* e) {
            EXPECT_EQ(e->windowTitle(), "ویرایش فیلد");
            e->label_entry->setText("قیمت ویژه");
            e->id_entry->setText("special_price");
            e->sample_entry->setText("۱۲٬۰۰۰ تومان");
            // A comma is taken as the decimal sign and the fraction is cut, not rounded: "120,6"
            // is stored as 120.
            e->x_entry->setText("120,6");
            e->y_entry->setText("300");
            e->font_entry->setText("30");
            e->bold_box->setChecked(true);
            e->save();
        });
        m->field_manager->add_btn->click();
        test::spin(5);
        ASSERT_EQ(editor.document().fields().size(), fields_before + 1);
        // A reference into the document's field list, so it is read before the duplicate below
        // adds to that list.
        const Value& added = editor.document().fields().back();
        EXPECT_EQ(added["id"], "special_price");
        EXPECT_EQ(added["position"]["x"], 120);
        EXPECT_EQ(added["bold"], true);

        // Pick the new field on the page and duplicate it (one undo step).
        const ElementId field = editor.document().field_ids().back();
        editor.select(field);
        // Shortcuts are left to a text entry that has the focus, so the focus goes to the page
        // before the keys are sent.
        m->canvas->setFocus();
        test::press_ctrl(m, Qt::Key_D);
        EXPECT_EQ(editor.document().fields().size(), fields_before + 2);
        // The page size, the colour, the new field and its copy were made without waiting for
        // another snapshot, so they count as one step: a single undo takes away both fields and
        // brings A4 back.
        test::press_ctrl(m, Qt::Key_Z);
        EXPECT_EQ(editor.document().fields().size(), fields_before);  // back to the opening state
        EXPECT_EQ(m->page_settings->size_menu->currentText(), "A4");  // the section shows it too
        test::press_ctrl(m, Qt::Key_Z);                               // the floor: nothing changes
        EXPECT_EQ(editor.document().fields().size(), fields_before);
        test::press_ctrl(m, Qt::Key_Y);
        EXPECT_EQ(editor.document().fields().size(), fields_before + 2);
        EXPECT_EQ(m->page_settings->size_menu->currentText(), "A5");
        // The copy of special_price is named from the first part of that id with a number behind
        // it, so the two ids differ.
        EXPECT_EQ(editor.document().fields()[fields_before + 1]["id"], "special_1");

        // A duplicate field id is refused on saving.
        Value& dup = *editor.document().find(editor.document().field_ids().back());
        dup["id"] = "special_price";
        m->save_btn->click();
        EXPECT_EQ(boxes.last().title, "خطا");
        EXPECT_NE(boxes.last().text.indexOf("special_price"), -1);
        dup["id"] = "special_price_2";

        // A new id and name, then saving.
        test::when_shown<IdNameDialog>([&](IdNameDialog* d) {
            // The dialog opens with the current id filled in, so changing just the name would keep
            // it.
            EXPECT_EQ(d->id_entry->text(), "rudod1");
            d->id_entry->setText("rudod_a5");
            d->name_entry->setText("رودود A5");
            EXPECT_TRUE(d->submit());
            d->accept();
        });
        m->id_name_btn->click();
        // Renaming changes the record in the editor; the store follows with the save on the next
        // line.
        EXPECT_EQ(editor.document().text("id"), "rudod_a5");
        // Comes last on purpose: a successful save closes the window, and that lets the click on
        // edit_btn below return.
        m->save_btn->click();
    });
    stage->screen().template_cards.at("rudod1")->edit_btn->click();
    ASSERT_TRUE(ran);
    EXPECT_EQ(boxes.last().title, "موفقیت");
    EXPECT_EQ(boxes.last().text, "قالب «رودود A5» با موفقیت ذخیره شد.");

    // Step 2 lists the store again: the template moved to its new id.
    ASSERT_TRUE(stage->screen().template_cards.count("rudod_a5"));
    // Saving under a new id moves the template and does not copy it: the old card is gone, and no
    // file is left under the old id.
    EXPECT_FALSE(stage->screen().template_cards.count("rudod1"));
    EXPECT_FALSE(fs::exists(dir / "rudod1.json"));
    const Value saved = *stage->templates().get_template("rudod_a5");
    EXPECT_EQ(saved["config"]["page"]["size"], "A5");
    // The two extra fields are special_price and its copy.
    EXPECT_EQ(saved["config"]["fields"].size(), original["config"]["fields"].size() + 2);
    EXPECT_EQ(saved["config"]["decorations"].size(), original["config"]["decorations"].size());
    // Keys the designer does not know are still there, in their order.
    std::vector<std::string> want, got;
    // `want` holds each original key, and `got` the saved keys that the original also had. New
    // keys are let through, but a lost or moved one makes the lists differ.
    for (auto it = original.begin(); it != original.end(); ++it) want.push_back(it.key());
    for (auto it = saved.begin(); it != saved.end(); ++it)
        if (original.contains(it.key())) got.push_back(it.key());
    EXPECT_EQ(got, want);

    // Export from the designer, then import the package after the template is gone.
    test::when_shown<TemplateBuilderModal>([&](TemplateBuilderModal* m) {
        // Takes the place of the file dialog for the package's path.
        m->choose_export_path = [&](QWidget*) { return QString::fromStdString(zip.string()); };
        m->export_btn->click();
        EXPECT_EQ(boxes.last().title, "موفقیت");
        // Export leaves the window open, so it has to be closed here or the click that opened it
        // would not return.
        m->close_btn->click();
    });
    stage->screen().template_cards.at("rudod_a5")->edit_btn->click();
    ASSERT_TRUE(fs::exists(zip));
    // With the file gone and the cards listed again, the id is free. A card that shows up later
    // can then come from nowhere but the package.
    fs::remove(dir / "rudod_a5.json");
    stage->_populate_template_cards();
    ASSERT_FALSE(stage->screen().template_cards.count("rudod_a5"));
    stage->_import_template_package(QString::fromStdString(zip.string()));
    EXPECT_EQ(boxes.last().text, "قالب «رودود A5» با موفقیت اضافه شد.");
    ASSERT_TRUE(stage->screen().template_cards.count("rudod_a5"));
    const Value imported = *stage->templates().get_template("rudod_a5");
    EXPECT_EQ(imported["config"]["fields"], saved["config"]["fields"]);
    EXPECT_EQ(imported["config"]["page"], saved["config"]["page"]);
}

TEST_F(DesignerTest, ANewTemplateAsksForItsIdAndNameAndRefusesATakenId) {
    open_step();
    test::MessageBoxRecorder boxes(true);
    test::when_shown<TemplateBuilderModal>([&](TemplateBuilderModal* m) {
        EXPECT_FALSE(m->is_edit_mode);
        // A new template has no id to change yet; the id is asked for on the first save, so the
        // button is not made.
        EXPECT_EQ(m->id_name_btn, nullptr);
        // Cancelling the save dialog saves nothing.
        test::when_shown<TemplateInfoDialog>([](TemplateInfoDialog* d) { d->cancel_btn->click(); });
        m->save_btn->click();
        test::when_shown<TemplateInfoDialog>([&](TemplateInfoDialog* d) {
            EXPECT_EQ(d->windowTitle(), "اطلاعات قالب");
            d->id_entry->setText("rudod1");  // taken
            d->name_entry->setText("جدید");
            // A colour that cannot be read is not refused: the template is saved with a white
            // preview, #FFFFFF, as checked at the end.
            d->color_entry->setText("not a colour");
            EXPECT_FALSE(d->submit());
            EXPECT_EQ(boxes.last().text, "قالبی با شناسه «rudod1» از قبل وجود دارد.");
            // Both characters are allowed ones, but an id made of nothing else is refused, with
            // the same message as for a wrong character.
            d->id_entry->setText("-_");
            EXPECT_FALSE(d->submit());
            EXPECT_EQ(boxes.last().text, "شناسه باید فقط شامل حروف انگلیسی، اعداد، خط تیره و زیرخط باشد.");
            d->id_entry->setText("fresh");
            // The refused tries left the dialog open. This click passes the checks, closes it and
            // lets the save go on.
            d->submit_btn->click();
        });
        m->save_btn->click();
    });
    // Found by its object name, so renaming the widget breaks this line and not the build.
    stage->frame()->findChild<QPushButton*>("designer_btn")->click();
    EXPECT_EQ(boxes.last().text, "قالب «جدید» با موفقیت ذخیره شد.");
    ASSERT_TRUE(stage->screen().template_cards.count("fresh"));
    const Value fresh = *stage->templates().get_template("fresh");
    EXPECT_EQ(fresh["preview"], (Value{{"type", "color"}, {"value", "#FFFFFF"}}));
    EXPECT_EQ(fresh["version"], "1.0");
}

TEST_F(DesignerTest, CustomSizeEntriesShowTheRecordAndRefuseBadSizes) {
    TemplateManager store(dir);
    Value record = test::sample_record("custom", "سفارشی");
    // The record keeps points and the entries show millimetres, at 2.83465 points each: 283.465 /
    // 2.83465 = 100 and 141.7325 / 2.83465 = 50.
    record["config"]["page"] = Value{{"size", "Custom"}, {"custom_size", {{"width", 283.465}, {"height", 141.7325}}}};
    TemplateBuilderModal m(nullptr, store, record);
    m.show();
    test::spin(10);
    auto* s = m.page_settings;
    ASSERT_TRUE(s->width_mm);
    EXPECT_EQ(s->width_mm->text(), "100");
    EXPECT_EQ(s->height_mm->text(), "50");
    s->width_mm->setText("-3");
    s->confirm_custom_size();
    // The refused -3 changes nothing: the record still has the exact old width, not one worked out
    // again from the entry.
    EXPECT_EQ(m.editor().document().record()["config"]["page"]["custom_size"]["width"], 283.465);
    s->width_mm->setText("120");
    s->confirm_custom_size();
    EXPECT_DOUBLE_EQ(m.editor().document().record()["config"]["page"]["custom_size"]["width"].get<double>(),
                     120 * 2.83465);
    // Choosing a preset hides the millimetre row.
    s->size_menu->setCurrentText("Letter");
    test::spin(5);
    // Read through the window again after the spin. A null pointer is how the section says that
    // the row is not there.
    EXPECT_EQ(m.page_settings->width_mm, nullptr);
    m._on_close();
}

TEST_F(DesignerTest, ShortcutsLeaveTextEntriesAloneAndEscapeNeverCloses) {
    TemplateManager store(dir);
    Value record = test::sample_record("keys", "کلیدها", 2);
    TemplateBuilderModal m(nullptr, store, record);
    m.show();
    test::spin(150);
    auto& editor = m.editor();
    const ElementId first = editor.document().field_at(0);
    editor.select(first);
    // Copied before the focus moves, so the first Control+V below has something to paste and is
    // ignored because of the focus alone.
    editor.copy_selected();
    m.page_settings->color_entry->setFocus();
    test::spin(5);
    test::press_ctrl(&m, Qt::Key_V);
    EXPECT_EQ(editor.document().fields().size(), 2u);  // the entry had the focus
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The same event is sent twice. With the focus in an entry it leaves the selection alone;
    // later, with the page focused, it clears it. The window stays open both times.
    QApplication::sendEvent(&m, &esc);
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(editor.selection(), first);
    m.canvas->setFocus();
    test::spin(5);
    test::press_ctrl(&m, Qt::Key_V);
    EXPECT_EQ(editor.document().fields().size(), 3u);
    QApplication::sendEvent(&m, &esc);
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(editor.selection(), no_element);
    m._on_close();
    EXPECT_FALSE(m.isVisible());
}

TEST_F(DesignerTest, TheColourChooserReturnsUpperCaseOrNothing) {
    test::when_shown<ColorPickerDialog>([](ColorPickerDialog* d) {
        // The short form doubles each digit, so #abc is #AABBCC and red is 0xAA = 170.
        EXPECT_EQ(d->rgb_entries[0]->text(), "170");
        EXPECT_EQ(d->hex_entry->text(), "#AABBCC");
        d->ok_btn->click();
    });
    EXPECT_EQ(ask_color_hex(QStringLiteral("#abc")), QStringLiteral("#AABBCC"));
    test::when_shown<ColorPickerDialog>([](ColorPickerDialog* d) {
        d->palette_buttons[23]->click();  // #9E9E9E
        // Black is what the brightest channel lacks: 0x9E is 158, and 1 - 158 / 255 = 0.380, shown
        // as 38.0.
        EXPECT_EQ(d->cmyk_entries[3]->text(), "38.0");
        d->cancel_btn->click();
    });
    // Cancelling gives no value at all, even though a palette colour had been clicked, so the
    // caller can tell it from a choice.
    EXPECT_EQ(ask_color_hex(QStringLiteral("#000000")), std::nullopt);
    test::when_shown<ColorPickerDialog>([](ColorPickerDialog* d) {
        // "FF0000" without "#" is not taken as a colour, so the dialog opens on white. Blue at 200
        // is 0xC8, which makes #FFFFC8.
        d->rgb_sliders[2]->setValue(200);
        d->ok_btn->click();
    });
    EXPECT_EQ(ask_color_hex(QStringLiteral("FF0000")), QStringLiteral("#FFFFC8"));  // opened white
}

TEST_F(DesignerTest, TheWindowFitsTheScreenItOpensOn) {
    TemplateManager store(dir);
    TemplateBuilderModal m(nullptr, store);
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    // The minimum size is checked as well as the size, since a minimum larger than the screen
    // would keep the window from being made to fit.
    EXPECT_LE(m.minimumWidth(), free.width());
    EXPECT_LE(m.minimumHeight(), free.height());
    EXPECT_LE(m.width(), free.width());
    EXPECT_LE(m.height(), free.height());
    m._on_close();
}

TEST_F(DesignerTest, ABackgroundPictureIsCheckedShownAndCopiedIntoTheStoreOnSaving) {
    TemplateManager store(dir);
    test::MessageBoxRecorder boxes(true);
    const fs::path picture = tmp / "photos" / "paper.png";
    fs::create_directories(picture.parent_path());
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(QColor("#336699"));
    ASSERT_TRUE(img.save(QString::fromStdString(picture.string())));
    // Named like a picture but holding plain text, so the check has to look at the content and not
    // at the extension.
    test::write_file(tmp / "photos" / "notes.png", "not a picture");

    TemplateBuilderModal m(nullptr, store, test::sample_record("paper", "کاغذ"));
    m.show();
    test::spin(10);
    QString next = QString::fromStdString((tmp / "photos" / "notes.png").string());
    // Captures `next` by reference, so giving it another path below changes the answer without
    // setting the hook again.
    m.choose_background_image = [&](QWidget*) { return next; };
    m.page_settings->choose_image_btn->click();
    EXPECT_EQ(boxes.last().title, "خطا");
    EXPECT_TRUE(boxes.last().text.startsWith("خطا در انتخاب عکس:\n"));
    // A refused file leaves no key in the record, and the button for removing the picture is not
    // made either.
    EXPECT_FALSE(m.editor().document().record()["config"]["page"].contains("background_image"));
    EXPECT_EQ(m.page_settings->remove_image_btn, nullptr);

    next = QString::fromStdString(picture.string());
    m.page_settings->choose_image_btn->click();
    test::spin(5);
    // Until the save, the record points at the file the user chose, wherever it lies. Saving
    // copies it into the store's assets and writes the relative path, so the saved template no
    // longer depends on the original place.
    EXPECT_EQ(m.editor().document().record()["config"]["page"]["background_image"], picture.string());
    ASSERT_NE(m.page_settings->remove_image_btn, nullptr);  // the section was built again
    ASSERT_NE(m.page_settings->fit_menu, nullptr);
    EXPECT_EQ(m.page_settings->image_label->text(), "paper.png");
    m.page_settings->fit_menu->setCurrentText("repeat");
    m.save_btn->click();
    EXPECT_EQ(boxes.last().title, "موفقیت");
    const Value saved = *store.get_template("paper");
    EXPECT_EQ(saved["config"]["page"]["background_image"], "assets/paper.png");
    EXPECT_EQ(saved["config"]["page"]["background_image_fit"], "repeat");
    EXPECT_TRUE(fs::exists(store.assets_dir / "paper.png"));
}
