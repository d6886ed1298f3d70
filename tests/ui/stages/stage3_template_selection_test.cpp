/*
 * Drives the wizard's template step through its widgets and compares what the user sees with the
 * files in a temporary store and with the project state held in app_context. The tests write their
 * records first, then open the step, install recorders for message boxes or warnings, and press
 * buttons on the cards. The results are read back in several places: the grid, the line naming the
 * chosen template, the recorded boxes, the JSON files and selected_template_id. On Next, the
 * choice moves on to the catalogue as its template_id. The fixture's window, wizard and stage
 * pointers are shared by the helpers, so the step must be open before a helper touches the stage.
 */
#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include <gtest/gtest.h>
#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

#include "core/logging/logger.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage3_template_selection.h"
#include "core/templates/export_manager.h"
#include "ui/shell/ui_test_util.h"
#include "ui/stages/stage_test_util.h"
#include "ui/designer/designer_test_util.h"
#include "ui/designer/template_builder_modal.h"

using namespace mirvalto;
namespace fs = std::filesystem;

namespace {

// Seed folder for the store. Tests that pass it to open_step also get the built-in rudod1 record;
// without it the store holds just what the test wrote.
const fs::path kBundled = fs::path(MIRVALTO_TEST_SOURCE_DIR) / ".." / "resources" / "templates";

// The wizard with its step 2 working on a private store, shown on step 2.
class TemplateStepTest : public ::testing::Test {
protected:
    // The folder has to exist before open_step runs, because the tests put their records into it
    // first.
    void SetUp() override {
        dir = tmp / "templates";
        fs::create_directories(dir);
    }
    // Destroys the window while the temporary folder still exists; the folder goes later, with the
    // fixture's members.
    void TearDown() override { root.reset(); }

    // Records written before this call are in the first listing. A record written later reaches
    // the grid when the step lists the store again, for instance after the designer closes.
    void open_step(std::optional<fs::path> seed_from = std::nullopt) {
        root = std::make_unique<QMainWindow>();
        wizard = new WizardApp(root.get());
        // Slot 1 is replaced before the wizard moves there, so step 2 is built on the private
        // folder rather than on the store the wizard made for itself.
        wizard->stages[1] = std::make_unique<Stage3TemplateSelection>(wizard->content_frame, wizard->app_context,
                                                                       TemplateManager(dir, seed_from), wizard);
        root->show();
        // One picture is put into step 1 before moving on; the index check after the move confirms
        // that the wizard really arrived at step 2.
        wizard->stage1()->add_image_paths({"/photos/a.jpg"});
        wizard->_next_stage();
        test::spin(10);
        ASSERT_EQ(wizard->current_stage_index, 1);
        stage = wizard->stage2();
    }

    // The file stem and the id inside the record are independent, which lets a test store two
    // files that claim the same id.
    void write(const std::string& file_stem, const Value& record) { test::write_record(dir, file_stem, record); }

    QString line_text() const { return stage->screen().selected_label->text(); }

    // (row, column) of a card in the grid.
    std::pair<int, int> cell_of(const TemplateCard& card) const {
        // The layout is asked by the card's widget. The row and column spans are required by the
        // call but play no part in the result.
        int r = -1, c = -1, rs = 0, cs = 0;
        stage->screen().cards_grid->getItemPosition(stage->screen().cards_grid->indexOf(card.card.data()), &r, &c, &rs, &cs);
        return {r, c};
    }

    void click(QPushButton* b) {
        // A null button is reported as a failure and the helper returns before dereferencing it.
        // ASSERT leaves just this helper, so the calling test carries on with its next line.
        ASSERT_NE(b, nullptr);
        b->click();
        test::spin(5);
    }

    // Declared before root, so it is destroyed after it: members go in reverse order.
    test::TempDir tmp;
    fs::path dir;
    std::unique_ptr<QMainWindow> root;
    // wizard and stage are plain pointers which the fixture does not delete. They are usable while
    // root is alive, and stage is fetched anew through stage2() once slot 1 has been replaced.
    WizardApp* wizard = nullptr;
    Stage3TemplateSelection* stage = nullptr;
};

}  // namespace

