// The project commands of the main window: saving the work to a package,
// starting over, opening it again (with the relink window for photos that
// moved), and a package that fails leaving the work on screen as it was.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

#include "core/config/config.h"
#include "core/input/display_text.h"
#include "core/project/project_format.h"
#include "core/project/project_payload.h"
#include "core/project/project_signature.h"
#include "support/crafted_zip.h"
#include "support/sample_images.h"
#include "support/test_support.h"
#include "support/xlsx_builder.h"
#include "core/project/project_session.h"
#include "ui/shell/ui_test_util.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage2_image_info.h"
#include "ui/windows/offline_media_modal.h"
#include "ui/windows/project_start_modal.h"

using namespace mirvalto;
namespace fs = std::filesystem;

namespace {

// Runs the project commands of a real WizardApp and checks them by the dialogs shown, the state in
// the app context and the files on disk. The file and folder dialogs are replaced by lambdas that
// read save_to, open_from and relink_folder at the moment they are asked, so a test sets those
// fields before it calls the command. DialogRecorder answers the message dialogs and keeps them in
// order. The files a test writes lie in one temporary folder, with the work folders of opened
// packages under its "open" subfolder.
class ProjectCommands : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::make_unique<QMainWindow>();
        wizard = new WizardApp(root.get());
        // Keeps the unpacked packages inside the temporary folder, in the place where
        // work_folders() counts them.
        wizard->project_open_root = dir / "open";
        // Stands in for the save dialog. The offered name is noted before the answer is chosen, so
        // it is known even when the dialog is cancelled, which an empty save_to means. The path
        // goes back without a suffix being added, so whatever ends in .mirvalto got its ending
        // from the save command.
        wizard->project_dialogs.choose_save = [this](QWidget*, const QString& initial) -> std::optional<QString> {
            offered_names.push_back(initial);
            if (save_to.empty()) return std::nullopt;
            return QString::fromStdString(save_to.string());
        };
        wizard->project_dialogs.choose_open = [this](QWidget*) { return QString::fromStdString(open_from.string()); };
        wizard->relink_dialogs.choose_folder = [this](QWidget*, const QString&, const QString&) {
            return QString::fromStdString(relink_folder.string());
        };
        root->show();
        test::spin(20);
    }
    // Destroys the window before the fixture's own members go, so the temporary folder still
    // exists while the window is torn down.
    void TearDown() override { root.reset(); }

    // Writes a real 120 by 90 JPEG, making the folders in between, so a name such as
    // "photos/a.jpg" can be given directly.
    fs::path photo(const std::string& name) {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        test::product_photo(120, 90).save(QString::fromStdString(p.string()), "JPG");
        return p;
    }
    // Two photos at step 1, a template at step 2, a name at step 3.
    void prepare_work() {
        // The order fixes the indexes the tests use later: a.jpg is image 0 and b.jpg is image 1.
        wizard->stage1()->add_image_paths({QString::fromStdString(photo("photos/a.jpg").string()),
                                           QString::fromStdString(photo("photos/b.jpg").string())});
        wizard->_next_stage();
        // The choice is written straight into the context instead of being clicked at step 2. The
        // selected template and the catalogue config hold the id separately, so both are set.
        wizard->app_context.project.template_choice.selected_template_id = "rudod1";
        wizard->app_context.project.catalog_config->template_id = "rudod1";
        wizard->_next_stage();
        // An ASSERT returns from the function it stands in, which therefore has to return void. A
        // failure here leaves prepare_work, not the test that called it.
        ASSERT_EQ(wizard->current_stage_index, 2);
        // The slash is there on purpose: the catalogue must keep it through a save and an open,
        // while the offered file name must not contain it.
        wizard->stage3()->screen().catalog_name_entry->setText(QStringLiteral("فروشگاه/بهار"));
        wizard->app_context.project.image_selection.sort_mode = "name";
        wizard->app_context.project.preview.category_toc_text = "فهرست";
    }
    // Counts the direct entries of the "open" folder. Before the first package is opened that
    // folder may not exist, and directory_iterator would throw on it, hence the early zero.
    std::size_t work_folders() const {
        std::error_code ec;
        if (!fs::exists(dir / "open", ec)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir / "open"), fs::directory_iterator()));
    }
    // Builds a package by hand from its three entries. The signature is made from the JSON text
    // parsed back, not from the value passed in, so it covers what a reader gets out of
    // project.json. A signature that is given is stored as it stands, which is how a test makes
    // one that does not match.
    fs::path signed_package(const std::string& name, Value payload, const std::string& signature = {}) {
        const std::string json = payload.dump(2);
        const fs::path p = dir / name;
        test::write_file(p, test::crafted_zip({{"META-INF/mirvalto", "Mirvalto Project\nversion=1\n"},
                                               {"project.json", json},
                                               {"project.sig", signature.empty()
                                                                   ? project::sign_payload(Value::parse(json),
                                                                                           config::PROJECT_INTEGRITY_KEY)
                                                                   : signature}}));
        return p;
    }

    // Declared first and so destroyed last, after the members that may still refer to files in it.
    test::TempDir dir;
    std::unique_ptr<QMainWindow> root;
    WizardApp* wizard = nullptr;
    fs::path save_to, open_from, relink_folder;
    // One entry for each time the save dialog was asked, oldest first. It stays empty when a
    // command stops before it needs a file name.
    std::vector<QString> offered_names;
};

