// Step 4 counts the catalogue's pages with the same plan the PDF is written
// from, and says what this version cannot make or left out.
#include <memory>

#include <gtest/gtest.h>
#include <QMainWindow>

#include "core/imagelist/image_list_table_builder.h"
#include "ui/shell/ui_test_util.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage2_image_info.h"
#include "ui/stages/stage4_preview.h"
#include "ui/stages/wizard_walk.h"

using namespace mirvalto;

TEST(Stage4Preview, CountsThePlansPagesAndSaysWhatIsNotMadeYet) {
    auto root = std::make_unique<QMainWindow>();
    auto* wizard = new WizardApp(root.get());
    root->show();
    wizard->stage1()->add_image_paths({"/photos/a.jpg", "/photos/b.jpg", "/photos/c.jpg"});
    wizard->_next_stage();
    wizard->app_context.project.template_choice.selected_template_id = "rudod1";
    wizard->_next_stage();
    wizard->stage3()->screen().catalog_name_entry->setText("بهار");
    // 3 products at 10 rows a page: one order-form page after image page 1.
    wizard->app_context.project.catalog_config->order_form_config =
        OrderFormConfig::from_value(Value{{"enabled", true}, {"position", "after"}, {"after_page", 1}});
    wizard->_next_stage();
    test::spin(5);
    ASSERT_EQ(wizard->current_stage_index, 3);
    Stage4Preview* s4 = wizard->stage4();
    const PagePlan plan = s4->_build_page_plan();
    ASSERT_EQ(plan.size(), 4);
    EXPECT_EQ(plan.at(1).kind, PlanPageKind::OrderForm);
    const QString text = s4->screen().notice_label->text();
    EXPECT_EQ(s4->screen().page_indicator->text(), QStringLiteral("1 / 4"));
    EXPECT_FALSE(text.contains(QStringLiteral("فرم سفارش"))) << text.toStdString();  // it is made now
    EXPECT_EQ(s4->current_index(), 0);
}

TEST(Stage4Preview, BuiltImageListTablesAreThePagesAndAnEmptyListIsSaid) {
    auto root = std::make_unique<QMainWindow>();
    auto* wizard = new WizardApp(root.get());
    root->show();
    test::walk_to_preview(*wizard, {"/photos/a.jpg", "/photos/b.jpg", "/photos/c.jpg"}, QStringLiteral("بهار"));
    test::spin(5);
    ASSERT_EQ(wizard->current_stage_index, 3);
    Stage4Preview* s4 = wizard->stage4();
    auto builder = std::make_shared<ImageListTableBuilder>(nullptr, "file", ImageList{}, Value::object());
    wizard->app_context.project.image_list_table_builder = builder;

    // No page came out of the build: the photo pages stand, and the summary says why.
    s4->show();
    EXPECT_EQ(s4->_build_page_plan().size(), 3);
    EXPECT_TRUE(s4->screen().notice_label->text().contains(QStringLiteral("هیچ صفحهای ندارند")));

    QImage table(80, 110, QImage::Format_RGB32);
    table.fill(Qt::white);
    builder->tables.append(table);
    builder->tables.append(table);
    s4->show();
    const PagePlan plan = s4->_build_page_plan();
    ASSERT_EQ(plan.size(), 2);
    EXPECT_TRUE(plan.image_list_mode);
    EXPECT_EQ(plan.at(1).kind, PlanPageKind::ImageListTable);
    EXPECT_EQ(plan.at(1).table, 1);
    const QString text = s4->screen().notice_label->text();
    EXPECT_EQ(s4->screen().page_indicator->text(), QStringLiteral("1 / 2"));
    EXPECT_FALSE(text.contains(QStringLiteral("هیچ صفحهای ندارند"))) << text.toStdString();
}

// ---------------------------------------------------------------------------
// The screen: a catalogue of real photos walked to step 4.

#include <QPushButton>
#include <QSlider>
#include <QWheelEvent>
#include <QApplication>

#include "core/preview/page_model.h"
#include "support/test_support.h"
#include "ui/shell/message_boxes.h"
#include "ui/stages/preview/accordion_section.h"
#include "ui/stages/preview/preview_canvas.h"
#include "ui/stages/stage1_test_util.h"

namespace {

struct Step4 {
    test::TempDir photos;
    std::unique_ptr<QMainWindow> root = std::make_unique<QMainWindow>();
    WizardApp* wizard = nullptr;
    Stage4Preview* s4 = nullptr;