TEST_F(TemplateStepTest, FiveTemplatesChooseDuplicateTwiceDeleteAndMoveOn) {
    for (int i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        // The third argument is the number of fields in the record, so t1, t3 and t5 get one field
        // while t2 and t4 get none.
        write("t" + n, test::sample_record("t" + n, "قالب " + n, i % 2));
    }
    open_step();
    test::DialogRecorder dialogs;
    // Recorders must exist before the click that raises a box. The argument is the answer given to
    // questions: true confirms a deletion, false declines it.
    test::MessageBoxRecorder boxes(true);

    // Four cards fill row 0, the fifth starts row 1, in listing order.
    const auto listed = stage->templates().list_templates();
    ASSERT_EQ(stage->screen().cards.size(), 5u);
    // Five inserts that yield five distinct cells prove that no two cards overlap. With four
    // columns, index 4 lands at row 4 / 4 = 1, column 4 % 4 = 0. The set forgets which card sits
    // where, so the fifth is also checked by itself.
    std::set<std::pair<int, int>> cells;
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(stage->screen().cards[i]->template_id, listed[i].record["id"]);
        cells.insert(cell_of(*stage->screen().cards[i]));
    }
    EXPECT_EQ(cells, (std::set<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}}));
    EXPECT_EQ(cell_of(*stage->screen().cards[4]), std::make_pair(1, 0));
    EXPECT_EQ(line_text(), "هیچ قالبی انتخاب نشده است");
    // While nothing is chosen the button has this short text; the longer "select this template"
    // wording appears on the other cards once one of them is chosen.
    EXPECT_EQ(stage->screen().template_cards.at("t2")->select_btn->text(), "انتخاب");

    // Select t2: its card turns green and disabled, the others read "select this".
    click(stage->screen().template_cards.at("t2")->select_btn);
    EXPECT_EQ(wizard->app_context.project.template_choice.selected_template_id, "t2");
    EXPECT_EQ(line_text(), "✓ قالب انتخاب شده: قالب 2");
    for (const auto& [id, card] : stage->screen().template_cards) {
        EXPECT_EQ(card->is_selected, id == "t2") << id;
        EXPECT_EQ(card->select_btn->isEnabled(), id != "t2") << id;
        EXPECT_EQ(card->select_btn->text(), id == "t2" ? "✓ انتخاب شده" : "انتخاب این قالب") << id;
        EXPECT_EQ(card->select_tooltip->text, id == "t2" ? "این قالب در حال حاضر انتخاب شده است"
                                                         : "انتخاب این قالب برای استفاده در کاتالوگ");
    }

    // First duplicate: proposes t2_copy and the name with " - کپی".
    click(stage->screen().template_cards.at("t2")->duplicate_btn);
    ASSERT_TRUE(stage->screen().duplicate_window);
    EXPECT_TRUE(stage->screen().duplicate_window->isModal());
    EXPECT_EQ(stage->screen().duplicate_window->windowTitle(), "کپی از قالب");
    EXPECT_EQ(stage->screen().duplicate_window->id_entry->text(), "t2_copy");
    EXPECT_EQ(stage->screen().duplicate_window->name_entry->text(), "قالب 2 - کپی");
    click(stage->screen().duplicate_window->save_btn);
    test::spin(10);
    EXPECT_FALSE(stage->screen().duplicate_window);  // closed after success
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.last().kind, MessageBoxKind::Information);
    EXPECT_EQ(boxes.last().title, "کپی قالب");
    EXPECT_EQ(boxes.last().text, "قالب «قالب 2 - کپی» با موفقیت ایجاد شد.");
    EXPECT_TRUE(fs::exists(dir / "t2_copy.json"));
    EXPECT_EQ(stage->screen().cards.size(), 6u);
    // A successful copy becomes the choice, taking it away from t2, which was selected before.
    EXPECT_EQ(wizard->app_context.project.template_choice.selected_template_id, "t2_copy");
    EXPECT_TRUE(stage->screen().template_cards.at("t2_copy")->is_selected);
    EXPECT_FALSE(stage->screen().template_cards.at("t2")->is_selected);
    EXPECT_EQ(line_text(), "✓ قالب انتخاب شده: قالب 2 - کپی");

    // Second duplicate of the same source: t2_copy is taken, so t2_copy2.
    click(stage->screen().template_cards.at("t2")->duplicate_btn);
    ASSERT_TRUE(stage->screen().duplicate_window);
    EXPECT_EQ(stage->screen().duplicate_window->id_entry->text(), "t2_copy2");
    stage->screen().duplicate_window->submit();
    test::spin(10);
    EXPECT_TRUE(fs::exists(dir / "t2_copy2.json"));
    EXPECT_EQ(wizard->app_context.project.template_choice.selected_template_id, "t2_copy2");

    // Delete another template: asked first, its file goes, the choice stays.
    const auto boxes_before = boxes.boxes.size();
    click(stage->screen().template_cards.at("t3")->delete_btn);
    ASSERT_EQ(boxes.boxes.size(), boxes_before + 2);
    EXPECT_EQ(boxes.boxes[boxes_before].kind, MessageBoxKind::Question);
    EXPECT_EQ(boxes.boxes[boxes_before].title, "تأیید حذف");
    EXPECT_EQ(boxes.boxes[boxes_before].text, "آیا از حذف قالب «قالب 3» اطمینان دارید؟");
    EXPECT_EQ(boxes.last().title, "موفقیت");
    EXPECT_EQ(boxes.last().text, "قالب با موفقیت حذف شد.");
    EXPECT_FALSE(fs::exists(dir / "t3.json"));
    EXPECT_EQ(stage->screen().template_cards.count("t3"), 0u);
    // Five originals plus two copies minus t3 leaves six.
    EXPECT_EQ(stage->screen().cards.size(), 6u);
    EXPECT_EQ(wizard->app_context.project.template_choice.selected_template_id, "t2_copy2");
    // Both copies carry the same proposed name, so this line reads as it did after the first copy.
    // The id t2_copy2 checked above is what tells them apart.
    EXPECT_EQ(line_text(), "✓ قالب انتخاب شده: قالب 2 - کپی");

    // Next hands the choice to the catalogue without a warning.
    click(stage->frame()->findChild<QPushButton*>("nav_next"));
    EXPECT_EQ(wizard->current_stage_index, 2);
    EXPECT_TRUE(dialogs.dialogs.empty());
    EXPECT_EQ(wizard->app_context.project.catalog_config->template_id, "t2_copy2");
}