TEST_F(ProjectCommands, SaveStartOverAndOpenGiveStepsOneToThreeBack) {
    prepare_work();
    // Neither the "saved" folder nor the suffix is supplied by the test, so the checks below also
    // show that saving makes both.
    save_to = dir / "saved/shop";
    {
        test::DialogRecorder recorder;
        wizard->save_project();
        ASSERT_EQ(recorder.dialogs.size(), 1u);
        EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Info);
        EXPECT_EQ(recorder.dialogs[0].message, QStringLiteral("پروژه با موفقیت ذخیره شد.\nshop.mirvalto"));
    }
    ASSERT_EQ(offered_names.size(), 1u);
    // The slash of the catalogue name has become an underscore, since it would otherwise split the
    // name into a folder and a file.
    EXPECT_EQ(offered_names[0], QStringLiteral("فروشگاه_بهار.mirvalto"));
    ASSERT_TRUE(fs::exists(dir / "saved/shop.mirvalto"));
    EXPECT_EQ(wizard->current_project_path, (dir / "saved/shop.mirvalto").string());

    // Emptying the project first means that what is checked after the open can come from the
    // package and not from leftovers on screen.
    wizard->reset_project();
    ASSERT_TRUE(wizard->app_context.project.images->empty());
    EXPECT_FALSE(wizard->current_project_path);

    open_from = dir / "saved/shop.mirvalto";
    {
        test::DialogRecorder recorder;
        wizard->open_project();
        ASSERT_EQ(recorder.dialogs.size(), 1u);  // nothing to lose: no confirmation
        EXPECT_EQ(recorder.dialogs[0].title, QStringLiteral("باز کردن پروژه"));
        EXPECT_EQ(recorder.dialogs[0].message, QStringLiteral("پروژه باز شد. از مرحله ۱ ادامه دهید."));
    }
    const ProjectState& p = wizard->app_context.project;
    EXPECT_EQ(wizard->current_stage_index, 0);  // saved at step 3, reopened at step 1
    ASSERT_EQ(p.images->size(), 2u);
    // The photo still lies where it was, so the project names the original file and not a copy in
    // the work folder.
    EXPECT_EQ(p.images->at(1).path, (dir / "photos/b.jpg").string());
    // Compares the pointers, not the contents: step 1 and the project must share one list, or a
    // change made through one would be missed by the other.
    EXPECT_EQ(p.image_selection.images, p.images);
    EXPECT_EQ(p.catalog_config->catalog_name, "فروشگاه/بهار");
    EXPECT_EQ(p.template_choice.selected_template_id, std::optional<std::string>("rudod1"));
    EXPECT_EQ(p.image_selection.sort_mode, "name");
    EXPECT_EQ(p.preview.category_toc_text, std::optional<std::string>("فهرست"));
    ASSERT_TRUE(wizard->_project_work_dir);
    EXPECT_TRUE(fs::is_directory(*wizard->_project_work_dir));
    EXPECT_EQ(wizard->current_project_path, open_from.string());
    EXPECT_NE(wizard->stage1()->cell_at(1), nullptr);  // the grid shows the photos again

    // Step 3 is built again from the opened record.
    wizard->_next_stage();
    wizard->_next_stage();
    ASSERT_EQ(wizard->current_stage_index, 2);
    EXPECT_EQ(wizard->stage3()->screen().catalog_name_entry->text(), QStringLiteral("فروشگاه/بهار"));

    // Saving again offers the opened file's name.
    save_to.clear();
    // With save_to empty the dialog is cancelled after its name was noted, so nothing is written.
    // The name now comes from the opened file and no longer from the catalogue name.
    wizard->save_project();
    EXPECT_EQ(offered_names.back(), QStringLiteral("shop.mirvalto"));
}

