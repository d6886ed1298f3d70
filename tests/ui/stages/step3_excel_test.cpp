// Step 3's Excel tab on a real main window: choosing a workbook, a sheet and
// the match column, applying and reading the summary, the values reaching
// step 4 and the PDF; wrong workbooks; the multi-product question and the
// image-list seam.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "core/excel/excel_source.h"
#include "core/input/display_text.h"
#include "core/mapping/mapping_step.h"
#include "core/pdf/generation_rules.h"
#include "core/platform/app_paths.h"
#include "core/templates/template_manager.h"
#include "support/test_support.h"
#include "support/xlsx_builder.h"
#include "ui/shell/ui_helpers.h"
#include "ui/shell/ui_test_util.h"
#include "ui/shell/wizard_app.h"
#include "core/imagelist/image_list_table_builder.h"
#include "core/pdf/pdf_generator.h"
#include "ui/stages/image_info/calculated_column_dialog.h"
#include "ui/stages/image_info/image_list_builder_modal.h"
#include "ui/stages/image_info/image_list_builder_seam.h"
#include "ui/stages/image_info/segmented_button.h"
#include "ui/stages/image_info/multi_product_choice_modal.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage2_image_info.h"
#include "ui/stages/stage3_template_selection.h"
#include "ui/stages/stage5_generate.h"
#include "ui/stages/stage_test_util.h"

using namespace mirvalto;

namespace {

// One photo per page with its name, colour, price and code drawn under it.
Value excel_template() {
    // The four field ids are the keys the tests read back from each photo. A single main_image
    // slot means one page per photo, so six photos make six pages.
    Value cfg = Value::object();
    cfg["page"] = Value{{"size", "A5"}, {"orientation", "portrait"}, {"background_color", "#FFFFFF"}};
    cfg["image"] = Value{{"margin", 30}};
    // The photo spans x 60 to 360, so its centre is at 210, the x of every centred field below.
    cfg["decorations"] = Value::array({Value{{"type", "main_image"}, {"id", "main_image_0"},
                                             {"position", {{"x", 60}, {"y", 40}}},
                                             {"size", {{"width", 300}, {"height", 260}}}}});
    cfg["fields"] = Value::array({
        Value{{"id", "title"}, {"label", "نام محصول"}, {"type", "text"}, {"position", {{"x", 210}, {"y", 360}}},
              {"font_size", 28}, {"alignment", "center"}},
        Value{{"id", "color"}, {"label", "رنگ"}, {"type", "text"}, {"position", {{"x", 210}, {"y", 410}}},
              {"font_size", 20}, {"alignment", "center"}},
        Value{{"id", "price"}, {"label", "قیمت"}, {"type", "text"}, {"position", {{"x", 210}, {"y", 460}}},
              {"font_size", 22}, {"alignment", "center"}},
        Value{{"id", "code"}, {"label", "کد کالا"}, {"type", "text"}, {"position", {{"x", 210}, {"y", 540}}},
              {"font_size", 16}, {"alignment", "center"}},
    });
    return Value{{"id", "excel_t"}, {"name", "قالب اکسل"}, {"config", cfg}};
}

// A 400x300 picture with a white block over its middle half, so the photos differ by colour alone.
QImage photo(QColor c) {
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(c);
    QPainter p(&img);
    p.fillRect(100, 75, 200, 150, Qt::white);
    return img;
}

// The shown text without its layout marks: bidi isolates, and the no-break
// spaces that keep each count of the summary on one line.
QString plain(const QString& shown) {
    // Lets the tests compare wording without depending on where the marks stand. Each no-break
    // space becomes an ordinary space and is not removed, so words stay apart.
    QString t = qs(strip_bidi_isolates(shown.toStdString()));
    t.replace(QChar(0x00A0), QLatin1Char(' '));
    return t;
}

// Brings a real wizard to its third step with the Excel tab chosen. The helpers work the widgets
// as a user would, while source() and meta() read the project behind them.
class Step3Excel : public ::testing::Test {
protected:
    void SetUp() override {
        // The template is stored before the wizard exists and is later chosen by its id, excel_t.
        ASSERT_TRUE(TemplateManager().add_template(excel_template()));
        // The order is relied on: meta(i) means the i-th photo here. Against the products sheet, 0
        // to 2 match exactly, 3 after normalising, 4 by fuzzy matching, and 5 not at all.
        const std::vector<std::pair<const char*, QColor>> photos = {
            {"shoe-red.jpg", Qt::red},          {"bag_01.png", QColor("#8D6E63")},
            {"hat-blue.png", Qt::blue},         {"scarfgreen2024.jpg", Qt::darkGreen},
            {"scarf-green-2025.jpg", Qt::green}, {"belt-black.jpg", Qt::black},
        };
        for (const auto& [name, colour] : photos) {
            const auto p = dir / name;
            // No format is passed, so Qt picks JPEG or PNG from the file name's ending.
            photo(colour).save(QString::fromStdString(p.string()));
            paths << QString::fromStdString(p.string());
        }
        root = std::make_unique<QMainWindow>();
        wizard = new WizardApp(root.get());
        root->show();
        test::spin(10);
        wizard->stage1()->add_image_paths(paths);
        test::spin(5);
        wizard->_next_stage();
        ASSERT_EQ(wizard->current_stage_index, 1);
        // Set while the wizard stands on its second step, so the move to the third finds a
        // template chosen.
        wizard->app_context.project.template_choice.selected_template_id = "excel_t";
        wizard->_next_stage();
        ASSERT_EQ(wizard->current_stage_index, 2);
        test::spin(5);
        // stage3() returns a Stage2ImageInfo: the class name and the position in the wizard differ
        // by one. This is the step at index 2.
        s = wizard->stage3();
        s->screen().catalog_name_entry->setText("کاتالوگ اکسل");
        // Clicking the tab must also change the stored source. The later tests depend on that, so
        // it is asserted here.
        s->screen().mapping_source_selector->button(QString::fromStdString(mapping_tab_label(MappingSource::Excel)))->click();
        ASSERT_EQ(source().mapping_source, "excel");
    }
    void TearDown() override {
        // These hooks are not tied to the window and several capture locals of a test body that
        // has already returned. They are cleared before the window goes, so that no later call
        // reaches a dead local and the next test starts without them.
        set_image_list_builder_dialog({});
        MultiProductChoiceModal::set_hook({});
        ImageListBuilderModal::set_hook({});
        CalculatedColumnDialog::set_hook({});
        root.reset();
    }