TEST_F(TemplateStepTest, AChoiceWhoseTemplateIsGoneIsDroppedWithAWarning) {
    write("keep", test::sample_record("keep", "ماندگار"));
    write("gone", test::sample_record("gone", "رفتنی"));
    open_step();
    test::DialogRecorder dialogs;
    click(stage->screen().template_cards.at("gone")->select_btn);
    ASSERT_EQ(wizard->app_context.project.template_choice.selected_template_id, "gone");

    // The file disappears behind the step's back (another window, the designer
    // saving it under a new id).
    fs::remove(dir / "gone.json");
    click(stage->frame()->findChild<QPushButton*>("nav_next"));
    EXPECT_EQ(wizard->current_stage_index, 1);
    ASSERT_EQ(dialogs.dialogs.size(), 1u);
    EXPECT_EQ(dialogs.dialogs[0].kind, DialogKind::Warning);
    EXPECT_EQ(dialogs.dialogs[0].message,
              "قالب انتخاب شده دیگر در فهرست قالبها وجود ندارد. لطفاً یک قالب دیگر انتخاب کنید");
    // Both places are emptied together: a leftover id in the catalogue would be taken up as the
    // choice again when the step is next shown.
    EXPECT_FALSE(wizard->app_context.project.template_choice.selected_template_id);
    EXPECT_FALSE(wizard->app_context.project.catalog_config->template_id);
    EXPECT_EQ(stage->screen().template_cards.count("gone"), 0u);  // the grid shows the store again
    EXPECT_EQ(line_text(), "هیچ قالبی انتخاب نشده است");

    // Next again: the ordinary warning, still no move.
    click(stage->frame()->findChild<QPushButton*>("nav_next"));
    // The first press cleared the choice, so this one meets the plain "choose a template" warning.
    // The recorder still holds the earlier dialog, hence back().
    EXPECT_EQ(dialogs.dialogs.back().message, "لطفاً یک قالب انتخاب کنید");
    EXPECT_EQ(wizard->current_stage_index, 1);
}