    explicit Step4(int count, const char* order_form = nullptr, bool bulk = false) {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const auto p = photos / ("item-" + std::to_string(i) + ".jpg");
            test::write_photo(p, 400, 300, i, "jpg");
            paths << QString::fromStdString(p.string());
        }
        wizard = new WizardApp(root.get());
        root->resize(1400, 900);
        root->show();
        wizard->stage1()->add_image_paths(paths);
        wizard->_next_stage();
        wizard->app_context.project.template_choice.selected_template_id = "rudod1";
        wizard->_next_stage();
        wizard->stage3()->screen().catalog_name_entry->setText("بهار");
        if (order_form)
            wizard->app_context.project.catalog_config->order_form_config =
                OrderFormConfig::from_value(Value::parse(order_form));
        if (bulk) wizard->app_context.project.image_selection.bulk_mode = true;
        wizard->_next_stage();
        s4 = wizard->stage4();
    }
    bool settle() {
        return test::wait_until([&] { return !s4->pipeline().busy(); }, 60000);
    }
    PreviewCanvas* canvas() const { return s4->screen().preview_canvas; }
};

void wheel(QWidget* w, int delta) {
    QWheelEvent e(QPointF(w->width() / 2.0, w->height() / 2.0), w->mapToGlobal(QPointF(w->width() / 2.0, w->height() / 2.0)),
                  QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

}  // namespace

TEST(Stage4PreviewScreen, SectionsAreStableContainersThatSayWhatWillBeThere) {
    Step4 t(3);
    const std::vector<std::pair<PreviewSection, const char*>> keys = {
        {PreviewSection::Adjustments, "adjustments"}, {PreviewSection::Pages, "pages"},
        {PreviewSection::Reorder, "reorder"},         {PreviewSection::Insert, "insert"},
        {PreviewSection::CategoryIndex, "category_index"}, {PreviewSection::Fields, "fields"},
        {PreviewSection::Font, "font"},               {PreviewSection::Replace, "replace"},
        {PreviewSection::Modules, "modules"}};
    for (const auto& [section, key] : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(preview_section_key(section), QString::fromLatin1(key));
        AccordionSection* a = t.s4->accordion(section);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->expanded()) << "all collapsed at start";
        ASSERT_NE(t.s4->section(section)->layout(), nullptr);
        if (section != PreviewSection::Pages) {
            EXPECT_FALSE(a->placeholder()->text().isEmpty());
        }
    }
    // Another panel added to a section takes the note's place; the header toggles it.
    AccordionSection* fields = t.s4->accordion(PreviewSection::Fields);
    fields->header()->click();
    EXPECT_TRUE(fields->expanded());
    t.s4->section(PreviewSection::Fields)->layout()->addWidget(new QLabel("editor"));
    EXPECT_TRUE(fields->placeholder()->isHidden());
    fields->header()->click();
    EXPECT_FALSE(fields->expanded());
}

TEST(Stage4PreviewScreen, ZoomLimitsWheelStepsAndPan) {
    Step4 t(2);
    ASSERT_TRUE(t.settle());
    PreviewCanvas* c = t.canvas();
    ASSERT_TRUE(c->has_page());
    const auto& s = t.s4->screen();
    EXPECT_EQ(s.zoom_label->text(), "90%");
    s.zoom_in_btn->click();
    EXPECT_EQ(s.zoom_label->text(), "100%");
    EXPECT_EQ(s.zoom_slider->value(), 10);
    c->set_zoom(0.1);
    s.zoom_out_btn->click();
    EXPECT_EQ(s.zoom_label->text(), "10%");
    c->set_zoom(5.0);
    s.zoom_in_btn->click();
    EXPECT_EQ(s.zoom_label->text(), "500%");

    // Touchpads: many small deltas make one step per 120 units.
    c->set_zoom(1.0);
    for (int i = 0; i < 3; ++i) wheel(c, 30);
    EXPECT_DOUBLE_EQ(c->zoom(), 1.0);
    wheel(c, 30);
    EXPECT_NEAR(c->zoom(), 1.1, 1e-9);
    wheel(c, 240);
    EXPECT_NEAR(c->zoom(), 1.3, 1e-9);
    wheel(c, -120);
    EXPECT_NEAR(c->zoom(), 1.2, 1e-9);

    // A page smaller than the canvas stays centred; a larger one moves until its edge meets the canvas's.
    c->set_zoom(0.5);
    c->set_pan({300, 300});
    EXPECT_EQ(c->pan(), QPointF(0, 0));
    c->set_zoom(5.0);
    ASSERT_GT(c->page_rect().width(), c->width());
    c->set_pan({100000, -100000});
    const QRect r = c->page_rect();
    EXPECT_EQ(r.left(), 0);
    EXPECT_EQ(r.bottom(), c->height() - 1);
    // At a tiny zoom each side is at least 100 pixels.
    c->set_zoom(0.1);
    EXPECT_GE(c->page_rect().width(), 100);
    EXPECT_GE(c->page_rect().height(), 100);

    // Without a page the wheel changes nothing.
    c->show_status("…");
    c->set_zoom(1.0);
    wheel(c, 120);
    EXPECT_DOUBLE_EQ(c->zoom(), 1.0);
}