    // Replaces the file dialog with one that returns `path`, then clicks the real button. The
    // lambda holds its own copy of the path, so it stays valid after this call.
    void pick_workbook(const std::filesystem::path& path) {
        s->set_excel_file_dialog([path](QWidget*) { return QString::fromStdString(path.string()); });
        s->screen().excel_select_button->click();
        test::spin(5);
    }
    // Qt emits textActivated for a user's choice, not for setCurrentText(), so the signal is sent
    // by hand. Without it the combo would show the new text while a listener to that signal heard
    // nothing.
    static void pick(QComboBox* combo, const QString& text) {
        combo->setCurrentText(text);
        emit combo->textActivated(text);
        test::spin(2);
    }
    // Finds the field's row by id and picks its Excel column. An unknown id picks nothing and
    // reports nothing, so a misspelt one shows up later as a missing value.
    void pick_column(const std::string& field_id, const char* column) {
        for (auto& [id, c] : s->screen().field_controls)
            if (id == field_id) pick(c.excel_combo, QString::fromUtf8(column));
    }
    // A reference to the live state, not a copy: tests read it after each action and also write to
    // it.
    FieldSourceState& source() const { return wizard->app_context.project.field_source; }
    // Value of `key` on the i-th photo. The marker for a missing key keeps "never written" apart
    // from an empty text.
    std::string meta(int i, const char* key) const {
        const Value& m = (*wizard->app_context.project.images)[static_cast<std::size_t>(i)].meta();
        return m.contains(key) ? m[key].get<std::string>() : std::string("<absent>");
    }
    // The products sheet with its columns chosen.
    void load_products() {
        // The sheet is picked before the columns because the workbook opens on a sheet without a
        // table. That first sheet raises an error dialog, so a dialog hook has to be in place
        // before this is called.
        pick_workbook(test::xlsx_fixture("products.xlsx"));
        pick(s->screen().excel_sheet_menu, QStringLiteral("محصولات"));
        pick_column("title", "نام محصول");
        pick_column("color", "رنگ");
        pick_column("price", "قیمت");
        pick_column("code", "کد");
    }

    // The window is declared after the folder and so is destroyed before it; `wizard` and `s` are
    // plain pointers that this class does not delete.
    test::TempDir dir;
    QStringList paths;
    std::unique_ptr<QMainWindow> root;
    WizardApp* wizard = nullptr;
    Stage2ImageInfo* s = nullptr;
};

}  // namespace