TEST_F(TemplateStepTest, OpensWithTheCataloguesTemplateOrNothingChosen) {
    write("a", test::sample_record("a", "الف"));
    write("b", test::sample_record("b", "ب"));
    {
        root = std::make_unique<QMainWindow>();
        wizard = new WizardApp(root.get());
        // The step is assembled by hand here because the catalogue's id has to be set before the
        // stage is constructed; open_step offers no place for that.
        wizard->app_context.project.catalog_config->template_id = "b";
        wizard->stages[1] = std::make_unique<Stage3TemplateSelection>(wizard->content_frame, wizard->app_context,
                                                                       TemplateManager(dir));
        stage = wizard->stage2();
        EXPECT_EQ(wizard->app_context.project.template_choice.selected_template_id, "b");  // taken at construction already
        wizard->stage1()->add_image_paths({"/photos/a.jpg"});
        wizard->_next_stage();
        EXPECT_TRUE(stage->screen().template_cards.at("b")->is_selected);
        EXPECT_EQ(stage->screen().template_cards.at("b")->select_btn->text(), "✓ انتخاب شده");
        EXPECT_FALSE(stage->screen().template_cards.at("a")->is_selected);
        EXPECT_EQ(line_text(), "✓ قالب انتخاب شده: ب");
    }
    // A catalogue naming a template that is not stored: kept, but not shown as chosen.
    wizard->app_context.project.catalog_config->template_id = "missing";
    // Dropping the frame and showing the step again makes it rebuild its cards and take the
    // catalogue's id afresh, which replaces the earlier choice "b" with "missing".
    stage->destroy_frame();
    stage->show();
    EXPECT_EQ(wizard->app_context.project.template_choice.selected_template_id, "missing");
    EXPECT_EQ(line_text(), "هیچ قالبی انتخاب نشده است");
    for (const auto& card : stage->screen().cards) EXPECT_FALSE(card->is_selected);
}

TEST_F(TemplateStepTest, AnEmptyStoreShowsTheHintAndNextWarns) {
    // Neither file may produce a card: this one does not parse, the next parses but has no id. No
    // seed folder is given, so the store counts as empty.
    test::write_file(dir / "broken.json", "{ not json");
    Value no_id = test::sample_record("", "بدون شناسه");
    // Erasing the key makes the id absent, which is a different case from the empty string passed
    // to sample_record.
    no_id.erase("id");
    write("no_id", no_id);  // a record without id cannot be a card
    open_step();
    test::DialogRecorder dialogs;
    EXPECT_TRUE(stage->screen().cards.empty());
    ASSERT_TRUE(stage->screen().empty_label);
    EXPECT_EQ(stage->screen().empty_label->text(), "هیچ قالبی موجود نیست. از دکمه بالا برای افزودن استفاده کنید.");
    click(stage->frame()->findChild<QPushButton*>("nav_next"));
    EXPECT_EQ(wizard->current_stage_index, 1);
    ASSERT_EQ(dialogs.dialogs.size(), 1u);
    EXPECT_EQ(dialogs.dialogs[0].message, "لطفاً یک قالب انتخاب کنید");
}

