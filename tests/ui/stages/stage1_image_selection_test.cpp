// Step 1 of the wizard on a real main window: photos from a folder, from PDF
// pages and from chosen files, the worker and its progress window, the grid's
// commands, bulk mode, and the list that the next step receives.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>

#include "core/input/display_text.h"
#include "core/input/image_intake.h"
#include "core/input/image_list_sort.h"
#include "core/input/pdf_processor.h"
#include "core/input/thumbnail_loader.h"
#include "core/performance/performance_optimizer.h"
#include "ui/shell/wizard_app.h"
#include "core/input/input_fixtures.h"
#include "ui/stages/image_selection/bulk_card.h"
#include "ui/stages/image_selection/drag_reorder_window.h"
#include "ui/stages/image_selection/draggable_thumbnail.h"
#include "ui/stages/image_selection/image_preview_window.h"
#include "ui/stages/image_selection/import_progress_window.h"
#include "ui/windows/project_start_modal.h"
#include "ui/stages/image_selection/rename_dialog.h"
#include "ui/stages/stage1_image_selection.h"
#include "support/test_support.h"
#include "ui/stages/stage1_test_util.h"

using namespace mirvalto;
namespace fs = std::filesystem;

namespace {

// Direction isolates in a label are invisible but count in a comparison, so they are stripped
// before a label is set against plain text.
std::string shown(const QString& label_text) { return strip_bidi_isolates(label_text.toStdString()); }

std::vector<std::string> names_of(const ImageList& list) {
    std::vector<std::string> out;
    for (const auto& i : list) out.push_back(i.display_name);
    return out;
}

// sendEvent delivers at once, without the real pointer, so the handlers have run when this
// returns. The local position is worked out from the global one, so the two agree even when the
// point lies outside the widget.
void send_mouse(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Presses on the cell's picture, moves in small steps to `to` and releases there.
void drag(DraggableThumbnail* cell, QPoint to) {
    // All the events go to the picture that was pressed, also once the point is over another cell,
    // as Qt itself does while a button is held.
    QWidget* grip = cell->image_label;
    const QPoint from = grip->mapToGlobal(grip->rect().center());
    send_mouse(grip, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // In a move no button changes state, so the button is NoButton and the held left one stands in
    // buttons. This first step is still within the 5 px that do not count as a drag; the later
    // ones go beyond it.
    send_mouse(grip, QEvent::MouseMove, from + QPoint(3, 2), Qt::NoButton, Qt::LeftButton);
    send_mouse(grip, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    send_mouse(grip, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send_mouse(grip, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

QPoint centre_of(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// Thumbnail keys have the form path:rotation. The colon is part of the prefix looked for, so a
// path that is merely the beginning of a longer one does not pick up the longer one's keys.
std::vector<std::string> cache_keys_for(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& k : get_performance_optimizer().cache_access_order())
        if (k.rfind(path + ":", 0) == 0) out.push_back(k);
    return out;
}

// Drives step 1 inside a whole main window. The file, folder and yes/no dialogs are replaced by
// functions that read next_files, next_folder and yes_no_answer when called, so a test sets those
// first and then runs the command; the file dialog's title and filters and the questions are kept
// for checking.
class Stage1Test : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::make_unique<QMainWindow>();
        wizard = new WizardApp(root.get());
        root->resize(1400, 900);
        root->show();
        test::spin(20);
        s1 = wizard->stage1();
        s1->dialogs().choose_files = [this](QWidget*, const QString& title, const QStringList& filters) {
            file_dialog_title = title;
            file_dialog_filters = filters;
            return next_files;
        };
        s1->dialogs().choose_folder = [this](QWidget*, const QString&) { return next_folder; };
        // Questions pile up over a test, with the clear-all question among them, so the checks
        // compare the running count.
        s1->dialogs().ask_yes_no = [this](QWidget*, const QString& title, const QString& text) {
            questions.push_back({title, text});
            return yes_no_answer;
        };
    }
    // _clear_all asks first, hence the forced yes. A test that has destroyed the window itself
    // sets s1 to null: list() goes through wizard, which must not be used by then, so the null
    // check has to come first.
    void TearDown() override {
        // Page images of the process's page folder go with the list.
        if (s1 && !list().empty()) {
            yes_no_answer = true;
            s1->_clear_all();
        }
        root.reset();
    }

    // Runs the folder command to its end, thumbnails included. An ASSERT in a helper leaves just
    // the helper, so after a failure here the calling test still goes on to its next line.
    void import_folder(const fs::path& folder) {
        next_folder = QString::fromStdString(folder.string());
        s1->_add_folder();
        ASSERT_TRUE(test::wait_for_step1(s1));
    }
    // next_files keeps its content between calls, since the chooser merely returns it, so it is
    // emptied first.
    void import_files(const std::vector<std::string>& files) {
        next_files.clear();
        for (const auto& f : files) next_files << QString::fromStdString(f);
        s1->_add_images();
        ASSERT_TRUE(test::wait_for_step1(s1));
    }
    // Step 1's own list, as the project keeps it.
    ImageList& list() const { return *wizard->app_context.project.image_selection.images; }
    std::size_t cell_count() const {
        std::size_t n = 0;
        for (const auto& row : s1->screen().thumbnails)
            for (const auto& c : row)
                if (c) ++n;
        return n;
    }

    // Declared first and so destroyed last: the photos are still there while the window and its
    // worker go.
    test::TempDir dir;
    std::unique_ptr<QMainWindow> root;
    WizardApp* wizard = nullptr;
    Stage1ImageSelection* s1 = nullptr;
    QStringList next_files;
    QString next_folder;
    QString file_dialog_title;
    QStringList file_dialog_filters;
    bool yes_no_answer = false;
    std::vector<std::pair<QString, QString>> questions;
};

TEST_F(Stage1Test, FolderAndPdfPagesThenDragRotateRenameDeleteAndTheListGoesOn) {
    test::DialogRecorder recorder;
    const fs::path photos = dir / "photos";
    // The files are written out of order and with both 9 and 10, so the expected list proves a
    // sort by number: c-9 before c-10, where plain text order has it the other way. The text file
    // and the photo in the subfolder are left out of it.
    test::write_photo(photos / "c-10.jpg", 120, 90, 1, "jpg");
    test::write_photo(photos / "a-1.png", 90, 120, 2, "png");
    const std::string wide = test::write_photo(photos / "b-2.jpg", 200, 100, 3, "jpg");
    test::write_photo(photos / "c-9.jpg", 100, 100, 4, "jpg");
    test::write_file(photos / "readme.txt", "not a photo");
    test::write_photo(photos / "inner" / "z.jpg", 50, 50, 5, "jpg");

    // import_folder() would not do here: it waits for the end, and the progress window has to be
    // seen while it is up.
    next_folder = QString::fromStdString(photos.string());
    s1->_add_folder();
    // The checks run on the worker while the progress window is up.
    ASSERT_TRUE(s1->screen().import_modal);
    EXPECT_EQ(s1->screen().import_modal->windowTitle(), QString::fromUtf8(intake_text::PROGRESS_TITLE));
    EXPECT_TRUE(s1->screen().import_modal->isModal());
    ASSERT_TRUE(test::wait_for_step1(s1));
    EXPECT_FALSE(s1->screen().import_modal);
    EXPECT_EQ(names_of(list()), (std::vector<std::string>{"a-1.png", "b-2.jpg", "c-9.jpg", "c-10.jpg"}));
    EXPECT_EQ(cell_count(), 4u);
    for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(s1->cell_at(i) && s1->cell_at(i)->has_picture()) << i;
    EXPECT_EQ(shown(s1->screen().info_label->text()), info_line_text(false, calculate_dataset_stats(list())));

    const std::string pdf = test::make_jpeg_pdf(dir / "pdfs" / "Spring.pdf", 2);
    ASSERT_FALSE(pdf.empty());
    import_files({pdf});
    EXPECT_EQ(file_dialog_title, QString::fromUtf8(intake_text::FILE_DIALOG_TITLE));
    EXPECT_EQ(file_dialog_filters.size(), static_cast<int>(image_file_dialog_filters().size()));
    ASSERT_EQ(list().size(), 6u);
    for (int page = 1; page <= 2; ++page) {
        // The four photos take 0 to 3, so pages 1 and 2 are entries 4 and 5.
        const ImageModel& entry = list()[static_cast<std::size_t>(3 + page)];
        EXPECT_EQ(entry.display_name, "Spring - صفحه " + std::to_string(page));
        EXPECT_EQ(entry.meta()["page_number"], page);
        EXPECT_EQ(entry.meta()["total_pages"], 2);
        EXPECT_EQ(entry.meta()["is_pdf_page"], true);
        EXPECT_EQ(entry.meta()["temp_file"], true);
        EXPECT_TRUE(get_pdf_processor().owns_file(entry.path));
    }
    // Row 1 starts at the left with the fifth entry.
    ASSERT_TRUE(s1->cell_at(4));
    EXPECT_EQ(s1->cell_at(4)->row, 1);
    EXPECT_EQ(s1->cell_at(4)->col, 0);
    EXPECT_TRUE(recorder.dialogs.empty());

    // Dropping c-10 on a-1 puts it just before a-1, behind the reorder window.
    drag(s1->cell_at(3), centre_of(s1->cell_at(0)));
    EXPECT_TRUE(s1->screen().drag_reorder_modal);
    // The move is finished when the reorder window is gone and the thumbnails are loaded again;
    // cells fetched before that may belong to the old grid.
    ASSERT_TRUE(test::wait_until([&] { return !s1->screen().drag_reorder_modal && !s1->thumbnails_pending(); }));
    EXPECT_EQ(names_of(list()), (std::vector<std::string>{"c-10.jpg", "a-1.png", "b-2.jpg", "c-9.jpg",
                                                               "Spring - صفحه 1", "Spring - صفحه 2"}));
    for (std::size_t i = 0; i < list().size(); ++i) EXPECT_EQ(list()[i].order, static_cast<int>(i));
    EXPECT_EQ(s1->cell_at(0)->image_model.display_name, "c-10.jpg");
    // No drag: a press and release within 5 px, and a drop on the dragged cell itself.
    {
        DraggableThumbnail* cell = s1->cell_at(1);
        const QPoint at = centre_of(cell->image_label);
        send_mouse(cell->image_label, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        // At exactly 5 px on both axes it is still no drag.
        send_mouse(cell->image_label, QEvent::MouseMove, at + QPoint(5, -5), Qt::NoButton, Qt::LeftButton);
        EXPECT_FALSE(cell->is_dragging);
        send_mouse(cell->image_label, QEvent::MouseButtonRelease, at + QPoint(5, -5), Qt::LeftButton, Qt::NoButton);
        // 30 px is well past the limit, but the drop lands on the cell it came from, so the order
        // stays and no reorder window opens.
        drag(s1->cell_at(2), centre_of(s1->cell_at(2)) + QPoint(30, 0));
        EXPECT_FALSE(s1->screen().drag_reorder_modal);
        EXPECT_EQ(list()[1].display_name, "a-1.png");
        EXPECT_EQ(list()[2].display_name, "b-2.jpg");
    }

    // Rotating: each turn leaves only the current rotation's thumbnail cached.
    get_performance_optimizer().clear_thumbnail_cache();
    // The cache was emptied so that a thumbnail from the import cannot pass for the result of a
    // turn. The 200 x 100 photo is scaled by 0.75 to 150 x 75, and a quarter turn swaps the sides.
    // The fifth click comes after 0 and ends at 90, the value that the next step has to receive
    // further down.
    const std::vector<std::pair<const char*, QSize>> turns = {
        {"90", {75, 150}}, {"180", {150, 75}}, {"270", {75, 150}}, {"0", {150, 75}}, {"90", {75, 150}}};
    for (const auto& [rotation, size] : turns) {
        s1->cell_at(2)->rotate_button->click();
        ASSERT_TRUE(test::wait_for_step1(s1));
        EXPECT_EQ(list()[2].meta()["rotation"], rotation);
        EXPECT_EQ(cache_keys_for(wide), (std::vector<std::string>{wide + ":" + rotation}));
        const auto cached = get_performance_optimizer().get_thumbnail_from_cache(wide, std::stoi(rotation));
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->size(), size) << rotation;
    }

    // Renaming: the name without its extension is offered; an empty name is refused.
    s1->cell_at(0)->rename_button->click();
    ASSERT_TRUE(s1->screen().rename_modal);
    EXPECT_EQ(s1->screen().rename_modal->entry->text(), "c-10");
    // Blanks alone are trimmed to an empty name: the error shows and the dialog stays open for
    // another try.
    s1->screen().rename_modal->entry->setText("   ");
    s1->screen().rename_modal->apply_button->click();
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].message.toStdString(), grid_text::EMPTY_NAME);
    ASSERT_TRUE(s1->screen().rename_modal && s1->screen().rename_modal->isVisible());
    // Outer spaces are cut off and the typed text replaces the whole display name, extension too.
    // Return does the same as the apply button.
    s1->screen().rename_modal->entry->setText("  1204-RED-XL  ");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(s1->screen().rename_modal->entry, &enter);
    test::spin(5);
    // Either outcome counts as closed, a hidden dialog or a pointer already cleared.
    EXPECT_FALSE(s1->screen().rename_modal && s1->screen().rename_modal->isVisible());
    EXPECT_EQ(list()[0].display_name, "1204-RED-XL");
    EXPECT_EQ(s1->cell_at(0)->name_label->text(), "1204-RED-XL");
    s1->cell_at(1)->rename_button->click();
    ASSERT_TRUE(s1->screen().rename_modal);
    s1->screen().rename_modal->entry->setText("ignored");
    s1->screen().rename_modal->cancel_button->click();
    test::spin(5);
    EXPECT_EQ(list()[1].display_name, "a-1.png");

    // Deleting a PDF page deletes its page image; deleting a photo of the user's never touches it.
    const std::string page1 = list()[4].path;
    // Copied, like the page's path, before the entries leave the list. Entry 4 is deleted ahead of
    // entry 1, so the first deletion does not shift the second.
    const std::string photo = list()[1].path;
    s1->cell_at(4)->delete_button->click();
    ASSERT_TRUE(test::wait_for_step1(s1));
    EXPECT_FALSE(fs::exists(page1));
    s1->cell_at(1)->delete_button->click();
    ASSERT_TRUE(test::wait_for_step1(s1));
    EXPECT_TRUE(fs::exists(photo));
    EXPECT_EQ(names_of(list()),
              (std::vector<std::string>{"1204-RED-XL", "b-2.jpg", "c-9.jpg", "Spring - صفحه 2"}));
    EXPECT_EQ(cell_count(), 4u);

    // Next hands the list on in order, with its rotation and page keys.
    wizard->_next_stage();
    ASSERT_EQ(wizard->current_stage_index, 1);
    // The next step reads project.images, while step 1 works on image_selection.images; after the
    // handover both must agree in length, order and paths.
    const ImageList& handed = *wizard->app_context.project.images;
    ASSERT_EQ(handed.size(), 4u);
    EXPECT_EQ(names_of(handed), names_of(list()));
    for (std::size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(handed[i].path, list()[i].path);
        EXPECT_EQ(handed[i].order, static_cast<int>(i));
    }
    // Entry 1 is b-2.jpg, left at 90 by the fifth turn; entry 3 is the second PDF page, which
    // still carries its page number after page 1 was deleted.
    EXPECT_EQ(handed[1].meta()["rotation"], "90");
    EXPECT_EQ(handed[3].meta()["page_number"], 2);
    EXPECT_EQ(handed[3].meta()["original_pdf"], pdf);
    EXPECT_EQ(handed[3].meta()["temp_file"], true);
    EXPECT_TRUE(recorder.dialogs.size() == 1u);
}

TEST_F(Stage1Test, EachFailedFileIsReportedOnceAndAFailedImportLeavesTheList) {
    test::DialogRecorder recorder;
    const std::string good = test::write_photo(dir / "good.png", 60, 40, 7, "png");
    const std::string broken = test::make_corrupt_jpeg(dir / "broken.jpg");
    const std::string notes = (dir / "notes.txt").string();
    test::write_file(notes, "hello");
    const std::string empty_pdf = test::make_empty_pdf(dir / "empty.pdf");

    import_files({good, broken, broken, notes, empty_pdf});
    // Three failures in one dialog: broken.jpg was given twice but counts once, and the good file
    // goes in all the same.
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Warning);
    EXPECT_EQ(recorder.dialogs[0].message.toStdString(),
              "3 فایل با خطا مواجه شد:\n\n• \u2066broken.jpg\u2069: فایل معتبر نیست\n• \u2066notes.txt\u2069: فایل معتبر نیست\n• \u2066empty.pdf\u2069: "
              "هیچ صفحهای استخراج نشد");
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0].path, good);

