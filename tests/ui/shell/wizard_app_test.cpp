/*
 * Drives the complete wizard window through startup, moves in both directions, failing moves,
 * starting over and a small screen. The fixture puts a WizardApp on a real main window; the tests
 * click navigation buttons or call the move methods, then read the result from
 * current_stage_index, the stage frames, the step labels' pixels and app_context. The stages share
 * app_context, so a test can write a choice into it instead of operating a screen. A
 * DialogRecorder answers dialogs in place of a user and has to exist before the action that raises
 * one. Stage indexes start at 0, so index 4 is step 5.
 */
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>

#include "core/logging/logger.h"
#include "ui/shell/header.h"
#include "core/wizard/shell_geometry.h"
#include "ui/shell/stage_base.h"
#include "ui/shell/wizard_app.h"
#include "core/wizard/wizard_rules.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage2_image_info.h"
#include "ui/stages/stage3_template_selection.h"
#include "ui/stages/stage4_preview.h"
#include "ui/stages/stage5_generate.h"
#include "ui/shell/ui_test_util.h"
#include "ui/stages/wizard_walk.h"

using namespace mirvalto;

namespace {

// One progress callback as it arrived, kept so the order and texts can be compared afterwards.
struct Report {
    double fraction;
    QString message;
};

class WizardAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::make_unique<QMainWindow>();
        // The callback already runs while the wizard is being constructed. It writes to a fixture
        // member, which exists before SetUp is entered.
        wizard = new WizardApp(root.get(), [this](double f, const QString& m) { reports.push_back({f, m}); });
        root->show();
        test::spin(20);
    }
    // Only root is released; the fixture does not delete the wizard itself.
    void TearDown() override { root.reset(); }

    // Gives null both when the stage has no frame yet and when its frame has no such button, so a
    // test can also use it to assert that a button is absent.
    QPushButton* nav_button(int stage, const char* name) {
        QFrame* frame = wizard->stages[stage]->frame();
        return frame ? frame->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    }
    void click(int stage, const char* name) {
        QPushButton* b = nav_button(stage, name);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on to its own
        // checks.
        ASSERT_NE(b, nullptr) << name << " on stage " << stage;
        b->click();
        test::spin(5);
    }
    // The fill of a step label, read from its rendered pixels.
    QString label_fill(int i) {
        // Samples 8 pixels from the left at mid-height to read the background. Text or a border
        // reaching that point would break the colour checks. QColor gives the name in lower case,
        // hence the conversion to match the constants.
        QImage img = wizard->stage_labels[i]->grab().toImage();
        return img.pixelColor(8, img.height() / 2).name().toUpper();
    }
    std::vector<QString> label_fills() {
        std::vector<QString> out;
        for (int i = 0; i < 5; ++i) out.push_back(label_fill(i));
        return out;
    }

    std::unique_ptr<QMainWindow> root;
    WizardApp* wizard = nullptr;
    std::vector<Report> reports;
};

// In the expected lists green marks steps already passed, blue the current one and grey those
// ahead.
const QString GREEN = "#4CAF50", BLUE = "#2196F3", GREY = "#4D4D4D";

}  // namespace

TEST_F(WizardAppTest, StartsWithProgressReportsAndOnlyStepOneBuilt) {
    const auto& steps = shell::startup_progress_steps();
    // The sizes must agree before the loop, which indexes reports by the position in steps.
    ASSERT_EQ(reports.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_DOUBLE_EQ(reports[i].fraction, steps[i].fraction);
        EXPECT_EQ(reports[i].message.toStdString(), steps[i].message);
    }
    EXPECT_EQ(root->windowTitle(), "Mirvalto - Mirvalto");
    ASSERT_TRUE(wizard->app_context.fonts);
    EXPECT_EQ(wizard->app_context.fonts->title.pixelSize(), 22);
    EXPECT_TRUE(wizard->app_context.fonts->title.bold());
    EXPECT_EQ(wizard->app_context.fonts->small.pixelSize(), 12);

    ASSERT_EQ(wizard->stages.size(), 5u);
    EXPECT_NE(wizard->stages[0]->frame(), nullptr);
    // The stage objects exist from the start, but a frame is built only when its stage is first
    // shown.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(wizard->stages[i]->frame(), nullptr) << i;
    EXPECT_NE(wizard->stage1(), nullptr);
    EXPECT_NE(wizard->stage2(), nullptr);
    EXPECT_NE(wizard->stage3(), nullptr);
    EXPECT_NE(wizard->stage4(), nullptr);
    EXPECT_NE(wizard->stage5(), nullptr);

    // Sized from the screen it is on, and never larger than that screen can show.
    const QRect a = root->screen()->availableGeometry();
    // The difference is what the window's frame adds around the content. It goes into the geometry
    // calculation so that the window fits the screen with its frame included.
    const QSize frame = root->frameGeometry().size() - root->size();
    const shell::Rect g =
        shell::main_window_geometry({a.x(), a.y(), a.width(), a.height()}, {frame.width(), frame.height()});
    EXPECT_EQ(root->size(), QSize(g.width, g.height));
    EXPECT_LE(root->frameGeometry().width(), a.width());
    EXPECT_LE(root->frameGeometry().height(), a.height());
    EXPECT_LE(root->minimumWidth(), a.width());
    EXPECT_LE(root->minimumHeight(), a.height());
    EXPECT_EQ(label_fills(), (std::vector<QString>{BLUE, GREY, GREY, GREY, GREY}));
}