TEST_F(TemplateStepTest, TheDuplicateFormRefusesBadIdsAndStaysOpen) {
    write("x", test::sample_record("x", "ایکس"));
    write("x_copy", test::sample_record("x_copy", "ایکس ۱"));
    write("x_copy2", test::sample_record("x_copy2", "ایکس ۲"));
    open_step();
    test::MessageBoxRecorder boxes(true);
    click(stage->screen().template_cards.at("x")->duplicate_btn);
    ASSERT_TRUE(stage->screen().duplicate_window);
    // Raw pointer to the open form, valid until the form closes. It is not used again after the
    // successful submit below.
    auto* w = stage->screen().duplicate_window.data();
    // x_copy is taken, so the form falls back to x_copy2 although that is taken as well. The first
    // case below shows that submit catches the clash.
    EXPECT_EQ(w->id_entry->text(), "x_copy2");  // the proposal is not tested further

    struct Case {
        QString id, name;
        MessageBoxKind kind;
        QString title, text;
    };
    const QString id_rule = "شناسه باید فقط حروف/اعداد انگلیسی، خط تیره یا زیرخط باشد.";
    // Blank input is tested after trimming and before the id rule: "   " gives the warning about
    // missing input, not the rule. "with blank" keeps its inner space after trimming and so breaks
    // the rule, as do letters outside the English alphabet and the slash.
    const Case cases[] = {
        {"x_copy2", "نام", MessageBoxKind::Critical, "خطا", "قالبی با شناسه x_copy2 وجود دارد."},
        {"with blank", "نام", MessageBoxKind::Critical, "خطا", id_rule},
        {"قالب", "نام", MessageBoxKind::Critical, "خطا", id_rule},
        {"a/b", "نام", MessageBoxKind::Critical, "خطا", id_rule},
        {"   ", "نام", MessageBoxKind::Warning, "هشدار", "شناسه و نام جدید را وارد کنید."},
        {"fresh", "  ", MessageBoxKind::Warning, "هشدار", "شناسه و نام جدید را وارد کنید."},
    };
    for (const Case& c : cases) {
        w->id_entry->setText(c.id);
        w->name_entry->setText(c.name);
        w->submit();
        test::spin(5);
        // Has to be an ASSERT: if the form had closed, w would dangle in the next round.
        ASSERT_TRUE(stage->screen().duplicate_window) << c.id.toStdString();
        EXPECT_EQ(boxes.last().kind, c.kind) << c.id.toStdString();
        EXPECT_EQ(boxes.last().title, c.title) << c.id.toStdString();
        EXPECT_EQ(boxes.last().text, c.text) << c.id.toStdString();
    }
    // One box for each of the six cases, so no refusal was silent or reported twice. The store
    // still has its three records, which shows that nothing was written on the way.
    EXPECT_EQ(boxes.boxes.size(), std::size(cases));
    EXPECT_EQ(stage->templates().list_templates().size(), 3u);

    // Enter in the id entry submits; surrounding blanks are trimmed.
    w->id_entry->setText("  fresh  ");
    w->name_entry->setText(" تازه ");
    w->id_entry->setFocus();
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack. With postEvent it would have to be allocated on the heap.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(w->id_entry, &enter);
    test::spin(10);
    EXPECT_FALSE(stage->screen().duplicate_window);
    const auto made = stage->templates().get_template("fresh");
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)["name"], "تازه");
    EXPECT_EQ(wizard->app_context.project.template_choice.selected_template_id, "fresh");

    // Cancel closes without a copy.
    click(stage->screen().template_cards.at("x")->duplicate_btn);
    click(stage->screen().duplicate_window->cancel_btn);
    test::spin(5);
    EXPECT_FALSE(stage->screen().duplicate_window);
    // x, x_copy, x_copy2 and fresh: the cancelled form added nothing.
    EXPECT_EQ(stage->templates().list_templates().size(), 4u);
}

