// Step 3 of the wizard on a real main window: rows for the chosen template,
// the rules they make, what leaving the step writes into the images, and the
// checks of name and logo.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "core/mapping/catalog_settings.h"
#include "core/mapping/mapping_step.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage2_image_info.h"
#include "ui/stages/stage3_template_selection.h"
#include "support/test_support.h"
#include "core/templates/template_manager.h"
#include "ui/shell/ui_test_util.h"

using namespace mirvalto;

namespace {

// Walks the wizard to its third step and works its widgets as a user would. Templates lie in a
// temporary folder that the fixture's store and two of the steps read; walk_to_step3 fills the
// photo list, picks a template and moves forward twice. Tests then change the widgets in
// s3()->screen() and read the outcome from ctx().project: the rules in
// catalog_config->field_mappings and the values in the metadata of the images. Rules follow the
// tab that is open when the step is left, while show() rebuilds the rows, so widget pointers must
// be read again after it.
Value three_field_template() {
    // Each field covers one case: title has a label but no type, color is plain text, qty is a
    // form field and so gets no row, and code has no label and is shown by its position.
    return Value{{"id", "three"},
                 {"name", "سه فیلد"},
                 {"config",
                  {{"page", Value::object()},
                   {"fields", Value::array({
                                  {{"id", "title"}, {"label", "عنوان محصول"}, {"description", "نام کالا روی صفحه"}},
                                  {{"id", "color"}, {"label", "رنگ"}, {"type", "text"}},
                                  {{"id", "qty"}, {"label", "تعداد"}, {"type", "form_field"}},
                                  {{"id", "code"}, {"type", "paragraph"}},
                              })}}}};
}

// Builds a template whose id doubles as its name, for tests that care only about the field list.
Value template_with(const std::string& id, Value fields) {
    return Value{{"id", id}, {"name", id}, {"config", {{"page", Value::object()}, {"fields", std::move(fields)}}}};
}

// Gives each test a fresh window, wizard and template folder, so no choice or rule carries over
// from one test to the next.
class Step3Test : public ::testing::Test {
protected:
    void SetUp() override {
        // All three templates are stored in the folder before steps 2 and 3 get managers of their
        // own on it, so neither has to notice a later addition.
        store = std::make_unique<TemplateManager>(templates.path());
        ASSERT_TRUE(store->add_template(three_field_template()));
        ASSERT_TRUE(store->add_template(template_with("empty", Value::array())));
        ASSERT_TRUE(store->add_template(
            template_with("forms", Value::array({{{"id", "q"}, {"type", "form_field"}, {"label", "تعداد"}}}))));
        root = std::make_unique<QMainWindow>();
        wizard = new WizardApp(root.get());
        root->show();
        s3()->set_template_store(std::make_unique<TemplateManager>(templates.path()));
        // Step 2 checks that the chosen template is stored, so it reads the same store.
        wizard->stage2()->set_template_store(TemplateManager(templates.path()));
        test::spin(10);
    }
    // The window goes first, while the template folder and the store still exist.
    void TearDown() override { root.reset(); }

    // The numbering differs by place: the wizard's stage3() hands out a Stage2ImageInfo, which
    // stands at index 2 of the stages.
    Stage2ImageInfo* s3() const { return wizard->stage3(); }
    AppContext& ctx() const { return wizard->app_context; }

    // Step 1's list gets the photos; the wizard walks to step 3 with `template_id`.
    void walk_to_step3(const std::vector<ImageModel>& photos, const std::string& template_id = "three") {
        // The photos go straight into step 1's list, so no file is imported and the paths need not
        // exist on disk.
        for (const auto& p : photos) wizard->app_context.project.image_selection.images->push_back(p);
        wizard->_next_stage();
        // A failed ASSERT in this helper ends only the helper, not the test that called it.
        ASSERT_EQ(wizard->current_stage_index, 1);
        // The choice has to be made between the two moves, since leaving step 2 depends on it.
        // Tests already standing on step 3 change catalog_config->template_id instead and call
        // show().
        wizard->app_context.project.template_choice.selected_template_id = template_id;
        wizard->_next_stage();
        ASSERT_EQ(wizard->current_stage_index, 2);
        test::spin(5);
    }

