/*
 * Turns the image list, the template and the order-form settings into one flat list of pages, and
 * answers questions about it. build_page_plan makes the image pages and the order-form block
 * separately, then merges them in a single pass; table pages bypass all of that. Entries are held
 * as indices into the image list, so a plan fits just the list it was built from, in the same
 * order. The block's start and length are kept with the pages, and the number lookups work from
 * these without searching the list.
 */
#include "core/plan/page_plan.h"

#include <algorithm>

#include "core/records/value_keys.h"
#include "core/templates/template_record.h"

namespace mirvalto {

namespace {

// Separators are tested before paddings, so an entry that passes both tests counts as a separator.
StructuralKind structural_kind(const ImageModel& image) {
    if (is_category_separator(image)) return is_blank_separator(image) ? StructuralKind::BlankSeparator
                                                                       : StructuralKind::PhotoSeparator;
    if (is_page_padding(image)) return StructuralKind::Padding;
    return StructuralKind::None;
}

}  // namespace

// Image pages before the block keep their own index, and those from form_start on move by its
// length. With 5 image pages, form_start 2 and form_pages 3, image page 1 stays at 1 and image
// page 2 moves to 5. In table mode image_pages is 0, so the result is -1 whatever the argument.
int PagePlan::display_index_of_image_page(int a) const {
    if (a < 0 || a >= image_pages) return -1;
    if (form_start < 0 || a < form_start) return a;
    return a + form_pages;
}

PageNumberMap PagePlan::display_page_numbers() const {
    PageNumberMap map;
    for (int a = 0; a < image_pages; ++a) map[a] = display_index_of_image_page(a) + 1;
    return map;
}

// Positions count products, not list entries. If entry 1 of four is structural, the products are
// entries 0, 2 and 3; typing 3, 1, 3, 9 then gives 3, 0, 3.
std::vector<int> select_order_form_products(const ImageList& images, const OrderFormConfig& order_form) {
    std::vector<int> products;
    for (std::size_t i = 0; i < images.size(); ++i)
        if (!is_structural_image(images[i])) products.push_back(static_cast<int>(i));
    if (order_form.products_type == OrderFormProducts::All) return products;
    std::vector<int> chosen;
    // A specific selection without positions lists nothing rather than everything, so the form
    // gets no pages.
    if (!order_form.specific_pages) return chosen;
    for (int k : *order_form.specific_pages)
        if (k >= 1 && k <= static_cast<int>(products.size())) chosen.push_back(products[static_cast<std::size_t>(k - 1)]);
    return chosen;
}

int plan_images_per_page(const Value* template_config) {
    // The floor of 1 matters because the page count and each first_record are worked out from this
    // number.
    return template_config ? std::max(1, images_per_page(*template_config)) : 1;
}

PagePlan build_page_plan(const ImageList& images, const Value* template_config,
                         const std::optional<OrderFormConfig>& order_form, int table_pages) {
    PagePlan plan;
    // The early return leaves image_pages at 0 and form_start at -1, even when an order form is
    // enabled.
    if (table_pages > 0) {
        plan.image_list_mode = true;
        for (int t = 0; t < table_pages; ++t) {
            PlanPage page;
            page.kind = PlanPageKind::ImageListTable;
            page.table = t;
            plan.pages.push_back(std::move(page));
        }
        return plan;
    }

    const int n = static_cast<int>(images.size());
    const int per_page = plan_images_per_page(template_config);
    const std::vector<std::string> slot_list = main_image_slot_ids(template_config);
    plan.images_per_page = per_page;
    plan.image_pages = static_cast<int>(compute_image_pages(n, per_page));

    std::vector<PlanPage> image_pages;
    image_pages.reserve(static_cast<std::size_t>(plan.image_pages));
    for (int a = 0; a < plan.image_pages; ++a) {
        PlanPage page;
        page.image_page = a;
        page.first_record = a * per_page;
        // With 10 entries and 4 a page, the pages start at 0, 4 and 8 and hold 4, 4 and 2.
        page.record_count = std::min(per_page, n - page.first_record);
        // Only the first entry decides the kind; a separator further down the page leaves it an
        // ordinary image page.
        page.structural = structural_kind(images[static_cast<std::size_t>(page.first_record)]);
        page.kind = page.structural == StructuralKind::None ? PlanPageKind::Image : PlanPageKind::Structural;
        for (std::size_t k = 0; k < slot_list.size(); ++k) {
            // Every slot is listed even when the entries run out: slots 2 and 3 of a last page
            // holding 2 entries get -1.
            const int record = static_cast<int>(k) < page.record_count ? page.first_record + static_cast<int>(k) : -1;
            page.photo_slots.push_back({slot_list[k], record});
        }
        image_pages.push_back(std::move(page));
    }

    std::vector<PlanPage> block;
    if (order_form && order_form->enabled) {
        plan.form_products = select_order_form_products(images, *order_form);
        plan.form_rows_per_page = order_form->rows_per_page();
        const int selected = static_cast<int>(plan.form_products.size());
        plan.form_pages = static_cast<int>(compute_image_pages(selected, plan.form_rows_per_page));
        for (int k = 0; k < plan.form_pages; ++k) {
            PlanPage page;
            page.kind = PlanPageKind::OrderForm;
            page.form_page = k;
            const int from = k * plan.form_rows_per_page;
            // The last page is cut at the selection's end: 7 products at 3 rows give [0,3), [3,6)
            // and [6,7).
            const int to = std::min(selected, from + plan.form_rows_per_page);
            page.form_records.assign(plan.form_products.begin() + from, plan.form_products.begin() + to);
            block.push_back(std::move(page));
        }
        if (!block.empty()) {
            // form_start is the number of image pages before the block, which is also its display
            // index since nothing else precedes it. After reads after_page directly, so that must
            // be set; a number past the last image page means the end.
            switch (order_form->placement()) {
                case OrderFormPosition::Start: plan.form_start = 0; break;
                case OrderFormPosition::After: plan.form_start = std::min(*order_form->after_page, plan.image_pages); break;
                case OrderFormPosition::End: plan.form_start = plan.image_pages; break;
            }
        }
    }

    plan.pages.reserve(image_pages.size() + block.size());
    // The loop runs one step past the last image page so that a block placed at the end is still
    // inserted. Without a block form_start is -1 and matches no step.
    for (int a = 0; a <= plan.image_pages; ++a) {
        if (a == plan.form_start)
            for (auto& page : block) plan.pages.push_back(std::move(page));
        if (a < plan.image_pages) plan.pages.push_back(std::move(image_pages[static_cast<std::size_t>(a)]));
    }
    return plan;
}

std::string plan_page_name(const PagePlan& plan, const ImageList& images, int display_index) {
    // An index outside the plan gives an empty name, where at() would throw.
    if (display_index < 0 || display_index >= plan.size()) return {};
    const PlanPage& page = plan.at(display_index);
    switch (page.kind) {
        case PlanPageKind::OrderForm:
            return "فرم سفارش (صفحه " + std::to_string(page.form_page + 1) + "/" + std::to_string(plan.form_pages) + ")";
        case PlanPageKind::ImageListTable:
            return "جدول لیست تصویری " + std::to_string(page.table + 1);
        case PlanPageKind::Image:
        case PlanPageKind::Structural: break;
    }
    if (page.first_record < 0 || page.first_record >= static_cast<int>(images.size())) return {};
    const ImageModel& first = images[static_cast<std::size_t>(page.first_record)];
    if (page.structural == StructuralKind::BlankSeparator || page.structural == StructuralKind::PhotoSeparator) {
        const Value* name = first.metadata ? value_at(*first.metadata, META_START_NAME) : nullptr;
        // A separator without a usable category name falls through to the file name below, as
        // paddings do.
        if (name && name->is_string() && !name->get_ref<const std::string&>().empty())
            return SEPARATOR_DISPLAY_PREFIX + name->get<std::string>();
    }
    return path_file_name(first.display_name.empty() ? first.path : first.display_name);
}

}  // namespace mirvalto