TEST_F(TemplateStepTest, DeleteRemovesTheListedFileOnlyAndClearsItsChoice) {
    // a.json holds the id "b", like b.json: deleting a's card must leave b.json.
    write("a", test::sample_record("b", "از فایل a"));
    write("b", test::sample_record("b", "از فایل b"));
    open_step(kBundled);  // the built-in template too
    ASSERT_EQ(stage->screen().cards.size(), 3u);
    // Two cards share the id "b", and template_cards can hold just one of them under that key. The
    // search therefore goes through the full card list and compares file names; it yields nullptr
    // when no card comes from the file.
    auto card_from = [this](const std::string& file) -> TemplateCard* {
        for (const auto& c : stage->screen().cards)
            if (c->source_path.filename() == file) return c.get();
        return nullptr;
    };

    {
        // The inner scope ends this recorder before the confirming one is created, so the two do
        // not overlap. Declining leaves one recorded question and the file untouched.
        test::MessageBoxRecorder refuse(false);
        click(card_from("a.json")->delete_btn);
        ASSERT_EQ(refuse.boxes.size(), 1u);
        EXPECT_EQ(refuse.boxes[0].text, "آیا از حذف قالب «از فایل a» اطمینان دارید؟");
        EXPECT_TRUE(fs::exists(dir / "a.json"));
    }
    test::MessageBoxRecorder boxes(true);
    click(card_from("a.json")->delete_btn);
    EXPECT_FALSE(fs::exists(dir / "a.json"));
    EXPECT_TRUE(fs::exists(dir / "b.json"));
    ASSERT_EQ(stage->screen().cards.size(), 2u);
    // The id now has to lead to the card from b.json. The name proves it, since the id was the
    // same on both cards.
    EXPECT_EQ(stage->screen().template_cards.at("b")->name_label->text(), "از فایل b");

    // Deleting the chosen template clears the choice and the line.
    click(stage->screen().template_cards.at("rudod1")->select_btn);
    ASSERT_EQ(wizard->app_context.project.template_choice.selected_template_id, "rudod1");
    click(stage->screen().template_cards.at("rudod1")->delete_btn);
    // b.json is still stored, so the built-in record stays away for now. The next test covers the
    // store that becomes empty.
    EXPECT_FALSE(fs::exists(dir / "rudod1.json"));
    EXPECT_FALSE(wizard->app_context.project.template_choice.selected_template_id);
    EXPECT_EQ(line_text(), "هیچ قالبی انتخاب نشده است");
    EXPECT_EQ(stage->screen().template_cards.count("rudod1"), 0u);
    // The pictures stay, and the built-in record returns with the next store.
    EXPECT_TRUE(fs::exists(dir / "previews" / "rudod1.png"));
    // Opening a second store on the same folder with the seed writes the missing built-in record
    // again.
    TemplateManager again(dir, kBundled);
    EXPECT_TRUE(again.get_template("rudod1"));

    // A card whose file went away in the meantime asks nothing and changes nothing.
    fs::remove(dir / "b.json");
    const auto asked = boxes.boxes.size();
    click(stage->screen().template_cards.at("b")->delete_btn);
    EXPECT_EQ(boxes.boxes.size(), asked);
}

TEST_F(TemplateStepTest, DeletingTheLastTemplateBringsTheBuiltInOneBackAtOnce) {
    // The folder starts out empty, so the single card comes from the seed.
    open_step(kBundled);
    ASSERT_EQ(stage->screen().cards.size(), 1u);
    test::MessageBoxRecorder boxes(true);
    click(stage->screen().template_cards.at("rudod1")->delete_btn);
    // Never a step with nothing to choose.
    ASSERT_EQ(stage->screen().cards.size(), 1u);
    // The card count is 1 before and after, so the id and the file on disk are checked too: the
    // record has been written again by the time the click returns.
    EXPECT_EQ(stage->screen().template_cards.count("rudod1"), 1u);
    EXPECT_FALSE(stage->screen().empty_label);
    EXPECT_TRUE(fs::exists(dir / "rudod1.json"));
}

