// Pictures of step 1 for a person to look at: written only when
// MIRVALTO_SHOT_DIR names a folder (run under xvfb-run for real fonts and a
// real window system).
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QMainWindow>

#include "core/input/pdf_processor.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/image_selection/import_progress_window.h"
#include "ui/stages/image_selection/rename_dialog.h"
#include "ui/stages/image_selection/image_preview_window.h"
#include "ui/stages/image_selection/draggable_thumbnail.h"
#include "ui/stages/image_selection/bulk_card.h"
#include "ui/stages/stage1_image_selection.h"
#include "support/test_support.h"
#include "ui/stages/stage1_test_util.h"

using namespace mirvalto;

// Drives the first wizard step in one real window from a small photo import to bulk mode, saving a
// picture at each stop. The order matters, because every picture shows the state left by the
// actions before it, and the list is emptied before the second folder is imported. Dialog answers
// are replaced by lambdas, so no one has to click. Few results are checked: the assertions mostly
// make sure that a needed widget or file exists before it is used.
TEST(Stage1Screenshots, GridOfPhotosAndItsWindows) {
    const char* dir = std::getenv("MIRVALTO_SHOT_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";
    const QDir out(QString::fromLocal8Bit(dir));
    ASSERT_TRUE(out.exists());

    test::TempDir photos;
    const char* names[] = {"kafsh-001-red.jpg",  "kafsh-002-blue.jpg", "kif-003.png",      "sandal-004-green.jpg",
                           "kafsh-005.jpg",      "kif-006-black.png",  "boot-007.jpg",     "kafsh-008-white.jpg",
                           "slipper-009.jpg",    "kif-010-brown.png",  "sneaker-011.jpg",  "kafsh-012-gold.jpg"};
    int seed = 0;
    for (const char* n : names) {
        // Seeds 1, 4, 7 and 10 give upright 600 x 900 photos and the rest 800 x 560, so the grid
        // shows both shapes.
        const bool tall = seed % 3 == 1;
        ASSERT_FALSE(test::write_photo(photos / n, tall ? 600 : 800, tall ? 900 : 560, seed).empty());
        ++seed;
    }

    auto root = std::make_unique<QMainWindow>();
    auto* wizard = new WizardApp(root.get());
    root->resize(1728, 918);  // as on a 1920 x 1080 screen
    root->show();
    test::spin(200);
    Stage1ImageSelection* s1 = wizard->stage1();
    // The lambda keeps a reference to photos, so that folder has to outlive the import started by
    // _add_folder.
    s1->dialogs().choose_folder = [&](QWidget*, const QString&) { return QString::fromStdString(photos.path().string()); };
    s1->_add_folder();
    // The progress window may already be gone after a quick import, so this picture is optional.
    if (s1->screen().import_modal) s1->screen().import_modal->grab().save(out.filePath("step1_progress.png"));
    ASSERT_TRUE(test::wait_for_step1(s1));
    s1->_rotate_image(0, 2);
    // Turning a photo can leave thumbnails pending again, so the grid is waited for a second time
    // before its picture.
    ASSERT_TRUE(test::wait_for_step1(s1));
    test::spin(300);
    root->grab().save(out.filePath("step1_grid.png"));

    // A drag in progress: the source lifted, the target lit.
    DraggableThumbnail* source = s1->cell_at(5);
    DraggableThumbnail* target = s1->cell_at(1);
    ASSERT_TRUE(source && target);
    auto mouse = [](QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    const QPoint from = source->mapToGlobal(source->rect().center());
    const QPoint to = target->mapToGlobal(target->rect().center());
    mouse(source, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // The move goes to the source although its position lies over the target, because Qt keeps
    // sending moves to the widget that was pressed. A move has no button of its own, only the held
    // left one.
    mouse(source, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    test::spin(50);
    root->grab().save(out.filePath("step1_drag.png"));
    // Let go where it started: nothing moves.
    mouse(source, QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
    test::spin(50);

    s1->_rename_image(0, 1);
    ASSERT_TRUE(s1->screen().rename_modal);
    test::spin(100);
    s1->screen().rename_modal->grab().save(out.filePath("step1_rename.png"));
    s1->screen().rename_modal->close();

    s1->_show_preview((*wizard->app_context.project.image_selection.images)[3].path);
    ASSERT_TRUE(s1->screen().preview_window);
    test::spin(200);
    s1->screen().preview_window->grab().save(out.filePath("step1_preview.png"));
    s1->screen().preview_window->close();

    // Bulk mode: 200 tiny files from a folder.
    test::TempDir many;
    for (int i = 0; i < 200; ++i) {
        std::string name = std::to_string(i);
        name += ".png";
        ASSERT_FALSE(test::write_photo(many / name, 8, 8, i).empty());
    }
    // Both ways of asking are set to answer yes before _clear_all runs, so a question cannot stall
    // the test. The former hook is kept and put back at the end.
    auto previous = set_dialog_hook([](const ShownDialog&) -> std::optional<bool> { return true; });
    s1->dialogs().ask_yes_no = [](QWidget*, const QString&, const QString&) { return true; };
    s1->_clear_all();
    s1->dialogs().choose_folder = [&](QWidget*, const QString&) { return QString::fromStdString(many.path().string()); };
    s1->_add_folder();
    test::spin(300);
    root->grab().save(out.filePath("step1_bulk.png"));
    if (s1->screen().bulk_card) s1->screen().bulk_card->grab().save(out.filePath("step1_bulk_card.png"));
    s1->_clear_all();
    set_dialog_hook(std::move(previous));
}