// The whole path of one workbook: read a sheet, match its rows to the photos, store the rules, and
// write a PDF. The steps of load_products() are spelled out here so that the dialogs between them
// can be checked.
TEST_F(Step3Excel, ChooseApplyAndTheValuesReachThePdf) {
    test::DialogRecorder recorder;
    // The workbook's first sheet holds only a note: read, but empty.
    pick_workbook(test::xlsx_fixture("products.xlsx"));
    // One error for the empty sheet, yet the workbook itself is accepted: its path is kept, its
    // name is shown in green and its sheets can be chosen.
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Error);
    EXPECT_EQ(recorder.dialogs[0].message, "امکان خواندن شیت نیست:\nشیت خالی است.");
    EXPECT_EQ(source().excel_path, test::xlsx_fixture("products.xlsx").string());
    // No table is held after the error, so nothing could be applied from that first sheet.
    EXPECT_FALSE(s->loaded_sheet());
    EXPECT_EQ(s->screen().excel_status_label->text(), "products.xlsx");
    EXPECT_NE(s->screen().excel_status_label->styleSheet().indexOf("#4caf50"), -1);
    ASSERT_EQ(s->screen().excel_sheet_menu->count(), 3);
    EXPECT_EQ(s->screen().excel_sheet_menu->itemText(1), "محصولات");

    pick(s->screen().excel_sheet_menu, QStringLiteral("محصولات"));
    pick_column("title", "نام محصول");
    pick_column("color", "رنگ");
    pick_column("price", "قیمت");
    pick_column("code", "کد");
    ASSERT_TRUE(s->loaded_sheet());
    // The headers keep the order of the sheet's columns.
    EXPECT_EQ(s->sheet_headers(), (std::vector<std::string>{"فایل", "نام محصول", "قیمت", "رنگ", "کد"}));
    // Nothing in this test picks the match column: it is set when the sheet is loaded, and the
    // combo shows the same choice.
    EXPECT_EQ(source().excel_file_column, "فایل");
    EXPECT_EQ(s->screen().excel_file_column_menu->currentText(), "فایل");
    // Still the one dialog from the first sheet, so loading the good sheet and picking columns
    // raised no new one.
    EXPECT_EQ(recorder.dialogs.size(), 1u);

    s->screen().apply_btn->click();
    ASSERT_EQ(recorder.dialogs.size(), 2u);
    EXPECT_EQ(recorder.dialogs[1].kind, DialogKind::Info);
    EXPECT_EQ(recorder.dialogs[1].title, "موفق");
    // The counts add up: 3 exact, 1 normalised and 1 fuzzy make the 5 files applied, and the
    // unmatched one brings the total to all 6 photos.
    EXPECT_EQ(plain(recorder.dialogs[1].message),
              "اعمال شد: 5 فایل | تطبیق دقیق: 3 | تطبیق normalized: 1 | تطبیق fuzzy: 1 | بدون تطابق: 1\n\n"
              "فایلهای بدون تطابق:\nbelt-black.jpg");
    // The mode is settled as "normal" though this test answers no question about repeated rows.
    EXPECT_EQ(source().multi_product_mode, "normal");
    EXPECT_EQ(meta(0, "title"), "کفش قرمز");
    EXPECT_EQ(meta(0, "price"), "1250000");
    EXPECT_EQ(meta(1, "color"), "قهوهای");
    EXPECT_EQ(meta(2, "price"), "150000");  // 150000.0 in the sheet
    EXPECT_EQ(meta(3, "title"), "شال سبز");  // normalised
    EXPECT_EQ(meta(4, "code"), "1004");      // fuzzy
    EXPECT_EQ(meta(5, "title"), "<absent>");  // unmatched

    // Next: the rules are stored with the workbook, and step 4 holds the values.
    wizard->_next_stage();
    ASSERT_EQ(wizard->current_stage_index, 3);
    // Rules are kept per field id, and each one carries its column, the match column and the
    // sheet, so a rule can be read without the step's widgets.
    const Value& rules = wizard->app_context.project.catalog_config->field_mappings;
    EXPECT_EQ(rules["title"]["excel_column"], "نام محصول");
    EXPECT_EQ(rules["title"]["excel_file_column"], "فایل");
    EXPECT_EQ(rules["title"]["excel_sheet"], "محصولات");
    // Moving on must not lose or rewrite the values that Apply put on the photos.
    EXPECT_EQ(meta(0, "title"), "کفش قرمز");
    wizard->_next_stage();
    ASSERT_EQ(wizard->current_stage_index, 4);

    // The PDF: one page per photo with the field texts drawn on it (a person
    // looks at it: the pages are pictures, so no text can be read back out).
    Stage5Generate* g = wizard->stage5();
    // With a picture folder named, the PDF is written there so a person can open it; otherwise it
    // goes to the test's own folder.
    const char* shots = std::getenv("MIRVALTO_SHOT_DIR");
    const std::filesystem::path out = shots && *shots ? std::filesystem::path(shots) / "step3_excel_catalog.pdf"
                                                      : dir / "catalog.pdf";
    g->set_output_path_chooser([out](const QString&) -> std::optional<QString> { return QString::fromStdString(out.string()); });
    // No box is expected, so any that appears fails the test and brings its title and text into
    // the report. The wait below still runs to its end.
    g->set_message_box_hook([](QMessageBox::Icon, const QString& title, const QString& text) {
        ADD_FAILURE() << title.toStdString() << ": " << text.toStdString();
    });
    g->screen().generate_btn->click();
    QElapsedTimer t;
    t.start();
    while (g->run_pending() && t.elapsed() < 120000) test::spin(20);
    ASSERT_FALSE(g->run_pending());
    // Six pages, not five: the photo without a matching row still gets its page.
    EXPECT_EQ(generation::pdf_page_count(out), 6);
    // This fixture's TearDown does not close the success window, so the test does it before the
    // main window is destroyed.
    if (g->screen().success_modal) g->_close_success_modal();
}

