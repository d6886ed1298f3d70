/*
 * Lets the editing panels run without the real screen: a panel changes the image records, then
 * calls back through the host interface, and the harness notes the request and brings its pages up
 * to date. The page plan is not stored but built again from the image list for each use, so a
 * move, insert or delete counts from the next call. Pictures are kept by the path of a page's
 * first photo. Call build_window before reaching for a panel's widgets, and show_current after
 * setting the current page by hand.
 */
#pragma once
// A small stand-in for the step-4 screen around the editing panels: it holds
// an image list and the built-in template, draws the page on show with the
// page compositor (a cache keyed like the preview's), and records what the
// panels asked of it, so tests see exactly which pages an edit drops and
// draws again, and screenshots show the drawn page beside the panels.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "core/compose/page_compositor.h"
#include "core/imaging/image_processor.h"
#include "core/platform/app_paths.h"
#include "core/plan/page_plan.h"
#include "core/records/catalog_config.h"
#include "core/templates/template_manager.h"
#include "ui/stages/preview/field_values_panel.h"
#include "ui/stages/preview/page_edit_panel.h"
#include "ui/stages/preview/preview_edit_host.h"

namespace mirvalto::test {

// The records of calls only grow, so a test clears them just before the step it wants to measure.
class EditHarness : public PreviewEditHost {
public:
    // `templates_dir`: a fresh folder for the template store (seeded with the
    // built-in template). `config_override`: another template config to use.
    EditHarness(const std::filesystem::path& templates_dir, std::optional<Value> config_override = std::nullopt)
        : store(templates_dir, get_resource_root() / "templates") {
        // With an override the record holds just an id and that config. A template missing from
        // the store gives an empty object, which edit_template_config reports as null.
        if (config_override) {
            record = Value{{"id", "test"}, {"config", *config_override}};
        } else {
            record = store.get_template("rudod1").value_or(Value::object());
        }
        catalog.template_id = "rudod1";
    }

    // ---- PreviewEditHost ----
    ImageList& edit_images() override { return images; }
    // The function reads the template and the order form when it is called, not when it is made,
    // so a test may change them later. It captures `this` and must not outlive the harness.
    PlanBuilder edit_plan_builder() override {
        return [this](const ImageList& list) { return build_page_plan(list, edit_template_config(), order_form); };
    }
    // The pointer leads into `record`, so it holds only while `record` is not replaced.
    const Value* edit_template_config() override {
        return record.is_object() && record.contains("config") ? &record["config"] : nullptr;
    }
    FieldMappings edit_field_mappings() override { return rules; }
    int edit_current_index() override { return current; }
    void edit_set_current_index(int index) override { current = index; }
    // Drops pictures without drawing: a page is drawn again when it is next shown. Erasing a key
    // that is not cached does nothing, yet the key is still recorded.
    void edit_invalidate(const std::vector<std::string>& keys, const std::vector<int>& image_pages) override {
        for (const auto& k : keys) {
            invalidated.push_back(k);
            cache.erase(k);
        }
        invalidated_pages.insert(invalidated_pages.end(), image_pages.begin(), image_pages.end());
    }
    // `image_page` counts photo pages only, while draw and `current` count display pages: with an
    // order form in front, image page 0 is display page 1. The forced draw puts the new picture in
    // the cache first, so show_current takes it from there and does not draw it twice.
    void edit_redraw_image_page(int image_page) override {
        redrawn_pages.push_back(image_page);
        const PagePlan plan = edit_plan_builder()(images);
        const int display = plan.display_index_of_image_page(image_page);
        if (display >= 0) draw(plan, display, true);
        if (display == current) show_current();
    }
    void edit_reload_current(bool rebuild_page_list) override {
        ++reloads;
        if (rebuild_page_list) ++page_list_rebuilds;
        show_current();
    }
    void edit_refresh_with_generation() override {
        ++generations;
        ++page_list_rebuilds;
        show_current();
    }