    // Nothing new comes of it: the window closes, the report shows, the list stays.
    import_files({good, broken});
    EXPECT_FALSE(s1->screen().import_modal);
    // good.png is in the list already and is skipped without a word, so the report names
    // broken.jpg alone.
    ASSERT_EQ(recorder.dialogs.size(), 2u);
    EXPECT_EQ(recorder.dialogs[1].message.toStdString(), "1 فایل با خطا مواجه شد:\n\n• \u2066broken.jpg\u2069: فایل معتبر نیست");
    EXPECT_EQ(list().size(), 1u);
    // Only files already present: nothing is shown at all.
    import_files({good});
    EXPECT_EQ(recorder.dialogs.size(), 2u);

    // A cell whose file is gone says so above the error square.
    s1->add_image_paths({QString::fromStdString((dir / "gone.jpg").string())});
    // add_image_paths took the path although no such file exists; the failure comes out when the
    // thumbnail is loaded.
    ASSERT_TRUE(test::wait_for_step1(s1));
    DraggableThumbnail* gone = s1->cell_at(1);
    ASSERT_TRUE(gone);
    ASSERT_TRUE(gone->error_label);
    EXPECT_EQ(gone->error_label->text().toStdString(), grid_text::LOAD_FAILED);
    EXPECT_TRUE(s1->cell_at(0)->error_label.isNull());
}