// Goes through files, then sheets, then match columns that cannot be used. Each has to produce one
// clear dialog, and the first photo's data must be the same at the end as at the start.
TEST_F(Step3Excel, WrongWorkbooksChangeNothing) {
    test::DialogRecorder recorder;
    // The file tab first, so every photo holds values to keep.
    s->screen().mapping_source_selector->button(QString::fromStdString(mapping_tab_label(MappingSource::File)))->click();
    s->screen().apply_btn->click();
    s->screen().mapping_source_selector->button(QString::fromStdString(mapping_tab_label(MappingSource::Excel)))->click();
    // Taken after the file tab was applied and compared as text in the last line of the test, so
    // any added, lost or changed key would show.
    const std::string before = wizard->app_context.project.images->front().meta().dump();
    recorder.dialogs.clear();

    // A block of 512 bytes, null but for the eight copied to its front. Alone it becomes old.xls;
    // with a name appended it becomes locked.xlsx, and the two must get different messages.
    std::string ole(512, '\0');
    const unsigned char magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(ole.data(), magic, 8);
    std::string locked = ole;
    // Each letter is followed by a null byte, which is how UTF-16 little-endian stores ASCII. The
    // 16 letters add 32 bytes, so the file is 544 bytes long. The braces build a two-character
    // string from the letter and the null.
    for (char c : std::string("EncryptedPackage")) locked += std::string{c, '\0'};
    // Plain comma-separated text under an .xlsx name: the message has to come from the content,
    // since the ending looks right.
    test::write_file(dir / "prices.xlsx", "کد,نام\n1001,کفش\n");
    test::write_file(dir / "locked.xlsx", locked);
    test::write_file(dir / "old.xls", ole);
    // This one is turned away with the message about the file ending, whatever it contains.
    test::write_file(dir / "prices.csv", "a,b\n");

    struct Case {
        const char* file;
        const char* message;
    };
    // The messages are compared as beginnings, so an entry may stop before the full text does.
    // missing.xlsx is not written anywhere above, which is its point.
    const std::vector<Case> cases = {
        {"missing.xlsx", "امکان خواندن فایل اکسل نیست:\nفایل پیدا نشد."},
        {"prices.xlsx", "امکان خواندن فایل اکسل نیست:\nاین فایل اکسل نیست؛ یک فایل متنی (مانند CSV) است"},
        {"locked.xlsx", "امکان خواندن فایل اکسل نیست:\nاین فایل اکسل با رمز عبور محافظت شده است."},
        {"old.xls", "امکان خواندن فایل اکسل نیست:\nاین فایل با قالب قدیمی اکسل (xls) است"},
        {"prices.csv", "فایل باید با پسوند xlsx یا xls باشد."},
    };
    // All cases run on the same step one after another, so each also starts from the state the
    // failed one before it left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        recorder.dialogs.clear();
        pick_workbook(dir / c.file);
        ASSERT_EQ(recorder.dialogs.size(), 1u);
        EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Error);
        EXPECT_TRUE(plain(recorder.dialogs[0].message).startsWith(QString::fromUtf8(c.message)))
            << recorder.dialogs[0].message.toStdString();
        // A failed choice leaves no table loaded, and Apply therefore refuses instead of working
        // with an older sheet.
        EXPECT_FALSE(s->loaded_sheet());
        // Cleared between the two clicks so that each count of one belongs to a single action.
        recorder.dialogs.clear();
        s->screen().apply_btn->click();
        ASSERT_EQ(recorder.dialogs.size(), 1u);
        EXPECT_EQ(recorder.dialogs[0].message, "ابتدا فایل اکسل معتبر انتخاب کنید.");
    }
    EXPECT_NE(s->screen().excel_status_label->styleSheet().indexOf("#f44336"), -1);
    EXPECT_TRUE(s->screen().excel_status_label->text().startsWith("خطا در خواندن فایل: "));

    // Sheets that cannot serve: empty, and without a header row.
    pick_workbook(test::xlsx_fixture("headers.xlsx"));
    // This workbook opens on a usable sheet. That matters for the loop below, where the first bad
    // sheet must make a loaded table go away.
    ASSERT_TRUE(s->loaded_sheet());
    for (const auto& [sheet, message] : std::vector<std::pair<const char*, const char*>>{
             {"خالی", "امکان خواندن شیت نیست:\nشیت خالی است."},
             {"اعداد", "امکان خواندن شیت نیست:\nردیف اول شیت نام ستونها را ندارد"}}) {
        recorder.dialogs.clear();
        pick(s->screen().excel_sheet_menu, QString::fromUtf8(sheet));
        ASSERT_EQ(recorder.dialogs.size(), 1u) << sheet;
        EXPECT_TRUE(recorder.dialogs[0].message.startsWith(QString::fromUtf8(message))) << sheet;
        EXPECT_FALSE(s->loaded_sheet());
    }
    // A match column the sheet does not have.
    pick(s->screen().excel_sheet_menu, QStringLiteral("جدول"));
    ASSERT_TRUE(s->loaded_sheet());
    // Written straight into the state, past the combo, to give the step a match column that this
    // sheet lacks. Apply has to check the stored name itself.
    source().excel_file_column = "فایل";
    recorder.dialogs.clear();
    s->screen().apply_btn->click();
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Error);
    EXPECT_EQ(plain(recorder.dialogs[0].message), "خطا در اعتبارسنجی دادههای اکسل:\nستون 'فایل' در شیت پیدا نشد");
    // A sheet none of whose rows names a photo: a warning, not a success.
    pick(s->screen().excel_file_column_menu, QStringLiteral("کد"));
    // Cleared after the pick, so the single dialog counted below is the one from Apply.
    recorder.dialogs.clear();
    s->screen().apply_btn->click();
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    // The sheet and the column are both valid here and merely match no photo, hence a warning
    // where the earlier cases gave errors.
    EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Warning);
    EXPECT_TRUE(plain(recorder.dialogs[0].message).startsWith("هیچ عکسی با ردیفهای شیت تطبیق پیدا نکرد"));
    EXPECT_EQ(wizard->app_context.project.images->front().meta().dump(), before);
}