TEST(Stage4PreviewScreen, NavigationJumpAndPagesPanel) {
    Step4 t(5, R"({"enabled":true,"position":"start","items_per_page":5})");
    ASSERT_TRUE(t.settle());
    Stage4Preview* s4 = t.s4;
    ASSERT_EQ(s4->_get_total_pages(), 6);
    std::vector<int> changes;
    QObject::connect(s4, &Stage4Preview::current_page_changed, [&](int d) { changes.push_back(d); });
    const auto& s = s4->screen();
    // Page 1 is the order form: delete is off there and the form itself is drawn.
    EXPECT_FALSE(s.delete_page_btn->isEnabled());
    EXPECT_FALSE(s.prev_btn->isEnabled());
    EXPECT_TRUE(t.canvas()->has_page());
    s.next_btn->click();
    EXPECT_EQ(s4->current_index(), 1);
    EXPECT_TRUE(s.delete_page_btn->isEnabled());
    EXPECT_TRUE(t.canvas()->has_page());
    EXPECT_EQ(s.page_indicator->text(), "2 / 6");

    // The jump entry: Persian digits and blanks; errors keep the user where they are.
    std::vector<QString> boxes;
    auto old = set_message_box_hook([&](const ShownMessageBox& b) -> std::optional<bool> {
        boxes.push_back(b.text);
        return true;
    });
    EXPECT_TRUE(s4->_jump_to_entry(QStringLiteral(" ۳ "), 6, nullptr));
    EXPECT_EQ(s4->current_index(), 2);
    EXPECT_FALSE(s4->_jump_to_entry(QStringLiteral("7"), 6, nullptr));
    EXPECT_FALSE(s4->_jump_to_entry(QStringLiteral("x"), 6, nullptr));
    EXPECT_EQ(s4->current_index(), 2);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], QStringLiteral("شماره صفحه نمیتواند بیشتر از 6 باشد."));
    EXPECT_EQ(boxes[1], QStringLiteral("شماره صفحه باید یک عدد معتبر باشد."));
    set_message_box_hook(old);

    // The pages panel: one row per display page; a row goes to its page.
    auto* row = s4->section(PreviewSection::Pages)->findChild<QPushButton*>(QStringLiteral("page_row_5"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->toolTip().startsWith(QStringLiteral("صفحه 6 - ")));
    auto* form_row = s4->section(PreviewSection::Pages)->findChild<QPushButton*>(QStringLiteral("page_row_0"));
    ASSERT_NE(form_row, nullptr);
    EXPECT_EQ(form_row->toolTip(), QStringLiteral("صفحه 1 - فرم سفارش (صفحه 1/1)"));
    row->click();
    EXPECT_EQ(s4->current_index(), 5);
    EXPECT_FALSE(s.next_btn->isEnabled());
    EXPECT_EQ(changes, (std::vector<int>{1, 2, 5}));

    // Fewer pages than the current one: clamped to the last, and said.
    t.wizard->app_context.project.images->resize(2);
    s4->_refresh_preview(false, true);
    EXPECT_EQ(s4->_get_total_pages(), 3);
    EXPECT_EQ(s4->current_index(), 2);
    EXPECT_EQ(changes.back(), 2);
    EXPECT_EQ(s.page_indicator->text(), "3 / 3");
    EXPECT_TRUE(t.canvas()->has_page());
}