TEST_F(Stage1Test, BulkModeFrom200EntriesWithItsQuestionCardAndClearAll) {
    test::DialogRecorder recorder;
    const fs::path folder = dir / "many";
    for (int i = 0; i < 199; ++i) {
        std::string name = std::to_string(i);
        name += ".png";
        ASSERT_FALSE(test::write_photo(folder / name, 4, 4, i, "png").empty());
    }
    // 199 files: a normal import with thumbnails.
    import_folder(folder);
    // 199 is the last count below the limit of 200, so there are cells and no question.
    EXPECT_FALSE(s1->is_bulk_mode());
    EXPECT_EQ(cell_count(), 199u);
    EXPECT_TRUE(questions.empty());
    yes_no_answer = true;
    s1->_clear_all();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].first.toStdString(), grid_text::CLEAR_TITLE);
    EXPECT_TRUE(list().empty());

    // 200 files: bulk mode without a question, nothing decoded, the card instead of cells.
    test::write_photo(folder / "199.png", 4, 4, 199, "png");
    // The helper that waits is not used here: the list must be full and no worker running as soon
    // as the command returns.
    next_folder = QString::fromStdString(folder.string());
    s1->_add_folder();
    EXPECT_FALSE(s1->import_running());
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(s1->is_bulk_mode());
    EXPECT_EQ(wizard->app_context.project.image_selection.bulk_mode, true);
    EXPECT_EQ(wizard->app_context.project.image_selection.bulk_folder, folder.string());
    EXPECT_EQ(list().size(), 200u);
    EXPECT_EQ(cell_count(), 0u);
    ASSERT_TRUE(s1->screen().bulk_card);
    EXPECT_EQ(s1->screen().bulk_card->count_label->text(), "200 محصول شناسایی شد");
    EXPECT_NE(shown(s1->screen().bulk_card->detail_label->text()).find("منبع: " + folder.string()), std::string::npos);
    EXPECT_EQ(shown(s1->screen().info_label->text()), "حالت حجیم | 200 محصول شناسایی شد | بدون thumbnail");
    ASSERT_FALSE(recorder.dialogs.empty());
    EXPECT_EQ(recorder.dialogs.back().kind, DialogKind::Info);
    EXPECT_EQ(recorder.dialogs.back().message.toStdString().rfind("200 محصول شناسایی شد.\n", 0), 0u);

    // One more file through the dialog: the question first; no keeps the files, in bulk.
    const std::string extra = test::write_photo(dir / "extra.jpg", 8, 8, 3, "jpg");
    yes_no_answer = false;
    // 200 entries plus this one make 201, the number the question has to name.
    next_files = {QString::fromStdString(extra)};
    s1->_add_images();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].first.toStdString(), intake_text::BULK_QUESTION_TITLE);
    EXPECT_EQ(questions[1].second.toStdString(), bulk_question_text(201));
    EXPECT_EQ(list().size(), 201u);
    ASSERT_TRUE(s1->screen().bulk_card);
    EXPECT_EQ(s1->screen().bulk_card->count_label->text(), "201 محصول شناسایی شد");
    EXPECT_EQ(cell_count(), 0u);

    // Clear-all leaves bulk mode and shows the empty grid.
    yes_no_answer = true;
    s1->_clear_all();
    ASSERT_TRUE(test::wait_for_step1(s1));
    EXPECT_TRUE(list().empty());
    EXPECT_FALSE(s1->is_bulk_mode());
    EXPECT_EQ(wizard->app_context.project.image_selection.bulk_mode, false);
    EXPECT_FALSE(wizard->app_context.project.image_selection.bulk_folder);
    EXPECT_FALSE(s1->screen().bulk_card);
    EXPECT_EQ(shown(s1->screen().info_label->text()), "تعداد عکسها: 0 | حجم کل: 0.00 MB");
}