    template <typename W>
    std::vector<W*> in_tab(QFrame* tab, const char* name) const {
        // The search goes through all levels below the given tab but not into the other tabs, so
        // the counts show that each widget was built in its own tab.
        const QList<W*> found = tab->findChildren<W*>(QString::fromLatin1(name));
        return std::vector<W*>(found.begin(), found.end());
    }
    void click(const char* name) {
        // Looks only inside the current stage's frame, so a name used on several steps, such as
        // nav_next, finds the button of the step the user is on.
        QPushButton* b = wizard->stages[wizard->current_stage_index]->frame()->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
        test::spin(5);
    }
    void open_tab(MappingSource source) {
        s3()->screen().mapping_source_selector->button(QString::fromStdString(mapping_tab_label(source)))->click();
    }
    // Tells a field that was never written, "<absent>", from one whose rule found nothing, which
    // is stored as an empty string.
    std::string meta(int i, const char* key) const {
        const Value& m = (*ctx().project.images)[static_cast<std::size_t>(i)].meta();
        return m.contains(key) ? m[key].get<std::string>() : std::string("<absent>");
    }

    // Also serves as the scratch folder for the logo files of the tests. Declared first, it is
    // destroyed after the other members.
    test::TempDir templates;
    std::unique_ptr<TemplateManager> store;
    std::unique_ptr<QMainWindow> root;
    WizardApp* wizard = nullptr;
};

}  // namespace