TEST_F(WizardAppTest, WalksThroughAllStepsWithValidationAndBack) {
    test::DialogRecorder recorder;
    auto* s1 = wizard->stage1();
    EXPECT_FALSE(nav_button(0, "nav_prev")->isEnabled());

    // Step 1 with no image: a warning, no move.
    click(0, "nav_next");
    EXPECT_EQ(wizard->current_stage_index, 0);
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Warning);
    EXPECT_EQ(recorder.dialogs[0].message, "لطفاً حداقل یک عکس اضافه کنید");

    s1->add_image_paths({"/photos/a-1.jpg", "/photos/b-2.jpg"});
    (*wizard->app_context.project.image_selection.images)[0].meta()["note"] = "x";
    click(0, "nav_next");
    ASSERT_EQ(wizard->current_stage_index, 1);
    // A reference, not a copy, so the checks below see each change a move makes to the project.
    auto& ctx = wizard->app_context;
    ASSERT_EQ(ctx.project.images->size(), 2u);
    EXPECT_NE(ctx.project.images.get(), wizard->app_context.project.image_selection.images.get());  // a new list...
    EXPECT_EQ((*ctx.project.images)[1].path, "/photos/b-2.jpg");
    (*ctx.project.images)[0].meta()["field"] = "shared";    // ...of records sharing their metadata
    EXPECT_EQ((*wizard->app_context.project.image_selection.images)[0].meta()["field"], "shared");
    EXPECT_EQ(label_fills(), (std::vector<QString>{GREEN, BLUE, GREY, GREY, GREY}));

    // Step 2 needs a template.
    click(1, "nav_next");
    EXPECT_EQ(wizard->current_stage_index, 1);
    EXPECT_EQ(recorder.dialogs.back().message, "لطفاً یک قالب انتخاب کنید");
    const auto warnings_before = recorder.dialogs.size();
    // Written straight into the project in place of a choice on the template screen.
    wizard->app_context.project.template_choice.selected_template_id = "rudod1";
    click(1, "nav_next");
    ASSERT_EQ(wizard->current_stage_index, 2);
    EXPECT_EQ(recorder.dialogs.size(), warnings_before);  // validated twice, warned never
    // The move out of step 2 carries the chosen template into the catalogue configuration that
    // later steps use.
    EXPECT_EQ(ctx.project.catalog_config->template_id, "rudod1");

    // Step 3 needs a catalogue name; it is stored trimmed.
    auto* s3 = wizard->stage3();
    click(2, "nav_next");
    EXPECT_EQ(wizard->current_stage_index, 2);
    EXPECT_EQ(recorder.dialogs.back().message, "لطفاً نام کاتالوگ را وارد کنید.");
    s3->screen().catalog_name_entry->setText("  کاتالوگ بهار  ");
    s3->screen().output_quality_menu->set("print");
    click(2, "nav_next");
    ASSERT_EQ(wizard->current_stage_index, 3);
    EXPECT_EQ(ctx.project.catalog_config->catalog_name, "کاتالوگ بهار");
    EXPECT_EQ(ctx.project.catalog_config->output_quality, OutputQuality::Print);

    EXPECT_EQ(nav_button(3, "nav_next")->text(), "➡️ رفتن به تولید");
    click(3, "nav_next");
    ASSERT_EQ(wizard->current_stage_index, 4);
    EXPECT_EQ(label_fills(), (std::vector<QString>{GREEN, GREEN, GREEN, GREEN, BLUE}));

    // Step 5: Previous and start over share the bar equally; no Next.
    EXPECT_EQ(nav_button(4, "nav_next"), nullptr);
    QPushButton* prev = nav_button(4, "nav_prev");
    QPushButton* reset = nav_button(4, "nav_reset");
    ASSERT_NE(reset, nullptr);
    // A button's own position is relative to its parent, so both are mapped to the main window
    // before being compared.
    EXPECT_LT(prev->mapTo(root.get(), QPoint()).x(), reset->mapTo(root.get(), QPoint()).x());
    // Sharing an odd number of pixels leaves one button a pixel wider.
    EXPECT_NEAR(prev->width(), reset->width(), 1);

    // Back to step 1, one step at a time, without validation.
    for (int expected = 3; expected >= 0; --expected) {
        // Clicks Previous on whichever stage is current, so from index 4 the moves give 3, 2, 1
        // and 0.
        click(wizard->current_stage_index, "nav_prev");
        EXPECT_EQ(wizard->current_stage_index, expected);
    }
    // Going back also clears the green from the steps now ahead.
    EXPECT_EQ(label_fills(), (std::vector<QString>{BLUE, GREY, GREY, GREY, GREY}));
    // Called directly because the Previous button is disabled on step 1.
    wizard->_previous_stage();  // nothing before step 1
    EXPECT_EQ(wizard->current_stage_index, 0);

    // Forward again: the context list is rebuilt from step 1's own list,
    // while the category index stays.
    ctx.project.preview.category_index_state = Value::object({{"enabled", true}});
    // Adds a third record to the project's list only. The next move must bring the count back to
    // 2, which shows that the list was rebuilt and not extended.
    ctx.project.images->push_back(ImageModel("/photos/inserted.jpg"));
    click(0, "nav_next");
    EXPECT_EQ(ctx.project.images->size(), 2u);
    EXPECT_TRUE(ctx.project.preview.category_index_state.has_value());
    // Every stage was built on its first show and kept its frame.
    for (int i = 0; i < 5; ++i) EXPECT_NE(wizard->stages[i]->frame(), nullptr) << i;
}