// Plays every answer to the repeated-rows question on one sheet: closed, image list, closed again
// on Next, and normal. Until an answer can be acted on, the mode stays unset and no value is
// written.
TEST_F(Step3Excel, RepeatedMatchValuesAskAndSteer) {
    test::DialogRecorder recorder;
    test::MessageBoxRecorder boxes;
    pick_workbook(test::xlsx_fixture("products.xlsx"));
    pick(s->screen().excel_sheet_menu, QStringLiteral("چند محصولی"));
    pick_column("title", "نام محصول");
    pick_column("price", "قیمت");
    // Drops the error about the workbook's empty first sheet, which came up when the file was
    // picked.
    recorder.dialogs.clear();

    // Closed through its title bar: nothing written, the step waits for an answer.
    std::vector<QString> seen;
    // The hook receives the choice window and acts on it within the click, so `seen` is already
    // filled when click() returns.
    MultiProductChoiceModal::set_hook([&](MultiProductChoiceModal& m) {
        seen.push_back(m.windowTitle());
        EXPECT_EQ(m.size(), QSize(700, 550));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        EXPECT_EQ(m.minimumSize(), m.maximumSize());
        // The sheet's figures: five rows whose match value is repeated, and three different values
        // in the match column.
        EXPECT_EQ(plain(m.findChild<QLabel*>("choice_info")->text()),
                  "تعداد سطرهای تکراری: 5\nتعداد مقادیر منحصر به فرد: 3\nستون تطابق: فایل");
        // Checks the placement on screen: the normal button stands to the left of the image list
        // button.
        EXPECT_LT(m.normal_button->geometry().x(), m.image_list_button->geometry().x());
        m.close();
    });
    s->screen().apply_btn->click();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "انتخاب نوع پردازش");
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Warning);
    EXPECT_EQ(recorder.dialogs[0].message, "در حال انتظار برای انتخاب نوع پردازش...");
    // An unset mode is what makes the step ask again, so closing the window must not count as an
    // answer.
    EXPECT_FALSE(source().multi_product_mode);
    EXPECT_EQ(meta(0, "title"), "<absent>");

    // Asked for an image list while this build has none to offer: said so, nothing written, asked again later.
    recorder.dialogs.clear();
    // This test installs no image list dialog, and TearDown removes any that another test
    // installed.
    MultiProductChoiceModal::set_hook([](MultiProductChoiceModal& m) { m.image_list_button->click(); });
    s->screen().apply_btn->click();
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Warning);
    EXPECT_TRUE(recorder.dialogs[0].message.startsWith("ساخت کاتالوگ لیست تصویری هنوز در این نسخه برنامه فراهم نیست"));
    EXPECT_FALSE(source().multi_product_mode);
    EXPECT_EQ(meta(0, "title"), "<absent>");

    // Next asks too; closed without an answer, the toolkit's warning keeps the step.
    MultiProductChoiceModal::set_hook([](MultiProductChoiceModal& m) { m.close(); });
    wizard->_next_stage();
    EXPECT_EQ(wizard->current_stage_index, 2);
    // The warning on Next goes through the toolkit message boxes and is caught by `boxes`; those
    // from Apply go through the application's dialogs and are caught by `recorder`.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.last().title, "هشدار");
    EXPECT_EQ(boxes.last().text, QString::fromUtf8(EXCEL_CHOOSE_PROCESSING));

    // "Normal": row by row, the later of the repeated rows wins; the summary shows once.
    recorder.dialogs.clear();
    MultiProductChoiceModal::set_hook([](MultiProductChoiceModal& m) { m.normal_button->click(); });
    s->screen().apply_btn->click();
    EXPECT_EQ(source().multi_product_mode, "normal");
    // One dialog in all: the answer and the applied rows lead to a single summary.
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Info);
    EXPECT_TRUE(plain(recorder.dialogs[0].message).startsWith("اعمال شد: 3 فایل | تطبیق دقیق: 3"));
    // The photo's match value occurs on more than one row, and 100042 comes from the last of them.
    EXPECT_EQ(meta(0, "price"), "100042");
    EXPECT_EQ(meta(2, "price"), "100002");

    // The answer stands for the next workbook too: no question.
    MultiProductChoiceModal::set_hook([](MultiProductChoiceModal&) { ADD_FAILURE() << "asked again"; });
    wizard->_next_stage();
    EXPECT_EQ(wizard->current_stage_index, 3);
}