// Goes forward from the file tab, back from the manual tab and forward again, checking after each
// move what was stored and what the screen still shows. The second image carries a name of its
// own, "Shoe-Red", and its segments come from that name and not from x.png.
TEST_F(Step3Test, WalkFromStepOneFillsEveryProductFromTheOpenTab) {
    test::DialogRecorder recorder;
    walk_to_step3({ImageModel("/photos/IMG_0042-red.jpg"), ImageModel("/photos/x.png", std::string("Shoe-Red")),
                   ImageModel("/photos/bag.png")});
    Stage2ImageInfo* s = s3();

    // One row per field with a value (the form field has none), in template order.
    const auto choosers = in_tab<QComboBox>(s->screen().file_tab_frame, "segment_chooser");
    ASSERT_EQ(choosers.size(), 3u);
    ASSERT_EQ(s->screen().field_controls.size(), 3u);
    EXPECT_EQ(s->screen().field_controls[0].first, "title");
    EXPECT_EQ(s->screen().field_controls[2].first, "code");
    EXPECT_EQ(in_tab<QLineEdit>(s->screen().manual_tab_frame, "manual_entry").size(), 3u);
    EXPECT_EQ(in_tab<QComboBox>(s->screen().excel_tab_frame, "excel_column_chooser").size(), 3u);
    // One entry of field_controls serves all three tabs: combo is the segment chooser, entry the
    // fixed text and excel_combo the column chooser of the same field.
    QComboBox* title = s->screen().field_controls[0].second.combo;
    ASSERT_EQ(title->count(), 3);  // the longest name has three segments
    EXPECT_EQ(title->itemText(2), "قسمت 3");
    EXPECT_EQ(title->currentText(), "قسمت 1");
    EXPECT_EQ(title->width(), 170);
    EXPECT_TRUE(s->screen().file_tab_frame->isVisible());
    EXPECT_FALSE(s->screen().manual_tab_frame->isVisible());
    EXPECT_TRUE(s->screen().apply_btn && s->screen().apply_btn->isEnabled());
    // The field without a label is named by its place in the whole list.
    const auto row_labels = s->screen().file_tab_frame->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(row_labels.begin(), row_labels.end(), [](QLabel* l) { return l->text() == "فیلد 4"; }));

    // The spaces around the name are dropped in the stored config but stay in the entry, as the
    // end of this test shows.
    s->screen().catalog_name_entry->setText("  کاتالوگ بهار  ");
    s->screen().output_quality_menu->button("print")->click();
    EXPECT_EQ(s->screen().quality_description_label->text(), "کیفیت چاپ (حجم بیشتر)");
    // Title is left on its first segment, so its rule below comes from the default and not from a
    // choice.
    s->screen().field_controls[1].second.combo->setCurrentText("قسمت 2");
    s->screen().field_controls[2].second.combo->setCurrentText("قسمت 3");
    // Switching tabs changes no image; the open tab decides the rules.
    open_tab(MappingSource::Manual);
    open_tab(MappingSource::File);
    EXPECT_FALSE((*ctx().project.images)[0].meta().contains("title"));

    click("nav_next");
    ASSERT_EQ(wizard->current_stage_index, 3);
    EXPECT_TRUE(recorder.dialogs.empty());
    // This reference is read again after going back, so it also relies on the step updating the
    // same config object rather than putting a new one in its place.
    const CatalogConfig& cfg = *ctx().project.catalog_config;
    EXPECT_EQ(cfg.catalog_name, "کاتالوگ بهار");
    EXPECT_EQ(cfg.output_quality, OutputQuality::Print);
    // The choosers count from 1 and the rules from 0: "قسمت 2" becomes segment_index 1. The form
    // field gets no rule.
    EXPECT_EQ(cfg.field_mappings, (Value{{"title", {{"mode", "auto"}, {"segment_index", 0}}},
                                         {"color", {{"mode", "auto"}, {"segment_index", 1}}},
                                         {"code", {{"mode", "auto"}, {"segment_index", 2}}}}));
    // Names split at both underscore and hyphen, so IMG_0042-red gives IMG, 0042 and red. Shoe-Red
    // has no third segment and bag only a first; the missing ones are written as empty strings,
    // not left out.
    struct Want { int image; std::string title, color, code; };
    for (const Want& w : {Want{0, "IMG", "0042", "red"}, Want{1, "Shoe", "Red", ""}, Want{2, "bag", "", ""}}) {
        EXPECT_EQ(meta(w.image, "title"), w.title) << w.image;
        EXPECT_EQ(meta(w.image, "color"), w.color) << w.image;
        EXPECT_EQ(meta(w.image, "code"), w.code) << w.image;
        EXPECT_EQ(meta(w.image, "qty"), "<absent>");
    }
    // The step 1 records share the metadata written here.
    EXPECT_EQ((*wizard->app_context.project.image_selection.images)[0].meta()["title"], "IMG");

    // Back at step 3 the rows come back from the stored rules.
    wizard->_previous_stage();
    ASSERT_EQ(wizard->current_stage_index, 2);
    EXPECT_EQ(s->screen().field_controls[1].second.combo->currentText(), "قسمت 2");
    EXPECT_EQ(s->screen().field_controls[2].second.combo->currentText(), "قسمت 3");

    // Fixed texts, spaces kept, replace the values on the way back, and going
    // back forgets the image list of this step.
    open_tab(MappingSource::Manual);
    EXPECT_EQ(ctx().project.field_source.mapping_source, "manual");
    EXPECT_TRUE(s->screen().manual_tab_frame->isVisible());
    EXPECT_FALSE(s->screen().file_tab_frame->isVisible());
    s->screen().field_controls[0].second.entry->setText("  ثابت  ");
    s->screen().field_controls[1].second.entry->setText("آبی");
    // These three are filled by hand so that the checks after Previous can show that they were
    // cleared.
    ctx().project.field_source.multi_product_mode = "normal";
    ctx().project.field_source.image_list_config = Value::object();
    ctx().project.preview.image_list_font_path = "/fonts/x.ttf";
    click("nav_prev");
    ASSERT_EQ(wizard->current_stage_index, 1);
    EXPECT_FALSE(ctx().project.field_source.multi_product_mode);
    EXPECT_FALSE(ctx().project.field_source.image_list_config);
    EXPECT_FALSE(ctx().project.preview.image_list_font_path);
    // Leaving backwards stores rules too, now in manual form. The code entry was never typed in,
    // so its empty text is a rule as well and replaces the "red" that the first image had.
    EXPECT_EQ(cfg.field_mappings, (Value{{"title", {{"mode", "manual"}, {"default_value", "  ثابت  "}}},
                                         {"color", {{"mode", "manual"}, {"default_value", "آبی"}}},
                                         {"code", {{"mode", "manual"}, {"default_value", ""}}}}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(meta(i, "title"), "  ثابت  ");
        EXPECT_EQ(meta(i, "color"), "آبی");
        EXPECT_EQ(meta(i, "code"), "");
    }

    // Forward again: the manual tab is still open with its texts, and the
    // file tab keeps the segments it showed.
    wizard->_next_stage();
    ASSERT_EQ(wizard->current_stage_index, 2);
    EXPECT_TRUE(s->screen().manual_tab_frame->isVisible());
    EXPECT_EQ(s->screen().mapping_source_selector->get(), QString::fromStdString(mapping_tab_label(MappingSource::Manual)));
    EXPECT_EQ(s->screen().field_controls[0].second.entry->text(), "  ثابت  ");
    EXPECT_EQ(s->screen().field_controls[1].second.combo->currentText(), "قسمت 2");
    EXPECT_EQ(s->screen().field_controls[2].second.combo->currentText(), "قسمت 3");
    EXPECT_EQ(s->screen().catalog_name_entry->text(), "  کاتالوگ بهار  ");  // the screen was kept
}

