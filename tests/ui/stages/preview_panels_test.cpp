// The category and field-font sections of step 4 on their own, driven as a
// user would: the category wizard, the separator photos, the table of
// contents and its clipboard copies, undo; choosing and searching fonts.
#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>

#include "core/catalog/category_actions.h"
#include "core/imagelist/image_list_table_builder.h"
#include "ui/shell/ui_test_util.h"
#include "ui/stages/preview/category_panel.h"
#include "ui/stages/preview/accordion_section.h"
#include "ui/stages/preview/font_panel.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage2_image_info.h"
#include "ui/stages/stage4_preview.h"
#include "stage_test_util.h"
#include "support/sample_images.h"
#include "support/test_support.h"
#include "support/xlsx_builder.h"
#include "ui/stages/wizard_walk.h"

using namespace mirvalto;

namespace {

// Builds shoe-01 to shoe-10, bag-11 to bag-20 and belt-21 to belt-30, so the number in a name is
// its position plus one. Numbers below ten get a leading zero, and every image has a metadata
// object of its own, so nothing written to one shows up in another.
ImageList thirty_products() {
    ImageList list;
    for (int i = 1; i <= 30; ++i) {
        const char* kind = i <= 10 ? "shoe" : i <= 20 ? "bag" : "belt";
        list.emplace_back("/photos/" + std::string(kind) + "-" + (i < 10 ? "0" : "") + std::to_string(i) + ".jpg",
                          std::nullopt, i - 1, std::make_shared<Value>(Value::object()));
    }
    return list;
}

// Two main_image slots mean two images to a page, which is what the page counts below rest on: 30
// products fill 15 pages.
const Value TWO_SLOTS{{"decorations", Value::array({Value{{"type", "main_image"}, {"id", "a"}},
                                                    Value{{"type", "main_image"}, {"id", "b"}}})},
                      {"fields", Value::array({Value{{"id", "title"}, {"label", "عنوان"}}})}};

// Stands in for the stage: the hooks write here what a panel asked for. The index starts at 5,
// away from zero, so that a panel setting it to 0 can be seen.
struct Counters {
    int refreshes = 0, cache_clears = 0, reloads = 0;
    bool last_blocking = false;
    int index = 5;
};

// The hooks hold p and c by reference, so both must outlive the panel; the tests declare them
// before it, which makes them go after it.
PreviewPanelHooks hooks_for(ProjectState& p, Counters& c, QWidget* stage) {
    PreviewPanelHooks h;
    // The plan is worked out from the project at each call, so a later change to the images or the
    // order form reaches the panel without new hooks.
    h.build_plan = [&p] { return build_page_plan(*p.images, &TWO_SLOTS, p.catalog_config->order_form_config); };
    h.template_config = [] { return std::optional<Value>(TWO_SLOTS); };
    h.refresh_preview = [&c](bool, bool blocking) {
        ++c.refreshes;
        c.last_blocking = blocking;
    };
    h.current_index = [&c] { return c.index; };
    h.set_current_index = [&c](int i) { c.index = i; };
    h.clear_page_cache = [&c] { ++c.cache_clears; };
    h.reload_current_page = [&c] { ++c.reloads; };
    h.stage_widget = [stage] { return stage; };
    return h;
}

// Finds the first visible top-level window of type W, or null. The visibility test matters after a
// wizard closes: a hidden window that still awaits deletion does not count as open.
template <class W>
W* open_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) return found;
    return nullptr;
}

}  // namespace