TEST(Stage4PreviewScreen, LeavingMidRenderAndComingBackIsClean) {
    Step4 t(30);
    Stage4Preview* s4 = t.s4;
    // The wizard runs pending events while it shows the step, so the run it
    // started may already be over on a fast machine: start one afresh, which
    // only the event loop can finish.
    s4->invalidate_all_pages();
    s4->_refresh_preview(true, false);
    // The full generation runs behind its window.
    EXPECT_TRUE(s4->pipeline().busy());
    EXPECT_NE(s4->screen().preview_modal, nullptr);
    // Previous, mid-render: the run stops and its pages are dropped.
    t.wizard->_previous_stage();
    EXPECT_FALSE(s4->pipeline().busy());
    EXPECT_EQ(s4->screen().preview_modal, nullptr);
    const auto cached = s4->pipeline().cache().size();
    test::spin(200);
    EXPECT_EQ(s4->pipeline().cache().size(), cached) << "nothing of the stopped run lands";

    // Forward again: from page 1, every page drawn, the window gone at the end.
    t.wizard->_next_stage();
    ASSERT_EQ(t.wizard->current_stage_index, 3);
    EXPECT_EQ(s4->current_index(), 0);
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(s4->screen().preview_modal, nullptr);
    EXPECT_EQ(s4->pipeline().cache().size(), 30u);
    for (int d : {0, 17, 29}) {
        s4->_go_to_page(d);
        ASSERT_TRUE(t.canvas()->has_page());
        EXPECT_EQ(*s4->pipeline().cache().peek(s4->_get_current_page_key()), t.canvas()->page()) << d;
    }

    // The processing window's stop ends a run that would hold it.
    s4->_refresh_preview(true, false);
    ASSERT_NE(s4->screen().preview_modal, nullptr);
    auto* stop = s4->screen().preview_modal->findChild<QPushButton*>(QStringLiteral("preview_modal_stop"));
    ASSERT_NE(stop, nullptr);
    stop->click();
    EXPECT_FALSE(s4->pipeline().busy());
    EXPECT_EQ(s4->screen().preview_modal, nullptr);
}

TEST(Stage4PreviewScreen, AnEditorInvalidatesItsPageAndRefreshes) {
    Step4 t(3);
    ASSERT_TRUE(t.settle());
    Stage4Preview* s4 = t.s4;
    s4->_go_to_page(1);
    const PageKey key = s4->_get_current_page_key();
    const QImage before = t.canvas()->page();
    // An edit of the page's record on the UI thread, then the editor's two calls.
    (*t.wizard->app_context.project.images)[1].meta()["title"] = "نام تازه";
    s4->invalidate_current_page();
    EXPECT_FALSE(s4->pipeline().cache().contains(key));
    s4->_refresh_preview(false, true);
    EXPECT_TRUE(s4->pipeline().cache().contains(key));
    EXPECT_NE(t.canvas()->page(), before) << "the new title is drawn";
    EXPECT_TRUE(s4->pipeline().cache().contains(s4->page_model().key(0))) << "the other pages keep their renders";
}

TEST(Stage4PreviewScreen, ABulkCatalogueRendersAroundTheCurrentPageWithoutAWindow) {
    Step4 t(12, nullptr, true);
    Stage4Preview* s4 = t.s4;
    ASSERT_TRUE(s4->_is_bulk_mode());
    EXPECT_EQ(s4->screen().preview_modal, nullptr) << "no window blocks a bulk catalogue";
    EXPECT_TRUE(s4->screen().preview_canvas->has_page()) << "the first page is drawn at once";
    ASSERT_TRUE(test::wait_until([&] { return !s4->pipeline().busy(); }, 60000));
    const PreviewPageModel& m = s4->page_model();
    EXPECT_TRUE(s4->pipeline().cache().contains(m.key(1)));
    EXPECT_FALSE(s4->pipeline().cache().contains(m.key(11))) << "only the pages around the current one";
    // The pages panel is a card, not a row per page.
    EXPECT_EQ(s4->section(PreviewSection::Pages)->findChild<QPushButton*>(QStringLiteral("page_row_0")), nullptr);
    bool card = false;
    for (auto* l : s4->section(PreviewSection::Pages)->findChildren<QLabel*>())
        card = card || l->text() == QStringLiteral("حالت کاتالوگ حجیم");
    EXPECT_TRUE(card);
    // A move prefetches around the new page.
    s4->_go_to_page(11);
    ASSERT_TRUE(test::wait_until([&] { return !s4->pipeline().busy(); }, 60000));
    EXPECT_TRUE(s4->pipeline().cache().contains(m.key(10)));
    EXPECT_TRUE(s4->pipeline().cache().contains(m.key(1))) << "a prefetch keeps what is cached";
}