// The stored rules describe only the tab that was open on leaving, so the choices of the other
// tabs must be remembered apart from them. The test leaves once from each tab to show that neither
// loses its own.
TEST_F(Step3Test, EachTabKeepsItsChoicesWhateverTabWasOpenWhenLeaving) {
    test::DialogRecorder recorder;
    walk_to_step3({ImageModel("/photos/Shoe-Red-1200000.jpg"), ImageModel("/photos/Bag-Blue-990000.jpg")});
    Stage2ImageInfo* s = s3();
    s->screen().catalog_name_entry->setText("بهار");
    s->screen().field_controls[0].second.combo->setCurrentText("قسمت 1");  // title: the name
    s->screen().field_controls[1].second.combo->setCurrentText("قسمت 3");  // color slot holds the price here
    s->screen().field_controls[2].second.combo->setCurrentText("قسمت 2");
    open_tab(MappingSource::Manual);
    s->screen().field_controls[0].second.entry->setText("ثابت");
    // Leave with the manual tab open, come back, and leave from the file tab.
    click("nav_next");
    ASSERT_EQ(wizard->current_stage_index, 3);
    wizard->_previous_stage();
    ASSERT_EQ(wizard->current_stage_index, 2);
    open_tab(MappingSource::File);
    // The rules stored a moment ago are manual ones and name no segment, so this value can only
    // come from the remembered choices.
    EXPECT_EQ(s->screen().field_controls[1].second.combo->currentText(), "قسمت 3");
    click("nav_next");
    ASSERT_EQ(wizard->current_stage_index, 3);
    // The segments chosen as 1, 3 and 2 are stored as 0, 2 and 1. For Shoe-Red-1200000 that puts
    // Shoe in title, 1200000 in color and Red in code.
    EXPECT_EQ(ctx().project.catalog_config->field_mappings,
              (Value{{"title", {{"mode", "auto"}, {"segment_index", 0}}},
                     {"color", {{"mode", "auto"}, {"segment_index", 2}}},
                     {"code", {{"mode", "auto"}, {"segment_index", 1}}}}));
    EXPECT_EQ(meta(0, "color"), "1200000");  // the price where the price goes, not the name
    // And the manual tab still holds its text.
    wizard->_previous_stage();
    EXPECT_EQ(s->screen().field_controls[0].second.entry->text(), "ثابت");
    // A new project forgets them.
    wizard->reset_project();
    EXPECT_TRUE(s->remembered_tab_choices().empty());
}