TEST(CategoryPanel, WizardSeparatorsTableOfContentsAndUndo) {
    QMainWindow root;
    root.resize(1200, 800);
    root.show();
    ProjectState p;
    *p.images = thirty_products();
    p.catalog_config->catalog_name = "بهار";
    // Three order-form pages before the products.
    p.catalog_config->order_form_config =
        OrderFormConfig::from_value(Value{{"enabled", true}, {"position", "start"}, {"items_per_page", 10}});
    Counters c;
    test::MessageBoxRecorder boxes;
    CategoryIndexPanel panel(&root, p, hooks_for(p, c, &root));
    // 30 products at two a page make 15 pages, and the order form at ten items a page adds 3,
    // hence 18.
    EXPECT_EQ(panel.status_label->text(), QStringLiteral("تعداد صفحات فعلی: 18 | فهرستبندی اعمال نشده"));

    // Nothing to show yet.
    EXPECT_EQ(panel.open_toc_window(), nullptr);
    EXPECT_EQ(boxes.last().text, QStringLiteral("هنوز فهرستبندی اعمال نشده است."));
    panel.undo_category_index();
    EXPECT_EQ(boxes.last().text, QStringLiteral("فهرستبندی فعالی وجود ندارد."));

    int photo = 0;
    // The number goes up when a file is asked for, not per separator: a skipped separator uses
    // none, so the third one gets c2.jpg.
    panel.photo_chooser = [&photo](QWidget*) { return QStringLiteral("/covers/c%1.jpg").arg(++photo); };
    panel.start_button->click();
    auto* wizard = open_window<CategoryIndexWizard>();
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->prompt_label->text(), QStringLiteral("اسم اولین محصول دسته 1 چیست؟"));
    EXPECT_EQ(wizard->field_menu->count(), 2);
    // Finishing with no category is refused and the wizard stays open, for the names are typed
    // into the same window next.
    wizard->finish_button->click();
    EXPECT_EQ(boxes.last().text, QStringLiteral("حداقل یک دسته اضافه کنید یا انصراف دهید."));
    // Categories must start in list order. After bag-11 the start shoe-03 lies behind and is
    // refused, while belt-21 still goes in; as that raises no box, the error for shoe-03 remains
    // the last one checked below.
    for (const char* name : {"shoe-01", "bag-11", "shoe-03", "belt-21"}) {
        wizard->name_entry->setText(QString::fromUtf8(name));
        wizard->add_button->click();
    }
    EXPECT_EQ(boxes.last().kind, MessageBoxKind::Critical) << "shoe-03 stands before the bags";
    EXPECT_EQ(wizard->list_box->toPlainText(),
              QStringLiteral("1) شروع از: shoe-01\n2) شروع از: bag-11\n3) شروع از: belt-21"));
    wizard->finish_button->click();
    test::spin(20);
    EXPECT_EQ(open_window<CategoryIndexWizard>(), nullptr);
    // Each category gets a separator page that takes both slots: 30 products plus 3 times 2 make
    // 36 entries. The separators start at 0, 12 and 24, the products after them at 2, 14 and 26.
    ASSERT_EQ(p.images->size(), 36u);
    EXPECT_TRUE(p.preview.category_index_state);
    EXPECT_EQ((*p.preview.category_index_state)["starts"], (Value{"shoe-01", "bag-11", "belt-21"}));
    EXPECT_EQ(c.index, 0);
    EXPECT_GE(c.refreshes, 1);
    EXPECT_FALSE(c.last_blocking);
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("فهرستبندی اعمال شد.\nتعداد صفحات جداکننده: 3")));

    // The separator photos are asked for at once; the second is skipped.
    auto* photos = open_window<SeparatorPhotoWizard>();
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(photos->title_label->text(), QStringLiteral("صفحه سفید 1 از 3"));
    EXPECT_TRUE(photos->info_label->text().startsWith(QStringLiteral("جداکننده قبل از دسته: shoe-01")));
    photos->choose_button->click();
    photos->skip_button->click();
    photos->choose_button->click();
    test::spin(20);
    EXPECT_EQ(open_window<SeparatorPhotoWizard>(), nullptr);
    EXPECT_EQ(boxes.last().text, QStringLiteral("صفحات سفید با عکس پر شدند."));
    // 15 product pages, 3 separators and 3 order-form pages make 21; the skipped separator is the
    // one still white.
    EXPECT_EQ(panel.status_label->text(), QStringLiteral("تعداد صفحات فعلی: 21 | جداکننده: 3 | صفحات سفید مانده: 1"));
    EXPECT_EQ((*p.images)[0].path, "/covers/c1.jpg");
    EXPECT_EQ((*p.images)[24].path, "/covers/c2.jpg");

    // The table of contents counts the three order-form pages.
    auto* toc = panel.open_toc_window();
    ASSERT_NE(toc, nullptr);
    EXPECT_TRUE(toc->header_label->text().startsWith(QStringLiteral("3 دسته | کل صفحات: 21")));
    EXPECT_EQ(p.preview.category_toc_text, toc->text_box->toPlainText().toStdString());
    toc->text_box->appendPlainText(QStringLiteral("یادداشت من"));
    toc->copy_all_button->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), toc->text_box->toPlainText());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("یادداشت من")));
    EXPECT_EQ(toc->status_label->text(), QStringLiteral("کل فهرست در کلیپبورد کپی شد."));
    toc->summary_button->click();
    // A line is the start name, a tab and the page of its separator. With 3 order-form pages
    // first, shoe-01 is on 4; its separator and 5 product pages push bag-11 to 4 + 6 = 10 and
    // belt-21 to 16.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("shoe-01\t4\nbag-11\t10\nbelt-21\t16"));
    // The order form moves to the end: the window's numbers change only through its button.
    p.catalog_config->order_form_config =
        OrderFormConfig::from_value(Value{{"enabled", true}, {"position", "end"}, {"items_per_page", 10}});
    toc->summary_button->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("shoe-01\t4\nbag-11\t10\nbelt-21\t16"));
    // Refreshing rebuilds the text and the page numbers from the project: without the 3 pages in
    // front, 4, 10 and 16 become 1, 7 and 13. The user's added line is lost with the old text.
    toc->refresh_button->click();
    toc->summary_button->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("shoe-01\t1\nbag-11\t7\nbelt-21\t13"));
    EXPECT_FALSE(toc->text_box->toPlainText().contains(QStringLiteral("یادداشت من")));
    toc->close_button->click();
    test::spin(10);

    // A product moved in front of the bags: refresh keeps the photos by name.
    std::swap((*p.images)[5], (*p.images)[15]);  // shoe-04 and bag-12 change places
    // An index far past the end shows the limiting: 21 pages leave 20 as the highest zero-based
    // index.
    c.index = 99;
    panel.refresh_button->click();
    EXPECT_EQ(boxes.last().title, QStringLiteral("بروزرسانی فهرست"));
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("عکس جداکنندههای بازیابیشده: 2"))) << boxes.last().text.toStdString();
    EXPECT_EQ(c.index, 20) << "the current page stays, limited to the last one";

    // Undo takes one confirmation, caught by this recorder, while its closing message goes to
    // boxes. Afterwards the 6 separator entries are gone, and so are the index state and the
    // stored text.
    test::DialogRecorder confirm(true);
    panel.undo_button->click();
    EXPECT_EQ(p.images->size(), 30u);
    EXPECT_FALSE(p.preview.category_index_state);
    EXPECT_FALSE(p.preview.category_toc_text);
    EXPECT_EQ(confirm.dialogs.size(), 1u);
    EXPECT_EQ(boxes.last().text, QStringLiteral("فهرستبندی حذف شد."));
}