    // ---- the screen ----
    // Draws display page `index` (from the cache unless `force`); null for an order-form page.
    QImage draw(const PagePlan& plan, int index, bool force = false) {
        // An index outside the plan, such as 0 on an empty list, gives a null picture too; neither
        // case is counted or cached.
        if (index < 0 || index >= plan.size() || !plan.at(index).is_image_page()) return {};
        const PlanPage& page = plan.at(index);
        ImageModel& first = images[static_cast<std::size_t>(page.first_record)];
        if (!force) {
            auto it = cache.find(first.path);
            if (it != cache.end()) return it->second;
        }
        ++renders[first.path];
        const Value* config = edit_template_config();
        QImage photo;
        // A photo that cannot be loaded stays null and the page is still composed, so one bad file
        // does not end the test.
        try {
            photo = ImageProcessor::load_image_with_rotation(first.path, 0);
        } catch (const std::exception&) {
        }
        QImage img;
        if (config) {
            ImageList page_images;
            // Filled only for templates with several photo slots. record_count is the bound
            // because the last page can hold fewer photos than slots: three photos on two slots
            // leave one.
            if (plan.images_per_page > 1)
                for (int i = 0; i < page.record_count; ++i)
                    page_images.push_back(images[static_cast<std::size_t>(page.first_record + i)]);
            fill_preview_adjustment_defaults(*config, first, page_images);
            img = render_preview_image(photo, record, &catalog, first, &store, page.first_record, page_images,
                                       ResampleFilter::Bilinear);
        }
        cache[first.path] = img;
        return img;
    }

    // Builds the side panel and the page view in one window.
    QWidget* build_window(int width, int height) {
        window = std::make_unique<QWidget>();
        window->setLayoutDirection(Qt::RightToLeft);
        window->resize(width, height);
        window->setStyleSheet(QStringLiteral("QWidget { background: #202124; color: #e8eaed; }"));
        auto* row = new QHBoxLayout(window.get());
        auto* scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        scroll->setFixedWidth(400);
        auto* side = new QWidget(scroll);
        auto* side_col = new QVBoxLayout(side);
        auto section = [&](const char* name) {
            auto* s = new QWidget(side);
            s->setObjectName(QString::fromLatin1(name));
            side_col->addWidget(s);
            return s;
        };
        fields.build_fields_section(section("fields"));
        fields.build_adjustments_section(section("adjustments"));
        pages.build_reorder_section(section("reorder"));
        pages.build_insert_section(section("insert"));
        pages.build_replace_section(section("replace"));
        side_col->addStretch(1);
        scroll->setWidget(side);
        row->addWidget(scroll);
        auto* view_col = new QVBoxLayout();
        indicator = new QLabel(window.get());
        indicator->setAlignment(Qt::AlignCenter);
        page_view = new QLabel(window.get());
        page_view->setAlignment(Qt::AlignCenter);
        view_col->addWidget(indicator);
        view_col->addWidget(page_view, 1);
        row->addLayout(view_col, 1);
        show_current();
        return window.get();
    }

    // The page loader: draws the page on show and loads the editors for it.
    void show_current() {
        const PagePlan plan = edit_plan_builder()(images);
        // After a delete the index may lie past the end: 4 with four pages left becomes 3. An
        // empty plan is left out because clamp needs a valid range, and the upper bound would be
        // -1.
        if (!plan.empty()) current = std::clamp(current, 0, plan.size() - 1);
        const QImage img = draw(plan, current);
        shown = img;
        const bool image_page = current < plan.size() && plan.at(current).is_image_page();
        const ImageModel* first =
            image_page ? &images[static_cast<std::size_t>(plan.at(current).first_record)] : nullptr;
        fields.build_field_editor(edit_template_config(), first);
        // -1 stands for a page without photos, such as the order form.
        fields.update_adjustment_sliders(image_page ? plan.at(current).image_page : -1);
        pages.update_nav_buttons();
        if (indicator)
            indicator->setText(QStringLiteral("صفحه %1 از %2").arg(current + 1).arg(plan.size()));
        if (page_view && !img.isNull())
            page_view->setPixmap(QPixmap::fromImage(img).scaled(page_view->size().boundedTo(QSize(2000, 2000)),
                                                               Qt::KeepAspectRatio, Qt::SmoothTransformation));
        else if (page_view)
            page_view->setText(image_page ? QString() : QStringLiteral("فرم سفارش"));
    }

    TemplateManager store;
    Value record;
    CatalogConfig catalog;
    ImageList images;
    FieldMappings rules;
    std::optional<OrderFormConfig> order_form;
    int current = 0;

    std::map<std::string, QImage> cache;
    std::map<std::string, int> renders;
    std::vector<std::string> invalidated;
    std::vector<int> invalidated_pages;
    std::vector<int> redrawn_pages;
    int reloads = 0, generations = 0, page_list_rebuilds = 0;
    QImage shown;

    // The panels come after the state they reach through the harness and before `window`. Members
    // are destroyed in reverse order, so the window and its widgets go while the panels still
    // exist.
    FieldValuesPanel fields{*this};
    PageEditPanel pages{*this};
    std::unique_ptr<QWidget> window;
    QLabel* indicator = nullptr;
    QLabel* page_view = nullptr;
};

}  // namespace mirvalto::test