// Covers two separate gates: the check made by Next, which reads the name and the stored logo
// path, and _apply_logo_choice, which refuses a bad file before anything is stored.
TEST_F(Step3Test, NameAndLogoChecksKeepTheUserOnTheStep) {
    walk_to_step3({ImageModel("/photos/a.jpg")});
    Stage2ImageInfo* s = s3();
    const auto dir = templates.path();
    QImage png(400, 200, QImage::Format_ARGB32);
    png.fill(Qt::red);
    ASSERT_TRUE(png.save(QString::fromStdString((dir / "logo.png").string())));
    // The same picture in another format, so that this file exists and can be read and only its
    // format is refused.
    ASSERT_TRUE(png.save(QString::fromStdString((dir / "logo.jpg").string()), "JPG"));
    // The right suffix with content that is no image, for the refusal that needs the file to be
    // opened.
    test::write_file(dir / "broken.png", "not an image");

    struct Case {
        const char* name_text;
        std::optional<std::string> logo;
        DialogKind kind;
        const char* message;
    };
    // A name of spaces counts as empty, and a valid logo does not make up for a missing name. The
    // last two cases have a good name, so the logo check is reached.
    const std::vector<Case> cases = {
        {"   ", std::nullopt, DialogKind::Warning, "لطفاً نام کاتالوگ را وارد کنید."},
        {"", (dir / "logo.png").string(), DialogKind::Warning, "لطفاً نام کاتالوگ را وارد کنید."},
        {"کاتالوگ", (dir / "gone.png").string(), DialogKind::Error, "فایل لوگو یافت نشد. لطفاً دوباره انتخاب کنید."},
        {"کاتالوگ", (dir / "logo.jpg").string(), DialogKind::Error, "لوگو باید با فرمت PNG باشد."},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so that the count of one dialog belongs to this case
        // alone.
        test::DialogRecorder recorder;
        s->screen().catalog_name_entry->setText(QString::fromUtf8(c.name_text));
        // The path is written into the config directly, because _apply_logo_choice would refuse
        // the bad ones and Next would never meet them.
        ctx().project.catalog_config->logo_path = c.logo;
        click("nav_next");
        EXPECT_EQ(wizard->current_stage_index, 2) << c.message;
        ASSERT_EQ(recorder.dialogs.size(), 1u) << c.message;  // Next validates once before asking the wizard
        EXPECT_EQ(recorder.dialogs[0].kind, c.kind);
        EXPECT_EQ(recorder.dialogs[0].message.toStdString(), c.message);
    }

    // Choosing a logo: refused choices change nothing.
    test::DialogRecorder recorder;
    // The last case left logo.jpg in the config. Without this reset the checks for an unchanged,
    // empty path would fail.
    ctx().project.catalog_config->logo_path.reset();
    struct Refusal {
        std::filesystem::path path;
        const char* message;
    };
    // The upper-case suffix of gone.PNG passes the suffix check, so its refusal is about the
    // missing file. This also shows that the suffix is tested first and the content last.
    for (const Refusal& r : {Refusal{dir / "logo.jpg", "لطفاً یک فایل PNG انتخاب کنید."},
                             Refusal{dir / "gone.PNG", "فایل انتخاب شده وجود ندارد."},
                             Refusal{dir / "broken.png", "فایل انتخاب شده معتبر نیست."}}) {
        EXPECT_FALSE(s->_apply_logo_choice(QString::fromStdString(r.path.string())));
        ASSERT_FALSE(recorder.dialogs.empty());
        EXPECT_EQ(recorder.dialogs.back().kind, DialogKind::Error);
        // The recorder collects the dialogs of all three refusals, so the newest one is read.
        EXPECT_EQ(recorder.dialogs.back().message.toStdString(), r.message);
        EXPECT_FALSE(ctx().project.catalog_config->logo_path);
    }
    EXPECT_EQ(s->screen().logo_preview->text(), "بدون لوگو");
    EXPECT_EQ(s->screen().logo_status_label->text(), "لوگو انتخاب نشده");

    // A good PNG is taken at once and shown fitted inside 140 x 140.
    const auto dialogs = recorder.dialogs.size();
    ASSERT_TRUE(s->_apply_logo_choice(QString::fromStdString((dir / "logo.png").string())));
    EXPECT_EQ(recorder.dialogs.size(), dialogs);
    EXPECT_EQ(ctx().project.catalog_config->logo_path, (dir / "logo.png").string());
    // The picture of 400 x 200 is scaled by 140 / 400 = 0.35, which gives 140 x 70 and keeps its
    // proportions. The label around it stays 200 x 160 whatever the logo's shape.
    EXPECT_EQ(s->screen().logo_preview_image.size(), QSize(140, 70));
    EXPECT_TRUE(s->screen().logo_preview->text().isEmpty());
    EXPECT_EQ(s->screen().logo_preview->size(), QSize(200, 160));
    // U+2066 and U+2069 isolate the file name, so the right-to-left text around it cannot reorder
    // its parts.
    EXPECT_EQ(s->screen().logo_status_label->text(), QString(QChar(0x2066)) + "logo.png" + QChar(0x2069));  // one left-to-right run
    EXPECT_NE(s->screen().logo_status_label->styleSheet().indexOf("#4CAF50"), -1);

    // A logo deleted after it was chosen blocks Next.
    s->screen().catalog_name_entry->setText("کاتالوگ");
    // A copy is deleted rather than logo.png itself. It has to exist while it is chosen and be
    // gone only when Next checks the path again.
    std::filesystem::copy_file(dir / "logo.png", dir / "later.png");
    ASSERT_TRUE(s->_apply_logo_choice(QString::fromStdString((dir / "later.png").string())));
    std::filesystem::remove(dir / "later.png");
    click("nav_next");
    EXPECT_EQ(wizard->current_stage_index, 2);
    EXPECT_EQ(recorder.dialogs.back().message, "فایل لوگو یافت نشد. لطفاً دوباره انتخاب کنید.");

    // Removing it lets the user go on, and hands over no logo.
    click("remove_logo_button");
    EXPECT_FALSE(ctx().project.catalog_config->logo_path);
    EXPECT_EQ(s->screen().logo_preview->text(), "بدون لوگو");
    EXPECT_TRUE(s->screen().logo_preview_image.isNull());
    click("nav_next");
    EXPECT_EQ(wizard->current_stage_index, 3);
    EXPECT_FALSE(ctx().project.catalog_config->logo_path);
}

// The bad path is in the config before the walk, so the step meets it while building its screen
// and not through a choice by the user. The failure is reported and shown in the preview, but the
// stored path is left for the user to change.
TEST_F(Step3Test, ALogoThatCannotBeShownAtBuildTimeSaysSo) {
    test::DialogRecorder recorder;
    const auto broken = templates.path() / "broken.png";
    test::write_file(broken, "not an image");
    ctx().project.catalog_config->logo_path = broken.string();
    walk_to_step3({ImageModel("/photos/a.jpg")});
    ASSERT_FALSE(recorder.dialogs.empty());
    EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Error);
    EXPECT_TRUE(recorder.dialogs[0].message.startsWith("امکان بارگذاری لوگو نیست:\n"));
    // The text must be longer than its fixed opening, so a reason has to follow it.
    EXPECT_GT(recorder.dialogs[0].message.size(), QString("امکان بارگذاری لوگو نیست:\n").size());
    EXPECT_EQ(s3()->screen().logo_preview->text(), "خطا");
    EXPECT_EQ(ctx().project.catalog_config->logo_path, broken.string());  // kept
}