TEST_F(WizardAppTest, ShowingTheStageOnScreenAgainBuildsNothing) {
    QFrame* frame = wizard->stages[0]->frame();
    // Counted before the repeated calls, since a second placement of the same frame would show up
    // as an extra layout item.
    const int items = wizard->content_frame->layout()->count();
    wizard->_show_stage(0);
    wizard->_show_stage(0);
    wizard->_show_stage(7);   // outside the list: nothing
    wizard->_show_stage(-1);
    EXPECT_EQ(wizard->stages[0]->frame(), frame);
    EXPECT_EQ(wizard->content_frame->layout()->count(), items);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(wizard->current_stage_index, 0);
}

namespace {
// Passes validation and then throws when its data is collected, so the failure falls in the middle
// of a move, after the point where a warning could have stopped it.
class ThrowingStage : public StageBase {
public:
    using StageBase::StageBase;
    void create_ui() override {
        make_stage_frame();
    }
    bool validate() override { return true; }
    StageData get_data() override { throw std::runtime_error("stage data is broken"); }
};
}  // namespace

TEST_F(WizardAppTest, AFailingMoveIsLoggedAndShownAndLeavesTheStage) {
    test::DialogRecorder recorder;
    // The assignment destroys the old first stage along with its hold on the screen; showing index
    // 0 then builds the replacement's frame.
    wizard->stages[0] = std::make_unique<ThrowingStage>(wizard->content_frame, wizard->app_context);
    wizard->_show_stage(0);
    // Cleared so that an error found later must come from the move under test.
    app_logger().clear_recent_logs();

    wizard->_next_stage();
    EXPECT_EQ(wizard->current_stage_index, 0);
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].kind, DialogKind::Error);
    EXPECT_EQ(recorder.dialogs[0].message, "خطا در رفتن به مرحله بعد:\nstage data is broken");
    const auto errors = app_logger().get_recent_logs(std::string("ERROR"));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().message.find("خطا در رفتن به مرحله بعد"), std::string::npos);

    // Previous catches too.
    wizard->stages[2] = std::make_unique<ThrowingStage>(wizard->content_frame, wizard->app_context);
    // Jumps to index 2 without the validation of the steps between, so Previous has somewhere to
    // go back to.
    wizard->_show_stage(2);
    // Going back also collects the stage's data, so the same exception surfaces, under a different
    // message.
    wizard->_previous_stage();
    EXPECT_EQ(wizard->current_stage_index, 2);
    EXPECT_EQ(recorder.dialogs.back().message, "خطا در بازگشت به مرحله قبل:\nstage data is broken");
}