// Sets up a project that looks as if it had been opened earlier, then tries three packages that
// fail at different points. After each one the same objects, step, path and work folder must still
// be in place.
TEST_F(ProjectCommands, APackageThatFailsLeavesTheWorkOnScreenAsItWas) {
    prepare_work();
    // Takes the name typed at step 3 into the catalogue config before the config is remembered, as
    // the loop checks it there.
    wizard->_merge_stage_data(wizard->stages[2]->get_data());
    // Plays the work folder of the project opened before. It is the one entry work_folders() may
    // find after each failure: a count of 2 would mean a failed package left its folder behind, 0
    // that the old one was lost.
    const fs::path old_work = dir / "open/proj_before";
    fs::create_directories(old_work);
    wizard->_project_work_dir = old_work.string();
    wizard->current_project_path = "/p/before.mirvalto";
    // These are pointers, so the later comparisons show that the list and config were not swapped
    // for others. The size and name checks beside them show that they were not altered in place
    // either.
    const auto images = wizard->app_context.project.images;
    const auto config = wizard->app_context.project.catalog_config;

    Value payload = project::build_payload(CatalogConfig{}, ImageList{}, project::ProjectSettings{}, 0, "2024-01-01T00:00:00");
    Value bad_asset = payload;
    // This package is signed with the right key, so it passes the signature check and fails later,
    // when its assets are applied. By then unpacking may have begun, which makes it the hardest
    // case to undo.
    bad_asset["assets"]["logo"] = Value{{"relpath", "../../outside.png"}, {"original_path", nullptr}};
    struct Case {
        const char* what;
        fs::path package;
        QString message;
    };
    // The expected texts pass through isolate_latin_runs because the dialogs show them that way;
    // comparing with the bare messages would fail on the Latin parts.
    const std::vector<Case> cases = {
        {"a signature that does not match", signed_package("tampered.mirvalto", payload, std::string(64, '0')),
         QString::fromStdString(isolate_latin_runs(project::messages::BAD_SIGNATURE))},
        {"not a package", [&] { test::write_file(dir / "junk.mirvalto", "PK\x03\x04 not really"); return dir / "junk.mirvalto"; }(),
         QString::fromStdString(isolate_latin_runs(project::messages::DAMAGED_ZIP))},
        {"a path that leaves the work folder when applied", signed_package("escape.mirvalto", bad_asset),
         QStringLiteral("اعمال پروژه ناموفق بود:\n") +
             QString::fromStdString(isolate_latin_runs(std::string(project::messages::INVALID_PATH) + "../../outside.png"))},
    };
    for (const auto& c : cases) {
        open_from = c.package;
        test::DialogRecorder recorder(true);
        wizard->open_project();
        // The question whether to replace the work comes first, and the recorder answers yes; the
        // error follows.
        ASSERT_EQ(recorder.dialogs.size(), 2u) << c.what;
        EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Confirm) << c.what;
        EXPECT_EQ(recorder.dialogs[1].kind, DialogKind::Error) << c.what;
        EXPECT_EQ(recorder.dialogs[1].message, c.message) << c.what;
        EXPECT_EQ(wizard->app_context.project.images, images) << c.what;
        EXPECT_EQ(images->size(), 2u) << c.what;
        EXPECT_EQ(wizard->app_context.project.catalog_config, config) << c.what;
        EXPECT_EQ(config->catalog_name, "فروشگاه/بهار") << c.what;
        EXPECT_EQ(wizard->current_stage_index, 2) << c.what;
        EXPECT_EQ(wizard->current_project_path, std::optional<std::string>("/p/before.mirvalto")) << c.what;
        EXPECT_EQ(wizard->_project_work_dir, std::optional<std::string>(old_work.string())) << c.what;
        EXPECT_TRUE(fs::is_directory(old_work)) << c.what;
        EXPECT_EQ(work_folders(), 1u) << c.what;  // no folder of the failed package left
    }

    // Declining the confirmation loads nothing at all.
    open_from = signed_package("fine.mirvalto", payload);
    // The package is a good one this time, so the refusal alone stops the open. The single dialog
    // is the question itself.
    test::DialogRecorder refuse(false);
    wizard->open_project();
    EXPECT_EQ(refuse.dialogs.size(), 1u);
    EXPECT_EQ(work_folders(), 1u);
    EXPECT_EQ(wizard->app_context.project.images, images);
}