// Changes the template under a step that is already open. An empty template, an unknown one and no
// template at all give a note and no apply button, while a template of form fields alone gives the
// button and no note.
TEST_F(Step3Test, TemplatesWithNothingToMapShowANoteAndStoreNoRules) {
    test::DialogRecorder recorder;
    walk_to_step3({ImageModel("/photos/a-b.jpg")});
    Stage2ImageInfo* s = s3();
    s->screen().catalog_name_entry->setText("کاتالوگ");
    struct Case {
        std::optional<std::string> template_id;
        std::string note;
        bool red;
    };
    const std::vector<Case> cases = {
        {"empty", "این قالب متغیری برای پر کردن ندارد.", false},
        {"gone", "قالب انتخاب شده یافت نشد.", true},
        {std::nullopt, NOTE_NO_TEMPLATE, false},
    };
    for (const Case& c : cases) {
        // Opening the manual tab first makes the fall back to the file tab visible. Without it,
        // the check for "file" would pass even if show() left the tab alone.
        open_tab(MappingSource::Manual);
        ctx().project.catalog_config->template_id = c.template_id;
        s->show();  // every visit rebuilds the rows
        const auto notes = in_tab<QLabel>(s->screen().file_tab_frame, "mapping_note");
        // Exactly one note: the one from the round before must have been removed when the rows
        // were rebuilt.
        ASSERT_EQ(notes.size(), 1u) << c.note;
        EXPECT_EQ(notes[0]->text().toStdString(), c.note);
        EXPECT_EQ(notes[0]->styleSheet().contains("#f44336"), c.red);
        EXPECT_TRUE(s->screen().field_controls.empty());
        // The button pointer is null whenever a note stands in place of the rows, so code using it
        // has to check it first.
        EXPECT_EQ(s->screen().apply_btn, nullptr);
        EXPECT_EQ(ctx().project.field_source.mapping_source, "file");
        EXPECT_TRUE(s->screen().file_tab_frame->isVisible());
        // An old rule is planted so that get_data() has something to remove. It must leave an
        // empty object, not the rules of a template used earlier.
        ctx().project.catalog_config->field_mappings = Value{{"old", {{"mode", "auto"}, {"segment_index", 0}}}};
        s->get_data();
        EXPECT_EQ(ctx().project.catalog_config->field_mappings, Value::object()) << c.note;
    }

    // Only form fields: no row, but the apply button; the open tab is kept.
    ctx().project.catalog_config->template_id = "forms";
    s->show();
    // The tab is opened after the first show(), since the rounds above ended on the file tab. The
    // second show() then proves that a rebuild without a note keeps the open tab.
    open_tab(MappingSource::Manual);
    s->show();
    EXPECT_TRUE(s->screen().field_controls.empty());
    ASSERT_NE(s->screen().apply_btn, nullptr);
    EXPECT_EQ(ctx().project.field_source.mapping_source, "manual");
    EXPECT_TRUE(in_tab<QLabel>(s->screen().file_tab_frame, "mapping_note").empty());
    // Applying with no rows still reports success and writes nothing: the metadata stays an empty
    // object, with no key for the form field.
    s->screen().apply_btn->click();
    EXPECT_EQ(recorder.dialogs.back().message, "مقادیر متغیرها بر اساس تنظیمات اعمال شد.");
    EXPECT_EQ((*ctx().project.images)[0].meta(), Value::object());

    // Back to the template with fields: rows again, each chooser within its tab.
    ctx().project.catalog_config->template_id = "three";
    s->show();
    EXPECT_EQ(s->screen().field_controls.size(), 3u);
    // Three choosers and no more, so repeated rebuilds neither leave old rows behind nor put them
    // in another tab.
    EXPECT_EQ(in_tab<QComboBox>(s->screen().file_tab_frame, "segment_chooser").size(), 3u);
}