// Checks the seam between the step and an image list dialog using a small function in the dialog's
// place. It covers what the step passes in, when it calls, and what it does with an empty and a
// filled result.
TEST_F(Step3Excel, ImageListBuilderPlugsIn) {
    test::DialogRecorder recorder;
    test::MessageBoxRecorder boxes;
    pick_workbook(test::xlsx_fixture("products.xlsx"));
    pick(s->screen().excel_sheet_menu, QStringLiteral("چند محصولی"));
    recorder.dialogs.clear();  // the first sheet's "empty" note
    MultiProductChoiceModal::set_hook([](MultiProductChoiceModal& m) { m.image_list_button->click(); });

    // The step only stores what the dialog gives it: here a builder that never built.
    auto stand_in = std::make_shared<ImageListTableBuilder>(s->loaded_sheet(), "فایل", ImageList{}, Value::object());
    int calls = 0;
    bool build = false;
    // The call count and the `build` switch are captured by reference, so the test can change the
    // answer between two moves without installing a new function.
    set_image_list_builder_dialog([&](QWidget* parent, std::shared_ptr<const SheetTable> df, const std::string& column,
                                      const ImageList& images) {
        ++calls;
        EXPECT_EQ(parent, root.get());
        // Comparing shared pointers compares addresses: the dialog must get the very table the
        // step has loaded, not an equal copy.
        EXPECT_EQ(df, s->loaded_sheet());
        EXPECT_EQ(column, "فایل");
        // All photos are passed, including those that the sheet does not mention.
        EXPECT_EQ(images.size(), 6u);
        ImageListBuildResult r;
        // While `build` is false the result goes back empty, as when the user leaves the dialog
        // without building a table.
        if (build) {
            r.config = Value{{"page_size", "A4"}, {"excel_file_column", column}};
            r.table_builder = stand_in;
        }
        return r;
    });
    // Apply just notes the choice and tells the user. The dialog is not opened yet: `calls`
    // reaches 1 with the first Next below.
    s->screen().apply_btn->click();
    EXPECT_EQ(source().multi_product_mode, "multi_product");
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Info);
    EXPECT_EQ(recorder.dialogs[0].message, QString::fromUtf8(EXCEL_IMAGE_LIST_MODE));
    EXPECT_EQ(meta(0, "title"), "<absent>");

    // Next opens the builder; without a table the step stays and asks again next time.
    wizard->_next_stage();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(wizard->current_stage_index, 2);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.last().text, QString::fromUtf8(EXCEL_IMAGE_LIST_NOT_BUILT));
    // The mode is unset again after the empty result, so the next move asks the question once more
    // and the hook above clicks the image list button again.
    EXPECT_FALSE(source().multi_product_mode);

    // Built: stored in the project state, and the step moves on.
    build = true;
    wizard->_next_stage();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(wizard->current_stage_index, 3);
    // The project holds the same builder object the dialog returned, compared by address.
    EXPECT_EQ(wizard->app_context.project.image_list_table_builder, stand_in);
    EXPECT_EQ((*source().image_list_config)["page_size"], "A4");
    // The result carried no font, and the step must leave the setting empty and not make one up.
    EXPECT_FALSE(wizard->app_context.project.preview.image_list_font_path);
}