TEST_F(TemplateStepTest, CardsShowTheirRecordAndTheFieldsWindowListsFields) {
    Value with_fields = test::sample_record("with_fields", "با فیلد", 2);
    // The third field has an empty label and no coordinates. The window is expected to fall back
    // to "فیلد 3" without the "3. " prefix, and to x=0, y=0.
    with_fields["config"]["fields"].push_back(Value{{"id", "f3"}, {"label", ""}, {"description", "توضیح سوم"}});
    write("with_fields", with_fields);
    Value bare = test::sample_record("bare", "", 0);
    // With no name the card shows the id instead, with no description that label is hidden, and
    // with zero fields there is no fields button.
    bare.erase("name");
    bare.erase("description");
    write("bare", bare);
    // A picture preview, wider than a card allows, made in code.
    fs::create_directories(dir / "previews");
    // Four times the width a card allows: 960 / 4 = 240 and 280 / 4 = 70, which gives the 240 by
    // 70 expected below.
    QImage wide(960, 280, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    ASSERT_TRUE(wide.save(QString::fromStdString((dir / "previews" / "wide.png").string())));
    Value pictured = test::sample_record("pictured", "با تصویر");
    // The preview path is relative to the store folder, where the picture was just saved.
    pictured["preview"] = Value{{"type", "image"}, {"path", "previews/wide.png"}};
    write("pictured", pictured);
    // A picture file that is no picture.
    test::write_file(dir / "previews" / "broken.png", "not a png");
    Value broken = test::sample_record("broken", "تصویر خراب");
    broken["preview"] = Value{{"type", "image"}, {"path", "previews/broken.png"}};
    broken["preview_color"] = "#C8E6C9";
    write("broken", broken);
    // Cleared before the step opens, so that the error found later must come from loading these
    // cards.
    app_logger().clear_recent_logs();
    open_step();

    const TemplateCard* b = stage->screen().template_cards.at("bare");
    EXPECT_EQ(b->name_label->text(), "bare");
    EXPECT_TRUE(b->description_label->isHidden());
    EXPECT_EQ(b->fields_btn, nullptr);
    EXPECT_EQ(b->preview_label->text(), "پیشنمایش قالب");

    const TemplateCard* p = stage->screen().template_cards.at("pictured");
    EXPECT_EQ(p->preview_image.size(), QSize(240, 70));  // scaled once, aspect kept
    EXPECT_TRUE(p->preview_label->text().isEmpty());

    const TemplateCard* k = stage->screen().template_cards.at("broken");
    // A picture that cannot be decoded leaves the image null and brings back the same placeholder
    // text as a record without a preview. The failure is reported in the log, with the template's
    // id in the message.
    EXPECT_TRUE(k->preview_image.isNull());
    EXPECT_EQ(k->preview_label->text(), "پیشنمایش قالب");
    const auto errors = app_logger().get_recent_logs(std::string("ERROR"));
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const LogEntry& e) {
        return e.message.find("خطا در بارگذاری تصویر پیشنمایش قالب broken") != std::string::npos;
    }));

    TemplateCard* f = stage->screen().template_cards.at("with_fields");
    EXPECT_EQ(f->description_label->text(), "توضیح با فیلد");
    click(f->fields_btn);
    ASSERT_TRUE(stage->screen().fields_window);
    auto* w = stage->screen().fields_window.data();
    EXPECT_EQ(w->windowTitle(), "فیلدهای قالب با فیلد");
    EXPECT_EQ(w->size(), QSize(420, 420));
    EXPECT_TRUE(w->isModal());
    std::vector<QString> titles, positions;
    for (auto* l : w->findChildren<QLabel*>("field_title")) titles.push_back(l->text());
    for (auto* l : w->findChildren<QLabel*>("field_position")) positions.push_back(l->text());
    // Comparing vectors makes the order count as well: the fields must be listed as they stand in
    // the record.
    EXPECT_EQ(titles, (std::vector<QString>{"1. فیلد شماره 1", "2. فیلد شماره 2", "فیلد 3"}));
    // Whole numbers are printed without a decimal part, as in 40, while 101.5 keeps its fraction.
    EXPECT_EQ(positions, (std::vector<QString>{"موقعیت: x=40, y=101.5", "موقعیت: x=80, y=102.5",
                                               "موقعیت: x=0, y=0"}));
    click(w->close_btn);
    test::spin(5);
    EXPECT_FALSE(stage->screen().fields_window);
}