TEST(FieldFontPanel, SearchChooseAndAFontFromElsewhere) {
    QMainWindow root;
    root.show();
    ProjectState p;
    p.catalog_config->font_path = "/projects/spring/Lalezar.otf";  // from an opened project
    Counters c;
    test::MessageBoxRecorder boxes;
    std::vector<FontEntry> fonts;
    for (const char* n : {"Arial", "arialbd", "DejaVuSans", "xarial", "Vazir"})
        fonts.push_back({n, std::string("/usr/share/fonts/") + n + ".ttf"});
    FieldFontPanel panel(&root, p, hooks_for(p, c, &root), fonts);

    EXPECT_EQ(panel.font_selected_label->text(), QStringLiteral("فونت فعال: Lalezar"));
    // Lalezar is not in the list handed to the panel; its name comes from the file of the active
    // font path and is appended last.
    EXPECT_EQ(panel.all_font_names().back(), "Lalezar");
    ASSERT_NE(panel.font_button("Lalezar"), nullptr);
    EXPECT_FALSE(panel.font_button("Lalezar")->isEnabled()) << "the active font's button";

    panel.font_search_entry->setText(QStringLiteral("ARIAL"));
    // Case is ignored. Arial equals the query, arialbd starts with it and xarial holds it further
    // in; the other three do not contain it and follow.
    EXPECT_EQ(panel.filtered_font_names(), (std::vector<std::string>{"Arial", "arialbd", "xarial", "Vazir", "Lalezar", "DejaVuSans"}))
        << "the names holding a, r in order score by the walk, after those holding the query";
    panel.font_button("arialbd")->click();
    EXPECT_EQ(p.catalog_config->font_path, "/usr/share/fonts/arialbd.ttf");
    // Pages cached in the old font would be shown again, so choosing a font clears them once along
    // with the single refresh.
    EXPECT_EQ(c.cache_clears, 1);
    EXPECT_EQ(c.refreshes, 1);
    EXPECT_TRUE(c.last_blocking) << "the current page is drawn at once in the new font";
    EXPECT_TRUE(panel.font_search_entry->text().isEmpty());
    EXPECT_EQ(panel.font_selected_label->text(), QStringLiteral("فونت فعال: arialbd"));

    // The project's font keeps its own file when chosen again.
    panel.font_search_entry->setText(QStringLiteral("lale"));
    // font_path now names arialbd, so the project's own path must have been kept elsewhere for
    // this choice to bring it back.
    panel.font_button("Lalezar")->click();
    EXPECT_EQ(p.catalog_config->font_path, "/projects/spring/Lalezar.otf");

    panel.select_font(DEFAULT_FONT_LABEL);
    // The system default is stored as no path at all, not as an empty one.
    EXPECT_EQ(p.catalog_config->font_path, std::nullopt);
    EXPECT_EQ(panel.font_selected_label->text(), QStringLiteral("فونت فعال: پیشفرض سیستم"));
    const int refreshes = c.refreshes;
    panel.select_font(DEFAULT_FONT_LABEL);
    EXPECT_EQ(c.refreshes, refreshes) << "choosing the active font again does nothing";

    panel.font_search_entry->setText(QStringLiteral("qqq"));
    EXPECT_TRUE(panel.filtered_font_names().empty());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(PreviewPanelsInStep4, ImageListTablesLeaveOnlyTheFontSectionAndTakeTheNewFont) {
    auto root = std::make_unique<QMainWindow>();
    auto* wizard = new WizardApp(root.get());
    root->show();
    test::TempDir dir;
    test::write_file(dir / "p1.jpg", test::jpeg_with_exif_orientation(test::product_photo(120, 80), 1));
    test::walk_to_preview(*wizard, {QString::fromStdString((dir / "p1.jpg").string())}, QStringLiteral("بهار"));
    test::spin(5);
    ASSERT_EQ(wizard->current_stage_index, 3);
    Stage4Preview* s4 = wizard->stage4();
    auto* fonts = s4->section(PreviewSection::Font)->findChild<FieldFontPanel*>();
    auto* categories = s4->section(PreviewSection::CategoryIndex)->findChild<CategoryIndexPanel*>();
    ASSERT_NE(fonts, nullptr);
    ASSERT_NE(categories, nullptr);
    EXPECT_TRUE(categories->status_label->text().startsWith(QStringLiteral("تعداد صفحات فعلی: 1 |")));
    EXPECT_TRUE(s4->accordion(PreviewSection::CategoryIndex)->isEnabled());

    ProjectState& p = wizard->app_context.project;
    // The code p1 equals the photo's name without its extension, so the one row has its picture
    // and build() can succeed.
    const auto df = std::make_shared<const SheetTable>(test::sheet_table({"code", "price"}, {{"p1", "10"}}));
    p.field_source.image_list_config = Value{{"column_order", {"image", "code", "price"}}};
    auto built = std::make_shared<ImageListTableBuilder>(df, "code", *p.images, *p.field_source.image_list_config);
    ASSERT_TRUE(built->build());
    p.image_list_table_builder = built;
    // A table builder in the project is what switches the mode; the sections take it in when the
    // step is shown, so show() has to follow the change.
    s4->show();
    for (int i = 0; i < PREVIEW_SECTION_COUNT; ++i) {
        const auto section = static_cast<PreviewSection>(i);
        EXPECT_EQ(s4->accordion(section)->isEnabled(), section == PreviewSection::Font) << i;
    }
    EXPECT_FALSE(s4->screen().refresh_btn->isEnabled());
    EXPECT_EQ(fonts->font_selected_label->text(), QStringLiteral("فونت فعال (لیست تصویری): پیشفرض سیستم"));

    test::MessageBoxRecorder boxes;
    fonts->select_font("DejaVuSans");
    EXPECT_TRUE(boxes.boxes.empty());
    // built still holds the old builder, so its address cannot be reused and a different pointer
    // proves a new object.
    ASSERT_NE(p.image_list_table_builder, built) << "the tables were built again";
    EXPECT_TRUE(p.preview.image_list_font_path && p.preview.image_list_font_path->ends_with("DejaVuSans.ttf"));
    EXPECT_EQ(p.image_list_table_builder->font_path, p.preview.image_list_font_path);
    EXPECT_EQ(p.catalog_config->font_path, std::nullopt) << "the template font is another setting";
    EXPECT_EQ(fonts->font_selected_label->text(), QStringLiteral("فونت فعال (لیست تصویری): DejaVuSans"));

    // A rebuild that makes no page: an error box, and both the tables and the
    // font stay as they were.
    const auto before = p.image_list_table_builder;
    // before is the very object the project holds, so this edit reaches the next rebuild: it looks
    // for a column the sheet lacks and fails.
    before->excel_file_column = "gone";
    fonts->select_font(DEFAULT_FONT_LABEL);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.last().text, QStringLiteral("خطا در بازسازی لیست تصویری با فونت جدید"));
    EXPECT_EQ(p.image_list_table_builder, before);
    EXPECT_EQ(fonts->font_selected_label->text(), QStringLiteral("فونت فعال (لیست تصویری): DejaVuSans"));

    // The category index refuses in this mode.
    categories->open_category_index_wizard();
    // The wizard was asked for by a direct call, as its section is disabled in this mode; the
    // panel makes its own check.
    EXPECT_EQ(boxes.last().text, QStringLiteral("در حالت لیست تصویری، فهرستبندی کاتالوگ در دسترس نیست."));

    // Back to a template catalogue: the sections are usable again.
    p.image_list_table_builder.reset();
    s4->show();
    EXPECT_TRUE(s4->accordion(PreviewSection::CategoryIndex)->isEnabled());
    EXPECT_TRUE(s4->screen().refresh_btn->isEnabled());
}