// Saves two photos, moves their folder and opens the package twice: once relinking from the new
// folder, once closing the relink window without linking anything.
TEST_F(ProjectCommands, PhotosThatMovedAreRelinkedFromTheirNewFolder) {
    prepare_work();
    save_to = dir / "shop";
    {
        // Takes the save's message, which another test checks, and ends before the recorder for
        // the open is made.
        test::DialogRecorder quiet;
        wizard->save_project();
    }
    // The package still holds the old paths, and nothing lies there any more, so both photos count
    // as missing on the next open.
    fs::rename(dir / "photos", dir / "moved");
    fs::create_directories(dir / "moved/deeper");
    open_from = dir / "shop.mirvalto";
    relink_folder = dir / "moved";

    test::DialogRecorder recorder(true);
    wizard->open_project();
    // open_project has returned with the relink window still up. The rest of the open runs when
    // that window is continued or closed, so until then the old project stays in the context.
    ASSERT_TRUE(wizard->relink_modal);
    OfflineMediaModal* modal = wizard->relink_modal;
    EXPECT_EQ(modal->rows().size(), 2u);
    EXPECT_EQ(modal->status_label->text(), QStringLiteral("0 از 2 وصل شد — 2 هنوز گمشده"));
    // Nothing is replaced while the window is open.
    EXPECT_EQ(wizard->app_context.project.catalog_config->catalog_name, "فروشگاه/بهار");
    ASSERT_EQ(recorder.dialogs.size(), 1u);  // the replace confirmation only

    // The click asks the folder lambda, which answers "moved". Both files are matched there by the
    // window itself, so the label goes from 0 of 2 to 2 of 2 with 2 marked automatic.
    modal->folder_button->click();
    EXPECT_EQ(modal->status_label->text(), QStringLiteral("2 از 2 وصل شد — همه پیدا شدند (2 مورد خودکار)"));
    EXPECT_EQ(modal->rows().at(0).state_label->text(), QStringLiteral("وصل شد (خودکار)"));
    modal->continue_button->click();
    // Lets pending events run before relink_modal is read again. The modal pointer is not used
    // beyond this point.
    test::spin(10);
    EXPECT_FALSE(wizard->relink_modal);
    ASSERT_EQ(recorder.dialogs.size(), 2u);
    EXPECT_EQ(recorder.dialogs[1].message, QStringLiteral("پروژه باز شد. از مرحله ۱ ادامه دهید."));
    const ImageList& images = *wizard->app_context.project.images;
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].path, (dir / "moved/a.jpg").string());
    EXPECT_EQ(images[1].path, (dir / "moved/b.jpg").string());

    // Leaving the window at once opens the project with the photos missing.
    fs::rename(dir / "moved", dir / "gone");
    // The package was not saved again after the relink, so it still names the first folder and
    // both photos are missing once more.
    test::DialogRecorder second(true);
    wizard->open_project();
    ASSERT_TRUE(wizard->relink_modal);
    // Closing does not cancel the open: the project is loaded, and its message counts the 2 files
    // left without a link.
    wizard->relink_modal->close();
    test::spin(10);
    ASSERT_EQ(second.dialogs.size(), 2u);
    EXPECT_EQ(second.dialogs[1].message,
              QStringLiteral("پروژه باز شد. از مرحله ۱ ادامه دهید.\n2 فایل تصویری پیدا نشد؛ از منوی پروژه لینک کنید."));
}

TEST_F(ProjectCommands, PdfPagesOfAReopenedPackageLiveInItsOwnWorkFolder) {
    // A package saved while its page images lay in the work folder of the
    // project open then: opened again, they must not point into that folder,
    // which the open removes.
    const fs::path render = photo("renders/brochure_Page_0001.jpg");
    wizard->stage1()->add_image_paths({QString::fromStdString(render.string())});
    wizard->_merge_stage_data(wizard->stages[0]->get_data());
    // The two marks turn an ordinary JPEG into a rendered page. Such an image travels inside the
    // package and is taken from there when its file is gone, whereas a missing photo would go to
    // the relink window.
    wizard->app_context.project.images->at(0).meta()["is_pdf_page"] = true;
    wizard->app_context.project.images->at(0).meta()["temp_file"] = true;
    test::DialogRecorder recorder(true);
    save_to = dir / "first";
    wizard->save_project();
    open_from = dir / "first.mirvalto";
    wizard->open_project();
    // Kept as a copy, because the next open puts another path into _project_work_dir.
    const fs::path first_work = *wizard->_project_work_dir;
    EXPECT_TRUE(fs::exists(render));  // the saved file still serves where it is

    fs::remove(render);  // the render is gone: the package's copy serves
    wizard->open_project();
    const fs::path second_work = *wizard->_project_work_dir;
    // The same package opened twice gets a new folder each time, and the folder of the earlier
    // open is removed.
    ASSERT_NE(first_work, second_work);
    EXPECT_FALSE(fs::exists(first_work));
    const std::string page = wizard->app_context.project.images->at(0).path;
    EXPECT_EQ(fs::path(page).parent_path(), second_work / "assets/media_cache");

    save_to = dir / "second";
    wizard->save_project();  // saved from inside the work folder
    open_from = dir / "second.mirvalto";
    wizard->open_project();
    // At this save the page itself lay in second_work, and opening has just removed that folder. A
    // path carried over unchanged would now point at nothing, so the page has to be found under
    // third_work.
    const fs::path third_work = *wizard->_project_work_dir;
    EXPECT_FALSE(fs::exists(second_work));
    const std::string reopened = wizard->app_context.project.images->at(0).path;
    EXPECT_EQ(fs::path(reopened).parent_path(), third_work / "assets/media_cache");
    // A right path alone would not prove that the image was packed; the file has to be there as
    // well.
    EXPECT_TRUE(fs::is_regular_file(reopened));
}