TEST_F(WizardAppTest, StartOverAsksThenClearsTheProjectButKeepsWizardAndFonts) {
    auto& ctx = wizard->app_context;
    test::walk_to_preview(*wizard, {"/photos/a.jpg"}, QStringLiteral("کاتالوگ"));
    // The walk ends on the preview at index 3; one more move reaches the last step, which has the
    // reset button.
    wizard->_next_stage();
    ASSERT_EQ(wizard->current_stage_index, 4);
    // These fields get non-default values so that the checks after the reset can show them
    // cleared.
    ctx.project.image_selection.bulk_mode = true;
    ctx.project.field_source.excel_path = "/data/x.xlsx";
    ctx.project.preserve_image_list_on_stage2_show = true;
    wizard->current_project_path = "/p/x.mirvalto";
    const auto old_config = ctx.project.catalog_config;

    {
        // The inner scope ends this recorder before the accepting one is made. Each recorder puts
        // back the hook it replaced, so their lifetimes must nest or follow each other, not
        // overlap out of order.
        test::DialogRecorder refuse(false);
        click(4, "nav_reset");
        ASSERT_EQ(refuse.dialogs.size(), 1u);
        EXPECT_EQ(refuse.dialogs[0].kind, DialogKind::Confirm);
        EXPECT_EQ(refuse.dialogs[0].title, "شروع از نو");
        EXPECT_EQ(wizard->current_stage_index, 4);
        EXPECT_EQ(ctx.project.images->size(), 1u);
    }
    test::DialogRecorder accept(true);
    click(4, "nav_reset");
    test::spin(10);
    EXPECT_EQ(wizard->current_stage_index, 0);
    EXPECT_TRUE(ctx.project.images->empty());
    EXPECT_NE(ctx.project.catalog_config, old_config);
    EXPECT_FALSE(ctx.project.catalog_config->template_id);
    EXPECT_FALSE(ctx.project.image_selection.bulk_mode);
    EXPECT_FALSE(ctx.project.field_source.excel_path);
    EXPECT_FALSE(ctx.project.preserve_image_list_on_stage2_show);
    // The fonts belong to the context, not to the project, so they outlive the reset.
    EXPECT_TRUE(ctx.fonts);
    EXPECT_FALSE(wizard->current_project_path);
    // After a reset both members refer to one list again, whereas a move out of step 1 gives the
    // project a list of its own.
    EXPECT_EQ(ctx.project.image_selection.images, ctx.project.images);
    EXPECT_TRUE(ctx.project.image_selection.images->empty());
    EXPECT_FALSE(ctx.project.template_choice.selected_template_id);
    EXPECT_NE(wizard->stages[0]->frame(), nullptr);  // rebuilt and shown
    // The other frames must be gone too, because they were built from the old project's data.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(wizard->stages[i]->frame(), nullptr) << i;
    EXPECT_EQ(label_fills(), (std::vector<QString>{BLUE, GREY, GREY, GREY, GREY}));
    // Step 3 builds its screen again from the new record.
    wizard->stage1()->add_image_paths({"/photos/b.jpg"});
    wizard->_next_stage();
    wizard->app_context.project.template_choice.selected_template_id = "rudod1";  // Next needs a stored template
    wizard->_next_stage();
    EXPECT_EQ(wizard->stage3()->screen().catalog_name_entry->text(), "");
}

TEST_F(WizardAppTest, OnAScreenSmallerThanAStepEveryControlIsReachedByScrolling) {
    // The test screen (800 x 600) is smaller than any step needs.
    const QRect a = root->screen()->availableGeometry();
    // Guards the premise: on a wide screen the steps could fit without scrolling and the test
    // would prove nothing.
    ASSERT_LT(a.width(), 1200);
    EXPECT_LE(root->frameGeometry().width(), a.width());
    EXPECT_LE(root->frameGeometry().height(), a.height());
    wizard->stage1()->add_image_paths({"/photos/a.jpg"});
    for (int step = 0; step < 5; ++step) {
        // Step 0 is already on screen after the fixture's setup.
        if (step > 0) wizard->_show_stage(step);
        test::spin(20);
        QFrame* frame = wizard->stages[step]->frame();
        ASSERT_NE(frame, nullptr) << step;
        // Every button of the step can be scrolled into the window.
        for (QPushButton* b : frame->findChildren<QPushButton*>()) {
            // A button hidden within its step cannot be reached by scrolling, so it is left out.
            // Visibility is asked relative to the frame, which ignores whether the window itself
            // is shown.
            if (!b->isVisibleTo(frame)) continue;
            wizard->content_scroll->ensureWidgetVisible(b, 0, 0);
            test::spin(2);
            // The button's rectangle is brought into viewport coordinates after the scroll. An
            // overlap is enough, so a button larger than the visible area can still pass.
            const QRect in_viewport(b->mapTo(wizard->content_scroll->viewport(), QPoint(0, 0)), b->size());
            EXPECT_TRUE(wizard->content_scroll->viewport()->rect().intersects(in_viewport))
                << "step " << step + 1 << ": " << b->text().toStdString();
        }
    }
}
