#pragma once
// The page plan: the catalogue's pages in the order they are written and
// shown, and what each one is. The PDF generator writes the pages by walking
// it, and wizard step 4 numbers, lists and navigates the same list, so what
// the preview shows is what prints.
//
// The pages, from the image list, the template and the settings:
// - image pages: images_per_page consecutive entries each (the number of
//   photo slots of the template when it has more than one, else one),
//   structural entries included; the last may hold fewer. An image page
//   whose first entry is a category separator or a page padding is a
//   structural page;
// - the order-form block: ceil(selected products / rows per page) pages
//   that stand together before the first image page, after image page
//   min(N, image pages), or after the last one; nothing when the form is off
//   or lists no product;
// - with image-list tables, the table pages alone.
// A page's place in `pages` is its display index (0-based); the user sees
// display index + 1.
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/catalog_category_index.h"
#include "core/records/image_model.h"
#include "core/records/order_form_config.h"
#include "core/records/value.h"

namespace mirvalto {

enum class PlanPageKind {
    Image,           // a template page of product photos
    Structural,      // an image page whose first entry is a separator or a padding
    OrderForm,       // page k of the order-form block
    ImageListTable,  // one table page of an image list
};

enum class StructuralKind { None, BlankSeparator, PhotoSeparator, Padding };

// One photo slot of a page: the slot's id (its `main_image` decoration) and
// the entry that fills it, or -1 when the list ended first.
struct PlanSlot {
    std::string slot_id;
    int record = -1;
    bool operator==(const PlanSlot&) const = default;
};

struct PlanPage {
    PlanPageKind kind = PlanPageKind::Image;

    // Image and structural pages: the 0-based image page, its entries
    // [first_record, first_record + record_count) and the template's photo
    // slots in decoration order with the entries that fill them.
    int image_page = -1;
    int first_record = -1;
    int record_count = 0;
    std::vector<PlanSlot> photo_slots;
    StructuralKind structural = StructuralKind::None;

    // Order-form pages: the 0-based page within the block and the entries
    // (indices into the image list) its rows list, in order.
    int form_page = -1;
    std::vector<int> form_records;

    // Table pages: the index of the table.
    int table = -1;

    bool is_image_page() const { return kind == PlanPageKind::Image || kind == PlanPageKind::Structural; }
    bool operator==(const PlanPage&) const = default;
};

struct PagePlan {
    std::vector<PlanPage> pages;  // display order, which is the output order
    int images_per_page = 1;
    int image_pages = 0;          // P
    int form_pages = 0;           // F
    int form_start = -1;          // display index of the block's first page; -1 without a block
    int form_rows_per_page = 0;
    std::vector<int> form_products;  // the selected products, indices into the image list
    bool image_list_mode = false;

    int size() const { return static_cast<int>(pages.size()); }
    bool empty() const { return pages.empty(); }
    // Throws std::out_of_range outside 0..size() - 1.
    const PlanPage& at(int display_index) const { return pages.at(static_cast<std::size_t>(display_index)); }

    // The display index of image page `image_page` (0-based), or -1.
    int display_index_of_image_page(int image_page) const;
    // Image page (0-based) -> the number the user sees (1-based); empty
    // without image pages. The table of contents numbers pages with it.
    PageNumberMap display_page_numbers() const;
};

// Which entries the order form lists: the products (entries that are not
// structural) in list order; for "specific" the product at each 1-based
// position typed, in that order, duplicates kept and positions outside the
// products skipped. Indices into `images`.
std::vector<int> select_order_form_products(const ImageList& images, const OrderFormConfig& order_form);

// Photo slots per page of a template's `config` map (null: no template).
int plan_images_per_page(const Value* template_config);

// The plan of a catalogue. `template_config` is the template's `config` map
// (null without a template: one entry a page, no slots); the order form is
// counted when it is set and enabled; `table_pages` above 0 is image-list
// mode, whose table pages are the only pages.
PagePlan build_page_plan(const ImageList& images, const Value* template_config,
                         const std::optional<OrderFormConfig>& order_form, int table_pages = 0);

// A short name of a display page for reports: the first entry's file name
// (its display name's last part) for an image page, the separator's
// category for a separator, "فرم سفارش (صفحه k/F)" and "جدول لیست تصویری k".
std::string plan_page_name(const PagePlan& plan, const ImageList& images, int display_index);

}  // namespace mirvalto