// Pictures for a person to look at (MIRVALTO_SHOT_DIR, under xvfb-run with
// the screen size of interest): the Excel tab, the question, the summary.
TEST_F(Step3Excel, Screenshots) {
    // Skipped before the hook is installed, so nothing has to be restored on this path.
    const char* shots = std::getenv("MIRVALTO_SHOT_DIR");
    if (!shots || !*shots) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";
    const QDir out(QString::fromLocal8Bit(shots));
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QString suffix = QStringLiteral("_%1x%2").arg(screen.width()).arg(screen.height());
    // The dialog hook reads this by reference when a dialog appears, so it must be set before the
    // click that raises one. Two dialogs under the same name would leave the later picture.
    QString next = "step3_excel_dialog";
    // Each dialog is photographed and then answered with true. The hook that was in place is kept
    // for the end of the test.
    auto previous = set_dialog_hook([&](const ShownDialog& d) -> std::optional<bool> {
        test::spin(60);
        d.window->grab().save(out.filePath(next + suffix + ".png"));
        return true;
    });
    load_products();
    test::spin(80);
    root->grab().save(out.filePath("step3_excel_tab" + suffix + ".png"));
    // The column rows may lie below the visible part, so the view is scrolled to its end before
    // the second picture.
    s->screen().scroll_area->verticalScrollBar()->setValue(s->screen().scroll_area->verticalScrollBar()->maximum());
    test::spin(50);
    root->grab().save(out.filePath("step3_excel_rows" + suffix + ".png"));
    next = "step3_excel_summary";
    s->screen().apply_btn->click();

    pick(s->screen().excel_sheet_menu, QStringLiteral("چند محصولی"));
    // The Apply above settled the mode, and a settled answer is used without asking. Unsetting it
    // makes the choice window open again for its picture.
    source().multi_product_mode.reset();
    MultiProductChoiceModal::set_hook([&](MultiProductChoiceModal& m) {
        test::spin(80);
        // The whole screen, so the window is seen where it stands.
        QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath("step3_choice_screen" + suffix + ".png"));
        m.grab().save(out.filePath("step3_choice_window" + suffix + ".png"));
        m.normal_button->click();
    });
    next = "step3_excel_summary_multi";
    s->screen().apply_btn->click();
    // The hook refers to locals of this test, so it has to be replaced before they go out of
    // scope.
    set_dialog_hook(std::move(previous));
}