// The rule is stored before the walk, so the first build of the rows has to take it in. Index 4
// means a fifth segment, while the longest name here, a-b, has two.
TEST_F(Step3Test, ApplyButtonImageListModeAndStoredSegmentsBeyondTheNames) {
    test::DialogRecorder recorder;
    ctx().project.catalog_config->field_mappings = Value{{"title", {{"mode", "auto"}, {"segment_index", 4}}}};
    walk_to_step3({ImageModel("/photos/a-b.jpg"), ImageModel("/photos/c.jpg")});
    Stage2ImageInfo* s = s3();
    // A stored segment beyond the names is shown as stored.
    EXPECT_EQ(s->screen().field_controls[0].second.combo->currentText(), "قسمت 5");
    // Color has no stored rule and starts at the first segment.
    EXPECT_EQ(s->screen().field_controls[1].second.combo->currentText(), "قسمت 1");

    s->screen().field_controls[0].second.combo->setCurrentText("قسمت 2");
    s->screen().apply_btn->click();
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Info);
    EXPECT_EQ(recorder.dialogs[0].title, "موفق");
    EXPECT_EQ(recorder.dialogs[0].message, "مقادیر متغیرها بر اساس تنظیمات اعمال شد.");
    // The second segment of a-b is b, and c has none, so its title becomes empty. Color was left
    // on segment 1 and gets a. The button writes these values without leaving the step.
    EXPECT_EQ(meta(0, "title"), "b");
    EXPECT_EQ(meta(1, "title"), "");
    EXPECT_EQ(meta(0, "color"), "a");

    // In image-list mode the button is disabled, with the note under it.
    ctx().project.field_source.multi_product_mode = "multi_product";
    // The mode is read when the rows are built, so setting it in the project shows only after this
    // call.
    s->show();
    ASSERT_NE(s->screen().apply_btn, nullptr);
    EXPECT_FALSE(s->screen().apply_btn->isEnabled());
    ASSERT_NE(s->screen().image_list_note, nullptr);
    EXPECT_EQ(s->screen().image_list_note->text(), "⚠️ در حالت لیست تصویری، لطفاً دکمه 'بعد' را بزنید");
    EXPECT_NE(s->screen().image_list_note->styleSheet().indexOf("#FFB74D"), -1);
    // ... and after leaving it through Previous, enabled without the note.
    s->screen().catalog_name_entry->setText("کاتالوگ");
    // Previous clears multi_product_mode, so the rows built on the next visit have a usable button
    // again.
    click("nav_prev");
    ASSERT_EQ(wizard->current_stage_index, 1);
    wizard->_next_stage();
    ASSERT_EQ(wizard->current_stage_index, 2);
    EXPECT_TRUE(s->screen().apply_btn->isEnabled());
    EXPECT_EQ(s->screen().image_list_note, nullptr);
}

// Without a workbook the apply button refuses, but Next goes through. In both cases the values
// that an earlier tab wrote must survive.
TEST_F(Step3Test, SheetTabWithoutAWorkbookStoresNothingWrong) {
    test::DialogRecorder recorder;
    walk_to_step3({ImageModel("/photos/a-b.jpg")});
    Stage2ImageInfo* s = s3();
    s->screen().catalog_name_entry->setText("کاتالوگ");
    // Gives the images real values first, so that the later checks can tell untouched metadata
    // from empty metadata.
    s->screen().apply_btn->click();  // file tab first: values written
    ASSERT_EQ(meta(0, "title"), "a");

    open_tab(MappingSource::Excel);
    EXPECT_EQ(ctx().project.field_source.mapping_source, "excel");
    EXPECT_TRUE(s->screen().excel_tab_frame->isVisible());
    EXPECT_FALSE(s->screen().file_tab_frame->isVisible());
    EXPECT_EQ(s->screen().excel_status_label->text(), "فایلی انتخاب نشده است.");
    EXPECT_TRUE(s->screen().excel_select_button->isEnabled());
    EXPECT_EQ(s->screen().excel_sheet_menu->currentText(), "شیتی انتخاب نشده");
    for (const auto& [id, c] : s->screen().field_controls) {
        EXPECT_FALSE(c.excel_selected) << id;
        // The single item is the placeholder, which is why its text is used below as a pick that
        // must count as no choice.
        EXPECT_EQ(c.excel_combo->count(), 1);
        EXPECT_EQ(c.excel_combo->width(), 150);
    }
    // Picking a placeholder chooses no column.
    s->_on_excel_file_column_change(s->screen().excel_file_column_menu->currentText());
    s->_on_excel_column_change("title", s->screen().field_controls[0].second.excel_combo->currentText());
    EXPECT_FALSE(ctx().project.field_source.excel_file_column);
    EXPECT_FALSE(s->screen().field_controls[0].second.excel_selected);

    const auto before = recorder.dialogs.size();
    s->screen().apply_btn->click();
    ASSERT_EQ(recorder.dialogs.size(), before + 1);
    EXPECT_EQ(recorder.dialogs.back().kind, DialogKind::Error);
    EXPECT_EQ(recorder.dialogs.back().message, "ابتدا فایل اکسل معتبر انتخاب کنید.");

    // Next passes without a question; the rules name no column and no image changes.
    click("nav_next");
    ASSERT_EQ(wizard->current_stage_index, 3);
    EXPECT_EQ(recorder.dialogs.size(), before + 1);
    // With nothing chosen the column is an empty string, while file column, sheet and path are
    // null. All three fields get the same rule.
    const Value rule = {{"mode", "excel"},
                        {"excel_column", ""},
                        {"excel_file_column", nullptr},
                        {"excel_sheet", nullptr},
                        {"excel_path", nullptr}};
    EXPECT_EQ(ctx().project.catalog_config->field_mappings, (Value{{"title", rule}, {"color", rule}, {"code", rule}}));
    // Unlike an empty manual text, which overwrites the old value, a sheet rule without a column
    // leaves it. Both fields hold "a" because both were on the first segment when applied.
    EXPECT_EQ(meta(0, "title"), "a");
    EXPECT_EQ(meta(0, "color"), "a");

    // Coming back, the sheet tab is open again.
    wizard->_previous_stage();
    EXPECT_TRUE(s->screen().excel_tab_frame->isVisible());
    EXPECT_EQ(ctx().project.field_source.mapping_source, "excel");
}