TEST_F(TemplateStepTest, ImportAddsAndChoosesThePackageOrShowsTheStoresError) {
    write("first", test::sample_record("first", "اول"));
    open_step();
    test::MessageBoxRecorder boxes(true);

    // A package written by our own export, from another store.
    test::TempDir other;
    // A separate store is needed because the id must still be free in the step's own store when
    // the package arrives.
    TemplateManager source(other / "templates");
    ASSERT_TRUE(source.add_template(test::sample_record("imported", "وارد شده", 1)));
    const fs::path zip = other / "imported.zip";
    ASSERT_TRUE(ExportManager(source).export_template_zip(*source.get_template("imported"), zip.string()));

    // Called with a path, so choosing a file is not part of the test. What is covered is the
    // import, the message, the new choice and the rebuilt grid.
    stage->_import_template_package(QString::fromStdString(zip.string()));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.last().kind, MessageBoxKind::Information);
    EXPECT_EQ(boxes.last().title, "افزودن قالب");
    EXPECT_EQ(boxes.last().text, "قالب «وارد شده» با موفقیت اضافه شد.");
    EXPECT_EQ(wizard->app_context.project.template_choice.selected_template_id, "imported");
    EXPECT_TRUE(stage->screen().template_cards.at("imported")->is_selected);
    EXPECT_EQ(line_text(), "✓ قالب انتخاب شده: وارد شده");

    // The same package again: the store refuses the taken id; nothing changes.
    stage->_import_template_package(QString::fromStdString(zip.string()));
    EXPECT_EQ(boxes.last().kind, MessageBoxKind::Critical);
    EXPECT_EQ(boxes.last().title, "خطا در وارد کردن قالب");
    EXPECT_EQ(boxes.last().text, "قالبی با شناسه imported وجود دارد.");
    // A file that is no package.
    test::write_file(other / "junk.zip", "junk");
    stage->_import_template_package(QString::fromStdString((other / "junk.zip").string()));
    EXPECT_EQ(boxes.last().kind, MessageBoxKind::Critical);
    // The wording for an unreadable package is left open; the user just has to be told something.
    EXPECT_FALSE(boxes.last().text.isEmpty());
    EXPECT_EQ(wizard->app_context.project.template_choice.selected_template_id, "imported");
    // "first" and "imported": the two refused imports added no card and left the choice alone.
    EXPECT_EQ(stage->screen().cards.size(), 2u);
}

TEST_F(TemplateStepTest, DesignerButtonsOpenTheDesignerAndListTheStoreWhenItCloses) {
    write("first", test::sample_record("first", "اول"));
    open_step();
    int opened = 0;
    // Has to be armed before the click that opens the designer. edit and expected are captured by
    // value because they are parameters of this lambda and are gone when the callback runs;
    // expected points to a record in the test body that must outlive the callback.
    auto close_after = [&](bool edit, const Value* expected) {
        test::when_shown<TemplateBuilderModal>([&, edit, expected](TemplateBuilderModal* m) {
            // Counted because the checks in here would be skipped silently if the designer did not
            // open. The total of 2 at the end proves that both buttons led to it.
            ++opened;
            EXPECT_EQ(m->is_edit_mode, edit);
            if (expected) {
                EXPECT_EQ(m->editor().document().text("id"), (*expected)["id"]);
            }
            // A record written while the designer is open shows after it closes.
            write("second", test::sample_record("second", "دوم"));
            m->close_btn->click();
        });
    };
    close_after(false, nullptr);
    click(stage->frame()->findChild<QPushButton*>("designer_btn"));
    EXPECT_EQ(stage->screen().cards.size(), 2u);
    // A copy taken before the designer opens, so the id seen in the editor is compared with what
    // was stored at that moment.
    const Value first = *stage->templates().get_template("first");
    close_after(true, &first);
    click(stage->screen().template_cards.at("first")->edit_btn);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