// The full image list path with the real dialog: answer the question, choose columns, add a
// calculated one, build the table and write it as a PDF. The work inside the dialog is done by
// hooks that run while the wizard's Next call is still in progress.
TEST_F(Step3Excel, MultiProductSheetBuildsTheImageListAndItsPdf) {
    // Puts the real builder dialog behind the seam; without it the step would answer that image
    // lists are not available.
    install_image_list_builder_dialog();
    test::DialogRecorder recorder;
    test::MessageBoxRecorder boxes;
    const char* shots = std::getenv("MIRVALTO_SHOT_DIR");
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QString suffix = QStringLiteral("_%1x%2").arg(screen.width()).arg(screen.height());
    pick_workbook(test::xlsx_fixture("products.xlsx"));
    pick(s->screen().excel_sheet_menu, QStringLiteral("چند محصولی"));
    MultiProductChoiceModal::set_hook([](MultiProductChoiceModal& m) { m.image_list_button->click(); });
    s->screen().apply_btn->click();
    ASSERT_EQ(source().multi_product_mode, "multi_product");

    int opened = 0;
    ImageListBuilderModal::set_hook([&](ImageListBuilderModal& m) {
        ++opened;
        EXPECT_EQ(m.size(), QSize(900, 700));
        // The order of these clicks is the order of the columns in the result: name, price, file.
        // The image column comes first without being clicked.
        m.column_boxes["نام محصول"]->click();
        m.column_boxes["قیمت"]->click();
        m.column_boxes["فایل"]->click();
        // Set before the add button is clicked, because the dialog opens within that click. It
        // captures locals by reference, and TearDown clears it.
        CalculatedColumnDialog::set_hook([&](CalculatedColumnDialog& d) {
            d.name_entry->setText("قیمت × سایز");
            d.column_boxes["قیمت"]->click();  // ticked before سایز: still listed in sheet order
            d.column_boxes["سایز"]->click();
            // The button for multiplication, which puts the " * " into the stored formula.
            d.operation_choice->button(QStringLiteral("ضرب"))->click();
            if (shots && *shots) d.grab().save(QDir(shots).filePath("calculated_column_dialog" + suffix + ".png"));
            d.ok_button->click();
        });
        m.add_calculated_button->click();
        test::spin(30);
        if (shots && *shots) {
            QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(shots).filePath("image_list_builder_screen" + suffix + ".png"));
            auto* area = m.findChild<QScrollArea*>();
            for (int k = 0; k < 3; ++k) {
                // Steps through top, middle and end. The product is formed before halving, so a
                // maximum of 400 gives 0, 200 and 400.
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() * k / 2);
                test::spin(30);
                m.grab().save(QDir(shots).filePath(QStringLiteral("image_list_builder_%1").arg(k) + suffix + ".png"));
            }
        }
        m.build_button->click();
        // The click may return with the build still running or with its progress window up, and
        // either proves it has started. A failed ASSERT in a lambda leaves the lambda, not the
        // test.
        ASSERT_TRUE(m.building() || m.progress_window);
    });
    wizard->_next_stage();
    // Exactly one dialog for one Next, and it has already been finished when the call returns.
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(wizard->current_stage_index, 3);
    const auto builder = wizard->app_context.project.image_list_table_builder;
    ASSERT_TRUE(builder);
    EXPECT_EQ(builder->page_count(), 1);
    // Six rows are kept, so rows that repeat a match value stay as separate lines of the table.
    EXPECT_EQ(builder->summary["kept_rows"], 6);
    const Value& cfg = *source().image_list_config;
    // The ticked columns in click order, followed by the calculated one under its id, calc_1, and
    // not under the name typed for it.
    EXPECT_EQ(cfg["column_order"], (Value{"image", "نام محصول", "قیمت", "فایل", "calc_1"}));
    // Sheet order, not click order: the price was ticked first but is stored second, and the
    // formula follows the stored order.
    EXPECT_EQ(cfg["calculated_columns"][0]["columns"], (Value{"سایز", "قیمت"}));
    EXPECT_EQ(cfg["calculated_columns"][0]["formula"], "سایز * قیمت");
    // Pins the number of keys, so a setting added or dropped in the dialog fails here.
    EXPECT_EQ(cfg.size(), 11u);
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.last().title, QStringLiteral("موفق"));
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("1 صفحه ایجاد شد.")));

    // The tables are the catalogue's pages.
    test::TempDir out;
    // The generator gets the application context as well as the settings. Six photos on this
    // template would give six pages; the single page expected below shows that the table took
    // their place.
    PDFGenerator gen(*wizard->app_context.project.catalog_config, &wizard->app_context);
    const auto pdf = out / "list.pdf";
    ASSERT_TRUE(gen.create_pdf(*wizard->app_context.project.images, pdf)) << gen.last_error();
    EXPECT_EQ(gen.pages_written(), 1);
    if (shots && *shots) std::filesystem::copy_file(pdf, std::filesystem::path(shots) / "image_list_step3.pdf",
                                                    std::filesystem::copy_options::overwrite_existing);
}