// Pictures of the step for a person to look at (MIRVALTO_SHOT_DIR, under xvfb-run).
TEST_F(Step3Test, Screenshots) {
    const char* dir = std::getenv("MIRVALTO_SHOT_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";
    const QDir out(QString::fromLocal8Bit(dir));
    // The hook below reads this name at each dialog, so changing it later sends the next picture
    // to another file.
    QString next_name = "step3_dialog";
    // Takes the picture while the dialog is up and then answers yes, so nothing waits for a click.
    // The hook refers to local variables and must be replaced before the test ends.
    auto previous = set_dialog_hook([&](const ShownDialog& d) -> std::optional<bool> {
        test::spin(50);
        d.window->grab().save(out.filePath(next_name + ".png"));
        return true;
    });
    walk_to_step3({ImageModel("/photos/IMG_0042-red.jpg"), ImageModel("/photos/shoe-blue-42.png"),
                   ImageModel("/photos/bag.png")});
    Stage2ImageInfo* s = s3();
    root->resize(1500, 1000);
    auto shot = [&](const char* name, bool scrolled = false) {
        test::spin(80);
        // Scrolling comes after the first wait, when the layout has settled and the maximum is
        // known. The second wait lets the new position be painted before the grab.
        if (scrolled) s->screen().scroll_area->verticalScrollBar()->setValue(s->screen().scroll_area->verticalScrollBar()->maximum());
        test::spin(30);
        root->grab().save(out.filePath(QString::fromLatin1(name) + ".png"));
    };
    shot("step3_file_tab");
    shot("step3_file_tab_rows", true);
    QImage logo(300, 120, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved below.
        QPainter p(&logo);
        p.setBrush(QColor("#1E88E5"));
        p.setPen(Qt::NoPen);
        p.drawEllipse(10, 10, 100, 100);
        p.setBrush(QColor("#FFB900"));
        p.drawRect(130, 30, 150, 60);
    }
    const auto logo_path = templates.path() / "brand.png";
    logo.save(QString::fromStdString(logo_path.string()));
    s->screen().catalog_name_entry->setText("کاتالوگ بهار ۱۴۰۴");
    s->_apply_logo_choice(QString::fromStdString(logo_path.string()));
    s->screen().output_quality_menu->button("compressed")->click();
    shot("step3_with_logo");
    open_tab(MappingSource::Manual);
    s->screen().field_controls[0].second.entry->setText("کفش ورزشی");
    shot("step3_manual_tab", true);
    open_tab(MappingSource::Excel);
    shot("step3_excel_tab", true);
    open_tab(MappingSource::File);
    ctx().project.field_source.multi_product_mode = "multi_product";
    s->show();
    shot("step3_image_list_mode", true);
    // The mode is cleared first, so that the next picture shows the missing template alone.
    ctx().project.field_source.multi_product_mode.reset();
    ctx().project.catalog_config->template_id = "gone";
    s->show();
    shot("step3_template_missing", true);
    next_name = "step3_dialog_name";
    s->screen().catalog_name_entry->clear();
    // The name was just emptied, so this direct call brings up the name warning, which the hook
    // saves as step3_dialog_name.png.
    s->validate();
    set_dialog_hook(std::move(previous));
}
