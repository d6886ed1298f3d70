// A whole catalogue through the project commands as a user meets them:
// photos and a PDF's pages at step 1, a template, a name, a logo, a workbook
// and a font at step 3, values edited; saved from the project window,
// started over, opened again; then the photos' folder moved and relinked
// from the relink window. With MIRVALTO_SHOT_DIR set (run under xvfb-run)
// every window on the way is photographed, its name ending in the screen
// size.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>

#include "core/project/project_paths.h"
#include "support/sample_images.h"
#include "support/test_support.h"
#include "support/xlsx_builder.h"
#include "ui/shell/ui_test_util.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage1_test_util.h"
#include "ui/stages/stage2_image_info.h"
#include "ui/windows/offline_media_modal.h"
#include "ui/windows/project_start_modal.h"

using namespace mirvalto;
namespace fs = std::filesystem;

namespace {

// Takes one catalogue through adding, editing, saving, resetting, opening and relinking, and
// compares the project after each open with copies made before. Dialogs are answered by a hook
// that says yes, keeps what was shown, and hands the window to Shots under the name in
// next_dialog. Paths are picked by lambdas that read save_to, open_from and relink_to when asked,
// so these and next_dialog are set before the click that needs them. The parts build on each
// other: the one saved package is opened twice, the second time after its photos have moved.
class Shots {
public:
    // An unset or empty variable leaves dir_ empty, which turns the pictures off. On a 1280 by 800
    // screen the suffix is _1280x800, so "window" is saved as project_window_1280x800.png; without
    // a screen the suffix stays empty.
    Shots() {
        const char* d = std::getenv("MIRVALTO_SHOT_DIR");
        if (d && *d) dir_ = QString::fromLocal8Bit(d);
        if (const QScreen* s = QGuiApplication::primaryScreen())
            suffix_ = QStringLiteral("_%1x%2").arg(s->geometry().width()).arg(s->geometry().height());
    }
    void take(QWidget* w, const QString& name) const {
        // Leaves before the wait below, so a run without pictures loses no time. A null widget is
        // accepted and skipped.
        if (dir_.isEmpty() || !w) return;
        test::spin(150);
        w->grab().save(QDir(dir_).filePath(QStringLiteral("project_") + name + suffix_ + QStringLiteral(".png")));
    }
    bool on() const { return !dir_.isEmpty(); }

private:
    QString dir_, suffix_;
};

// Copies the metadata of each image in list order, so it can be compared after the images
// themselves have been replaced.
std::vector<Value> metadata_of(const ImageList& images) {
    std::vector<Value> out;
    for (const auto& i : images) out.push_back(i.meta());
    return out;
}

}  // namespace

