#pragma once
// What wizard step 4 shows: the display pages of the one page plan the PDF
// generator walks (core/plan/page_plan.h), the current page, and the key
// under which an image page's render is cached.
//
// A page key is the identity of the records on the page, not a file path:
// the first entry's index and, per entry, its metadata map's address and its
// path. A photo used on two pages, or structural pages that share one
// placeholder file, therefore never share a key; an edit that shifts entries
// changes the keys of exactly the pages whose entries moved. The address
// stays unique while a cache entry holds the maps (PageKeyOwners), so a
// freed map's address cannot come back under an old key.
//
// The model is a value built on the UI thread from the records; it keeps no
// reference to them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/plan/page_plan.h"
#include "core/records/image_model.h"

namespace mirvalto {

using PageKey = std::string;
// The metadata maps a key names, held by whoever keeps the key alive.
using PageKeyOwners = std::vector<std::shared_ptr<const Value>>;

// The key of display page `display_index`; empty for pages the preview does
// not cache (order-form and table pages) and outside the plan.
PageKey page_key(const PagePlan& plan, const ImageList& images, int display_index);
PageKeyOwners page_key_owners(const PagePlan& plan, const ImageList& images, int display_index);

class PreviewPageModel {
public:
    PreviewPageModel() = default;
    // Takes a new plan and the keys of its pages; the current page is kept
    // when it still exists and is clamped to the last page otherwise.
    void rebuild(PagePlan plan, const ImageList& images);

    const PagePlan& plan() const { return plan_; }
    int page_count() const { return plan_.size(); }
    bool empty() const { return plan_.empty(); }

    // The current display page (0-based); 0 without pages.
    int current_index() const { return current_; }
    // Clamps `index` to the pages; false when the current page stays.
    bool set_current_index(int index);
    const PlanPage* current_page() const;
    const PlanPage* page(int display_index) const;

    const PageKey& key(int display_index) const;
    const PageKey& current_key() const { return key(current_); }
    // The display pages whose key is `key` (one, or none).
    int index_of_key(const PageKey& key) const;
    // Keys of every image page, in display order.
    std::vector<PageKey> image_page_keys() const;

    // The image page a prefetch centres on for the current page: its own on
    // an image page; on an order-form page the display index itself, as the
    // generator counts it; clamped to the image pages. -1 without any.
    int prefetch_centre() const;
    // The image pages to prefetch around the centre: the centre, then at each
    // distance up to `radius` the one after and the one before.
    std::vector<int> prefetch_order(int radius) const;

private:
    PagePlan plan_;
    std::vector<PageKey> keys_;
    int current_ = 0;
};

// The jump window's entry read as a 1-based page number: Latin or Persian
// (or Arabic-Indic) digits with an optional sign, blanks around ignored.
enum class PageEntryError { None, Empty, NotANumber, BelowOne, AboveTotal };
struct PageEntry {
    PageEntryError error = PageEntryError::None;
    int page = 0;  // 1-based, valid when error is None
};
PageEntry parse_page_entry(const std::string& text, int total_pages);
// The Persian message for an entry error ("" for None).
std::string page_entry_message(PageEntryError error, int total_pages);

}  // namespace mirvalto