TEST_F(ProjectCommands, ImageListTablesThatCannotBeRebuiltAreReported) {
    wizard->stage1()->add_image_paths({QString::fromStdString(photo("photos/shoe-red.jpg").string())});
    wizard->_merge_stage_data(wizard->stages[0]->get_data());
    // Refers into the app context, so after an open it names the state of the project just opened,
    // and the next round writes its settings there.
    FieldSourceState& source = wizard->app_context.project.field_source;
    const fs::path book = dir / "data/products.xlsx";
    fs::create_directories(book.parent_path());
    fs::copy_file(test::xlsx_fixture("products.xlsx"), book);
    source.excel_path = book.string();
    source.excel_file_column = "فایل";
    source.multi_product_mode = "multi_product";
    source.image_list_config = Value{{"column_order", {"image", "نام محصول"}}};
    test::DialogRecorder recorder(true);
    // The first sheet can be read from the workbook, the second cannot, so the loop covers a table
    // that is rebuilt and one that is reported.
    for (const char* sheet : {"چند محصولی", "برگه‌ای که دیگر نیست"}) {
        source.excel_sheet = sheet;
        save_to = dir / "list";
        wizard->save_project();
        open_from = dir / "list.mirvalto";
        // Counted after the save, whose own message is in the same recorder, so that the
        // difference of 2 belongs to the open alone.
        const std::size_t before = recorder.dialogs.size();
        wizard->open_project();
        ASSERT_EQ(recorder.dialogs.size(), before + 2) << sheet;  // confirmation, report
        const bool rebuilt = wizard->app_context.project.image_list_table_builder != nullptr;
        // The report must speak of the failure exactly when no table builder exists. The next
        // check then pins which sheet gives which result, as this one would also hold if both
        // failed.
        EXPECT_EQ(recorder.dialogs.back().message.contains(QString::fromUtf8(project::IMAGE_LIST_NOT_REBUILT)), !rebuilt)
            << sheet;
        EXPECT_EQ(rebuilt, std::string(sheet) == "چند محصولی") << sheet;
        // The workbook now lies in the work folder; the next round names it from there.
        source.excel_path = book.string();
    }
}

TEST_F(ProjectCommands, TheProjectWindowClosesBeforeItsCommandRuns) {
    wizard->project_button->click();
    ASSERT_TRUE(wizard->project_modal);
    EXPECT_TRUE(wizard->_project_modal_open);
    ProjectStartModal* first = wizard->project_modal;
    wizard->open_project_modal();
    EXPECT_EQ(wizard->project_modal, first);  // never two at once

    bool window_gone_first = false;
    // The state is read inside the hook, while the command's message is being shown. Read after
    // the click, the window would be gone in either order and the test would prove nothing.
    const DialogHook previous = set_dialog_hook([&](const ShownDialog& d) -> std::optional<bool> {
        window_gone_first = !wizard->_project_modal_open && !first->isVisible();
        EXPECT_EQ(d.message, QStringLiteral("هنوز دادهای برای ذخیره وجود ندارد."));
        return true;
    });
    first->save_button->click();
    // Put back before the test ends, since the hook refers to local variables of this function.
    set_dialog_hook(previous);
    EXPECT_TRUE(window_gone_first);
    EXPECT_TRUE(offered_names.empty());  // nothing to save: no file dialog

    // Closing from the title bar dismisses it too.
    wizard->open_project_modal(false);
    ASSERT_TRUE(wizard->project_modal);
    // Opened with false, the window has no save button at all and the pointer is null, so code
    // using save_button has to check it first.
    EXPECT_FALSE(wizard->project_modal->save_button);
    wizard->project_modal->close();
    test::spin(5);
    EXPECT_FALSE(wizard->_project_modal_open);
}

}  // namespace