TEST(ProjectScenario, ACatalogueSavedStartedOverOpenedAndRelinked) {
    test::TempDir dir;
    const Shots shots;
    std::string next_dialog = "dialog";
    std::vector<ShownDialog> shown;
    const DialogHook previous = set_dialog_hook([&](const ShownDialog& d) -> std::optional<bool> {
        shown.push_back(d);
        shots.take(d.window, QString::fromStdString(next_dialog));
        // Agreeing to each question lets the reset and the replacing of an open project go ahead.
        return true;
    });

    auto root = std::make_unique<QMainWindow>();
    auto* wizard = new WizardApp(root.get());
    wizard->project_open_root = dir / "open";
    fs::path save_to = dir / "projects/shop", open_from, relink_to;
    wizard->project_dialogs.choose_save = [&](QWidget*, const QString&) -> std::optional<QString> {
        return QString::fromStdString(save_to.string());
    };
    wizard->project_dialogs.choose_open = [&](QWidget*) { return QString::fromStdString(open_from.string()); };
    wizard->relink_dialogs.choose_folder = [&](QWidget*, const QString&, const QString&) {
        return QString::fromStdString(relink_to.string());
    };
    root->show();
    test::spin(100);

    // Step 1: three photos and the two pages of a PDF.
    QStringList files;
    // The number passed to write_photo grows with the list: 1, 2 and 3 for the three photos.
    for (const char* name : {"shoe-red.jpg", "bag_01.jpg", "hat-blue.jpg"})
        files << QString::fromStdString(test::write_photo(dir / "photos" / name, 640, 480, files.size() + 1, "jpg"));
    // An empty path means the PDF could not be made; the message names the tool to look for.
    const std::string pdf = test::make_jpeg_pdf(dir / "docs/brochure.pdf", 2);
    ASSERT_FALSE(pdf.empty()) << "img2pdf";
    files << QString::fromStdString(pdf);
    Stage1ImageSelection* s1 = wizard->stage1();
    s1->dialogs().choose_files = [&](QWidget*, const QString&, const QStringList&) { return files; };
    s1->_add_images();
    // Adding goes on after _add_images has returned, so the count is right only once step 1 has
    // finished: 3 photos and 2 pages make 5. Images 0 to 2 are the photos, 3 and 4 the pages.
    ASSERT_TRUE(test::wait_for_step1(s1));
    ASSERT_EQ(wizard->app_context.project.image_selection.images->size(), 5u);

    // Step 2 and step 3: the template, name, logo, workbook and a font.
    wizard->_next_stage();
    wizard->app_context.project.template_choice.selected_template_id = "rudod1";
    wizard->app_context.project.catalog_config->template_id = "rudod1";
    wizard->_next_stage();
    ASSERT_EQ(wizard->current_stage_index, 2);
    Stage2ImageInfo* s3 = wizard->stage3();
    s3->screen().catalog_name_entry->setText(QStringLiteral("کاتالوگ بهار ۱۴۰۳"));
    const fs::path logo = dir / "brand/logo.png";
    fs::create_directories(logo.parent_path());
    test::logo_image().save(QString::fromStdString(logo.string()));
    ASSERT_TRUE(s3->_apply_logo_choice(QString::fromStdString(logo.string())));
    const fs::path book = dir / "data/products.xlsx";
    fs::create_directories(book.parent_path());
    fs::copy_file(test::xlsx_fixture("products.xlsx"), book);
    s3->set_excel_file_dialog([&](QWidget*) { return QString::fromStdString(book.string()); });
    s3->_select_excel_file();  // its first sheet holds only a note
    // Changing the sheet is what brings in usable headers, and the check after it makes sure of
    // them before the project relies on the workbook.
    s3->_on_excel_sheet_change(QStringLiteral("محصولات"));
    ASSERT_FALSE(s3->sheet_headers().empty());
    wizard->app_context.project.field_source.excel_file_column = "فایل";
    const fs::path font = dir / "fonts/FieldFont.ttf";
    fs::create_directories(font.parent_path());
    // Needs the DejaVu font installed at this path; copy_file throws when it is not there.
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", font);
    // Step 3's values go into the project first. The font path and the edited values are then
    // written on top, where this merge can no longer replace them.
    wizard->_merge_stage_data(s3->get_data());
    ProjectState& p = wizard->app_context.project;
    p.catalog_config->font_path = font.string();
    // Values edited by hand, as the preview does.
    p.images->at(0).meta()["نام محصول"] = "کفش قرمز ویژه";
    p.images->at(0).meta()["adjustments"] = Value{{"offset_x", 12.0}, {"offset_y", -4.5}, {"scale", 1.0}};
    // Image 3 is the first page of the PDF, so edited values are followed for a page as well as
    // for a photo.
    p.images->at(3).meta()["قیمت"] = "۱۲۰٬۰۰۰";
    shots.take(root.get(), "step3_before_save");

    // Saved from the project window.
    next_dialog = "saved_info";
    wizard->project_button->click();
    ASSERT_TRUE(wizard->project_modal);
    shots.take(wizard->project_modal, "window");
    wizard->project_modal->save_button->click();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().title, QStringLiteral("ذخیره پروژه"));
    const fs::path package = dir / "projects/shop.mirvalto";
    ASSERT_TRUE(fs::exists(package));

    // Taken by value after the save and before the reset. p refers to the wizard's live project
    // and will show the emptied one in a moment.
    const std::vector<Value> meta_before = metadata_of(*p.images);
    std::vector<std::string> paths_before;
    for (const auto& i : *p.images) paths_before.push_back(i.path);
    const CatalogConfig config_before = *p.catalog_config;
    const FieldSourceState source_before = p.field_source;

    // Started over, then opened again.
    next_dialog = "new_confirm";
    wizard->project_button->click();
    wizard->project_modal->new_button->click();
    ASSERT_TRUE(wizard->app_context.project.images->empty());
    shots.take(root.get(), "after_reset");

    open_from = package;
    next_dialog = "opened_info";
    wizard->project_button->click();
    wizard->project_modal->open_button->click();
    EXPECT_EQ(shown.back().message, QStringLiteral("پروژه باز شد. از مرحله ۱ ادامه دهید."));
    // The message appears before step 1 has finished showing the images, so the picture and the
    // checks wait for it.
    ASSERT_TRUE(test::wait_for_step1(s1));
    shots.take(root.get(), "step1_after_open");

    ProjectState& q = wizard->app_context.project;
    ASSERT_TRUE(wizard->_project_work_dir);
    const fs::path work = *wizard->_project_work_dir;
    ASSERT_EQ(q.images->size(), 5u);
    // Nothing has moved yet, so photos and pages alike are expected at the paths they had before.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(q.images->at(i).path, paths_before[i]) << i;
    EXPECT_EQ(metadata_of(*q.images), meta_before);
    EXPECT_EQ(q.catalog_config->catalog_name, config_before.catalog_name);
    EXPECT_EQ(q.catalog_config->template_id, config_before.template_id);
    EXPECT_EQ(q.catalog_config->field_mappings, config_before.field_mappings);
    EXPECT_EQ(q.catalog_config->output_quality, config_before.output_quality);
    // Unlike the photos, the logo, font and workbook are taken from the package: their paths now
    // lie in the work folder, not at the files chosen at step 3.
    EXPECT_TRUE(project::is_inside_folder(*q.catalog_config->logo_path, work));
    EXPECT_TRUE(project::is_inside_folder(*q.catalog_config->font_path, work));
    EXPECT_TRUE(project::is_inside_folder(*q.field_source.excel_path, work));
    EXPECT_EQ(q.field_source.excel_sheet, source_before.excel_sheet);
    EXPECT_EQ(q.field_source.mapping_source, source_before.mapping_source);
    EXPECT_EQ(q.template_choice.selected_template_id, std::optional<std::string>("rudod1"));

    // Step 3 reads the project's own copy of the workbook again.
    wizard->_next_stage();
    wizard->_next_stage();
    ASSERT_EQ(wizard->current_stage_index, 2);
    EXPECT_EQ(s3->screen().catalog_name_entry->text(), QStringLiteral("کاتالوگ بهار ۱۴۰۳"));
    EXPECT_FALSE(s3->sheet_headers().empty());
    shots.take(root.get(), "step3_after_open");

    // The photos' folder moves; the relink window finds them from the folder.
    fs::rename(dir / "photos", dir / "photos_moved");
    // Set before the open, though it is read only when the folder button is clicked.
    relink_to = dir / "photos_moved";
    next_dialog = "replace_confirm";
    wizard->project_button->click();
    wizard->project_modal->open_button->click();
    ASSERT_TRUE(wizard->relink_modal);
    OfflineMediaModal* relink = wizard->relink_modal;
    // Three rows for five images: the photos are missing, while the two PDF pages did not lie in
    // the moved folder.
    EXPECT_EQ(relink->rows().size(), 3u);
    shots.take(relink, "relink_missing");
    relink->folder_button->click();
    EXPECT_EQ(relink->status_label->text(), QStringLiteral("3 از 3 وصل شد — همه پیدا شدند (3 مورد خودکار)"));
    shots.take(relink, "relink_found");
    next_dialog = "relinked_info";
    relink->continue_button->click();
    // Continuing completes the open, and step 1 then loads the relinked photos in its own time.
    ASSERT_TRUE(test::wait_for_step1(s1));
    shots.take(root.get(), "step1_after_relink");
    // Covers the photos alone. Each keeps its file name and changes its folder, so
    // photos/shoe-red.jpg is expected as photos_moved/shoe-red.jpg.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(wizard->app_context.project.images->at(i).path,
                  (dir / "photos_moved" / fs::path(paths_before[i]).filename()).string());
    EXPECT_EQ(shown.back().message, QStringLiteral("پروژه باز شد. از مرحله ۱ ادامه دهید."));
    // The work folder of the package opened before is gone.
    EXPECT_FALSE(fs::exists(work));
    // The hook refers to local variables of this test, so it must be taken off before they go out
    // of scope.
    set_dialog_hook(previous);
}