TEST_F(Stage1Test, SortMenuPreviewAndTheProjectButton) {
    test::DialogRecorder recorder;
    std::vector<std::string> files;
    for (const char* n : {"img10.jpg", "Img1.jpg", "img2.jpg"}) files.push_back(test::write_photo(dir / n, 30, 20, 1, "jpg"));
    import_files(files);
    EXPECT_EQ(names_of(list()), (std::vector<std::string>{"img10.jpg", "Img1.jpg", "img2.jpg"}));
    EXPECT_EQ(s1->screen().sort_menu->currentText().toStdString(), sort_label_for_mode("folder"));

    const QString by_name = QString::fromStdString(sort_label_for_mode("name"));
    // Refused while an import runs.
    next_files = {QString::fromStdString(test::write_photo(dir / "later.jpg", 30, 20, 2, "jpg"))};
    s1->_add_images();
    // The import was not waited for, so the sort meets it half done: it is refused with a message,
    // the mode stays folder, and the import then appends its file as usual.
    ASSERT_TRUE(s1->import_running());
    s1->_on_sort_selected(by_name);
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].message.toStdString(), grid_text::SORT_BUSY);
    EXPECT_EQ(wizard->app_context.project.image_selection.sort_mode, "folder");
    ASSERT_TRUE(test::wait_for_step1(s1));
    EXPECT_EQ(list().back().display_name, "later.jpg");

    s1->_on_sort_selected(by_name);
    ASSERT_TRUE(test::wait_for_step1(s1));
    EXPECT_EQ(wizard->app_context.project.image_selection.sort_mode, "name");
    // Case is ignored and digits compare as numbers: 1, 2, 10, then the l of later.jpg after i.
    EXPECT_EQ(names_of(list()), (std::vector<std::string>{"Img1.jpg", "img2.jpg", "img10.jpg", "later.jpg"}));
    EXPECT_EQ(s1->cell_at(0)->image_model.display_name, "Img1.jpg");
    // The menu shows the step's mode when the screen is built again.
    s1->destroy_frame();
    // Building the screen anew must take the mode from what the step has kept, as the old menu
    // went with the frame.
    wizard->_show_stage(0);
    ASSERT_TRUE(s1->screen().sort_menu);
    EXPECT_EQ(s1->screen().sort_menu->currentText(), by_name);

    // The preview shows the file turned as the entry says, with its stored size.
    const std::string wide = test::write_photo(dir / "wide.png", 200, 100, 5, "png");
    import_files({wide});
    // wide.png stands last whether it is appended or sorted by name, as w comes after l.
    const std::size_t last = list().size() - 1;
    s1->cell_at(last)->rotate_button->click();
    ASSERT_TRUE(test::wait_for_step1(s1));
    s1->cell_at(last)->preview_button->click();
    ASSERT_TRUE(s1->screen().preview_window);
    EXPECT_EQ(s1->screen().preview_window->windowTitle(), "پیشنمایش: wide.png");
    // The picture is turned by 90, so 200 x 100 shows as 100 x 200, while the text line gives the
    // size stored in the file.
    EXPECT_EQ(s1->screen().preview_window->image_label->pixmap().size(), QSize(100, 200));
    ASSERT_TRUE(s1->screen().preview_window->info_label);
    const std::string info = shown(s1->screen().preview_window->info_label->text());
    EXPECT_EQ(info.rfind("ابعاد: 200 × 100 | فرمت: PNG", 0), 0u) << info;
    EXPECT_NE(info.find(" | چرخش: 90°"), std::string::npos) << info;
    s1->screen().preview_window->close();
    const std::size_t before = recorder.dialogs.size();
    s1->_show_preview((dir / "gone.png").string());
    ASSERT_EQ(recorder.dialogs.size(), before + 1);
    EXPECT_EQ(recorder.dialogs.back().kind, DialogKind::Error);
    EXPECT_EQ(recorder.dialogs.back().message.toStdString().rfind(grid_text::PREVIEW_FAILED, 0), 0u);

    // The project button opens the main window's project window.
    s1->screen().project_button->click();
    EXPECT_TRUE(wizard->_project_modal_open);
    ASSERT_TRUE(wizard->project_modal);
    wizard->project_modal->close();
    // The flag is checked once the close has been handled, hence the turn of the event loop in
    // between.
    test::spin(5);
    EXPECT_FALSE(wizard->_project_modal_open);
}

TEST_F(Stage1Test, LeavingDuringAnImportStopsAndJoinsItsWorker) {
    std::vector<std::string> files;
    // Forty photos of 400 x 300 give the worker enough to do that it is still running when
    // cleanup() is called.
    for (int i = 0; i < 40; ++i) {
        std::string name = std::to_string(i);
        name += ".jpg";
        files.push_back(test::write_photo(dir / name, 400, 300, i, "jpg"));
    }
    next_files.clear();
    for (const auto& f : files) next_files << QString::fromStdString(f);
    s1->_add_images();
    ASSERT_TRUE(s1->import_running());
    // cleanup() returns after the worker has ended, and takes the progress window and the frame
    // with it.
    s1->cleanup();
    EXPECT_FALSE(s1->import_running());
    EXPECT_FALSE(s1->screen().import_modal);
    EXPECT_FALSE(s1->frame());

    // Again, and the whole window goes while the worker runs.
    wizard->_show_stage(0);
    s1->_add_images();
    ASSERT_TRUE(s1->import_running());
    // Set to null before the window goes, for TearDown would otherwise use it and the project
    // behind it. There is no check after the reset: the test holds when destroying the window with
    // a running worker returns.
    s1 = nullptr;
    root.reset();
}

}  // namespace
